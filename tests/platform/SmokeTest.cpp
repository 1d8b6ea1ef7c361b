/*
 * Checks two helpers other tests can lean on: a temporary folder that gives back the bytes written
 * into it, and a log search that matches whole messages only.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include "common/TestSupport.h"

TEST(TempFolder, WritesAndReadsBack)
{
    orvane::test::TempFolder dir;
    // The CR LF pair must come back as two bytes; a line-end translation on either side would
    // change it.
    dir.write("a/b.txt", std::string("x\r\ny", 4));
    EXPECT_TRUE(dir.exists("a/b.txt"));
    EXPECT_EQ(dir.read("a/b.txt"), std::string("x\r\ny", 4));
}

TEST(TempFolder, AFileThatCannotBeWrittenFailsTheTest)
{
    orvane::test::TempFolder dir;
    dir.write("plain", "x");
    // "plain" is a file: nothing can be written below it.
    EXPECT_NONFATAL_FAILURE(dir.write("plain/inner.txt", "y"), "plain/inner.txt");
    EXPECT_FALSE(dir.exists("plain/inner.txt"));
}

TEST(SystemLogLines, CategoryComesFromTheLineOfTheWholeMessage)
{
    using orvane::test::findLogLine;
    const std::string log = "2;26-12-03;13:03:23 ;Station started\r\n"
                            "1;26-12-13;10:00:00 ;Port 3; closed\r\n"
                            "3;26-12-13;10:00:01 ;Port 3\r\n";
    const size_t third = log.rfind("3;26");
    // "Port 3" also begins the message of the earlier line "Port 3; closed", so a plain substring
    // search would answer 1.
    EXPECT_EQ(findLogLine(log, "Port 3").category, 3);
    EXPECT_EQ(findLogLine(log, "Port 3").offset, third);
    EXPECT_EQ(findLogLine(log, "Port 3; closed").category, 1);
    // Part of a message, or a date, is no message.
    EXPECT_EQ(findLogLine(log, "Station").category, -1);
    EXPECT_EQ(findLogLine(log, "13:03:23 ;Station started").offset, std::string::npos);
}
