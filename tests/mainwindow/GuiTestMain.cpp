// The widget tests need a GUI application (fonts, painting, printing), so
// this program brings its own main with a QApplication in place of the
// QCoreApplication one of the other test programs. Without a display it runs
// on the offscreen platform. The program's registry store (window positions)
// goes to a folder of its own, never the user's.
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
    return RUN_ALL_TESTS();
}
