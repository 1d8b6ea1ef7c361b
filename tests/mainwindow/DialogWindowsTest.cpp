// The small windows that ask or tell something are dialogs: the station's
// own message box, the service period picker, the about window, and a
// client's login and reconnect windows carry the window system's dialog
// flags, with no minimise or maximise button, at a fixed size. And the
// language chooser, which writes nothing when OK is pressed without a
// choice.
#include "MainWindowFixture.h"

#include "app/StartupWindows.h"
#include "foundation/Settings.h"
#include "mainwindow/LoginBox.h"
#include "mainwindow/MessageBoxWindow.h"
#include "mainwindow/NetworkReconnect.h"
#include "mainwindow/SplashBox.h"
#include "mainwindow/StartupDialogs.h"
#include "windows/LoggingPeriod.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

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

struct LanguageCase {
    const char* name;
    int choose;  // the entry chosen before OK; -1 none
    const char* stored;
};
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class LanguageChooser : public MainWindowFixture, public ::testing::WithParamInterface<LanguageCase> {};

// A language file and a file that is none (its extension is no number) in
// the program folder.
TEST_P(LanguageChooser, WritesOnlyAChoiceTheOperatorMade)
{
    TempFolder program;
    program.write("OX_Lang.044", "0=English (UK)\r\n1=x\r\n");
    program.write("OX_Lang.txt", "0=Not a language\r\n");
    s().ProgramPath = program.path();
    dir.write("Settings/Orvane.INI", "[General]\r\nDelay=0\r\n");
    const std::unique_ptr<StartupWindows> windows = CreateWidgetStartupWindows();

    int offered = -1;
    int selectedAtFirst = -2;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != "LanguageBox")
            return;
        answer.stop();
        auto* combo = box->findChild<QComboBox*>("Combo_Language");
        offered = combo->count();
        selectedAtFirst = combo->currentIndex();
        if (GetParam().choose >= 0)
            combo->setCurrentIndex(GetParam().choose);
        box->findChild<QPushButton*>("Command_Ok")->click();
    });
    answer.start(5);
    windows->ChooseLanguage();

    EXPECT_EQ(offered, 1);
    EXPECT_EQ(selectedAtFirst, -1) << "nothing is chosen until the operator chooses";
    EXPECT_EQ(ReadIniString("General", "Language", "(none)", ""), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(MainWindow, LanguageChooser,
                         ::testing::Values(LanguageCase{"OkWithoutAChoiceWritesNothing", -1, "(none)"},
                                           LanguageCase{"AChoiceIsStoredWithThreeDigits", 0, "044"}),
                         [](const ::testing::TestParamInfo<LanguageCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
