#pragma once
// A station on a temporary data folder, with alarm files written directly
// into its store.
#include "AlarmsFixture.h"

#include "alarms/AlarmFiles.h"
#include "alarms/intake/ResetMatching.h"
#include "alarms/presentation/PresentAlarm.h"
#include "alarms/store/AlarmArchiving.h"
#include "alarms/store/AlarmTrimming.h"
#include "alarms/AlarmViews.h"
#include "alarms/store/EventStore.h"
#include "alarms/cAlarm.h"
#include "foundation/Language.h"
#include "foundation/Settings.h"
#include "foundation/SlicedJob.h"
#include "platform/files/FileEntries.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/IniFile.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <tuple>
#include <sys/stat.h>

namespace orvane::test {

class EventStoreTest : public AlarmsFixture {
protected:
    // Writes an alarm file with the given number.
    // Name: the file's name when it is not the station's own spelling.
    void Store(int32_t n, double arrived, const std::string& prio = "1", int16_t status = New,
               double ts = 0, int32_t alarmId = 0, const std::string& name = {})
    {
        cAlarm a;
        a.m_FilePointer = n;
        a.m_AlarmId = alarmId;
        a.m_ArrivedTime = arrived;
        a.m_TimeStamp = ts ? ts : arrived;
        a.m_TranslatedPrio = prio;
        a.m_Status = status;
        a.m_AlarmCode = "C" + std::to_string(n);
        // Written directly: the store's own writer syncs every file, which
        // would make fixtures of a thousand files slow.
        std::string bytes;
        a.WriteToDisk(bytes, 0);
        dir.write("Data/Events/" + (name.empty() ? EventFileName(n) : name), bytes);
    }
    std::string NextAlarmIdKey() { return GetPrivateProfileString("General", "NextAlarmId", "?", s().MainIniFile()); }
    std::vector<std::string> EventFiles() { return ListFiles(dir.path() + "Data/Events", "*"); }
    // The alarms a load finds past their age or their limit leave after it,
    // by trimming's pass: the loop runs until the pass is over and their
    // files are gone (the archiving note empty).
    bool PassOfTheLoadOver()
    {
        return pumpUntil([&] {
            return !AlarmRemovalJob().Running() &&
                   (!dir.exists("Data/Archive.TXT.pending") || dir.read("Data/Archive.TXT.pending").empty());
        });
    }
};

} // namespace orvane::test
