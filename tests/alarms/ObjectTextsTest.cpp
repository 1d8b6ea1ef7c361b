// Object file names and the object-information record, byte for byte.
#include "alarms/translation/ObjectTexts.h"
#include "app/Station.h"
#include "common/TestSupport.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

// One row of the name test; safe tells whether ObjectFilesOf must return file names or refuse the
// codes.
struct NameCase {
    // GoogleTest appends this to the test's name, so it must be unique and hold no blanks or
    // punctuation.
    const char* name;
    std::string translation;
    std::string idCode;
    std::string typeCode;
    bool safe;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class ObjectNameTest : public ::testing::TestWithParam<NameCase> {
protected:
    void SetUp() override { MakeDir(dir.path() + "LogFiles"); }
    // Declared before st, whose initialiser reads its path; destruction runs in reverse, so the
    // station goes before its folder.
    TempFolder dir;
    ScopedStation st{dir.path()};
};

TEST_P(ObjectNameTest, NamesBecomeOnePathComponentOrNothing)
{
    const NameCase& c = GetParam();
    const auto names = ObjectFilesOf(c.translation, c.idCode, c.typeCode);
    EXPECT_EQ(names.has_value(), c.safe);
    if (names) {
        EXPECT_EQ(names->Comments, "Comments\\" + c.translation + "\\" + c.idCode + ".TXT");
        EXPECT_EQ(names->Information, "Information\\" + c.translation + "\\" + c.idCode + ".TXT");
        // The type code's file lies one folder deeper: Central, 1234 and 17 give
        // Information\Central\1234\17.TXT. An empty type code is accepted and leaves just ".TXT"
        // as the last part.
        EXPECT_EQ(names->TypeCodeInformation,
                  "Information\\" + c.translation + "\\" + c.idCode + "\\" + c.typeCode + ".TXT");
    } else {
        EXPECT_NE(systemLogText(dir.path()).find("Invalid Text (1421) '"), std::string::npos);
    }
}

// Two dots are refused when they are the whole code but accepted inside one, as in 12..34.
// Separators, a drive colon and control characters are refused in the rows that hold them.
const NameCase nameCases[] = {
    {"PlainNames", "Central", "1234", "17", true},
    {"EmptyTypeCode", "Central", "1234", "", true},
    {"DotsInsideAName", "Central", "12..34", "", true},
    {"ParentFolderIdCode", "Central", "..", "", false},
    {"BackslashInIdCode", "Central", "..\\Settings", "", false},
    {"SlashInIdCode", "Central", "a/b", "", false},
    {"DriveInTranslation", "C:", "1", "", false},
    {"ControlCharacterInTypeCode", "Central", "1", std::string("1\n7"), false},
    {"CurrentFolderTranslation", ".", "1", "", false},
};
INSTANTIATE_TEST_SUITE_P(Cases, ObjectNameTest, ::testing::ValuesIn(nameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ObjectFilesOfKey, SplitsTheKeyAtItsFirstSlash)
{
    TempFolder dir;
    ScopedStation st(dir.path());
    const auto names = ObjectFilesOfKey("Central/1234");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->Comments, "Comments\\Central\\1234.TXT");
    // An ID code holding "/" would reach another folder.
    EXPECT_FALSE(ObjectFilesOfKey("Central/12/34"));
}

TEST(ObjectInformationRecord, FileTextAndRecordRoundTrip)
{
    // Four lines with a last index of 4 give five values, the missing one empty. The written-out
    // \r\n becomes a real line break, and "x|y" loses its bar because the bar ends a field in the
    // record.
    const auto values = FieldValuesFromText("A\r\n\r\nB\\r\\nC\r\nx|y\r\n", 4);
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[2], "B\r\nC");
    EXPECT_EQ(values[3], "xy");
    EXPECT_EQ(values[4], "");
    const std::string record = FormRecord({"A", "", "B\r\nC"});
    EXPECT_EQ(record, "A||B\\r\\nC|");
    // Each bar becomes a line end, while the written-out line break stays as it is, so one field
    // remains one line of the file.
    EXPECT_EQ(FileTextOfRecord(record), "A\r\n\r\nB\\r\\nC\r\n");
    EXPECT_EQ(FormRecord({"  lead", "a|b"}), "lead|ab|");
    // The letters of a written-out line break count in either case.
    EXPECT_EQ(DecodeLineBreaks("a\\R\\nb\\r\\Nc"), "a\r\nb\r\nc");
}

TEST(ObjectInformationRecord, TheCommentWindowShowsABarAsItStands)
{
    // Unlike FieldValuesFromText, this keeps bars, even one at the end of a line, but still
    // decodes line breaks.
    const auto values = InformationValuesFromText("A|B\r\nC\r\nx|y\\r\\nz|\r\n", 3);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], "A|B");
    EXPECT_EQ(values[1], "C");
    EXPECT_EQ(values[2], "x|y\r\nz|");
    EXPECT_EQ(values[3], "");
}

TEST(ObjectInformationLayout, EntriesFieldsAndCaptions)
{
    TempFolder dir;
    ScopedStation st(dir.path());
    // Entries are parted by zero characters, appended singly because a zero inside a literal would
    // end the string there.
    const std::string text = std::string("label = 1") + '\0' + "TextBox=3,10,20, 30,x" + '\0' + "MULTILINETEXTBOX=7" +
                             '\0' + "no key" + '\0' + '\0' + "TEXTBOX=9";
    const auto entries = LayoutEntries(text);
    ASSERT_EQ(entries.size(), 4u);  // the empty entry ends the list
    EXPECT_EQ(entries[0].Key, "LABEL ");  // a blank before "=" stays in the key
    EXPECT_EQ(entries[1].Key, "TEXTBOX");
    // Fields count from 0 after the "=", so field 3 is " 30"; the number ignores the blank that
    // LayoutField keeps, and "x" reads as 0.
    EXPECT_EQ(LayoutNumber(entries[1], 3), 30);
    EXPECT_EQ(LayoutNumber(entries[1], 4), 0);
    EXPECT_EQ(LayoutField(entries[1], 3), " 30");
    EXPECT_EQ(entries[3].Key, "");
    // The 9 stands behind the empty entry and is not counted, which leaves 7 as the highest.
    EXPECT_EQ(LayoutMaxIndex(entries), 7);
    EXPECT_EQ(LayoutCaption("@0"), "@0");
    EXPECT_EQ(LayoutCaption("@"), "@");
    EXPECT_EQ(LayoutCaption("@abc"), "@abc");
    EXPECT_EQ(LayoutCaption(" @12"), " @12");
    EXPECT_EQ(LayoutCaption("@12"), "Invalid Text (12)");
}

TEST(CommentFile, SavedEntriesAreSeparatedByOneEmptyLine)
{
    // The separator appears only between two non-empty parts, so a first entry gets no empty line
    // before it and an empty entry adds nothing.
    EXPECT_EQ(CommentFileText("", "new\r\n", true), "new\r\n");
    EXPECT_EQ(CommentFileText("old\r\n", "new\r\n", true), "old\r\n\r\nnew\r\n");
    EXPECT_EQ(CommentFileText("old\r\n", "", true), "old\r\n");
}

TEST(CommentFile, AnEntryOfEndAlarmFollowsTheHistoryDirectly)
{
    EXPECT_EQ(CommentFileText("old\r\n", "new\r\n", false), "old\r\nnew\r\n");
    EXPECT_EQ(CommentFileText("", "new\r\n", false), "new\r\n");
}

} // namespace
} // namespace orvane::test
