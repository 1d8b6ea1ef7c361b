#pragma once
// For the end-to-end tests of a line that makes two alarms: an object whose
// alive test had failed (its next event makes its own alarm and the reset
// of the alive test), a kill once a number of alarms is stored, and how
// often each alarm was stored.
#include "StationProcess.h"

#include "platform/files/FileEntries.h"
#include "platform/files/WriteFileAtomic.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>

namespace orvane::test {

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
