#pragma once
// The login window of a client station: user name and password, sent to
// the server as LOGIN. The window does not wait for the answer; the server's
// LOGIN or LOGOUT sets the logged-in user (network/StationClient.h).
//
// Enter in the user name moves to the password, Enter in the password moves
// to OK once both are filled; neither sends anything. Enter or Space on a
// button presses it, so the keyboard alone logs in. Esc and Cancel close the
// window without sending. The window has no default button.
#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane {

class LoginBox : public QDialog {
    Q_OBJECT
public:
    explicit LoginBox(QWidget* parent = nullptr);

    QLabel* Label[2] = {};
    QLineEdit* Text_UserName = nullptr;
    // An ordinary password box: what it holds is sent, however it was typed,
    // pasted or edited.
    QLineEdit* Text_Password = nullptr;
    QPushButton* Command_Ok = nullptr;
    QPushButton* Command_Cancel = nullptr;

    void Command_Ok_Click();
    void Command_Cancel_Click();

    // Sends the login; the program's client when unset.
    std::function<bool(const std::string& User, const std::string& Password)> SendLogin;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateOk();
};

// Opens the one login window, or brings it forward when it is open (the File
// menu's login command). Returns it.
LoginBox* OpenLoginBox(QWidget* parent = nullptr);

} // namespace orvane
