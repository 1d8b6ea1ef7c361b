/*
 * Checks the small text, number, time and path helpers, mostly through tables in which a row
 * stands for one edge case. EXPECT in the loops lets the remaining rows run after a failure, and
 * the streamed name or input tells which row failed. Bytes above 127 are Windows-1252 codes
 * written as hex escapes; a literal is split where the next letter would be read as one more hex
 * digit.
 */
#include "foundation/Helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace orvane;

namespace {

struct FieldCase {
    const char* name;
    std::string text;
    int index;
    std::string separator;
    std::string expected;
};

// Indexes count from 0. An index outside the text gives "", the same as an empty field, so a
// caller cannot tell the two apart from the result.
TEST(GetField, Table)
{
    const FieldCase cases[] = {
        {"middle", "a;b;c", 1, ";", "b"},
        {"first", "a;b;c", 0, ";", "a"},
        {"last", "a;b;c", 2, ";", "c"},
        {"beyond", "a;b;c", 3, ";", ""},
        {"negative", "a;b;c", -1, ";", ""},
        {"empty text", "", 0, ";", ""},
        {"empty text index 1", "", 1, ";", ""},
        {"trailing separator", "a;", 1, ";", ""},
        {"no separator", "abc", 0, ";", "abc"},
        {"no separator index 1", "abc", 1, ";", ""},
        {"empty middle field", "a;;c", 1, ";", ""},
        {"case counts", "aXbxc", 1, "x", "c"},
        // A field after the first starts one character after the first
        // character of a longer separator.
        {"CR LF keeps the LF", "x\r\ny", 1, "\r\n", "\ny"},
        {"CR LF first field", "x\r\ny\r\nz", 0, "\r\n", "x"},
        {"CR LF third field", "x\r\ny\r\nz", 2, "\r\n", "\nz"},
        {"multi-char separator", "a::b::c", 1, "::", ":b"},
        {"byte 255 separator", "a\xFF" "b", 1, "\xFF", "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetField(c.text, c.index, c.separator), c.expected) << c.name;
}

// Quotes switch the splitting at commas off and on and are dropped from the result, so a doubled
// quote leaves nothing behind. An unclosed quote runs to the end of the line, which leaves no
// field 2 in that row.
TEST(GetCsvField, Table)
{
    const struct { const char* name; std::string line; int index; std::string expected; } cases[] = {
        {"quoted comma", "a,\"b,c\",d", 1, "b,c"},
        {"after quoted", "a,\"b,c\",d", 2, "d"},
        {"first", "a,\"b,c\",d", 0, "a"},
        {"beyond", "a,\"b,c\",d", 3, ""},
        {"unclosed quote takes the rest", "a,\"b,c,d", 1, "b,c,d"},
        {"unclosed quote nothing after", "a,\"b,c,d", 2, ""},
        {"byte 255 separates", "a\xFF" "b,c", 1, "b"},
        {"doubled quotes removed", "\"say \"\"hi\"\"\",x", 0, "say hi"},
        {"empty line", "", 0, ""},
        {"empty field", "a,,c", 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetCsvField(c.line, c.index), c.expected) << c.name;
}

// The opening tag must match whole, ">" included, so an element with an attribute is not found.
// What stands between the tags comes back raw: blanks, entities and nested elements stay as they
// are.
TEST(GetXMLTagValue, Table)
{
    const struct { const char* name; std::string text; std::string tag; std::string expected; } cases[] = {
        {"case ignored", "<Id>5</ID>", "id", "5"},
        {"attribute not found", "<Id x='1'>5</Id>", "Id", ""},
        {"missing close", "<Id>5", "Id", ""},
        {"missing open", "5</Id>", "Id", ""},
        {"no trimming", "<a> x </a>", "a", " x "},
        {"nested kept as text", "<a><b>1</b></a>", "a", "<b>1</b>"},
        {"first element wins", "<a>1</a><a>2</a>", "a", "1"},
        {"no entity decoding", "<a>&amp;</a>", "a", "&amp;"},
        {"empty element", "<a></a>", "a", ""},
        {"close searched after open", "</a><a>v</a>", "a", "v"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetXMLTagValue(c.text, c.tag), c.expected) << c.name;
}

TEST(GetXMLTagValue, LongDocument)
{
    std::string doc(100000, 'x');
    doc += "<Code>E130</Code>";
    EXPECT_EQ(GetXMLTagValue(doc, "code"), "E130");
}

// The text after a "*" is matched at its first occurrence, with no second try further on. For
// "abxab" and "*ab" the first "ab" is taken, "xab" is left over, and the match fails although the
// text ends in "ab". The whole text must be used up, and case counts.
TEST(MatchesWildcard, Table)
{
    const struct { std::string text; std::string pattern; bool expected; } cases[] = {
        {"Alarm 12", "Alarm*", true},
        {"Alarm 12", "Al?rm*", true},
        {"Alarm 12", "*12", true},
        {"alarm", "Alarm*", false},
        {"abab", "*b", false},      // first "b" taken, "ab" remains
        {"abxab", "*ab", false},
        {"abc", "", false},
        {"", "", false},
        {"", "*", true},
        {"x", "*", true},
        {"x", "?", true},
        {"x", "*?", true},
        {"xy", "*?", false},        // "*" before "?" stands for nothing
        {"xy", "??", true},
        {"x", "??", false},
        {"", "?", false},
        {"abc", "abc", true},
        {"abcd", "abc", false},
        {"abc", "a*", true},
        {"abc", "a*c", true},
        {"abc", "*b*", true},
        {"Subject: Fire", "Subject:*", true},
        {"ab", "a**", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesWildcard(c.text, c.pattern), c.expected)
            << "text '" << c.text << "' pattern '" << c.pattern << "'";
}

TEST(MatchesWildcard, PartsBeyondThirtyOneIgnored)
{
    // "?a" fifteen times is 30 parts; the 31st is "?"; a 32nd part is ignored.
    std::string pattern;
    std::string text;
    for (int i = 0; i < 15; ++i) {
        pattern += "?a";
        text += "xa";
    }
    // This x is for the "?" that becomes part 31 in the first check below.
    text += "x";
    EXPECT_TRUE(MatchesWildcard(text, pattern + "?Z"));
    // Here the Z falls within the first 31 parts, so it is compared with the last x and the match
    // fails.
    EXPECT_FALSE(MatchesWildcard(text, pattern + "Z"));
}

// One zero is kept when the text is nothing but zeros, while an empty text stays empty. With false
// the text comes back unchanged.
TEST(StripLeadingZeros, Table)
{
    EXPECT_EQ(StripLeadingZeros("000", true), "0");
    EXPECT_EQ(StripLeadingZeros("", true), "");
    EXPECT_EQ(StripLeadingZeros("0012", false), "0012");
    EXPECT_EQ(StripLeadingZeros("0012", true), "12");
    EXPECT_EQ(StripLeadingZeros("1200", true), "1200");
    EXPECT_EQ(StripLeadingZeros("0A0", true), "A0");
}

// Just the space character is collapsed and trimmed; tabs stay, even at the ends.
TEST(CollapseSpaces, Table)
{
    EXPECT_EQ(CollapseSpaces("  a   b  "), "a b");
    EXPECT_EQ(CollapseSpaces(""), "");
    EXPECT_EQ(CollapseSpaces("    "), "");
    EXPECT_EQ(CollapseSpaces("a\t\tb"), "a\t\tb");
    EXPECT_EQ(CollapseSpaces("\ta  b\t"), "\ta b\t");
}

// Occurrences do not overlap: "aaa" holds "aa" once, since the search goes on after the match.
// Case is ignored for Windows-1252 letters too, and an empty search text counts 0 instead of
// matching everywhere.
TEST(CountOccurrences, Table)
{
    EXPECT_EQ(CountOccurrences("[10]x[10]", "[10]"), 2);
    EXPECT_EQ(CountOccurrences("aaa", "aa"), 1);
    EXPECT_EQ(CountOccurrences("aaaa", "aa"), 2);
    EXPECT_EQ(CountOccurrences("AbAB", "ab"), 2);
    EXPECT_EQ(CountOccurrences("", "a"), 0);
    EXPECT_EQ(CountOccurrences("abc", ""), 0);
    EXPECT_EQ(CountOccurrences("abc", "x"), 0);
    EXPECT_EQ(CountOccurrences("\xC5\xE5", "\xE5"), 2); // Å å
}

// A character that is no hex digit counts as 0 but still takes a place: "1 2" is 1 * 256 + 0 * 16
// + 2 = 258. The marker -1 stands for values above 7FFFFFFF, the largest int32_t.
TEST(HexToLong, Table)
{
    const struct { std::string text; int32_t expected; } cases[] = {
        {"ff", 255},
        {"FF", 255},
        {"1G", 16},
        {"", 0},
        {"1 2", 258},          // a non-digit keeps its place
        {"7FFFFFFF", 2147483647},
        {"0000000000FF", 255}, // leading zeros beyond eight places
        {"0A", 10},
        {"80000000", -1},      // beyond the range: the marker value
        {"100000000", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexToLong(c.text), c.expected) << c.text;
}

TEST(HexToString, Table)
{
    // Digits are taken in pairs from the left, and an odd last digit makes a byte of its own: 41
    // is "A", then 4 gives code 4.
    EXPECT_EQ(HexToString("414"), std::string("A\x04"));
    EXPECT_EQ(HexToString(""), "");
    EXPECT_EQ(HexToString("00ff"), std::string("\x00\xFF", 2));
    EXPECT_EQ(HexToString("4142"), "AB");
}

TEST(NamesToControlChars, Table)
{
    const struct { const char* name; std::string text; std::string expected; } cases[] = {
        {"name and code", "<stx>12[3]", "\x02" "12\x03"},
        {"above 255", "[300]", "\xFF"},
        {"below 0", "[-5]", std::string(1, '\0')},
        {"not a number", "[abc]", "[abc]"},
        {"scan goes on after the [", "[[10]", "[\n"},
        {"rounding halves to even", "[2.5][3.5]", "\x02\x04"},
        {"unclosed", "[10", "[10"},
        {"empty brackets", "[]", "[]"},
        {"all names", "<SOH><ETX><EOT><ENQ><ACK><BEL><CR><NAK><ESC><RS><US>",
         "\x01\x03\x04\x05\x06\x07\x0D\x15\x1B\x1E\x1F"},
        {"names any case", "<Cr><cR>", "\r\r"},
        {"no name for LF", "<LF>", "<LF>"},
        {"codes then names", "[60]STX>", "\x02"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NamesToControlChars(c.text), c.expected) << c.name;
}

// The result is in days, with minutes and seconds carried upwards: 90 minutes are 90 / 1440 =
// 0.0625. Signs may be mixed, as -2 h + 30 min = -1.5 h. A total whose hours leave the 16-bit
// range gives 0: 32768 * 60 minutes are 32768 hours, one too many.
TEST(MakeTimeChecked, Table)
{
    const struct { int32_t h, m, s; double days; } cases[] = {
        {0, 90, 0, 0.0625},
        {0, 0, 86400, 1.0},
        {1, 0, 0, 1.0 / 24},
        {0, 0, -90, -90.0 / 86400},
        {-2, 30, 0, -1.5 / 24},
        {32767, 0, 0, 32767.0 / 24},
        {32768, 0, 0, 0.0},
        {0, 32768 * 60, 0, 0.0},
        {-32769, 0, 0, 0.0},
        {0, 0, 2147483647, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(MakeTimeChecked(c.h, c.m, c.s), c.days, 1e-12) << c.h << ":" << c.m << ":" << c.s;
}

TEST(SwapLongs, Exchanges)
{
    int32_t a = 5, b = -7;
    SwapLongs(a, b);
    EXPECT_EQ(a, -7);
    EXPECT_EQ(b, 5);
}

// Both helpers return capitals, Windows-1252 letters included, so the result may not name the same
// file where file names are case sensitive. The folder keeps its last separator; without a
// separator it is empty.
TEST(PathHelpers, Table)
{
    EXPECT_EQ(GetLastPathPart("c:\\drop\\in.txt"), "IN.TXT");
    EXPECT_EQ(GetPathFolder("c:\\drop\\in.txt"), "C:\\DROP\\");
    EXPECT_EQ(GetLastPathPart("in.txt"), "IN.TXT");
    EXPECT_EQ(GetLastPathPart("c:\\drop\\"), "");
    EXPECT_EQ(GetPathFolder("in.txt"), "");
    // Paths of this system use "/".
    EXPECT_EQ(GetLastPathPart("/srv/drop/in.txt"), "IN.TXT");
    EXPECT_EQ(GetPathFolder("/srv/drop/in.txt"), "/SRV/DROP/");
    EXPECT_EQ(GetLastPathPart("/srv/dr\xF6p/\xE5.txt"), "\xC5.TXT");
}

} // namespace
