// The start and the end of the real program on temporary data folders:
// first start, older file names, the data folder and delay switches, the
// single instance, the service unit, every early end with its exit code,
// and the ordered end on SIGTERM.
#include "StationProcess.h"

#include "app/ExitCodes.h"
#include "platform/files/ReadFile.h"
#include "platform/Paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

const std::string kMinimalIni = "[General]\r\nLanguage=001\r\n";

std::string readFile(const std::string& path)
{
    std::string text;
    ReadWholeFile(path, text);
    return text;
}

size_t count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + needle.size()))
        ++n;
    return n;
}

class StartupProcessTest : public ::testing::Test {
protected:
    ProgramFolder program;
    TempFolder data;

    std::string pathArg() const { return "/PATH:" + data.path(); }
    void writeIni(const std::string& text) const { data.write("Settings/Orvane.INI", text); }
};

} // namespace

TEST_F(StartupProcessTest, FirstStartInAnEmptyFolderCopiesTheDefaultsAndRunsUntilStopped)
{
    StationProcess station(program, {pathArg(), "/RunAsService"});
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();

    for (const char* f : {"Settings/Orvane.INI", "Settings/Orvane.TypeCode", "Settings/Orvane.IDCode",
                          "Settings/Orvane.DataCode"})
        EXPECT_TRUE(data.exists(f)) << f;
    for (const char* f : {"LogFiles", "Data", "AlarmFiles", "Information", "Comments", "Maps", "Data/Events"})
        EXPECT_TRUE(DirExists(data.path() + f)) << f;
    EXPECT_FALSE(DirExists(data.path() + "LogFiles_Client"));
    EXPECT_EQ(station.setting("DataPath"), data.path());
    EXPECT_EQ(station.setting("StartupComplete"), "True");
    EXPECT_EQ(station.setting("IsNetworkClient"), "False");
    EXPECT_EQ(station.setting("IsNetworkServer"), "False");

    const std::string log = SystemLogText(data.path());
    const size_t started = Find(log, LanguageText(1005) + " (version 3.5.04 \xDF" "7)");
    const size_t noPaging = Find(log, LanguageText(1010));
    const size_t complete = Find(log, LanguageText(1014));
    ASSERT_NE(started, std::string::npos) << log;
    EXPECT_LT(started, noPaging);
    EXPECT_LT(noPaging, complete);

    EXPECT_EQ(station.stop(), ExitNormal);
}

// The settings templates beside the program reach every data folder that
// lacks them, new or older; a template the folder already holds, in any
// spelling, is the installation's own and stays as it is.
TEST(StartupTemplates, EveryStartGivesTheDataFolderTheTemplatesItLacks)
{
    ProgramFolder program({.templates = true});
    const std::vector<std::string> shipped = ListFiles(program.path() + "Templates", "*");
    ASSERT_GT(shipped.size(), 20u);

    TempFolder fresh;
    StationProcess first(program, {"/PATH:" + fresh.path(), "/RunAsService"});
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitForStartup()) << first.standardError();
    EXPECT_EQ(first.stop(), ExitNormal);
    EXPECT_EQ(ListFiles(fresh.path() + "Settings/Templates", "*"), shipped);
    for (const std::string& name : shipped)
        EXPECT_EQ(fresh.read("Settings/Templates/" + name), readFile(program.path() + "Templates/" + name)) << name;

    TempFolder older;
    older.write("Settings/Orvane.INI", kMinimalIni);
    older.write("Settings/templates/Orvane_General_001.tpl", "[AlarmPopup]\r\nPath=Our own\r\n");
    older.write("Settings/templates/orvane_nimbus_001.TPL", "[Port]\r\nPath=Ours too\r\n");
    StationProcess second(program, {"/PATH:" + older.path(), "/RunAsService"});
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitForStartup()) << second.standardError();
    EXPECT_EQ(second.stop(), ExitNormal);
    EXPECT_EQ(older.read("Settings/templates/Orvane_General_001.tpl"), "[AlarmPopup]\r\nPath=Our own\r\n");
    EXPECT_EQ(older.read("Settings/templates/orvane_nimbus_001.TPL"), "[Port]\r\nPath=Ours too\r\n");
    EXPECT_FALSE(older.exists("Settings/Templates"))
        << "no second folder beside the station's own";
    EXPECT_EQ(ListFiles(older.path() + "Settings/templates", "*").size(), shipped.size());
    EXPECT_EQ(older.read("Settings/templates/Port_General_001.tpl"),
              readFile(program.path() + "Templates/Port_General_001.tpl"));
}

TEST_F(StartupProcessTest, OlderFileNamesGetTheCurrentNameAndNoDefaultsAreCopied)
{
    data.write("Settings/Orvan.ini", kMinimalIni + "LogViewSize=77\r\n");
    data.write("Settings/Orvan.desc", "description");
    data.write("Settings/Templates/Orvan_General.tpl", "old template");
    data.write("Settings/Templates/Orvane_Port.tpl", "current template");
    data.backDate("Settings");
    data.backDate("Settings/Templates");

    StationProcess station(program, {pathArg()});
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();
    EXPECT_EQ(station.stop(), ExitNormal);

    EXPECT_FALSE(data.exists("Settings/Orvan.ini"));
    EXPECT_TRUE(data.exists("Settings/Orvane.ini"));
    EXPECT_EQ(data.read("Settings/Orvane.desc"), "description");
    EXPECT_EQ(data.read("Settings/Templates/Orvane_General.tpl"), "old template");
    EXPECT_EQ(data.read("Settings/Templates/Orvane_Port.tpl"), "current template");
    EXPECT_FALSE(data.exists("Settings/Templates/Orvan_General.tpl"));
    EXPECT_EQ(station.setting("LogViewSize"), "77");
    // The settings file was there (under its older name): no defaults.
    EXPECT_FALSE(data.exists("Settings/Orvane.TypeCode"));
}

TEST_F(StartupProcessTest, BothNamesPresentLeavesBothAndUsesTheCurrentOne)
{
    data.write("Settings/Orvan.ini", kMinimalIni + "LogViewSize=11\r\n");
    writeIni(kMinimalIni + "LogViewSize=22\r\n");
    StationProcess station(program, {pathArg()});
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();
    EXPECT_EQ(station.stop(), ExitNormal);
    EXPECT_EQ(station.setting("LogViewSize"), "22");
    EXPECT_TRUE(data.exists("Settings/Orvan.ini"));
}

TEST_F(StartupProcessTest, DataFolderSwitch)
{
    // Each case starts the program with one command line and looks at the
    // data folder it settled on.
    TempFolder parent;
    const std::string lower = parent.path() + "lower";
    const std::string blanks = parent.path() + "blanks";
    const std::string missingParent = parent.path() + "no/such/folder";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string expected;  // data folder; "" = the program folder
    } cases[] = {
        {"lower case switch", {"/path:" + lower}, lower + "/"},
        {"blanks around the value", {"/PATH:  " + blanks + "  "}, blanks + "/"},
        {"empty value", {"/PATH:"}, ""},
        {"only blanks", {"/PATH:   "}, ""},
        {"parent missing", {"/PATH:" + missingParent}, ""},
        {"slashes inside the value", {"/PATH:" + data.path() + "a/"}, data.path() + "a/"},
    };
    program.write("Settings/Orvane.INI", kMinimalIni);
    const std::string told = "The data folder " + missingParent +
                             " (/PATH:) cannot be entered (No such file or directory); the station runs on the "
                             "program's folder " +
                             program.path();
    for (const auto& c : cases) {
        StationProcess station(program, c.args);
        ASSERT_TRUE(station.start()) << c.name;
        ASSERT_TRUE(station.waitForStartup()) << c.name << ": " << station.standardError();
        EXPECT_EQ(station.stop(), ExitNormal) << c.name;
        const std::string expected = c.expected.empty() ? program.path() : c.expected;
        EXPECT_EQ(station.setting("DataPath"), expected) << c.name;
        if (c.args[0] == "/PATH:" + missingParent) {
            EXPECT_NE(station.standardError().find(told), std::string::npos) << station.standardError();
        }
    }
    // A folder that cannot be entered leaves the station on the program's
    // folder, and the start says so where it was started and in the log.
    EXPECT_EQ(count(SystemLogText(program.path()), told), 1u) << SystemLogText(program.path());
}

TEST_F(StartupProcessTest, RelativeDataFolderBecomesAnAbsolutePath)
{
    // The folder is entered at once; a relative data path would then point
    // one level deeper.
    StationProcess station(program, {"/PATH:rel"});
    station.setWorkingFolder(data.path());
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();
    EXPECT_EQ(station.stop(), ExitNormal);
    EXPECT_EQ(station.setting("DataPath"), data.path() + "rel/");
    EXPECT_TRUE(data.exists("rel/Settings/Orvane.INI"));
    EXPECT_FALSE(data.exists("rel/rel"));
}

TEST_F(StartupProcessTest, DelaySwitchWaitsWholeSecondsRoundedToEven)
{
    // /U ends the start right after the language: the run's length is the
    // delay. The runs start together, each on a data folder of its own, so a
    // busy machine slows them alike: the runs without a delay end before the
    // one that waits, and that one lasts at least its two seconds.
    struct Case {
        const char* value;
        int seconds;
    };
    const std::vector<Case> cases = {{"1.5", 2}, {"0.5", 0}, {"x", 0}, {"-3", 0}};
    std::vector<std::unique_ptr<TempFolder>> folders;
    std::vector<std::unique_ptr<StationProcess>> runs;
    QElapsedTimer timer;
    timer.start();
    for (const Case& c : cases) {
        folders.push_back(std::make_unique<TempFolder>());
        folders.back()->write("Settings/Orvane.INI", kMinimalIni);
        runs.push_back(std::make_unique<StationProcess>(
            program, std::vector<std::string>{"/PATH:" + folders.back()->path(), std::string("/DELAY:") + c.value, "/U"}));
        ASSERT_TRUE(runs.back()->start()) << c.value;
    }
    std::vector<size_t> endOrder;
    std::vector<qint64> tookMs(cases.size(), -1);
    ASSERT_TRUE(WaitFor(
        [&] {
            for (size_t i = 0; i < runs.size(); ++i)
                if (tookMs[i] < 0 && !runs[i]->running()) {
                    tookMs[i] = timer.elapsed();
                    endOrder.push_back(i);
                }
            return endOrder.size() == runs.size();
        },
        60000));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(runs[i]->waitForExit(0), ExitServiceRemoveFailed) << cases[i].value;
    EXPECT_EQ(cases[endOrder.back()].value, std::string("1.5")) << "the run that waits ends last";
    EXPECT_GE(tookMs[0], 2000);
    EXPECT_LT(tookMs[0], 20000);
}

TEST_F(StartupProcessTest, SecondInstanceOnTheSameFolderIsRefused)
{
    writeIni(kMinimalIni);
    StationProcess first(program, {pathArg()});
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitForStartup()) << first.standardError();

    StationProcess second(program, {pathArg()});
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.waitForExit(), ExitAnotherInstance);
    EXPECT_NE(second.standardError().find(LanguageText(1002)), std::string::npos) << second.standardError();
    // The refused start leaves no "started" line.
    EXPECT_EQ(count(SystemLogText(data.path()), LanguageText(1005)), 1u);

    // A station on another data folder runs beside it.
    TempFolder other;
    other.write("Settings/Orvane.INI", kMinimalIni);
    StationProcess beside(program, {"/PATH:" + other.path()});
    ASSERT_TRUE(beside.start());
    EXPECT_TRUE(beside.waitForStartup()) << beside.standardError();
    EXPECT_EQ(beside.stop(), ExitNormal);

    EXPECT_EQ(first.stop(), ExitNormal);

    // The first is gone: the folder is free again.
    StationProcess third(program, {pathArg()});
    ASSERT_TRUE(third.start());
    EXPECT_TRUE(third.waitForStartup()) << third.standardError();
    EXPECT_EQ(third.stop(), ExitNormal);
}

namespace {

// A second start on the folder a station runs on, with each switch that
// lets a second program run beside a station on another folder.
struct SecondStartCase {
    const char* name;
    std::string ini;
    std::vector<std::string> extra;
};

void PrintTo(const SecondStartCase& c, std::ostream* os) { *os << c.name; }

class SecondStartOnAHeldFolder : public StartupProcessTest, public ::testing::WithParamInterface<SecondStartCase> {
};

} // namespace

TEST_P(SecondStartOnAHeldFolder, IsRefusedAndNamesTheFolderWhileAnotherFolderRuns)
{
    const SecondStartCase& c = GetParam();
    writeIni(c.ini);
    StationProcess first(program, {pathArg()});
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitForStartup()) << first.standardError();

    std::vector<std::string> args{pathArg()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    StationProcess second(program, args);
    SyslogListener syslog;
    CatchSyslogWhereItCan(second, syslog);
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.waitForExit(), ExitAnotherInstance) << second.standardError();
    EXPECT_TRUE(SaidWhyItEnded(second, syslog, ExitAnotherInstance,
                               LanguageText(1002) + " The data folder " + data.path() + " is held by process " +
                                   std::to_string(first.pid())));
    // The refused start wrote no "started" line into the running station's
    // log.
    EXPECT_EQ(count(SystemLogText(data.path()), LanguageText(1005)), 1u);

    // With the same switches a station on another folder runs beside it.
    TempFolder other;
    other.write("Settings/Orvane.INI", c.ini);
    std::vector<std::string> otherArgs{"/PATH:" + other.path()};
    otherArgs.insert(otherArgs.end(), c.extra.begin(), c.extra.end());
    StationProcess beside(program, otherArgs);
    ASSERT_TRUE(beside.start());
    EXPECT_TRUE(beside.waitForStartup()) << beside.standardError();
    EXPECT_EQ(beside.stop(), ExitNormal);

    EXPECT_EQ(first.stop(), ExitNormal);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SecondStartOnAHeldFolder,
    ::testing::Values(SecondStartCase{"AsAService", kMinimalIni, {"/RunAsService"}},
                      SecondStartCase{"IgnoreMultipleInstances", kMinimalIni + "IgnoreMultipleInstances=1\r\n", {}},
                      SecondStartCase{"AskForNetworkModeAtStartup",
                                      kMinimalIni + "[NetWork]\r\nAskForNetworkModeAtStartup=1\r\n",
                                      {}}),
    [](const ::testing::TestParamInfo<SecondStartCase>& info) { return std::string(info.param.name); });

TEST_F(StartupProcessTest, LockOfADeadProcessIsTakenOver)
{
    writeIni(kMinimalIni);
    StationProcess first(program, {pathArg()});
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitForStartup());
    ::kill(pid_t(first.pid()), SIGKILL);
    first.waitForExit();

    StationProcess next(program, {pathArg()});
    ASSERT_TRUE(next.start());
    EXPECT_TRUE(next.waitForStartup()) << next.standardError();
    EXPECT_EQ(next.stop(), ExitNormal);
}

TEST_F(StartupProcessTest, LeftoversOfInterruptedWritesAreRemovedOnceTheFolderIsHeld)
{
    writeIni(kMinimalIni + "IgnoreMultipleInstances=1\r\n");
    data.write("Data/Events/.A1234567.eve.Ab12Cd", "half a record");
    data.write("Settings/.Orvane.INI.writing-x1Y2z3", "[General]\r\nLang");
    data.write("Data/.keep", "");
    StationProcess first(program, {pathArg()});
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitForStartup()) << first.standardError();
    EXPECT_FALSE(data.exists("Data/Events/.A1234567.eve.Ab12Cd"));
    EXPECT_FALSE(data.exists("Settings/.Orvane.INI.writing-x1Y2z3"));
    EXPECT_TRUE(data.exists("Data/.keep"));
    // The alarm files' folder is looked at by the load's listing of it,
    // after the ports open; the rest before.
    std::string log = SystemLogText(data.path());
    EXPECT_EQ(count(log, "Removed 1 temporary file(s) of writes that a stop of the program interrupted "
                         "(Settings/.Orvane.INI.writing-x1Y2z3)"),
              1u)
        << log;
    EXPECT_EQ(count(log, "Removed 1 temporary file(s) of writes that a stop of the program interrupted "
                         "(Data/Events/.A1234567.eve.Ab12Cd)"),
              1u)
        << log;
    EXPECT_EQ(count(log, "could not be read"), 0u) << "never read as an alarm file";

    // A second start on the same folder is refused before it touches what
    // looks like a leftover: it may be a write of the running station.
    data.write("Data/Events/.A7654321.eve.writing-Qw3rTy", "being written");
    StationProcess second(program, {pathArg(), "/RunAsService"});
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.waitForExit(), ExitAnotherInstance);
    EXPECT_TRUE(data.exists("Data/Events/.A7654321.eve.writing-Qw3rTy"));
    EXPECT_EQ(first.stop(), ExitNormal);

    // Held again: taken away, and only this one is reported.
    StationProcess third(program, {pathArg()});
    ASSERT_TRUE(third.start());
    ASSERT_TRUE(third.waitForStartup()) << third.standardError();
    EXPECT_FALSE(data.exists("Data/Events/.A7654321.eve.writing-Qw3rTy"));
    log = SystemLogText(data.path());
    EXPECT_EQ(count(log, "Removed 1 temporary file(s) of writes that a stop of the program interrupted "
                         "(Data/Events/.A7654321.eve.writing-Qw3rTy)"),
              1u)
        << log;
    EXPECT_EQ(third.stop(), ExitNormal);
}

TEST_F(StartupProcessTest, InstallAndRemoveTheServiceUnit)
{
    writeIni(kMinimalIni);
    // Each run says what it did with its exit code, in syslog too.
    SyslogListener syslog[4];
    StationProcess install(program, {pathArg(), "/I"});
    CatchSyslogWhereItCan(install, syslog[0]);
    ASSERT_TRUE(install.start());
    EXPECT_EQ(install.waitForExit(), ExitServiceInstalled);
    EXPECT_TRUE(SaidWhyItEnded(install, syslog[0], ExitServiceInstalled, "Orvane service installation succeeded"));
    const std::string unitPath = install.unitFolder() + "orvane.service";
    const std::string unit = readFile(unitPath);
    EXPECT_NE(unit.find("Description=Routes alarm events to Brenwick Orvane clients\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("ExecStart=\"" + program.program() + "\" \"" + pathArg() + "\" /RunAsService\n"),
              std::string::npos)
        << unit;
    // No "started" line: installing ends the start.
    EXPECT_EQ(count(SystemLogText(data.path()), LanguageText(1005)), 0u);

    // A second install fails and leaves the unit as it is.
    StationProcess again(program, {pathArg(), "/install", "/TOPMOST"});
    again.shareFoldersWith(install);
    CatchSyslogWhereItCan(again, syslog[1]);
    ASSERT_TRUE(again.start());
    EXPECT_EQ(again.waitForExit(), ExitServiceInstallFailed);
    EXPECT_TRUE(SaidWhyItEnded(again, syslog[1], ExitServiceInstallFailed, "Orvane failed to install as service"));
    EXPECT_EQ(readFile(unitPath), unit);

    // /U with /I only removes.
    StationProcess remove(program, {pathArg(), "/I", "/uninstall"});
    remove.shareFoldersWith(install);
    CatchSyslogWhereItCan(remove, syslog[2]);
    ASSERT_TRUE(remove.start());
    EXPECT_EQ(remove.waitForExit(), ExitServiceRemoved);
    EXPECT_TRUE(SaidWhyItEnded(remove, syslog[2], ExitServiceRemoved, "Orvane service uninstalled successfully"));
    EXPECT_FALSE(FileExists(unitPath));

    StationProcess removeAgain(program, {pathArg(), "/U"});
    removeAgain.shareFoldersWith(install);
    CatchSyslogWhereItCan(removeAgain, syslog[3]);
    ASSERT_TRUE(removeAgain.start());
    EXPECT_EQ(removeAgain.waitForExit(), ExitServiceRemoveFailed);
    EXPECT_TRUE(
        SaidWhyItEnded(removeAgain, syslog[3], ExitServiceRemoveFailed, "Orvane failed to uninstall as service"));
}

namespace {

// A start that ends early, on a data folder of its own: what is in it, the
// switches, the exit code and the reason. Every one says why on standard
// error and in syslog with its code, as a service too (whose journal keeps
// standard error), and in the system log where it writes one.
struct EarlyEndCase {
    const char* name;
    std::string ini;
    std::vector<std::string> switches;
    std::function<void(const TempFolder&)> prepare;
    int exitCode;
    std::string reason;
    bool logged = true;           // the system log says it too
    bool keepsPermissions = false;  // the program cannot pass over a file's permissions
};
void PrintTo(const EarlyEndCase& c, std::ostream* os) { *os << c.name; }

class EarlyEnd : public StartupProcessTest, public ::testing::WithParamInterface<EarlyEndCase> {};

// "{busy}" in a case's text: a port another program listens on.
std::string withBusyPort(std::string text, const std::string& port)
{
    for (size_t at = text.find("{busy}"); at != std::string::npos; at = text.find("{busy}"))
        text.replace(at, 6, port);
    return text;
}

} // namespace

TEST_P(EarlyEnd, SaysWhyWithItsExitCodeWhereverItRuns)
{
    const EarlyEndCase& c = GetParam();
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, 0));
    const std::string busy = std::to_string(squatter.serverPort());
    const std::string reason = withBusyPort(c.reason, busy);
    TempFolder folder;
    folder.write("Settings/Orvane.INI", withBusyPort(c.ini, busy));
    if (c.prepare)
        c.prepare(folder);
    std::vector<std::string> args{"/PATH:" + folder.path()};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    StationProcess station(program, args);
    if (c.keepsPermissions)
        station.withoutPermissionOverride();
    SyslogListener syslog;
    CatchSyslogWhereItCan(station, syslog);
    ASSERT_TRUE(station.start());
    EXPECT_EQ(station.waitForExit(), c.exitCode) << station.standardError();
    EXPECT_TRUE(SaidWhyItEnded(station, syslog, c.exitCode, reason));
    const std::string log = SystemLogText(folder.path()) + SystemLogText(folder.path(), "LogFiles_Client");
    if (c.logged) {
        EXPECT_NE(log.find(reason), std::string::npos) << log;
    }
    EXPECT_EQ(log.find(LanguageText(1005)), std::string::npos) << "no started line: " << log;
}

INSTANTIATE_TEST_SUITE_P(
    StartupProcessTest, EarlyEnd,
    ::testing::Values(
        EarlyEndCase{"NoLanguageSet", "[General]\r\nLogViewSize=5\r\n", {}, nullptr, ExitNoLanguage,
                     "No language is set"},
        EarlyEndCase{"NoSuchLanguageFile", "[General]\r\nLanguage=044\r\n", {}, nullptr, ExitNoLanguage,
                     "OX_Lang.044 cannot be loaded"},
        // A service's journal keeps its standard error: the reason is there
        // as in syslog.
        EarlyEndCase{"EmptySettingsFileAsAService", "", {"/RunAsService"}, nullptr, ExitNoLanguage,
                     "No language is set"},
        EarlyEndCase{"GarbledSettingsFileAsAService", "\x89PNG\r\n\x1A\n[Gen\xFF\x01ral\r\nLanguage 001\r\n",
                     {"/RunAsService"}, nullptr, ExitNoLanguage, "No language is set"},
        EarlyEndCase{"NoServiceUnitToRemoveAsAService", kMinimalIni, {"/U", "/RunAsService"}, nullptr,
                     ExitServiceRemoveFailed, "Orvane failed to uninstall as service", false},
        // The test file's name taken by a folder that holds something: no
        // file can be written there, by root either (a plain file in place
        // of the folder itself is set aside and a fresh folder made).
        EarlyEndCase{"ClientCannotWriteItsTemporaryFiles", kMinimalIni + "[NetWork]\r\nServerAddress=127.0.0.1\r\n",
                     {},
                     [](const TempFolder& f) { f.write("Settings/Temp/Test.$$$/kept", "a folder where the file goes"); },
                     ExitClientWriteTest, LanguageText(1063)},
        EarlyEndCase{"ClientReachesNoServer",
                     kMinimalIni + "[NetWork]\r\nServerAddress=127.0.0.1\r\nNetworkPort=1\r\n", {}, nullptr,
                     ExitNoServerConnection, LanguageText(1061)},
        EarlyEndCase{"ServerPortTakenAsAService",
                     kMinimalIni + "[NetWork]\r\nClientAddresses=*\r\nNetworkPort={busy}\r\n", {"/RunAsService"},
                     nullptr, ExitNetworkListenFailed, LanguageText(1072) + " {busy} " + LanguageText(1073)},
        EarlyEndCase{"ServerPort0NamesNoFixedPort",
                     kMinimalIni + "[NetWork]\r\nClientAddresses=*\r\nNetworkPort=0\r\n", {}, nullptr,
                     ExitNetworkListenFailed,
                     LanguageText(1072) + " 0 " + LanguageText(1073) + " (port number 0 is outside 1 to 65535)"},
        EarlyEndCase{"ServerPortBeyond65535",
                     kMinimalIni + "[NetWork]\r\nClientAddresses=*\r\nNetworkPort=70000\r\n", {}, nullptr,
                     ExitNetworkListenFailed,
                     LanguageText(1072) + " 70000 " + LanguageText(1073) + " (port number 70000 is outside 1 to 65535)"},
        // Which file and why.
        EarlyEndCase{"CompanionStateUnreadable", kMinimalIni, {},
                     [](const TempFolder& f) {
                         f.write("Orvane.running", "1=4711\r\n");
                         ASSERT_EQ(::chmod((f.path() + "Orvane.running").c_str(), 0), 0);
                     },
                     ExitCompanionLibrary, "Orvane.running' cannot be read (Permission denied)", true, true}),
    [](const ::testing::TestParamInfo<EarlyEndCase>& info) { return std::string(info.param.name); });

TEST_F(StartupProcessTest, ServiceWithAServerAddressIsStandAloneOrServer)
{
    const std::string freePort = std::to_string(FreeTcpPort());
    struct Case {
        const char* name;
        std::string network;
        const char* client;
        const char* server;
    } cases[] = {
        {"server address only", "ServerAddress=127.0.0.1\r\n", "False", "False"},
        {"both addresses", "ServerAddress=127.0.0.1\r\nClientAddresses=*\r\nNetworkPort=" + freePort + "\r\n",
         "False", "True"},
        {"both with the question on", "ServerAddress=127.0.0.1\r\nClientAddresses=*\r\nNetworkPort=" + freePort +
                                          "\r\nAskForNetworkModeAtStartup=1\r\n", "False", "True"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write("Settings/Orvane.INI", kMinimalIni + "[NetWork]\r\n" + c.network);
        StationProcess station(program, {"/PATH:" + folder.path(), "/RunAsService"});
        ASSERT_TRUE(station.start());
        ASSERT_TRUE(station.waitForStartup()) << c.name << ": " << station.standardError();
        EXPECT_EQ(station.setting("IsNetworkClient"), c.client) << c.name;
        EXPECT_EQ(station.setting("IsNetworkServer"), c.server) << c.name;
        EXPECT_EQ(station.stop(), ExitNormal) << c.name;
    }
}

TEST_F(StartupProcessTest, SigtermShutsDownInOrder)
{
    // An object in service mode survives the run through its last-event file.
    writeIni(kMinimalIni + "ShowSysLog=2\r\nCheck_Debug_HexCode=5\r\n");
    data.write("Settings/Port1.ini", "[General]\r\nPortType=UDP\r\nPortSetting=0\r\nBindSocketToAddress=127.0.0.1\r\n"
                                     "PortNumber=0\r\nMessageFormat=2\r\n[Translate]\r\nText=Objects\r\n");
    data.write("Settings/Objects.IDCode", "100;Object hundred\r\n");
    data.write("Settings/Objects.TypeCode", "1;5;Alarm\r\n");
    const std::string serviceLine =
        "100;18991230000000;18991230000000;0;1;20240101000000;20991231000000;18991230000000;0\r\n";
    data.write("Data/Objects.LastEvents", serviceLine);

    StationProcess station(program, {pathArg()});
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();
    // Read back at the start, and kept: the running station keeps it up to date.
    EXPECT_EQ(data.read("Data/Objects.LastEvents"), serviceLine);
    const std::string mark = data.read("Orvane.running");
    EXPECT_EQ(mark, "1=" + std::to_string(station.pid()) + "\r\n");

    // The end waits for nothing (a question would wait its ten seconds): it
    // takes some 100 ms, bounded here far above that.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(station.stop(), ExitNormal);
    EXPECT_LT(timer.elapsed(), 5000);

    EXPECT_EQ(data.read("Data/Objects.LastEvents"), serviceLine);
    EXPECT_FALSE(data.exists("Orvane.running"));
    const std::string log = SystemLogText(data.path());
    const size_t complete = Find(log, LanguageText(1014));
    const size_t stopped = Find(log, ";" + LanguageText(1019) + "\r\n");
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(complete, stopped);
    EXPECT_LT(stopped, Find(log, ";" + std::string(60, '-') + "\r\n"));
    // View settings go back as "1"/"0".
    const std::string ini = data.read("Settings/Orvane.INI");
    EXPECT_NE(ini.find("ShowSysLog=1\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Check_Debug_HexCode=1\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("ShowDebug=0\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("AlwaysShowLastAlarm=0\r\n"), std::string::npos) << ini;
}

TEST_F(StartupProcessTest, SigintTakesTheSamePath)
{
    writeIni(kMinimalIni);
    StationProcess station(program, {pathArg(), "/RunAsService"});
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(station.waitForStartup());
    ::kill(pid_t(station.pid()), SIGINT);
    EXPECT_EQ(station.waitForExit(), ExitNormal);
    EXPECT_NE(SystemLogText(data.path()).find(LanguageText(1019)), std::string::npos);
    EXPECT_FALSE(data.exists("Orvane.running"));
}

TEST_F(StartupProcessTest, DesktopStationWithWindowsStartsAndStops)
{
    writeIni(kMinimalIni + "ShowInTaskBar=0\r\n");
    StationProcess station(program, {pathArg(), "/MAXIMIZE"});
    station.setEnv("DISPLAY", ":orvane-test");
    station.setEnv("QT_QPA_PLATFORM", "offscreen");
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();
    EXPECT_EQ(station.setting("RunningAsService"), "False");
    EXPECT_EQ(station.stop(), ExitNormal);
}
