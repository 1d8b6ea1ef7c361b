// A station that holds its data folder, as a running station does: what the
// system tells of the folder's move stands in for the look at its path
// before each line of a day file, the loop hears of it without waiting for
// its next look, and an alarm's file work costs no look at any kept name.
#include "alarms/ProcessingFixture.h"

#include "alarms/store/FullDiskReserve.h"
#include "alarms/translation/TranslationProtocol.h"
#include "app/DataFolderWatch.h"
#include "foundation/Log.h"
#include "platform/files/DataFolderWalk.h"
#include "platform/files/FileSystemCalls.h"
#include "platform/files/OpenDescriptors.h"
#include "platform/files/PlainFileOpen.h"

#include <cstdio>
#include <unistd.h>
#include <memory>
#include <string>

namespace orvane::test {
namespace {

namespace TP = TranslationProtocol;

class HeldFolderNotices : public ProcessingFixture {
public:
    void SetUp() override
    {
        ProcessingFixture::SetUp();
        path = dir.path();
        path.pop_back();
        SetDataFolderOfOpens(dir.path());
    }
    void TearDown() override
    {
        s().DataFolderStillHeld = {};
        watch.reset();
        CloseOpenDescriptors();
        SetDataFolderOfOpens("");
        TakeFileNotices();
        // The folder back at its path, to be removed with the test's.
        if (moved) {
            ::rmdir(path.c_str());
            ::rename((path + ".moved").c_str(), path.c_str());
        }
        ProcessingFixture::TearDown();
    }
    // The watch as the start installs it; it looks at the path every
    // LookEveryMs.
    void watchFolder(int LookEveryMs = DataFolderWatch::LookMs)
    {
        watch = std::make_unique<DataFolderWatch>([] { return DataFolderDescriptor(); }, LookEveryMs);
        s().DataFolderStillHeld = [this](bool LookNow) { return watch->StillHeld(LookNow); };
    }
    // An outsider moves the folder away and makes a new one at its path.
    void moveAway()
    {
        ASSERT_EQ(::rename(path.c_str(), (path + ".moved").c_str()), 0);
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        moved = true;
    }
    std::string movedFile(const std::string& Relative)
    {
        std::string bytes;
        ReadWholeFile(path + ".moved/" + Relative, bytes);
        return bytes;
    }
    std::string today(const char* Extension) { return FormatVbDate(Now(), "YYYY-MM-DD") + Extension; }

    std::string path;  // the data folder's, without its last '/'
    std::unique_ptr<DataFolderWatch> watch;
    bool moved = false;
};

// Between two lines of the alarm day file the folder is moved away and a new
// one made at its path: the second line finds it, with no look at the path
// of its own, and is written nowhere.
TEST_F(HeldFolderNotices, TheFolderMovedAwayIsNoticedAtTheNextLine)
{
    // Looked at never but at the lines: only the notices can tell.
    watchFolder(3600 * 1000);
    ASSERT_EQ(WriteAlarmDayLine("first"), AppendResult::Written);
    ASSERT_EQ(WriteAlarmDayLine("second"), AppendResult::Written);
    ASSERT_NO_FATAL_FAILURE(moveAway());

    EXPECT_EQ(WriteAlarmDayLine("third"), AppendResult::Failed);
    EXPECT_TRUE(s().DataFolderLost);
    // Looked at by the path itself (the file layer would reach the held folder).
    EXPECT_NE(::access((path + "/AlarmFiles").c_str(), F_OK), 0) << "nothing in the new folder at the path";
    EXPECT_EQ(SplitLines(movedFile("AlarmFiles/" + today(".ALM"))).size(), 2u);
    EXPECT_NE(movedFile("LogFiles/" + today(".LOG")).find("is no longer the folder this station holds"),
              std::string::npos)
        << "said in the system log of the folder it held";
}

// The loop hears of the move from the system, without a line written and
// without its own look at the path.
TEST_F(HeldFolderNotices, TheLoopHearsOfTheFolderMovedAway)
{
    watchFolder(3600 * 1000);
    ASSERT_TRUE(watch->StillHeld(true));
    bool lost = false;
    watch->Start([&lost] { lost = true; });
    ASSERT_NO_FATAL_FAILURE(moveAway());
    EXPECT_TRUE(pumpUntil([&lost] { return lost; })) << "the move went unnoticed";
    EXPECT_TRUE(s().DataFolderLost);
}

// Two alarms of one turn of the loop, the day files' folder replaced between
// them: the second alarm's line goes to the folder now at the name, none of
// it to the one moved away.
TEST_F(HeldFolderNotices, TheFolderOfTheDayFilesReplacedBetweenTwoAlarmsTakesTheSecondsLine)
{
    watchFolder();
    const auto receiver = port("Receiver", TP::Robofon, {translation("Site", "FORMAT=1,4\r\n1234;Main;\r\n5678;Hall;\r\n")});
    AppendAlarm(event("1234", receiver.get(), TP::Robofon));
    AppendAlarm(event("1234", receiver.get(), TP::Robofon));
    ASSERT_EQ(::rename((path + "/AlarmFiles").c_str(), (path + "/AlarmFiles.old").c_str()), 0);
    ASSERT_EQ(::mkdir((path + "/AlarmFiles").c_str(), 0755), 0);
    AppendAlarm(event("5678", receiver.get(), TP::Robofon));

    const std::vector<std::string> lines = dayLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Hall"), std::string::npos) << lines[0];
    std::string before;
    ASSERT_TRUE(ReadWholeFile(path + "/AlarmFiles.old/" + today(".ALM"), before));
    EXPECT_EQ(SplitLines(before).size(), 2u) << before;
}

// An alarm stored as a running station stores it (written ahead into the
// reserve for a full disk, its file, its day line, its settings read, the
// folder's path looked after before its line): no kept folder or file has
// its name looked at.
TEST_F(HeldFolderNotices, AStoredAlarmCostsAtMostFourteenFileSystemCalls)
{
    watchFolder();
    ASSERT_TRUE(OpenFullDiskReserve(int64_t(DefaultFullDiskReserveKB) * 1024));
    s().MaxAlarms = 0;
    s().MaxTestAlarms = 0;
    dir.write("Settings/Orvane.INI", "[General]\r\nNextAlarmId=1\r\n");
    // An object for each alarm: none repeats another.
    constexpr int First = 8, Alarms = 64;
    std::string objects = "FORMAT=1,4\r\n";
    for (int i = 0; i < First + Alarms; ++i)
        objects += std::to_string(1000 + i) + ";Object " + std::to_string(i) + ";\r\n";
    const auto receiver = port("Receiver", TP::Robofon, {translation("Site", objects)});
    const auto alarm = [&](int i) { AppendAlarm(event(std::to_string(1000 + i), receiver.get(), TP::Robofon)); };
    // Folders made long ago, as a station's are: their listings are trusted
    // from their first read, not read again for a change within the clock's
    // tick.
    for (const char* folder : {"", "Data", "Settings", "AlarmFiles"})
        dir.backDate(folder);
    // The first alarms open and keep what the others use.
    for (int i = 0; i < First; ++i)
        alarm(i);
    const uint64_t before = FileSystemCallsMade();
    for (int i = First; i < First + Alarms; ++i)
        alarm(i);
    const double perAlarm = double(FileSystemCallsMade() - before) / Alarms;
    ASSERT_EQ(s().AlarmCollection.size(), size_t(First + Alarms));
    EXPECT_EQ(dayLines().size(), size_t(First + Alarms));
    EXPECT_LE(perAlarm, 14.0) << "file system calls per stored alarm";
    std::printf("file system calls per stored alarm: %.2f\n", perAlarm);
}

} // namespace
} // namespace orvane::test
