// The small windows that ask or tell something are dialogs: the station's
// own message box, the service period picker, the about window, and a
// client's login and reconnect windows carry the window system's dialog
// flags, with no minimise or maximise button, at a fixed size.
#include "MainWindowFixture.h"

#include "mainwindow/LoginBox.h"
#include "mainwindow/MessageBoxWindow.h"
#include "mainwindow/NetworkReconnect.h"
#include "mainwindow/SplashBox.h"
#include "windows/LoggingPeriod.h"

#include <QDialog>

#include <functional>
#include <ostream>

namespace orvane::test {
namespace {

struct DialogCase {
    const char* name;
    std::function<QWidget*()> make;
};
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class DialogWindows : public MainWindowFixture, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogWindows, AreDialogsOfAFixedSizeWithoutMinimiseOrMaximise)
{
    std::unique_ptr<QWidget> w(GetParam().make());
    w->show();
    QApplication::processEvents();
    EXPECT_EQ(w->windowType(), Qt::Dialog);
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "a fixed size, so no window manager offers to maximise it";
    EXPECT_EQ(w->size(), w->minimumSize());
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, DialogWindows,
    ::testing::Values(
        DialogCase{"OwnMessageBox", [] { return new MessageBox("End this alarm?", MessageBoxYesNo, {}); }},
        DialogCase{"ServicePeriodPicker", [] { return new LoggingPeriod; }},
        DialogCase{"AboutBox", [] { return new AboutBox; }},
        DialogCase{"LoginBox", [] { return new LoginBox; }},
        DialogCase{"ReconnectWindow", [] { return new NetworkReconnect; }}),
    [](const ::testing::TestParamInfo<DialogCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
