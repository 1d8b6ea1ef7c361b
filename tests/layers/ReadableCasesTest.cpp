// Every table of cases names its rows readably: ctest's list and a failure
// show "GetParam() = AllAtOnce", never the bytes of a struct or an enum
// ("4-byte object <01-00 00-00>") or a pointer. A case type prints by a
// PrintTo (or operator<<) beside it. This check lists the tests of every
// test program of the build and names each case printed as bytes.
#include "common/TestSupport.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ReadableCases, EveryTableOfCasesPrintsItsRowsByName)
{
    const QDir tests(QString::fromStdString(orvane::test::binaryDir() + "tests"));
    const QStringList programs = tests.entryList({"test_*"}, QDir::Files | QDir::Executable);
    std::vector<std::string> unreadable;
    int listed = 0;
    for (const QString& program : programs) {
        if (program == "test_layers")
            continue;
        QProcess list;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        list.setProcessEnvironment(env);
        list.start(tests.filePath(program), {"--gtest_list_tests"});
        ASSERT_TRUE(list.waitForFinished(orvane::test::PatientMs)) << program.toStdString() << " did not list its tests";
        ++listed;
        const QStringList lines = QString::fromLocal8Bit(list.readAllStandardOutput()).split('\n');
        for (const QString& line : lines)
            if (line.contains("GetParam() = ") &&
                (line.contains("-byte object <") || line.contains(" pointing to \"")))
                unreadable.push_back(program.toStdString() + ": " + line.trimmed().toStdString());
    }
    EXPECT_GT(listed, 0) << "no test program beside this one in " << tests.path().toStdString();
    std::string shown;
    for (const std::string& u : unreadable)
        shown += "\n  " + u;
    EXPECT_TRUE(unreadable.empty()) << "cases printed as bytes (give the case type a PrintTo):" << shown;
}

} // namespace
