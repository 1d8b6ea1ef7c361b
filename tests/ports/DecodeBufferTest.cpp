// The decode buffer reads like a string while cutting from its head stays cheap.
#include "ports/DecodeBuffer.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

TEST(DecodeBuffer, BehavesLikeAString)
{
    DecodeBuffer b;
    EXPECT_TRUE(b.empty());
    // The literal is split because a hex escape takes in following hex digits: unsplit, \x02ABC
    // would be one character.
    b += "\x02" "ABC\x03" "\x02" "DE";
    EXPECT_EQ(b.size(), 8u);
    EXPECT_EQ(b.find('\x03'), 4u);
    EXPECT_EQ(b.substr(1, 3), "ABC");
    b.erase_front(5);
    EXPECT_EQ(b.view(), "\x02" "DE");
    EXPECT_EQ(b[1], 'D');
    EXPECT_EQ(b.find('\x03'), DecodeBuffer::npos);
    b += "\x03";
    EXPECT_EQ(b, "\x02" "DE\x03");
    // A start past the four bytes held gives an empty text, where std::string::substr would throw.
    EXPECT_EQ(b.substr(10), "");
    b.erase_front(100);
    EXPECT_TRUE(b.empty());
    b = "new";
    EXPECT_EQ(b.str(), "new");
    b.truncate(1);
    EXPECT_EQ(b.str(), "n");
    b.clear();
    EXPECT_EQ(b.size(), 0u);
    // The explicit length keeps the NUL and the b behind it; without it the string would end after
    // a.
    std::string withNul("a\0b", 3);
    b = withNul;
    EXPECT_EQ(b.size(), 3u);
}

TEST(DecodeBuffer, CuttingManyTelegramsKeepsTheRest)
{
    DecodeBuffer b;
    std::string expectedRest;
    for (int i = 0; i < 20000; ++i)
        b += "T" + std::to_string(i % 10) + ";";
    size_t cut = 0;
    // 20000 telegrams of three bytes make 60000, so 19999 cuts leave the last one, i = 19999, as
    // T9;.
    while (b.size() > 3) {
        ASSERT_EQ(b[0], 'T');
        ASSERT_EQ(b[1], char('0' + (cut % 10)));
        b.erase_front(3);
        ++cut;
    }
    EXPECT_EQ(cut, 19999u);
    EXPECT_EQ(b.view(), "T9;");
}

} // namespace
} // namespace orvane::test
