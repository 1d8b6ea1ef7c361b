// The widget tests (main window, detail windows, editors) need a GUI
// application (fonts, painting, printing, the clipboard), so their programs
// bring this main with a QApplication in place of the QCoreApplication one
// of the other test programs. Without a display they run on the offscreen
// platform. Stored window positions go to a settings store of the run's own,
// so test programs running side by side never see each other's positions
// and never the user's.
#include "common/TestSupport.h"
#include "platform/HoldWatch.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    const orvane::HoldWatch watch(QApplication::applicationName().toStdString(), false);
    orvane::test::ForgetOutsideLinesBeforeEachTest();
    return RUN_ALL_TESTS();
}
