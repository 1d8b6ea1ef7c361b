#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/IniFile.h"

#include <QDir>
#include <fcntl.h>
#include <sys/stat.h>

using namespace orvane;
using orvane::test::TempFolder;

namespace {

// A settings file with the things people leave in them.
const std::string kAwkward =
    "; station settings\r\n"
    "\r\n"
    "  [ General ]  \r\n"
    "MaxAlarms = 500 \r\n"
    "\tLanguage\t=\t044\t\r\n"
    "; MaxAlarms=1\r\n"
    "   ;Indented=comment\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mismatched=\"abc'\r\n"
    "OnlyQuote=\"\r\n"
    "Empty=\r\n"
    "Inner=a \"b\" c\r\n"
    "Equals=a=b\r\n"
    "NoEqualsLine\r\n"
    "Semicolon=a;b\r\n"
    "maxalarms=999\r\n"
    "[Network]\r\n"
    "Port=17666\r\n"
    "[GENERAL]\r\n"
    "MaxAlarms=1\r\n"
    "OnlyInSecond=yes\r\n"
    "[Last]\r\n"
    "Tail=end"; // no line ending at the end

} // namespace

TEST(IniRead, ProfileRules)
{
    struct Case { const char* section; const char* key; const char* def; const char* value; };
    const Case cases[] = {
        {"General", "MaxAlarms", "", "500"},          // first section and first key win
        {"general", "MAXALARMS", "", "500"},          // names ignore case
        {" General ", " MaxAlarms ", "", "500"},      // and surrounding blanks
        {"General", "Language", "", "044"},           // tabs trimmed
        {"General", "Quoted", "", "  spaced  "},      // one pair of quotes removed, inside kept
        {"General", "Single", "", "x"},
        {"General", "Mismatched", "", "\"abc'"},
        {"General", "OnlyQuote", "", "\""},
        {"General", "Empty", "dflt", ""},             // present but empty is not missing
        {"General", "Inner", "", "a \"b\" c"},
        {"General", "Equals", "", "a=b"},
        {"General", "Semicolon", "", "a;b"},           // no comments after a value
        {"General", "NoEqualsLine", "dflt", "dflt"},
        {"General", "Indented", "dflt", "dflt"},       // comment lines are not keys
        {"General", "OnlyInSecond", "dflt", "dflt"},   // a repeated section is not read
        {"Network", "Port", "", "17666"},
        {"Last", "Tail", "", "end"},
        {"Missing", "Port", "17666", "17666"},
        {"General", "Missing", "trailing blanks  \t", "trailing blanks"},
        {"General", "Missing", "  leading", "  leading"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IniTextGetString(kAwkward, c.section, c.key, c.def), c.value) << c.section << "/" << c.key;
}

TEST(IniRead, ValueIsCutAtTheBufferSize)
{
    const std::string text = "[A]\nLong=" + std::string(3000, 'x') + "\nQ=\"abcdef\"\n";
    EXPECT_EQ(IniTextGetString(text, "A", "Long", "").size(), 2047u);
    EXPECT_EQ(IniTextGetString(text, "A", "Long", "", 10), "xxxxxxxxx");
    EXPECT_EQ(IniTextGetString(text, "A", "Q", "", 4), "abc");
    EXPECT_EQ(IniTextGetString(text, "A", "Missing", "defaultvalue", 5), "defa");
    EXPECT_EQ(IniTextGetString(text, "A", "Long", "", 1), "");
}

TEST(IniRead, LfOnlyAndMixedLineEndings)
{
    const std::string text = "[A]\nK=1\r\nL=2\n[B]\r\nK=3";
    EXPECT_EQ(IniTextGetString(text, "A", "K", ""), "1");
    EXPECT_EQ(IniTextGetString(text, "A", "L", ""), "2");
    EXPECT_EQ(IniTextGetString(text, "B", "K", ""), "3");
}

TEST(IniRead, ByteOrderMarkBeforeTheFirstSection)
{
    const std::string text = "\xEF\xBB\xBF[General]\r\nK=1\r\n";
    EXPECT_EQ(IniTextGetString(text, "General", "K", ""), "1");
    EXPECT_EQ(IniTextWriteString(text, "General", "K", "2"), "\xEF\xBB\xBF[General]\r\nK=2\r\n");
}

TEST(IniRead, FileVersionFindsTheFileIgnoringCase)
{
    TempFolder dir;
    dir.write("Settings/Orvane.INI", kAwkward);
    EXPECT_EQ(GetPrivateProfileString("General", "MaxAlarms", "", dir.path() + "settings/ORVANE.ini"), "500");
    EXPECT_EQ(GetPrivateProfileString("General", "MaxAlarms", "7", dir.path() + "settings/none.ini"), "7");
    EXPECT_EQ(GetPrivateProfileSection("Network", dir.path() + "SETTINGS/orvane.INI"),
              std::vector<std::string>{"Port=17666"});
}

TEST(IniRead, SectionGivesTrimmedLinesWithoutCommentsOrBlanks)
{
    const std::string text = "[Translate]\r\n"
                             "  Robofon = Main \r\n"
                             "; old=1\r\n"
                             "\r\n"
                             "\tLoose line\r\n"
                             "SIA=\"quoted\"\r\n"
                             "[translate]\r\n"
                             "Second=1\r\n";
    EXPECT_EQ(IniTextGetSection(text, "TRANSLATE"),
              (std::vector<std::string>{"Robofon = Main", "Loose line", "SIA=\"quoted\""}));
    EXPECT_TRUE(IniTextGetSection(text, "Missing").empty());
    EXPECT_TRUE(IniTextGetSection("[Empty]\r\n[Next]\r\nK=1", "Empty").empty());
}

TEST(IniWrite, ChangesOneKeyAndKeepsEveryOtherByte)
{
    const std::string changed = IniTextWriteString(kAwkward, "GENERAL", "language", "046");
    std::string expected = kAwkward;
    const std::string oldLine = "\tLanguage\t=\t044\t";
    expected.replace(expected.find(oldLine), oldLine.size(), "Language=046");
    EXPECT_EQ(changed, expected);
    EXPECT_EQ(IniTextGetString(changed, "General", "Language", ""), "046");
}

TEST(IniWrite, ChangesOnlyTheFirstOfRepeatedKeysAndSections)
{
    const std::string changed = IniTextWriteString(kAwkward, "General", "MaxAlarms", "42");
    EXPECT_NE(changed.find("\r\nMaxAlarms=42\r\n"), std::string::npos);
    EXPECT_NE(changed.find("\r\nmaxalarms=999\r\n"), std::string::npos);
    EXPECT_NE(changed.find("[GENERAL]\r\nMaxAlarms=1\r\n"), std::string::npos);
    EXPECT_EQ(changed.size(), kAwkward.size() - std::string("MaxAlarms = 500 ").size() + std::string("MaxAlarms=42").size());
}

TEST(IniWrite, AddsKeyAfterTheLastKeyOfItsSection)
{
    const std::string text = "[A]\r\nK=1\r\n; about B\r\n\r\n[B]\r\nX=1\r\n";
    EXPECT_EQ(IniTextWriteString(text, "a", "New", "v"), "[A]\r\nK=1\r\nNew=v\r\n; about B\r\n\r\n[B]\r\nX=1\r\n");
    EXPECT_EQ(IniTextWriteString("[A]\r\n\r\n[B]\r\n", "A", "K", "1"), "[A]\r\nK=1\r\n\r\n[B]\r\n");
    // last section, file without final line ending
    EXPECT_EQ(IniTextWriteString("[A]\r\nK=1", "A", "L", "2"), "[A]\r\nK=1\r\nL=2\r\n");
    EXPECT_EQ(IniTextWriteString("[A]", "A", "L", "2"), "[A]\r\nL=2\r\n");
}

TEST(IniWrite, AddsSectionAtTheEndInTheFileLineEnding)
{
    EXPECT_EQ(IniTextWriteString("[A]\r\nK=1\r\n", "New", "Key", "v"), "[A]\r\nK=1\r\n[New]\r\nKey=v\r\n");
    EXPECT_EQ(IniTextWriteString("[A]\nK=1", "New", "Key", "v"), "[A]\nK=1\n[New]\nKey=v\n");
    EXPECT_EQ(IniTextWriteString("[A]\nK=1\n", "A", "L", "2"), "[A]\nK=1\nL=2\n");
    EXPECT_EQ(IniTextWriteString("", "S", "K", "v"), "[S]\r\nK=v\r\n");
}

TEST(IniWrite, LineBreaksInAValueCannotAddKeys)
{
    const std::string changed = IniTextWriteString("[A]\r\nK=1\r\n", "A", "K", "x\r\nAdmin=1");
    EXPECT_EQ(changed, "[A]\r\nK=x  Admin=1\r\n");
    EXPECT_EQ(IniTextGetString(changed, "A", "Admin", "none"), "none");
}

TEST(IniWrite, DeleteKey)
{
    const std::string text = "[A]\r\nK=1\r\nk=2\r\n[B]\r\nK=3\r\n";
    EXPECT_EQ(IniTextDeleteKey(text, "a", "K"), "[A]\r\nk=2\r\n[B]\r\nK=3\r\n");
    EXPECT_EQ(IniTextDeleteKey(text, "C", "K"), text);
    EXPECT_EQ(IniTextDeleteKey(text, "A", "Z"), text);
}

TEST(IniWrite, FileIsChangedInPlaceAndCreatedWhenMissing)
{
    TempFolder dir;
    dir.write("Settings/Port1.ini", kAwkward);
    const std::string file = dir.path() + "settings/PORT1.INI";

    ASSERT_TRUE(WritePrivateProfileString("Network", "Port", "18000", file));
    std::string expected = kAwkward;
    expected.replace(expected.find("Port=17666"), 10, "Port=18000");
    EXPECT_EQ(dir.read("Settings/Port1.ini"), expected);
    EXPECT_FALSE(dir.exists("settings/PORT1.INI"));
    EXPECT_EQ(QDir(QString::fromStdString(dir.path() + "Settings")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Port1.ini"}); // no temporary file left

    ASSERT_TRUE(WritePrivateProfileString("General", "PortType", "RS232", dir.path() + "Settings/Port2.ini"));
    EXPECT_EQ(dir.read("Settings/Port2.ini"), "[General]\r\nPortType=RS232\r\n");
    EXPECT_FALSE(WritePrivateProfileString("General", "K", "v", dir.path() + "NoFolder/x.ini"));

    ASSERT_TRUE(DeletePrivateProfileKey("general", "porttype", dir.path() + "Settings/Port2.ini"));
    EXPECT_EQ(dir.read("Settings/Port2.ini"), "[General]\r\n");
    EXPECT_TRUE(DeletePrivateProfileKey("General", "K", dir.path() + "Settings/None.ini"));
}

TEST(IniWrite, CounterStepsKeepEveryByteWhereverTheValueLies)
{
    // A value of the same length is changed in place unless its changed bytes
    // straddle a 512-byte disk sector; a longer value rewrites the file. Each
    // way the file must end up exactly as the in-memory writer says.
    struct Case {
        const char* name;
        size_t padding;     // bytes of comment before the section
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"SameLengthNearTheStart", 0, "1234", "1235"},
        {"SameLengthAcrossASectorEnd", 483, "1239", "1240"},   // "39" -> "40" at bytes 511 and 512
        {"SameLengthAfterTheFirstSector", 700, "0007", "0008"},
        {"LongerValue", 500, "999", "1000"},
        {"ShorterValue", 0, "1000", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string head = ";" + std::string(c.padding, 'x') + "\r\n[General]\r\nNextAlarmId=";
        const std::string text = head + c.from + "\r\nOther=1\r\n";
        dir.write("Settings/Orvane.INI", text);
        ASSERT_TRUE(WritePrivateProfileString("General", "NextAlarmId", c.to, dir.path() + "settings/orvane.ini"));
        EXPECT_EQ(dir.read("Settings/Orvane.INI"), IniTextWriteString(text, "General", "NextAlarmId", c.to));
        EXPECT_EQ(dir.read("Settings/Orvane.INI"), head + c.to + "\r\nOther=1\r\n");
        EXPECT_EQ(QDir(QString::fromStdString(dir.path() + "Settings")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"Orvane.INI"});
    }
}

TEST(IniWrite, SameValueLeavesTheFileAlone)
{
    TempFolder dir;
    dir.write("a.ini", "[A]\r\nK = 1\r\n");
    struct stat before {}, after {};
    ASSERT_EQ(::stat((dir.path() + "a.ini").c_str(), &before), 0);
    ASSERT_TRUE(WritePrivateProfileString("A", "K", "1", dir.path() + "a.ini"));
    ASSERT_EQ(::stat((dir.path() + "a.ini").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino); // not replaced
    EXPECT_EQ(dir.read("a.ini"), "[A]\r\nK = 1\r\n");
}

TEST(IniWrite, ReadOnlyFileIsNotChanged)
{
    TempFolder dir;
    dir.write("a.ini", "[A]\r\nK=1\r\n");
    ::chmod((dir.path() + "a.ini").c_str(), 0444);
    EXPECT_FALSE(WritePrivateProfileString("A", "K", "2", dir.path() + "a.ini"));
    EXPECT_EQ(dir.read("a.ini"), "[A]\r\nK=1\r\n");
    ::chmod((dir.path() + "a.ini").c_str(), 0644);
}

// One event reads the main settings file once; what it keeps must never hide
// a change for longer than that event, and the station's own writes (a key
// stepped in place, the whole file replaced by an editor window while the
// event waits) must be seen at once.
TEST(IniReadScope, KeptTextFollowsOwnWritesAndEndsWithTheScope)
{
    TempFolder dir;
    dir.write("Settings/Orvane.INI", "[General]\r\nNextAlarmId=1000\r\nLanguage=044\r\n");
    const std::string file = dir.path() + "Settings/Orvane.INI";
    const std::string native = dir.path() + "Settings/Orvane.INI";
    struct stat before {};
    {
        SettingsReadScope scope;
        EXPECT_EQ(GetPrivateProfileString("General", "NextAlarmId", "", file), "1000");
        ASSERT_TRUE(WritePrivateProfileString("General", "NextAlarmId", "1001", file));  // in place
        EXPECT_EQ(GetPrivateProfileString("General", "NextAlarmId", "", file), "1001");
        ASSERT_TRUE(WritePrivateProfileString("General", "NextAlarmId", "10020", file)); // longer: rewritten
        EXPECT_EQ(GetPrivateProfileString("General", "NextAlarmId", "", file), "10020");
        ASSERT_TRUE(WriteFileAtomic(file, "[General]\r\nNextAlarmId=7\r\nLanguage=046\r\n"));
        EXPECT_EQ(GetPrivateProfileString("General", "Language", "", file), "046");
        ASSERT_TRUE(DeletePrivateProfileKey("General", "Language", file));
        EXPECT_EQ(GetPrivateProfileString("General", "Language", "none", file), "none");
        ASSERT_EQ(::stat(native.c_str(), &before), 0);
    }
    // Another program changes a value in place, keeping the size and the
    // times: the next event sees it all the same.
    dir.write("Settings/Orvane.INI", "[General]\r\nNextAlarmId=8\r\n");
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), times, 0), 0);
    SettingsReadScope next;
    EXPECT_EQ(GetPrivateProfileString("General", "NextAlarmId", "", file), "8");
    EXPECT_EQ(dir.read("Settings/Orvane.INI"), "[General]\r\nNextAlarmId=8\r\n");
}

// A key stepped in place while another program has changed the file since
// the scope read it is written into the file as it is now.
TEST(IniReadScope, WriteGoesToTheFileAsItIsNow)
{
    TempFolder dir;
    dir.write("a.ini", "[A]\r\nK=1\r\nL=x\r\n");
    const std::string file = dir.path() + "a.ini";
    SettingsReadScope scope;
    EXPECT_EQ(GetPrivateProfileString("A", "K", "", file), "1");
    dir.write("a.ini", "[A]\r\nL=y\r\nK=1\r\nM=z\r\n");   // moved and grown by an editor
    ASSERT_TRUE(WritePrivateProfileString("A", "K", "2", file));
    EXPECT_EQ(dir.read("a.ini"), "[A]\r\nL=y\r\nK=2\r\nM=z\r\n");
    EXPECT_EQ(GetPrivateProfileString("A", "M", "", file), "z");

    // A value that changes its length rewrites the whole file: from the
    // file as it is, keeping what the other program added meanwhile.
    dir.write("a.ini", "[A]\r\nL=y\r\nK=2\r\nM=z\r\nN=new\r\n");
    ASSERT_TRUE(WritePrivateProfileString("A", "K", "10", file));
    EXPECT_EQ(dir.read("a.ini"), "[A]\r\nL=y\r\nK=10\r\nM=z\r\nN=new\r\n");
    ASSERT_TRUE(DeletePrivateProfileKey("A", "L", file));
    EXPECT_EQ(dir.read("a.ini"), "[A]\r\nK=10\r\nM=z\r\nN=new\r\n");
}

// A key stepped in place for every alarm goes through a descriptor kept open
// between its writes: it must still reach the file under the name when
// another program replaced that file, and never a file made read-only since.
TEST(IniReadScope, KeptDescriptorFollowsTheFileUnderItsName)
{
    TempFolder dir;
    dir.write("a.ini", "[A]\r\nK=1\r\nL=x\r\n");
    const std::string file = dir.path() + "a.ini";
    const std::string native = dir.path() + "a.ini";
    {
        SettingsReadScope scope;
        EXPECT_EQ(GetPrivateProfileString("A", "K", "", file), "1");
        ASSERT_TRUE(WritePrivateProfileString("A", "K", "2", file));
    }
    // Replaced by another program: a new file under the name, same size.
    dir.write("a.ini.new", "[A]\r\nK=2\r\nL=y\r\n");
    ASSERT_EQ(::rename((native + ".new").c_str(), native.c_str()), 0);
    {
        SettingsReadScope scope;
        EXPECT_EQ(GetPrivateProfileString("A", "L", "", file), "y");
        ASSERT_TRUE(WritePrivateProfileString("A", "K", "3", file));
    }
    EXPECT_EQ(dir.read("a.ini"), "[A]\r\nK=3\r\nL=y\r\n");

    // Made read-only meanwhile: the write is refused, the file stays.
    ASSERT_EQ(::chmod(native.c_str(), 0444), 0);
    {
        SettingsReadScope scope;
        EXPECT_EQ(GetPrivateProfileString("A", "K", "", file), "3");
        EXPECT_FALSE(WritePrivateProfileString("A", "K", "4", file));
    }
    EXPECT_EQ(dir.read("a.ini"), "[A]\r\nK=3\r\nL=y\r\n");
    ::chmod(native.c_str(), 0644);
}

// A value written in place within a scope is read back as the file would
// be: trimmed, unquoted, with every other key where it was.
TEST(IniReadScope, ValuesWrittenInPlaceReadAsTheFileWould)
{
    struct Case {
        const char* name;
        const char* written;
        const char* readBack;
    };
    const Case cases[] = {
        {"Digits", "13", "13"},
        {"TrailingBlank", "1 ", "1"},
        {"LeadingBlank", " 1", "1"},
        {"Quoted", "\"\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        dir.write("a.ini", "[A]\r\nK=12\r\nL=x\r\n");
        const std::string file = dir.path() + "a.ini";
        SettingsReadScope scope;
        EXPECT_EQ(GetPrivateProfileString("A", "K", "", file), "12");
        ASSERT_TRUE(WritePrivateProfileString("A", "K", c.written, file));
        EXPECT_EQ(GetPrivateProfileString("A", "K", "", file), c.readBack);
        EXPECT_EQ(GetPrivateProfileString("A", "L", "", file), "x");
    }
}
