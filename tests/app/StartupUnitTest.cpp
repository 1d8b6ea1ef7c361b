// The pieces of the start that are decided without running the program:
// switch recognition, the role table, colour texts, service-interval
// captions and the service unit text.
#include "app/CommandLine.h"
#include "app/LanguageChoice.h"
#include "app/NetworkRole.h"
#include "app/ServiceInstall.h"
#include "app/SettingsLoad.h"
#include "app/Station.h"
#include "common/TestSupport.h"
#include "foundation/Language.h"
#include "foundation/Settings.h"
#include "platform/Companion.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

// Has() matches an argument by its beginning and ignores case: "/runasservice" answers to
// "/RunAsService", and "/Uninstall" answers to the short "/U". An argument longer than the switch
// still counts, so a new switch must not begin with the text of an older one.
TEST(CommandLineTest, SwitchesAreRecognisedPerArgumentByTheirBeginning)
{
    const CommandLine line({"/runasservice", "/Uninstall", "/PATH:/usr/share/station", "/delay:2.5"});
    EXPECT_TRUE(line.Has("/RunAsService"));
    EXPECT_TRUE(line.Has("/U"));
    EXPECT_FALSE(line.Has("/I"));
    EXPECT_FALSE(line.Has("/SIMULATE"));
    // The folder's own slashes are part of the value, not switches.
    EXPECT_EQ(PathSwitchValue(line).value(), "/usr/share/station");
    EXPECT_EQ(DelaySwitchSeconds(line), 2);

    // A switch has to stand at the very beginning of its argument. "x/U" and "station/I" hold the
    // letters further in and are not taken for switches, which keeps paths from setting one off.
    EXPECT_FALSE(CommandLine({"x/U", "station/I"}).Has("/U"));
    EXPECT_TRUE(CommandLine({"/INSTALL"}).Has("/I"));
    EXPECT_TRUE(CommandLine({"/TOPMOSTWINDOW"}).Has("/TOPMOST"));
}

TEST(CommandLineTest, PathAndDelayValues)
{
    // A path is trimmed, and an empty or blank one counts as none; of two paths the first wins.
    // The delay is rounded to the nearest whole second with halves going to the even number, so
    // 3.5 gives 4 but 2.5 gives 2 and 0.5 gives 0. Negative numbers and text give 0, while "7s" is
    // read up to its letter and gives 7.
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> path;
        int32_t delay;
    } cases[] = {
        {{}, std::nullopt, 0},
        {{"/PATH:"}, std::nullopt, 0},
        {{"/PATH:   "}, std::nullopt, 0},
        {{"/PATH: /srv/a b "}, "/srv/a b", 0},
        {{"/PATH:\"/srv/q\""}, "\"/srv/q\"", 0},  // quotation marks stay
        {{"/DELAY:3.5"}, std::nullopt, 4},
        {{"/DELAY:2.5"}, std::nullopt, 2},
        {{"/DELAY:0.5"}, std::nullopt, 0},
        {{"/DELAY:abc"}, std::nullopt, 0},
        {{"/DELAY:-4"}, std::nullopt, 0},
        {{"/DELAY:7s", "/PATH:/d"}, "/d", 7},
        {{"/PATH:/first", "/PATH:/second"}, "/first", 0},
    };
    for (const auto& c : cases) {
        const CommandLine line(c.args);
        // The first case has no arguments at all, so the failure text must not reach for args[0]
        // there.
        EXPECT_EQ(PathSwitchValue(line), c.path) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(DelaySwitchSeconds(line), c.delay) << (c.args.empty() ? "" : c.args[0]);
    }
}

TEST(NetworkRoleTest, TheRoleTable)
{
    // With both a server and clients set, the role is ambiguous and the two questions decide.
    // Answers 1 says yes to the first question: Server after one question. Answers 2 says no, then
    // yes: Client after two. Answers 0 says no twice: StandAlone after two. Where nobody may be
    // asked, the settings and the service flag settle it.
    struct Case {
        const char* server;
        const char* clients;
        bool service;
        bool ask;
        int answers;  // bit 0: answer to question 1082, bit 1: answer to 1083
        NetworkRole role;
        int questions;
    } cases[] = {
        {"", "", false, false, 0, NetworkRole::StandAlone, 0},
        {"", "", true, true, 0, NetworkRole::StandAlone, 0},
        {"", "*", false, false, 0, NetworkRole::Server, 0},
        {"", "*", true, true, 0, NetworkRole::Server, 0},
        {"srv", "", false, false, 0, NetworkRole::Client, 0},
        {"srv", "", false, true, 0, NetworkRole::Client, 0},
        {"srv", "", true, false, 0, NetworkRole::StandAlone, 0},
        {"srv", "*", false, false, 0, NetworkRole::Client, 0},
        {"srv", "*", false, true, 1, NetworkRole::Server, 1},
        {"srv", "*", false, true, 2, NetworkRole::Client, 2},
        {"srv", "*", false, true, 0, NetworkRole::StandAlone, 2},
        {"srv", "*", true, false, 0, NetworkRole::Server, 0},
    };
    for (const auto& c : cases) {
        int asked = 0;
        // Asking is switched off for a service, so the rows with both service and ask set expect
        // no question.
        const NetworkRole role = DecideNetworkRole(
            c.server, c.clients, c.service, c.ask && !c.service,
            [&] { ++asked; return (c.answers & 1) != 0; },
            [&] { ++asked; return (c.answers & 2) != 0; });
        EXPECT_EQ(role, c.role) << c.server << "|" << c.clients << "|" << c.service << "|" << c.ask;
        EXPECT_EQ(asked, c.questions) << c.server << "|" << c.clients << "|" << c.service << "|" << c.ask;
    }
}

TEST(SettingsLoadTest, ColourTexts)
{
    // The text is read in pairs of digits from the left, and missing digits leave their colour
    // part low: "FFFF" is red and green without blue, and "1" gives 0x01 for red. Digits after the
    // sixth are ignored, and a pair that is not hexadecimal counts as 0.
    struct Case {
        const char* text;
        uint32_t rgb;
    } cases[] = {
        {"FF0000", 0xFF0000}, {"00ff00", 0x00FF00}, {"0000FF", 0x0000FF}, {"FFFF", 0xFFFF00},
        {"", 0x000000},       {"12345678", 0x123456}, {"zz0000", 0x000000}, {"1", 0x010000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColorTextToRgb(c.text), c.rgb) << c.text;
}

// Gives a test a station on a temporary folder with language 001 loaded, so that expected texts
// can be fetched by number instead of being written out. A failed assertion in SetUp keeps the
// test body from running.
class WithLanguage : public ::testing::Test {
protected:
    void SetUp() override
    {
        st = std::make_unique<ScopedStation>(dir.path(), binaryDir());
        dir.write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\n");
        ASSERT_TRUE(LoadLanguageFile());
    }
    // Declared before the station, so it is destroyed after it: the folder outlives the station
    // that uses it.
    TempFolder dir;
    std::unique_ptr<ScopedStation> st;
};

TEST_F(WithLanguage, ServiceIntervalCaptions)
{
    const std::string item = GetLanguageText(603) + " ";
    const std::string day = GetLanguageText(604), days = GetLanguageText(605), hour = GetLanguageText(606),
                      hours = GetLanguageText(607), minute = GetLanguageText(608), minutes = GetLanguageText(609);
    // Days, hours and minutes are split off in turn, and a part that is zero is left out. 1500
    // minutes are 1440 + 60, hence "1 day, 1 hour" with no minutes; 0 leaves just the leading text
    // with its blank. One of a unit takes the singular text, more take the plural.
    struct Case {
        int32_t minutes;
        std::string caption;
    } cases[] = {
        {30, item + "30 " + minutes},
        {60, item + "1 " + hour},
        {90, item + "1 " + hour + ", 30 " + minutes},
        {1500, item + "1 " + day + ", 1 " + hour},
        {2880, item + "2 " + days},
        {1, item + "1 " + minute},
        {0, item},
        {3 * 1440 + 2 * 60 + 5, item + "3 " + days + ", 2 " + hours + ", 5 " + minutes},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceIntervalCaption(c.minutes), c.caption) << c.minutes;

    (*st)->ServiceIntervals = "30,,60";
    // The list ends at its first empty entry, so "30,,60" yields the caption for 30 and not the
    // one for 60.
    BuildServiceIntervalCaptions();
    ASSERT_EQ((*st)->ServiceIntervalCaptions.size(), 1u);
    (*st)->ServiceIntervals = "";
    // Building again replaces the earlier captions; the one left from the list before must be
    // gone.
    BuildServiceIntervalCaptions();
    EXPECT_TRUE((*st)->ServiceIntervalCaptions.empty());
    (*st)->ServiceIntervals = "abc,15";
    BuildServiceIntervalCaptions();
    // An entry that is no number is read as 0 minutes and keeps its place in the list, so the
    // caption for 15 stays second.
    ASSERT_EQ((*st)->ServiceIntervalCaptions.size(), 2u);
    EXPECT_EQ((*st)->ServiceIntervalCaptions[0], item);
}

TEST_F(WithLanguage, LanguageChooserListsNumberedFilesAndStoresThreeDigits)
{
    // Two of the five files qualify. The ending must be exactly three digits, and the file needs a
    // "0=" line with a name; in the 046 file the empty "0=" is passed over for the next one.
    TempFolder programFolder;
    programFolder.write("OX_Lang.001", "0=English\r\n1=x\r\n");
    programFolder.write("OX_Lang.046", "; Swedish\r\n0=\r\n0=Svenska\r\n");
    programFolder.write("OX_Lang.abc", "0=Not a number\r\n");
    programFolder.write("OX_Lang.0044", "0=Four digits\r\n");
    programFolder.write("OX_Lang.002", "no name line\r\n");
    const auto list = ListLanguageFiles(programFolder.path());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Number, 1);
    EXPECT_EQ(list[0].Name, "English");
    EXPECT_EQ(list[1].Number, 46);
    EXPECT_EQ(list[1].Name, "Svenska");

    SaveLanguageChoice(44);
    // The number is padded to three digits, the form the language files carry in their ending.
    EXPECT_NE(dir.read("Settings/Orvane.INI").find("Language=044"), std::string::npos);
}

TEST(ServiceUnitTest, ArgumentsAreQuotedForSystemd)
{
    std::string unit;
    ASSERT_TRUE(BuildServiceUnit("/opt/orvane/orvane", {"/PATH:/srv/my station", "/DELAY:5", "100%$x\"\\"},
                                 "/srv/100%", unit));
    // Inside the quotes, % and $ are doubled and quotation marks and backslashes get a backslash,
    // because systemd would otherwise expand or end the argument there. /RunAsService is added
    // last, without the caller passing it.
    EXPECT_NE(unit.find("ExecStart=\"/opt/orvane/orvane\" \"/PATH:/srv/my station\" \"/DELAY:5\" "
                        "\"100%%$$x\\\"\\\\\" /RunAsService\n"),
              std::string::npos)
        << unit;
    EXPECT_NE(unit.find("WorkingDirectory=/srv/100%%\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Description=Routes alarm events to Brenwick Orvane clients\n"), std::string::npos);
    // A station that dies is started again after a short pause.
    const size_t service = unit.find("[Service]\n");
    ASSERT_NE(service, std::string::npos);
    // Cuts out the one section, up to the next line that begins with a bracket. If no section
    // follows, find gives npos, the length stays huge and substr takes the rest of the text.
    const std::string serviceSection = unit.substr(service, unit.find("\n[", service + 1) - service);
    EXPECT_NE(serviceSection.find("\nRestart=on-failure\n"), std::string::npos) << unit;
    EXPECT_NE(serviceSection.find("\nRestartSec=3\n"), std::string::npos) << unit;
    // A line break would add settings of its own to the unit.
    EXPECT_FALSE(BuildServiceUnit("/opt/orvane/orvane", {"/PATH:/x\nExecStartPre=/bin/evil"}, "/", unit));
}

TEST(CompanionTest, RunningMarksInTheStateFile)
{
    TempFolder dir;
    // A start value that the calls do not produce, so the later check for 0 proves that the result
    // was written.
    int32_t result = 7;
    SetRunningAppsFolder("");
    EXPECT_FALSE(GetRunningApps(1, result));
    SetRunningAppsFolder(dir.path() + "missing");
    EXPECT_FALSE(GetRunningApps(1, result));

    SetRunningAppsFolder(dir.path());
    // A folder without a state file is a good answer, "not running", unlike the missing folder
    // above, which is a failure.
    ASSERT_TRUE(GetRunningApps(1, result));
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(SetRunningApps(1, true));
    ASSERT_TRUE(SetRunningApps(2, true));
    ASSERT_TRUE(GetRunningApps(1, result));
    // A set mark reads back as -1, not 1.
    EXPECT_EQ(result, -1);
    ASSERT_TRUE(SetRunningApps(1, false));
    ASSERT_TRUE(GetRunningApps(1, result));
    EXPECT_EQ(result, 0);
    // Clearing the mark of 1 takes its line out of the file, so the line for 2 comes first.
    EXPECT_EQ(dir.read("Orvane.running").substr(0, 2), "2=");
    ASSERT_TRUE(SetRunningApps(2, false));
    // With the last mark cleared the file itself goes.
    EXPECT_FALSE(dir.exists("Orvane.running"));

    dir.write("Orvane.running/inside", "");  // a folder where the file belongs
    EXPECT_FALSE(GetRunningApps(1, result));
    // The folder was set through a free function and would stay set for later tests in the same
    // process.
    SetRunningAppsFolder("");
}
