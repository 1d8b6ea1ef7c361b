// The template, category and field files of the settings editor.
#include "app/Station.h"
#include "common/TestSupport.h"
#include "editors/core/SettingsTemplates.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvane::test {
namespace {

// Checks the functions that take apart the editor's text files: attribute values and block names
// of templates, the Select attribute, field menus, categories and colour texts. Most work on text
// given in the test; the cache, the line-end conversion and the categories read files from a
// temporary folder. Template text is handled with CR LF line ends, which ReadSettingsTemplateText
// also produces from files with bare line feeds.
struct ValueCase {
    const char* name;
    const char* text;
    const char* block;
    const char* attribute;
    const char* expected;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// Within the block the first place where the attribute name is directly followed by "=" counts, in
// any letter case and not just at the start of a line. "Set Level=2 for experts" therefore gives
// "2 for experts" although Level=1 follows, so the order of the lines in a block matters. An
// absent attribute or block gives an empty string.
const ValueCase kValueCases[] = {
    {"Level", "[Interval]\r\nLevel=1\r\nCategory=2,5\r\n", "Interval", "Level", "1"},
    {"Category", "[Interval]\r\nLevel=1\r\nCategory=2,5\r\n", "Interval", "Category", "2,5"},
    {"AttributeInSmallLetters", "[Interval]\r\nLevel=1\r\n", "interval", "level", "1"},
    {"BracesJoinLinesWithoutOuterBreaks", "[K]\r\nDescription={\r\nFirst line\r\nSecond line\r\n}\r\nLevel=1\r\n", "K",
     "Description", "First line\r\nSecond line"},
    {"BackslashNInBracesIsALineBreak", "[K]\r\nDescription={one\\ntwo}\r\n", "K", "Description", "one\r\ntwo"},
    {"BackslashNOnOneLineStaysAsWritten", "[K]\r\nDefault=one\\ntwo\r\n", "K", "Default", "one\\ntwo"},
    {"LastLineWithoutLineEndKeepsItsLastCharacter", "[K]\r\nDefault=abc", "K", "Default", "abc"},
    {"BlanksOfTheValueKept", "[K]\r\nDefault= a b \r\n", "K", "Default", " a b "},
    {"BlankBeforeEqualsIsNotTheAttribute", "[K]\r\nPath =General\r\n", "K", "Path", ""},
    {"EarlierMentionInADescriptionWins", "[K]\r\nDescription=Set Level=2 for experts\r\nLevel=1\r\n", "K", "Level",
     "2 for experts"},
    {"MissingClosingBraceRunsToTheEnd", "[K]\r\nDescription={abc\r\ndef", "K", "Description", "abc\r\ndef"},
    {"NextBlockEndsTheSearch", "[A]\r\nLevel=1\r\n[B]\r\nDefault=x\r\n", "A", "Default", ""},
    {"BracketsInsideAValueDoNotEndTheBlock", "[A]\r\nDefault=[Date];[Time]\r\nLevel=2\r\n", "A", "Level", "2"},
    {"AbsentBlock", "[A]\r\nLevel=1\r\n", "B", "Level", ""},
};

class TemplateValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TemplateValueTest, ReadsTheAttribute)
{
    const ValueCase& c = GetParam();
    EXPECT_EQ(GetTemplateValueFromText(c.text, c.block, c.attribute), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Values, TemplateValueTest, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// Four lines in brackets are no blocks: TEMPLATE and template/Port are left out in either letter
// case, "[Not a block] here" has text behind the bracket, and "[Third]" has no line end after it.
TEST(TemplateBlocks, HeadersStartALineAndEndIt)
{
    const std::string text = "[First]\r\nDefault=[Date];[Time]\r\n[TEMPLATE]\r\nLevel=1\r\n"
                             "[template/Port]\r\n[Second]\r\nPath=A\r\n[Not a block] here\r\n[Third]";
    EXPECT_EQ(TemplateBlockNames(text), (std::vector<std::string>{"First", "Second"}));
}

TEST(TemplateFiles, LineFeedFilesReadLikeCrLfFiles)
{
    TempFolder dir;
    dir.write("a.tpl", "[K]\nDescription={\none\ntwo\n}\nLevel=2\n");
    const std::string text = ReadSettingsTemplateText(dir.path() + "a.tpl");
    EXPECT_EQ(TemplateBlockNames(text), std::vector<std::string>{"K"});
    EXPECT_EQ(GetTemplateValueFromText(text, "K", "Description"), "one\r\ntwo");
    EXPECT_EQ(GetTemplateValueFromText(text, "K", "Level"), "2");
}

// The cache holds one file. Loading a.tpl again keeps Level 1 although the file now says 2;
// loading b.tpl pushes it out, and the next load reads the 2.
TEST(TemplateFiles, CacheReadsAPathOnceUntilAnotherFileWasCached)
{
    TempFolder dir;
    dir.write("a.tpl", "[K]\r\nLevel=1\r\n");
    dir.write("b.tpl", "[K]\r\nLevel=5\r\n");
    TemplateCache cache;
    cache.load(dir.path() + "a.tpl");
    dir.write("a.tpl", "[K]\r\nLevel=2\r\n");
    cache.load(dir.path() + "a.tpl");
    EXPECT_EQ(cache.value("K", "Level"), "1");
    cache.load(dir.path() + "b.tpl");
    EXPECT_EQ(cache.value("K", "Level"), "5");
    cache.load(dir.path() + "a.tpl");
    EXPECT_EQ(cache.value("K", "Level"), "2");
    // A file that cannot be found leaves an empty text and not that of the file before.
    cache.load(dir.path() + "missing.tpl");
    EXPECT_EQ(cache.text(), "");
}

TEST(TemplateSelect, KindAndArgument)
{
    EXPECT_EQ(SelectKind("combo=0,1=ignored"), "COMBO");
    // A COMBO argument ends at the next equals sign, while a SECTION argument keeps it, because
    // there it separates the key from the value.
    EXPECT_EQ(SelectArgument("combo=0,1=ignored"), "0,1");
    EXPECT_EQ(SelectArgument("SECTION=COMn=device"), "COMn=device");
    EXPECT_EQ(SelectKind("COLOR1"), "COLOR1");
    EXPECT_EQ(SelectArgument("COLOR1"), "");
    // Quotes protect a comma and are dropped; the list ends at the first empty item, so d is not
    // read.
    EXPECT_EQ(ComboItems("\"Short Date\",\"a,b\",c,,d"), (std::vector<std::string>{"Short Date", "a,b", "c"}));
}

TEST(FieldMenu, ItemsOfASection)
{
    const std::string text = "[Other]\r\nheader\r\n[x]  x\r\n\r\n"
                             "[Alarm]\r\nFields you can insert:\r\n[Date]        Date of the alarm\r\n"
                             "[Time]   Time\r\n\r\n[After] not read\r\n";
    const std::vector<std::string> items = FieldMenuItems(text, "alarm");
    // The run of blanks behind a field becomes a tab: 8 blanks give just the tab, 3 give the tab
    // and one blank. The blank line ends the section, so [After] is not an item.
    ASSERT_EQ(items, (std::vector<std::string>{"[Date]\tDate of the alarm", "[Time]\t Time"}));
    EXPECT_EQ(FieldMenuInsertion(items[0]), "[Date]");
}

TEST(FieldMenu, HeaderFollowedDirectlyByItemsLosesTheFirst)
{
    // The first line of a section is taken as its header whatever it says, so [A] is lost here.
    EXPECT_EQ(FieldMenuItems("[S]\r\n[A]  a\r\n[B]  b\r\n[Next]\r\n", "S"), std::vector<std::string>{"[B]\tb"});
    EXPECT_TRUE(FieldMenuItems("[S]\r\n", "S").empty());
    EXPECT_TRUE(FieldMenuItems("[S]\r\n", "Missing").empty());
}

TEST(SettingCategories, NamedNumbersInOrder)
{
    TempFolder dir;
    dir.write("c.ini", "[SettingCategories]\r\n5= Network \r\n0=All\r\n3=\r\n100=Never read\r\n");
    const std::vector<SettingCategory> c = ReadSettingCategories(dir.path() + "c.ini");
    // Number 5 comes first in the file but second in the result, and its name loses the outer
    // blanks. Number 3 has no name and is skipped.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].Number, 0);
    EXPECT_EQ(c[0].Name, "All");
    EXPECT_EQ(c[1].Number, 5);
    EXPECT_EQ(c[1].Name, "Network");
}

TEST(SettingColors, TextIsRedGreenBlueInCapitals)
{
    // Red is the highest byte, and each part keeps its leading zero, so the text has six digits.
    EXPECT_EQ(RgbToSettingsColor(0x010203), "010203");
    EXPECT_EQ(RgbToSettingsColor(0xFF00AB), "FF00AB");
}

} // namespace
} // namespace orvane::test
