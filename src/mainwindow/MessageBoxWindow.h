#pragma once
// The station's own message box: one window per question, not modal, on top
// of every other window, answering by itself after 10 seconds and blinking
// its buttons in the last 5. The station keeps working while it is open.
#include "foundation/MessageBox.h"

#include <QDialog>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace orvane {

class MessageBox : public QDialog {
    Q_OBJECT
public:
    // buttons: the flags of ShowMessageBox; answer receives 1, 6 or 7 once.
    MessageBox(const std::string& text, int32_t buttons, std::function<void(int32_t)> answer,
               QWidget* parent = nullptr);
    ~MessageBox() override;

    // Controls, named as the design names them.
    QLabel* Picture_Question;
    QLabel* Picture_Information;
    QLineEdit* Text_MsgBox;
    QPushButton* Command_OkYes;
    QPushButton* Command_No;
    QTimer* Timer_Unload;

    int remainingMs() const { return m_logic.remainingMs(); }

    void Command_OkYes_Click();
    void Command_No_Click();
    void Timer_Unload_Timer();
    // Ends the box without an answer (its caller's deadline answered).
    void closeWithoutAnswer();

signals:
    // The box has gone from the screen (answered or taken away).
    void closed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void finish(int32_t answer);
    void layoutButtons();

    MessageBoxLogic m_logic;
    std::function<void(int32_t)> m_answer;
    bool m_done = false;
};

// The presenter the station's ShowMessageBox uses on a desktop: each question
// opens its own MessageBox, placed a little below and right of the boxes
// already open so that none hides another.
class WidgetMessageBoxPresenter : public MessageBoxPresenter {
public:
    ~WidgetMessageBoxPresenter() override;
    int open(const std::string& text, int32_t buttons, std::function<void(int32_t)> answer) override;
    void close(int box) override;
    // The boxes on screen now, by number.
    const std::map<int, MessageBox*>& boxes() const { return *m_boxes; }

private:
    std::shared_ptr<std::map<int, MessageBox*>> m_boxes = std::make_shared<std::map<int, MessageBox*>>();
    int m_next = 0;
};

} // namespace orvane
