#include <gtest/gtest.h>
#include "common/TestSupport.h"

TEST(TempFolder, WritesAndReadsBack)
{
    orvane::test::TempFolder dir;
    dir.write("a/b.txt", std::string("x\r\ny", 4));
    EXPECT_TRUE(dir.exists("a/b.txt"));
    EXPECT_EQ(dir.read("a/b.txt"), std::string("x\r\ny", 4));
}
