/*
 * Runs the INI readers and writers against small files written for each test, comparing exact text
 * and character counts. The fixture makes a temporary folder and scopes a station to it; the
 * functions under test are handed no station, so they work on the one in scope. On an ordinary
 * station the main settings and sections come from files in that folder. Once a test sets
 * IsNetworkClient, main settings come from ServerIniText and sections from the
 * ReadTextFileFromServer callback, while the local readers stay with the folder. The reader for
 * files and the one for text follow different matching rules, so several tests give both the same
 * input and expect different answers.
 */
#include "app/Station.h"
#include "common/TestSupport.h"
#include "foundation/Settings.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// The order of the two members matters: st is built from folder.path(), so folder has to be
// declared first. Members are destroyed in reverse, so the station also goes before its folder
// does.
class SettingsTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    ScopedStation st{folder.path()};

    void mainIni(const std::string& text) { folder.write("Settings/Orvane.INI", text); }

    // A section read through a buffer of blanks, as the callers do.
    std::vector<std::string> section(std::string_view name, int32_t size, std::string_view file,
                                     int32_t* countOut = nullptr, bool local = false)
    {
        // The reader writes into this buffer and returns how many characters it used. Only those n
        // characters are split, so the blanks left behind them never show up as an entry.
        std::string buffer(size_t(size), ' ');
        const int32_t n = local ? ReadLocalIniSection(name, buffer, size, file)
                                : ReadIniSection(name, buffer, size, file);
        // The raw count is handed out beside the entries because it includes the separators, which
        // the split list no longer shows.
        if (countOut)
            *countOut = n;
        return SplitSectionList(buffer, n);
    }
};

// Shared by the local and the client test, which read different answers from it: Plain is "value
// with blanks" for the file reader and "second" for the text reader.
const std::string kAwkward =
    "; comment line\r\n"
    "[general]\r\n"
    "Plain = value with blanks  \r\n"
    "Spaced =x\r\n"
    "Eq=a=b\r\n"
    "Empty=\r\n"
    "Plain=second\r\n"
    "[Other] ; trailing comment\r\n"
    "K=other\r\n"
    "[General]\r\n"
    "Late=later section\r\n";

TEST_F(SettingsTest, LocalKeyReadersFollowTheProfileRules)
{
    mainIni(kAwkward);
    const struct { const char* section; const char* key; const char* expected; } cases[] = {
        {"General", "Plain", "value with blanks"},  // first match, trimmed, header in small letters
        {"GENERAL", "spaced", "x"},                 // blank before "=" is found locally
        {"General", "Eq", "a=b"},
        {"General", "Empty", ""},
        {"General", "Missing", "dflt"},
        {"Other", "K", "other"},                     // header with a comment behind "]"
        {"General", "Late", "dflt"},                 // only the first [General] counts
        {"Nowhere", "K", "dflt"},
    };
    // The station is no client here, so both functions read the same local file and must agree on
    // each row.
    for (const auto& c : cases) {
        EXPECT_EQ(ReadIniString(c.section, c.key, "dflt"), c.expected) << c.key;
        EXPECT_EQ(ReadMainIniString(c.section, c.key, "dflt"), c.expected) << c.key;
    }
    // A named file that does not exist yields the default instead of falling back to the main
    // file, where Plain has a value.
    EXPECT_EQ(ReadIniString("General", "Plain", "dflt", "/no/such/file.ini"), "dflt");
}

TEST_F(SettingsTest, ClientReadsTheServersCopyWithTheTextRules)
{
    // The local file holds a different value for the same key, so a result of "local" shows which
    // source was read.
    mainIni("[General]\r\nPlain=local\r\n");
    st->IsNetworkClient = true;
    st->ServerIniText = kAwkward;
    const struct { const char* section; const char* key; const char* expected; } cases[] = {
        {"General", "Plain", "second"},  // "Plain =" is no match for the text reader
        {"General", "Spaced", "dflt"},  // the text reader needs "=" right after the key
        {"General", "Eq", "a"},         // the value ends at a second "="
        {"General", "Empty", ""},       // present but empty is not the default
        {"General", "Missing", "dflt"},
        {"Other", "K", "dflt"},         // header must be followed directly by CR LF
        {"general", "PLAIN", "second"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadMainIniString(c.section, c.key, "dflt"), c.expected) << c.key;
    // Keys each station keeps for itself stay local on a client.
    EXPECT_EQ(ReadIniString("General", "Plain", "dflt"), "local");
}

TEST(ReadIniStringFromText, EdgeCases)
{
    // A header counts only with CR LF behind it, whereas a value may run to the end of the text.
    // That is why "[A]" alone gives the default and "[A]\r\nK=v" gives "v".
    const struct { const char* name; std::string text; const char* section; const char* key; const char* expected; } cases[] = {
        {"last line without CR LF", "[A]\r\nK=v", "A", "K", "v"},
        {"key in the next section is not taken", "[A]\r\nX=1\r\n[B]\r\nK=b\r\n", "A", "K", "d"},
        {"first key line wins", "[A]\r\nK=1\r\nK=2\r\n", "A", "K", "1"},
        {"key prefix does not match", "[A]\r\nKey2=1\r\n", "A", "Key", "d"},
        {"header at end without CR LF is not found", "[A]", "A", "K", "d"},
        {"empty text", "", "A", "K", "d"},
        {"value trimmed", "[A]\r\nK=  v  \r\n", "A", "K", "v"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadIniStringFromText(c.text, c.section, c.key, "d"), c.expected) << c.name;
}

TEST_F(SettingsTest, LongValuesAreCutAt2047Characters)
{
    // 3000 characters are well past the limit, so each of the three readers has to cut, and the
    // kept part must be the first 2047.
    const std::string longValue(3000, 'v');
    mainIni("[General]\r\nLong=" + longValue + "\r\n");
    folder.write("Settings/PORT1.ini", "[General]\r\nLong=" + longValue + "\r\n");
    EXPECT_EQ(ReadIniString("General", "Long", ""), longValue.substr(0, 2047));
    EXPECT_EQ(ReadMainIniString("General", "Long", ""), longValue.substr(0, 2047));
    EXPECT_EQ(ReadPortIniString("PORT1", "General", "Long", ""), longValue.substr(0, 2047));
}

TEST_F(SettingsTest, PortFileIsFoundIgnoringCase)
{
    // Folder and file are written in another case than the one asked for, and the section header
    // too. Port2 has no file at all, which must give the default.
    folder.write("settings/port1.INI", "[general]\r\nPortType=TCPS\r\n");
    EXPECT_EQ(ReadPortIniString("Port1", "General", "PortType", "NONE"), "TCPS");
    EXPECT_EQ(ReadPortIniString("Port2", "General", "PortType", "NONE"), "NONE");
}

TEST_F(SettingsTest, WriteChangesOneKeyOfTheMainOrANamedFile)
{
    // The whole file is compared after the write, so the comment, the other key, the line order
    // and the CR LF endings all have to survive the change of one value.
    mainIni("[General]\r\n; keep me\r\nLanguage=001\r\nOther=x\r\n");
    WriteIniString("General", "Language", "002");
    EXPECT_EQ(folder.read("Settings/Orvane.INI"), "[General]\r\n; keep me\r\nLanguage=002\r\nOther=x\r\n");
    // The test has not written this file beforehand, so the write has to bring about the file, its
    // section and the key.
    const std::string named = folder.path() + "Settings/Users.INI";
    WriteIniString("Users", "anna", "1,2", named);
    EXPECT_EQ(ReadIniString("Users", "anna", "", named), "1,2");
    // A client writes its own file, never the server's copy.
    st->IsNetworkClient = true;
    st->ServerIniText = "[General]\r\nLanguage=009\r\n";
    WriteIniString("General", "Language", "003");
    EXPECT_EQ(ReadIniString("General", "Language", ""), "003");
    EXPECT_EQ(st->ServerIniText, "[General]\r\nLanguage=009\r\n");
}

// Entries lose their outer blanks but keep those around "=". A line that opens with "[" but has no
// "]" is an entry and does not end the section; [Next] does end it, and the second copy of the
// section is not added.
TEST_F(SettingsTest, LocalSectionReaderEntries)
{
    mainIni("[ObjectInfoEditform]\r\n"
            "  Name = Field one  \r\n"
            "\r\n"
            "; comment\r\n"
            "[no bracket close\r\n"
            "Last=x\r\n"
            "[Next]\r\n"
            "N=1\r\n"
            "[objectinfoeditform]\r\n"
            "Second=copy\r\n");
    int32_t n = 0;
    const std::vector<std::string> entries = section("OBJECTINFOEDITFORM", 10240, "Settings\\Orvane.INI", &n);
    EXPECT_EQ(entries, (std::vector<std::string>{"Name = Field one", "[no bracket close", "Last=x"}));
    // Each entry counts its own length and one separator: 17 + 18 + 7 = 42. No closing NUL is
    // counted here, unlike for a list that came from the server.
    EXPECT_EQ(n, int32_t(16 + 1 + 17 + 1 + 6 + 1));
}

TEST_F(SettingsTest, SectionBufferKeepsOnlyTheEntriesThatFit)
{
    std::string text = "[VirtualReceivers]\r\n";
    for (int i = 0; i < 300; ++i) {
        std::string e = "R" + std::to_string(i) + "=";
        // Pads each entry to exactly 40 characters whatever the length of its number, so each
        // takes 41 with its separator.
        e += std::string(40 - e.size(), 'x');
        text += e + "\r\n";
    }
    text += "[After]\r\nA=1\r\n";
    folder.write("Settings/Port1.ini", text);
    int32_t n = 0;
    const std::vector<std::string> entries = section("VirtualReceivers", 4096, "Settings/Port1.ini", &n);
    // 99 entries of 41 characters make 4059. The next would end at 4100, past the 4096 of the
    // buffer, so R98 is the last one, counting from R0.
    EXPECT_EQ(n, 4059);
    ASSERT_EQ(entries.size(), 99u);
    EXPECT_EQ(entries.back().substr(0, 4), "R98=");

    // The refusal is final: a short entry after a long one is left out too.
    folder.write("Settings/Small.ini", "[S]\r\nabcdefgh\r\nabcdefghijkl\r\nab\r\n");
    // "abcdefgh" takes 9 of the 20 characters. The next entry would need 13 more and is refused;
    // "ab" would need only 3 and still does not get in.
    EXPECT_EQ(section("S", 20, "Settings/Small.ini", &n), (std::vector<std::string>{"abcdefgh"}));
    EXPECT_EQ(n, 9);
}

TEST_F(SettingsTest, EmptySectionFollowedByAnotherGivesNothingFromEveryReader)
{
    const std::string text = "[Empty]\r\n[Full]\r\nA=1\r\n[Blank]\r\n\r\n[Full2]\r\nB=2\r\n";
    folder.write("Settings/T.ini", text);
    // Starts at -1 so that a count of 0 can only come from the reader.
    int32_t n = -1;
    EXPECT_TRUE(section("Empty", 100, "Settings/T.ini", &n).empty());
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(section("Blank", 100, "Settings/T.ini", &n).empty());
    // The text reader tells an empty section from an absent one: a single NUL for a section that
    // is there without entries, an empty string for one that is not.
    EXPECT_EQ(ReadIniSectionFromText(text, "Empty"), std::string(1, '\0'));
    EXPECT_EQ(ReadIniSectionFromText(text, "Blank"), std::string(1, '\0'));
    EXPECT_EQ(ReadIniSectionFromText(text, "Absent"), "");
    // The length is given explicitly because the literal contains NULs, at which the string would
    // otherwise end. The first NUL closes the entry, the second the list.
    EXPECT_EQ(ReadIniSectionFromText(text, "full"), std::string("A=1\0\0", 5));
}

// The expected lengths follow from the entries: 7 + 1 for "one = 1", 5 + 1 for "two=2" and 1 for
// the closing NUL make 15; "three" with its two NULs makes 7.
TEST(ReadIniSectionFromText, BodyRules)
{
    const std::string text =
        "[A] ; note\r\nX=0\r\n"
        "[A]\r\n  one = 1 \r\n\r\n\r\n;c\r\ntwo=2\r\n\r\n"
        "[B]\r\nthree\r\n";
    // The header with a comment behind it is not found by the text reader;
    // the blank lines collapse; comments and empty lines are left out.
    EXPECT_EQ(ReadIniSectionFromText(text, "a"), std::string("one = 1\0two=2\0\0", 15));
    EXPECT_EQ(ReadIniSectionFromText(text, "B"), std::string("three\0\0", 7));
}

TEST_F(SettingsTest, ClientSectionsComeFromTheServer)
{
    st->IsNetworkClient = true;
    std::string asked;
    // Stands in for the connection to the server and records the name asked for, which must arrive
    // as the caller wrote it, backslash included.
    st->ReadTextFileFromServer = [&asked](const std::string& file) {
        asked = file;
        return std::string("[Receivers]\r\nDuty officer=1\r\nNight=2\r\n");
    };
    int32_t n = 0;
    EXPECT_EQ(section("Receivers", 4096, "Settings\\NimbusReceivers.INI", &n),
              (std::vector<std::string>{"Duty officer=1", "Night=2"}));
    EXPECT_EQ(asked, "Settings\\NimbusReceivers.INI");
    EXPECT_EQ(n, 15 + 8 + 1);  // the list's closing NUL counts too

    // Cut at the buffer size.
    std::string buffer(10, ' ');
    // The server's list is cut in the middle of an entry and the count stops at the buffer size.
    // The local reader differs: it leaves out an entry that does not fit whole.
    EXPECT_EQ(ReadIniSection("Receivers", buffer, 10, "x"), 10);
    EXPECT_EQ(buffer, "Duty offic");

    // No reply: nothing.
    st->ReadTextFileFromServer = nullptr;
    // Without a callback the client does not fall back to a local file; the count is 0 and the
    // reply text is left empty.
    EXPECT_EQ(ReadIniSection("Receivers", buffer, 10, "x"), 0);
    EXPECT_EQ(st->NetworkReplyText, "");
    // The local reader still reads the station's own file.
    folder.write("Settings/NimbusReceivers.INI", "[Receivers]\r\nLocal=1\r\n");
    EXPECT_EQ(section("Receivers", 4096, "Settings/NimbusReceivers.INI", &n, true),
              (std::vector<std::string>{"Local=1"}));
}

TEST_F(SettingsTest, MissingFileGivesNoEntries)
{
    int32_t n = -1;
    EXPECT_TRUE(section("Any", 100, "Settings/none.ini", &n).empty());
    EXPECT_EQ(n, 0);
}

TEST_F(SettingsTest, EmptySectionNameListsTheSectionNames)
{
    folder.write("Settings/S.ini", "[One]\r\na=1\r\n  [Two]  \r\n[Three] x\r\n");
    int32_t n = 0;
    // A name is the trimmed header line without its first and last character, whatever the last
    // one is. So "[Three] x" loses the "x" and keeps the bracket and the blank.
    EXPECT_EQ(section("", 100, "Settings/S.ini", &n, true),
              (std::vector<std::string>{"One", "Two", "Three] "}));
    EXPECT_EQ(n, 4 + 4 + 8);
    // Fit rule with the header line's full length.
    EXPECT_EQ(section("", 6, "Settings/S.ini", &n, true), (std::vector<std::string>{}));
    // "[One]" is 5 characters long with its brackets. It is refused at a size of 6 and taken at 7,
    // although the name and its separator fill only 4.
    EXPECT_EQ(section("", 7, "Settings/S.ini", &n, true), (std::vector<std::string>{"One"}));
}

TEST_F(SettingsTest, CopyDefaultFilesCopiesOnlyMissingFiles)
{
    test::TempFolder program;
    program.write("Orvane.Default_INI", "[General]\r\nA=default\r\n");
    program.write("Extra.default_ini", "[X]\r\n");
    program.write("Orvane.Default_IDCode", "1;Object\r\n");
    program.write("Orvane.txt", "not a default\r\n");
    folder.write("Settings/Extra.INI", "[X]\r\nmine=1\r\n");

    // The copy keeps the base name and swaps the extension. Extra.INI already exists with a key of
    // its own and must not be overwritten; there is no Default_TypeCode file, so that call creates
    // nothing.
    CopyDefaultFiles(program.path(), "Default_INI", folder.path() + "Settings/", "INI");
    CopyDefaultFiles(program.path(), "Default_IDCode", folder.path() + "Settings/", "IDCode");
    CopyDefaultFiles(program.path(), "Default_TypeCode", folder.path() + "Settings/", "TypeCode");

    EXPECT_EQ(folder.read("Settings/Orvane.INI"), "[General]\r\nA=default\r\n");
    EXPECT_EQ(folder.read("Settings/Extra.INI"), "[X]\r\nmine=1\r\n");
    EXPECT_EQ(folder.read("Settings/Orvane.IDCode"), "1;Object\r\n");
    EXPECT_FALSE(folder.exists("Settings/Orvane.TypeCode"));
    EXPECT_FALSE(folder.exists("Settings/Orvane.txt"));
}

TEST_F(SettingsTest, CopyDefaultFilesCreatesTheSettingsFolderOfAFirstStart)
{
    test::TempFolder program;
    program.write("Orvane.Default_INI", "[General]\r\n");
    // Nothing has been written to the station's folder by this test, so the copy has to make the
    // Settings folder itself.
    CopyDefaultFiles(program.path(), "Default_INI", folder.path() + "Settings/", "INI");
    EXPECT_TRUE(folder.exists("Settings/Orvane.INI"));
}

TEST_F(SettingsTest, ShippedDefaultFilesMakeAWorkingSettingsFolder)
{
    const std::string program = test::sourceDir() + "resources/";
    // The first element spells out std::pair so that the type of the list can be deduced; the
    // plain braces after it are converted to that type.
    for (const auto& [def, ext] : {std::pair{"Default_INI", "INI"}, {"Default_TypeCode", "TypeCode"},
                                   {"Default_IDCode", "IDCode"}, {"Default_DataCode", "DataCode"}})
        CopyDefaultFiles(program, def, folder.path() + "Settings/", ext);
    // Stops the test here if the copy failed. The reads below pass an empty default, so a key
    // missing from the shipped file fails its own line.
    ASSERT_TRUE(folder.exists("Settings/Orvane.INI"));
    // The shipped main settings file holds the documented defaults.
    EXPECT_EQ(ReadMainIniString("General", "MaxAlarms", ""), "5000");
    EXPECT_EQ(ReadMainIniString("General", "LogViewSize", ""), "1000");
    EXPECT_EQ(ReadMainIniString("General", "AlarmFileFormat", ""),
              "[Date];[Time];[ProtocolType];[TrPrio];[TrIDCode];[TrTypeCode];[AlarmCodeToStore];[Originator]");
    EXPECT_EQ(ReadMainIniString("Nimbus", "Port", ""), "-1");
    EXPECT_EQ(ReadIniString("General", "Language", ""), "001");
}

} // namespace
