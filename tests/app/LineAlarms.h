#pragma once
// For the end-to-end tests of a line that makes two alarms: an object whose
// alive test had failed (its next event makes its own alarm and the reset
// of the alive test), a drop file of lines, a kill once a number of alarms
// is stored, and how often each alarm was stored.
#include "StationProcess.h"

#include "platform/files/FileEntries.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/time.h>
#include <vector>

namespace orvane::test {

// A station on the folder with a text line port (UDP, lines without STX and
// ETX) of the translation Objects, whose object 4711 has no alive test: its
// port, 0 when it could not be made ready.
inline int32_t PrepareTextLineStation(const std::string& folder)
{
    const int32_t port = PrepareTextPortStation(folder, "Objects");
    if (port == 0)
        return 0;
    SetStationKey(folder, "PortText.ini", "General", "WrapWithSTXETX", "0");
    const bool written =
        WriteFileAtomic(folder + "Settings/Objects.IDCode", "FORMAT=1,4,0,0,5,3\r\n4711;Room 12;;;;;;;;;\r\n") &&
        WriteFileAtomic(folder + "Settings/Objects.TypeCode", "001;1;Door forced;\r\n");
    return written ? port : 0;
}

// How often each text line KeptLine numbers was stored in the folder, by
// its number.
inline std::map<int, int> StoredLineNumbers(const std::string& folder)
{
    std::map<int, int> seen;
    for (const StoredAlarm& a : StoredAlarms(folder)) {
        const size_t at = a.alarm.m_RawAlarmCode.find(" L");
        if (at != std::string::npos)
            ++seen[std::atoi(a.alarm.m_RawAlarmCode.c_str() + at + 2)];
    }
    return seen;
}

// Object 4711 of the translation Objects, with a failed alive test.
inline void PrepareObjectWithFailedAliveTest(const std::string& folder)
{
    ASSERT_TRUE(WriteFileAtomic(folder + "Settings/Objects.IDCode",
                                "FORMAT=1,4,0,0,5,3\r\n4711;Room 12;1440;;;;;;;;\r\n"));
    ASSERT_TRUE(WriteFileAtomic(folder + "Settings/Objects.TypeCode", "001;1;Door forced;\r\n"));
    ASSERT_TRUE(WriteFileAtomic(folder + "Data/Objects.LastEvents", "4711;20260101000000;20991231000000;-1;0;;;;0\r\n"));
}

// Objects 4711 and 4712 of the translation Objects, both with a failed
// alive test.
inline void PrepareTwoObjectsWithFailedAliveTests(const std::string& folder)
{
    ASSERT_NO_FATAL_FAILURE(PrepareObjectWithFailedAliveTest(folder));
    ASSERT_TRUE(WriteFileAtomic(folder + "Settings/Objects.IDCode",
                                "FORMAT=1,4,0,0,5,3\r\n4711;Room 12;1440;;;;;;;;\r\n4712;Room 14;1440;;;;;;;;\r\n"));
    ASSERT_TRUE(WriteFileAtomic(folder + "Data/Objects.LastEvents",
                                "4711;20260101000000;20991231000000;-1;0;;;;0\r\n"
                                "4712;20260101000000;20991231000000;-1;0;;;;0\r\n"));
}

// The drop-file port of the translation Objects and its file Drop/Events.txt
// holding the lines, written a while ago (its writer is done with it).
inline void PrepareDropFile(const std::string& folder, const std::vector<std::string>& lines)
{
    ASSERT_TRUE(MakeDir(folder + "Drop"));
    ASSERT_TRUE(WriteFileAtomic(folder + "Settings/PortDrop.ini",
                                "[General]\r\nPortType=FILE\r\nMessageFormat=12\r\nPortSetting=" + folder +
                                    "Drop/Events.txt\r\nPortDescription=Drop file\r\nReopenInterval=0\r\n"
                                    "[Translate]\r\nFILE=Objects\r\n"));
    const std::string file = folder + "Drop/Events.txt";
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    ASSERT_TRUE(WriteFileAtomic(file, text));
    const timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(file.c_str(), past), 0);
}

// Starts the station on the folder and kills it while the alarm numbered
// Stored (from 1) stands between its file and its lines. Source, where
// given, is the file the lines come from: once it is gone the station has
// taken all it would of it, and fewer alarms than Stored fail there and then.
inline void KillWhenStored(const ProgramFolder& program, const std::string& folder, int stored,
                           const std::string& source = {})
{
    StationProcess station(program, {"/PATH:" + folder, "/RunAsService"});
    station.setEnv("ORVANE_TEST_STAND_BEFORE_LINES", std::to_string(stored) + ":" + folder + "never");
    ASSERT_TRUE(station.start());
    const auto reached = [&] { return StoredAlarms(folder).size() >= size_t(stored); };
    ASSERT_TRUE(WaitFor([&] { return reached() || (!source.empty() && !EntryExists(source)); }, PatientMs));
    ASSERT_TRUE(reached()) << source << " was taken whole with " << StoredAlarms(folder).size() << " alarms stored";
    ::kill(pid_t(station.pid()), SIGKILL);
    station.waitForExit();
}

// Each of the lines stored once, and the resets (alarms without a received
// text: one of each object whose failed alive test a line ended), nothing
// else.
inline void ExpectEachLineAndTheResetOnce(const std::string& folder, const std::vector<std::string>& lines,
                                          size_t resets = 1)
{
    std::map<std::string, int> seen;
    for (const StoredAlarm& a : StoredAlarms(folder))
        ++seen[a.alarm.m_RawAlarmCode.empty() ? "reset " + a.alarm.m_AlarmCode : a.alarm.m_RawAlarmCode];
    std::string shown;
    for (const auto& [what, times] : seen)
        shown += what + " x" + std::to_string(times) + "; ";
    EXPECT_EQ(seen.size(), lines.size() + resets) << shown;
    for (const std::string& line : lines)
        EXPECT_EQ(seen.count(line), 1u) << line << ": " << shown;
    for (const auto& [what, times] : seen)
        EXPECT_EQ(times, 1) << shown;
}

} // namespace orvane::test
