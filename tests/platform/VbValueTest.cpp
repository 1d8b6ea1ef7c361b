/*
 * Pins number conversions that follow Visual Basic's rules, from text to double, from double to 16
 * and 32 bit integers, and from integer to text. Val yields a double, which CInt and CLng round
 * and clamp to their range. TryCInt and TryCLng round the same way but return false on overflow.
 */
#include <gtest/gtest.h>

#include "platform/VbValue.h"

#include <QLocale>
#include <clocale>
#include <cmath>
#include <limits>

using namespace orvane;

TEST(Val, ReadsTheLeadingNumberLikeVb)
{
    struct Case { const char* text; double value; };
    // Blanks inside a number are skipped, so "1 2" gives 12 and the street address runs on to
    // 1615198 until the "t" stops it. Hex of up to 16 bits is signed: &HFFFF is 65535 - 65536 =
    // -1, while &H10000 stays 65536 and a trailing & keeps &HFFFF& at 65535.
    const Case cases[] = {
        {"", 0}, {"abc", 0}, {"12", 12}, {" 12abc", 12}, {"\t 7", 7}, {"\n5", 5},
        {"-3.5", -3.5}, {"+4", 4}, {"1e3", 1000}, {"1E-2", 0.01}, {"2D2", 200}, {"1e", 1},
        {"1e+", 1}, {".5", 0.5}, {"-.25", -0.25}, {"1.2.3", 1.2}, {"1,5", 1},
        {"1 2", 12}, {"  1615 198th Street", 1615198}, {"- 3", -3}, {"--5", 0}, {"-", 0}, {".", 0},
        {"&HFF", 255}, {"&hff", 255}, {" &H10", 16}, {"&HFFFF", -1}, {"&H7FFF", 32767},
        {"&H8000", -32768}, {"&H10000", 65536}, {"&HFFFFFFFF", -1}, {"&H1FFFFFFFF", 0},
        {"&O17", 15}, {"&HFFFF&", 65535}, {"&O177777", -1}, {"&H", 0}, {"&HG", 0}, {"&X1", 0}, {"0x10", 0}, {"00042", 42},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Val(c.text), c.value) << '"' << c.text << '"';
}

TEST(Val, IgnoresTheLocaleDecimalSeparator)
{
    // Holds the default locale of the whole process, put back at the end so that later tests don't
    // run with the German one.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // no effect when not installed
    EXPECT_DOUBLE_EQ(Val("3.25"), 3.25);
    EXPECT_DOUBLE_EQ(Val("3,25"), 3);
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(saved);
}

TEST(Val, HugeNumbersDoNotWrap)
{
    EXPECT_TRUE(std::isinf(Val("1e400")));
    EXPECT_EQ(Val("1e-400"), 0);
    EXPECT_EQ(CInt(Val("99999999999")), 32767);
}

TEST(CIntCLng, RoundHalfToEven)
{
    struct Case { double in; int32_t out; };
    // Exact ties go to the even neighbour, 2.5 to 2 and 3.5 to 4; 2.4999 and 2.5001 show that
    // anything off the tie rounds to the nearest.
    const Case cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
        {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {7, 7}, {-7.2, -7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CInt(c.in), c.out) << c.in;
        EXPECT_EQ(CLng(c.in), c.out) << c.in;
    }
}

TEST(CIntCLng, SaturateAndReportOverflow)
{
    int16_t i = 99;
    EXPECT_TRUE(TryCInt(32767.4, i));
    EXPECT_EQ(i, 32767);
    EXPECT_FALSE(TryCInt(32767.5, i)); // rounds to 32768
    EXPECT_EQ(i, 32767);               // untouched
    EXPECT_TRUE(TryCInt(-32768.5, i)); // rounds to the even -32768
    EXPECT_EQ(i, -32768);
    EXPECT_FALSE(TryCInt(-32769, i));
    EXPECT_FALSE(TryCInt(std::nan(""), i));
    EXPECT_EQ(CInt(40000), 32767);
    EXPECT_EQ(CInt(-40000), -32768);
    EXPECT_EQ(CInt(std::nan("")), 0);
    EXPECT_EQ(CInt(std::numeric_limits<double>::infinity()), 32767);

    int32_t l = 5;
    EXPECT_TRUE(TryCLng(2147483647.0, l));
    EXPECT_EQ(l, 2147483647);
    // The tie rounds to the even 2147483648, one too many for 32 bits; at the other end
    // -2147483648.5 rounds to -2147483648, which still fits.
    EXPECT_FALSE(TryCLng(2147483647.5, l));
    EXPECT_TRUE(TryCLng(-2147483648.5, l));
    EXPECT_EQ(l, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(CLng(1e12), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(CLng(-1e12), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(CLng(-std::numeric_limits<double>::infinity()), std::numeric_limits<int32_t>::min());
}

TEST(Str, PlainDecimalWithoutLeadingBlank)
{
    EXPECT_EQ(Str(5), "5");
    EXPECT_EQ(Str(-1), "-1");
    EXPECT_EQ(Str(0), "0");
    EXPECT_EQ(Str(2147483648LL), "2147483648");
    EXPECT_EQ(VbTrue, -1);
}
