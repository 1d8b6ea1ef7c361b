/*
 * Pins down the conversions between DOS, ANSI, Swedish 7-bit and GSM codes byte for byte, and two
 * checksums. Codes above 127 are written as numbers or hex escapes, so the encoding of this source
 * does not affect them. The converters differ in what they do with a code outside their table:
 * AnsiToDosChars gives "~", the other three pass it through unchanged.
 */
#include "foundation/Charsets.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;

namespace {

// Takes int because a code such as 196 would be a narrowing error in a braced list of signed char.
// The cast keeps the low byte, and a 0 becomes a real character of the string.
std::string bytes(std::initializer_list<int> codes)
{
    std::string s;
    for (int c : codes)
        s += static_cast<char>(c);
    return s;
}

TEST(DosToAnsiChars, Table)
{
    EXPECT_EQ(DosToAnsiChars(bytes({142, 65, 148})), bytes({196, 'A', 246}));
    EXPECT_EQ(DosToAnsiChars(bytes({143, 153, 132, 134, 248, 252})), bytes({197, 214, 228, 229, 176, 179}));
    EXPECT_EQ(DosToAnsiChars(bytes({129})), bytes({129})); // DOS "ü" is not converted
    EXPECT_EQ(DosToAnsiChars(""), "");
    EXPECT_EQ(DosToAnsiChars(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(AnsiToDosChars, Table)
{
    EXPECT_EQ(AnsiToDosChars(bytes({197, 's', 'a', ' ', '5', 176, 'C'})), bytes({143, 's', 'a', ' ', '5', 248, 'C'}));
    EXPECT_EQ(AnsiToDosChars(bytes({196, 214, 228, 229, 246, 179})), bytes({142, 153, 132, 134, 148, 252}));
    EXPECT_EQ(AnsiToDosChars(bytes({233})), "~");  // é
    EXPECT_EQ(AnsiToDosChars(bytes({128})), "~");  // euro sign
    // 127 is replaced although "}" and "~" just below it, 125 and 126, pass unchanged. Line feed,
    // code 10, passes too.
    EXPECT_EQ(AnsiToDosChars(bytes({127})), "~");
    EXPECT_EQ(AnsiToDosChars(bytes({255})), "~");
    EXPECT_EQ(AnsiToDosChars("\n~}"), "\n~}");
}

TEST(AnsiToDosChars, RoundTripOfTheTableLetters)
{
    // A code that AnsiToDosChars turns into "~" could not be turned back, so this list holds just
    // letters with a DOS counterpart.
    const std::string ansi = bytes({196, 197, 214, 228, 229, 246, 176, 179});
    EXPECT_EQ(DosToAnsiChars(AnsiToDosChars(ansi)), ansi);
}

TEST(Swedish7BitToAnsi, Table)
{
    EXPECT_EQ(Swedish7BitToAnsi("L}ngt {ventyr"), "L\xE5ngt \xE4ventyr");
    EXPECT_EQ(Swedish7BitToAnsi("[\\]{|}"), bytes({196, 214, 197, 228, 246, 229}));
    EXPECT_EQ(Swedish7BitToAnsi("@`~$^"), "@`~$^");
    EXPECT_EQ(Swedish7BitToAnsi(bytes({200})), bytes({200}));
}

TEST(GsmAlphabetToAnsi, Table)
{
    EXPECT_EQ(GsmAlphabetToAnsi(bytes({0, 65, 10, 36})), bytes({'@', 'A', '\\', '$'}));
    const struct { int gsm; int ansi; } rows[] = {
        {0, '@'}, {1, 163}, {2, '$'}, {3, 165}, {4, 232}, {5, 233}, {6, 249}, {7, 236},
        {8, 242}, {9, 199}, {10, '\\'}, {11, 216}, {12, 248}, {14, 197}, {15, 229}, {17, '_'},
        {28, 198}, {29, 230}, {30, 223}, {31, 201}, {64, 161}, {91, 196}, {92, 214}, {93, 209},
        {94, 220}, {95, 167}, {96, 191}, {123, 228}, {124, 246}, {125, 241}, {126, 252}, {127, 224},
        // Unchanged: CR, the Greek capitals, escape, ASCII, and codes the 7-bit alphabet lacks.
        {13, 13}, {16, 16}, {18, 18}, {26, 26}, {27, 27}, {32, 32}, {36, '$'}, {65, 'A'},
        {97, 'a'}, {122, 'z'}, {128, 128}, {255, 255},
    };
    for (const auto& r : rows)
        EXPECT_EQ(GsmAlphabetToAnsi(bytes({r.gsm})), bytes({r.ansi})) << "GSM code " << r.gsm;
}

TEST(GsmAlphabetToAnsi, EscapeDoesNotSelectTheExtensionTable)
{
    // ESC "(" would be "{" in the extension table; here both stay/convert alone.
    EXPECT_EQ(GsmAlphabetToAnsi(bytes({27, 40, 27, 101})), bytes({27, 40, 27, 101}));
    EXPECT_EQ(GsmAlphabetToAnsi(bytes({27, 0})), bytes({27, '@'}));
}

TEST(XorChecksum, Table)
{
    EXPECT_EQ(XorChecksum("AB"), 3);
    EXPECT_EQ(XorChecksum(""), 0);
    EXPECT_EQ(XorChecksum(bytes({255, 1})), 254);
    // A telegram with its own check character appended checks to 0.
    const std::string telegram = "\x02" "123456 E130\x03";
    EXPECT_EQ(XorChecksum(telegram + static_cast<char>(XorChecksum(telegram))), 0);
}

TEST(Sum16Checksum, Table)
{
    // 97 + 98 + 99 = 294, which is 1 * 256 + 38: the high byte comes first.
    EXPECT_EQ(Sum16Checksum("abc"), bytes({1, 38}));
    EXPECT_EQ(Sum16Checksum(""), bytes({0, 0}));
    // 257 * 255 is exactly 65535, the largest sum that two bytes can hold.
    EXPECT_EQ(Sum16Checksum(std::string(257, '\xFF')), bytes({0xFF, 0xFF})); // 65535
    EXPECT_EQ(Sum16Checksum(bytes({200})), bytes({0, 200}));
}

} // namespace
