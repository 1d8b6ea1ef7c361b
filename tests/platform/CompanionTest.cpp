#include "platform/Companion.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;

TEST(CompanionCRC16, PublishedCheckValueOfXmodem)
{
    EXPECT_EQ(CRC16("123456789", 9), 0x31C3);
}

TEST(CompanionCRC16, CoversOnlyTheGivenLength)
{
    const std::string frame = std::string("123456789") + "\x31\xC3";
    EXPECT_EQ(CRC16(frame, 9), 0x31C3);
    // Over the frame with its check bytes appended high byte first, the
    // unreflected CRC leaves no remainder.
    EXPECT_EQ(CRC16(frame, 11), 0);
}

TEST(CompanionCRC16, EdgeLengths)
{
    EXPECT_EQ(CRC16("", 0), 0);
    EXPECT_EQ(CRC16("abc", -5), 0);
    // A length beyond the text stops at its end.
    EXPECT_EQ(CRC16("123456789", 400), 0x31C3);
    // Every byte value counts, zero bytes included.
    EXPECT_NE(CRC16(std::string("\0\0", 2), 2), CRC16(std::string("\0\x01", 2), 2));
    EXPECT_EQ(CRC16(std::string(1, '\xFF'), 1), 0x1EF0);
}
