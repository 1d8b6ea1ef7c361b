// A data folder named with letters the station's text (Windows-1252) cannot
// hold, also one reached through a link: the real program is refused at
// once, names the folder on standard error, and makes nothing, neither
// beside the program nor in or at the folder; a name that Windows-1252 holds
// works as named. The password command's refusals reach syslog as the
// station's do.
#include "StationProcess.h"

#include "app/ExitCodes.h"
#include "platform/Cp1252.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// The names in a folder, in order, for a readable comparison.
std::string entriesOf(const std::string& folder)
{
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
        .join(", ")
        .toStdString();
}

bool existsUtf8(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

} // namespace

TEST(DataFolderName, OutsideWindows1252IsRefusedNamingTheFolderAndNothingIsMade)
{
    // Each row names a data folder below a folder of its own: the folder
    // itself ("" when the row starts in `inside` with a relative name), a
    // link to it, a new folder through such a link, or a relative name from
    // a start folder; `runs` when the station can carry the name and starts
    // there.
    enum class Named { AsIs, ByLink, BelowALink, Relative };
    struct Case {
        const char* name;
        std::string inside;  // UTF-8, made before the start
        Named how;
        bool runs;
    } const cases[] = {
        {"Cyrillic", "Станция", Named::AsIs, false},
        {"Greek", "Ωμέγα", Named::AsIs, false},
        {"MixedWithWindows1252Letters", "Stätion-Ωmega", Named::AsIs, false},
        {"RelativeNameBelowACyrillicStartFolder", "Станция", Named::Relative, false},
        {"LinkLeadingToAGreekFolder", "Ωμέγα", Named::ByLink, false},
        {"NewFolderThroughALinkToACyrillicFolder", "Станция", Named::BelowALink, false},
        {"Windows1252LettersOnly", "Stätion-Œuvre", Named::AsIs, true},
    };
    ProgramFolder program;
    const std::string programBefore = entriesOf(program.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder parent;
        const std::string inside = parent.path() + c.inside;
        ASSERT_TRUE(QDir().mkdir(QString::fromStdString(inside)));
        std::string folder = inside + "/data";  // as named on the command line
        std::string shown = folder;             // as the refusal names it
        std::string startIn;
        if (c.how == Named::ByLink || c.how == Named::BelowALink) {
            ASSERT_TRUE(QFile::link(QString::fromStdString(inside), QString::fromStdString(parent.path() + "link")));
            folder = parent.path() + (c.how == Named::ByLink ? "link" : "link/data");
            shown = inside;
        } else if (c.how == Named::Relative) {
            folder = "data";
            startIn = inside;
        }
        StationProcess station(program, {"/PATH:" + folder, "/RunAsService"});
        SyslogListener syslog;
        CatchSyslogWhereItCan(station, syslog);
        if (!startIn.empty())
            station.setWorkingFolder(startIn);
        ASSERT_TRUE(station.start());
        const bool started = station.waitForStartup();
        if (c.runs) {
            ASSERT_TRUE(started) << station.standardError();
            EXPECT_EQ(station.stop(), ExitNormal);
            EXPECT_EQ(station.setting("DataPath"), toCp1252(QString::fromStdString(folder + "/")));
            EXPECT_TRUE(existsUtf8(folder + "/Settings/Orvane.INI"));
        } else {
            EXPECT_FALSE(started) << "a station started, on " << station.setting("DataPath");
            if (started)
                station.stop();
            EXPECT_EQ(station.waitForExit(), ExitFolderNotCarried);
            EXPECT_TRUE(SaidWhyItEnded(station, syslog, ExitFolderNotCarried, shown));
            EXPECT_NE(station.standardError().find("Windows-1252"), std::string::npos) << station.standardError();
            // Nothing made below the folder it names, nor the folder itself,
            // nor beside it.
            EXPECT_EQ(entriesOf(inside), "") << inside;
            const bool linked = c.how == Named::ByLink || c.how == Named::BelowALink;
            EXPECT_EQ(entriesOf(parent.path()), (linked ? "link, " : "") + c.inside);
        }
        EXPECT_EQ(entriesOf(program.path()), programBefore) << "beside the program";
    }
}

TEST(DataFolderName, AServiceUnitIsNotWrittenForAStartFolderWindows1252CannotName)
{
    // The unit starts the program in the folder it was installed from: one
    // named with '?' for its letters would be another folder.
    ProgramFolder program;
    TempFolder data;
    TempFolder parent;
    const std::string startIn = parent.path() + "Станция";
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(startIn)));
    StationProcess install(program, {"/PATH:" + data.path(), "/I"});
    install.setWorkingFolder(startIn);
    ASSERT_TRUE(install.start());
    EXPECT_EQ(install.waitForExit(), ExitServiceInstallFailed);
    const std::string error = install.standardError();
    EXPECT_NE(error.find("started in " + startIn + ": a name holds characters outside Windows-1252"),
              std::string::npos)
        << error;
    EXPECT_FALSE(existsUtf8(install.unitFolder() + "orvane.service"));
}

TEST(DataFolderName, TheHashCommandsRefusalsGoToSyslogAsTheStationsDo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "syslog is caught in a mount namespace of the program's own, which needs root";
    // Each row: the data folder below a folder of its own, the exit code and
    // what standard error and syslog both say.
    struct Case {
        const char* name;
        std::string inside;  // UTF-8
        int exitCode;
        std::string said;
    } const cases[] = {
        {"FolderWindows1252CannotName", "Станция", ExitFolderNotCarried,
         "holds characters outside Windows-1252; no password was hashed"},
        {"UsersFileCannotBeRead", "Station", ExitPasswordsNotHashed, "cannot read"},
    };
    ProgramFolder program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder parent;
        const std::string folder = parent.path() + c.inside;
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/Settings")));
        SyslogListener syslog;
        ASSERT_TRUE(syslog.listening());
        StationProcess command(program, {"/PATH:" + folder, "/HASHPASSWORDS"});
        command.sendSyslogTo(syslog);
        ASSERT_TRUE(command.start());
        EXPECT_EQ(command.waitForExit(), c.exitCode);
        EXPECT_TRUE(SaidWhyItEnded(command, syslog, c.exitCode, c.said));
        EXPECT_NE(syslog.messages().find("orvane"), std::string::npos) << syslog.messages();
    }
}
