#pragma once
// The floating system-log window: the system-log list in a window of its
// own, placed and sized by the operator. Closing it only hides it while the
// station runs; at shut-down it closes for good and stores its position.
#include <QWidget>

namespace orvane {

class SysLogListView;
class SystemLogModel;

class SysLogBox : public QWidget {
    Q_OBJECT
public:
    explicit SysLogBox(SystemLogModel* model, QWidget* parent = nullptr);
    ~SysLogBox() override;

    SysLogListView* ListView_SysLog;

    // Closes the window for good (shut-down), storing its position.
    void unload();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_unloading = false;
};

} // namespace orvane
