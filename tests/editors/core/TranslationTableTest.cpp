// Translation tables read and written byte for byte: records, the lines
// around them, and what the editor does not show.
#include "editors/core/TranslationTable.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvane::test {
namespace {

// One input line and the line expected after parsing and formatting. idCodes selects the layout:
// eleven fields for an ID code record, four for a type code record.
struct RecordCase {
    const char* name;
    bool idCodes;
    const char* line;
    const char* written;
};
// Makes GoogleTest print the case name on a failure; it is found through the namespace of the
// type.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

// The map field shows the rule for joined parts: "m.bmp/5" is written as "m.bmp/5/" with an empty
// Y, while "/5/6" has no file and is written empty. Of the two flags, an empty first one becomes 1
// and an empty second one 0; text other than 1 turns either into 0.
const RecordCase kRecordCases[] = {
    {"FullIdRecordKeepsEveryField", true, "1234/0701;Bank branch;15;Bank\\Hall.bmp/120/80;A1;RB;C7;1;1;1235;30;",
     "1234/0701;Bank branch;15;Bank\\Hall.bmp/120/80;A1;RB;C7;1;1;1235;30;"},
    {"EmptyMatchFlagIsOnAndSavedAsOne", true, "1234;Shop;;;;;;;;;;", "1234;Shop;;;;;;1;0;;;"},
    {"MatchFlagOtherThanOneIsOff", true, "1234;Shop;;;;;;abc;yes;;;", "1234;Shop;;;;;;0;0;;;"},
    {"ShortRecordGetsAllElevenFields", true, "1234;Shop", "1234;Shop;;;;;;1;0;;;"},
    {"AliveTestTimesOfDayKept", true, "1;A;08:00,16:00;;;;;1;0;;00:30-06:00;", "1;A;08:00,16:00;;;;;1;0;;00:30-06:00;"},
    {"AliveTestNotInUseSavedEmpty", true, "1;A;0;;;;;1;0;;-5;", "1;A;;;;;;1;0;;;"},
    {"AliveTestTextSavedEmpty", true, "1;A;abc;;;;;1;0;;;", "1;A;;;;;;1;0;;;"},
    {"ThirdPartOfCodeCarried", true, "1234/5678/9;A;;;;;;1;0;;;", "1234/5678/9;A;;;;;;1;0;;;"},
    {"ThirdPartWithoutOriginatorCarried", true, "1234//9;A;;;;;;1;0;;;", "1234//9;A;;;;;;1;0;;;"},
    {"MapWithFileAndXOnly", true, "1;A;;m.bmp/5;;;;1;0;;;", "1;A;;m.bmp/5/;;;;1;0;;;"},
    {"MapWithoutFileLosesXAndY", true, "1;A;;/5/6;;;;1;0;;;", "1;A;;;;;;1;0;;;"},
    {"FourthMapPartCarried", true, "1;A;;m.bmp/1/2/zoom;;;;1;0;;;", "1;A;;m.bmp/1/2/zoom;;;;1;0;;;"},
    {"FieldsAfterTheLastCarried", true, "1;A;;;;;;1;0;;;future;more;", "1;A;;;;;;1;0;;;future;more;"},
    {"FieldAfterTheLastWithoutSemicolonCarried", true, "1;A;;;;;;1;0;;;future", "1;A;;;;;;1;0;;;future"},
    {"TypeRecordKept", false, "E130;3;Burglary;R130;", "E130;3;Burglary;R130;"},
    {"TypeCodePartAfterSlashCarried", false, "A/B;3;Fire;R;", "A/B;3;Fire;R;"},
    {"TypeResetCodeLosesBlanks", false, "A;3;Fire; R ;", "A;3;Fire;R;"},
    {"TypeFieldsAfterTheLastCarried", false, "A;3;Fire;R;x;y;", "A;3;Fire;R;x;y;"},
    {"ShortTypeRecordGetsFourFields", false, "A;3", "A;3;;;"},
};

class RecordRoundTrip : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordRoundTrip, WritesTheRecordAsExpected)
{
    const RecordCase& c = GetParam();
    const CodeRecord r = ParseCodeRecord(c.line, c.idCodes);
    // The expected line must itself be stable, otherwise each save of an unchanged table would
    // alter the file again.
    EXPECT_EQ(FormatCodeRecord(r, c.idCodes), c.written);
    // What was written reads back to the same record.
    EXPECT_EQ(FormatCodeRecord(ParseCodeRecord(c.written, c.idCodes), c.idCodes), c.written);
}

INSTANTIATE_TEST_SUITE_P(Records, RecordRoundTrip, ::testing::ValuesIn(kRecordCases),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(TranslationRecordCells, IdCodeCellsAreTheColumnsTheListShows)
{
    // Eleven fields become fourteen cells, because the code field gives two and the map field
    // three. The flags show as "X": the eighth field is empty and counts as on, the ninth is 1.
    const CodeRecord r = ParseCodeRecord("1234/0701/9;Bank;15;Hall.bmp/120/80/z;A1;RB;C7;;1;1235;30;x", true);
    const std::vector<std::string> cells = {"1234", "0701", "Bank", "15", "Hall.bmp", "120", "80",
                                            "A1",   "RB",   "C7",   "X",  "X",        "1235", "30"};
    EXPECT_EQ(r.Cells, cells);
    // The carried parts of the code and the map keep their leading slash, so they can be put back
    // as they were; the extra field is kept without a semicolon.
    EXPECT_EQ(r.MoreCodeParts, "/9");
    EXPECT_EQ(r.MoreMapParts, "/z");
    EXPECT_EQ(r.MoreFields, "x");
}

TEST(TranslationRecordCells, TypeCodeCellShowsThePartBeforeTheSlash)
{
    // Only the cell drops "/B"; the record case TypeCodePartAfterSlashCarried shows that it is
    // still written.
    const CodeRecord r = ParseCodeRecord("A/B;3;Fire;R", false);
    EXPECT_EQ(r.Cells, (std::vector<std::string>{"A", "3", "Fire", "R"}));
}

TEST(TranslationTableFile, KeepsCommentsAndHeaderLinesAndDropsBlankLines)
{
    // The input mixes what the format allows: blanks around a line, empty lines, lines between
    // records, and one record that ends in \n alone.
    const std::string file = "; Objects of the bank\r\n"
                             "FORMAT=1,4,5,1,6,2\r\n"
                             "  PADDING=6,48  \r\n"
                             "\r\n"
                             "1234;Bank;;;;;;1;0;;;\r\n"
                             "; moved behind the records\r\n"
                             "   \r\n"
                             "1235;Shop;;;;;;0;1;;;\n"
                             "ZEROTRIM=1\r\n";
    const TranslationTableText t = ParseTranslationTable(file, true);
    ASSERT_EQ(t.Records.size(), 2u);
    // Other lines before the first record stay in front, followed by one empty line. Those found
    // later move behind all records in their order, and an empty line closes the file. Each line
    // is trimmed and ends in \r\n.
    EXPECT_EQ(FormatTranslationTable(t, true), "; Objects of the bank\r\n"
                                               "FORMAT=1,4,5,1,6,2\r\n"
                                               "PADDING=6,48\r\n"
                                               "\r\n"
                                               "1234;Bank;;;;;;1;0;;;\r\n"
                                               "1235;Shop;;;;;;0;1;;;\r\n"
                                               "; moved behind the records\r\n"
                                               "ZEROTRIM=1\r\n"
                                               "\r\n");
}

TEST(TranslationTableFile, SavedTableReadsAndSavesToTheSameBytes)
{
    // The first save may change the text, for example by filling in flags, so the comparison is
    // between the first and the second save.
    const std::string file = "FORMAT=1,4\r\n; comment\r\n1;A;;;;;;;;;;\r\n  2;B;5;m/1;;;;;;;;x\r\n;tail\r\n";
    const std::string once = FormatTranslationTable(ParseTranslationTable(file, true), true);
    // The empty lines that saving adds must be dropped again on reading, or the file would grow
    // with each save.
    EXPECT_EQ(FormatTranslationTable(ParseTranslationTable(once, true), true), once);
}

TEST(TranslationTableFile, TableWithoutRecordsGetsOneEmptyLineAfterItsLinesAndAtTheEnd)
{
    // The first empty line follows the comment and the second closes the file. An empty table
    // still gets both.
    EXPECT_EQ(FormatTranslationTable(ParseTranslationTable("; nothing yet\r\n", false), false),
              "; nothing yet\r\n\r\n\r\n");
    EXPECT_EQ(FormatTranslationTable(ParseTranslationTable("", false), false), "\r\n\r\n");
}

// The three lengths expected from a whole table text.
struct LengthsCase {
    const char* name;
    const char* file;
    int16_t idCode, prio, typeCode;
};
void PrintTo(const LengthsCase& c, std::ostream* os) { *os << c.name; }

// In "FORMAT=1,4,5,1,6,2" the second value is the ID code length 4, the fourth the priority length
// 1 and the sixth the type code length 2. A later line replaces all three: "FORMAT=1,8" gives 8, 0
// and 0, with nothing kept from the line before.
const LengthsCase kLengthsCases[] = {
    {"NoFormatLine", "1;A;\r\n", 0, 0, 0},
    {"SecondFourthAndSixthValues", "FORMAT=1,4,5,1,6,2\r\n", 4, 1, 2},
    {"LowerCaseHeader", "  format=1,6,7,2,9,3\r\n", 6, 2, 3},
    {"LaterLineReplacesEarlier", "FORMAT=1,4,5,1,6,2\r\n1;A;\r\nFORMAT=1,8\r\n", 8, 0, 0},
};

class CodeFormatLengthsTest : public ::testing::TestWithParam<LengthsCase> {};

TEST_P(CodeFormatLengthsTest, ReadsTheLengths)
{
    const LengthsCase& c = GetParam();
    const CodeFormatLengths l = ReadCodeFormatLengths(c.file);
    EXPECT_EQ(l.IdCode, c.idCode);
    EXPECT_EQ(l.Prio, c.prio);
    EXPECT_EQ(l.TypeCode, c.typeCode);
}

INSTANTIATE_TEST_SUITE_P(Lengths, CodeFormatLengthsTest, ::testing::ValuesIn(kLengthsCases),
                         [](const ::testing::TestParamInfo<LengthsCase>& info) { return std::string(info.param.name); });

// A row of cells as the editor holds it, which may be shorter than the full record. column counts
// from 0; -1 with character 0 means that nothing was found.
struct ForbiddenCase {
    const char* name;
    bool idCodes;
    std::vector<std::string> cells;
    int column;
    char character;
};
void PrintTo(const ForbiddenCase& c, std::ostream* os) { *os << c.name; }

// A semicolon is refused in each kind of cell tried here, as it separates fields. A slash is
// refused only in cells that share a field with others: "2/3" as map Y would be read as two parts,
// while "Bank/Main street" is a field of its own and passes.
const ForbiddenCase kForbiddenCases[] = {
    {"CleanIdRecord", true, {"1234", "", "Bank/Main street", "15"}, -1, 0},
    {"SemicolonInObjectName", true, {"1234", "", "Bank; Main street"}, 2, ';'},
    {"SlashInIdCode", true, {"12/34"}, 0, '/'},
    {"SlashInMapY", true, {"1", "", "", "", "m.bmp", "1", "2/3"}, 6, '/'},
    {"SemicolonInResetCode", true, {"1", "", "", "", "", "", "", "", "", "", "X", "", "9;9"}, 12, ';'},
    {"SlashInTypeCode", false, {"A/B", "3", "Fire"}, 0, '/'},
    {"SlashInTypeNameAllowed", false, {"A", "3", "Fire/Smoke"}, -1, 0},
    {"SemicolonInPriority", false, {"A", "3;4"}, 1, ';'},
};

class ForbiddenCharacterTest : public ::testing::TestWithParam<ForbiddenCase> {};

TEST_P(ForbiddenCharacterTest, FindsTheFirstCellThatWouldShiftTheRecord)
{
    const ForbiddenCase& c = GetParam();
    // Column and character are both checked, since the same cell can be refused for either
    // separator.
    const CellProblem p = FindForbiddenCharacter(c.cells, c.idCodes);
    EXPECT_EQ(p.Column, c.column);
    EXPECT_EQ(p.Character, c.character);
}

INSTANTIATE_TEST_SUITE_P(Cells, ForbiddenCharacterTest, ::testing::ValuesIn(kForbiddenCases),
                         [](const ::testing::TestParamInfo<ForbiddenCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::test
