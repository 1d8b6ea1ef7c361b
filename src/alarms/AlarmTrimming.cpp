// Alarms leave the station by archiving: when the collection grows past its
// limits after a new alarm, and when they are older than MaxAlarmDays.
#include "alarms/AlarmIndex.h"
#include "alarms/AlarmProcessing.h"
#include "alarms/AlarmViews.h"
#include "alarms/EventStore.h"
#include "alarms/cAlarm.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/OleDate.h"
#include "platform/VbValue.h"

namespace orvane {

namespace {

void afterRemoval(int removed, int32_t textId)
{
    if (removed <= 0)
        return;
    Station& s = station();
    alarmViews().RenumberAlarmLists();
    s.LastSelectedUnackedItem.clear();
    s.Text_AlarmInfo.clear();
    WriteLog(Str(removed) + " " + GetLanguageText(textId), LogNormal);
}

// Archives and removes the alarms at these positions (ascending), in that
// order, with their list rows. A pass of trimming removes dozens at once:
// their archive lines go in one write, before any of their files is
// deleted, and the files in one pass over their folder. Errors are ignored.
// A network client only removes its copies and their rows: the server alone
// archives, and it tells its clients when it does.
void archiveAndRemove(const std::vector<size_t>& positions)
{
    Station& s = station();
    std::vector<std::shared_ptr<cAlarm>> leaving;
    leaving.reserve(positions.size());
    for (size_t pos : positions)
        leaving.push_back(s.AlarmCollection[pos]);
    s.AlarmCollection.EraseAt(positions);
    if (!s.IsNetworkClient)
        ArchiveAlarmsToFile(leaving);
    for (const auto& a : leaving)
        if (a)
            a->m_Status = Deleted;
    if (!s.IsNetworkClient)
        StoreDeletedAlarms(leaving);
    AlarmViews& views = alarmViews();
    for (const auto& a : leaving) {
        if (!a)
            continue;
        const std::string key = "K" + Str(a->m_FilePointer);
        if (!views.RemoveAlarmRow(AlarmList::Acked, key))
            views.RemoveAlarmRow(AlarmList::Unacked, key);
        a->m_ListItem.clear();
    }
}

} // namespace

void ArchiveAndRemoveAlarm(size_t index)
{
    if (index < station().AlarmCollection.size())
        archiveAndRemove({index});
}

void TrimAlarmCollection()
{
    Station& s = station();
    if (s.MaxAlarms <= 0 && s.MaxTestAlarms <= 0)
        return;
    const int16_t testPrio = s.AliveTest2ResetTimerPrio;
    // The index keeps this count as alarms come, go and change.
    const int64_t tests = AlarmIndex::Of(s.AlarmCollection).TestAlarmCount(testPrio);
    const int64_t normals = static_cast<int64_t>(s.AlarmCollection.size()) - tests;
    int64_t excessTests = tests - s.MaxTestAlarms;
    int64_t excessNormals = normals - s.MaxAlarms;
    if (!(static_cast<double>(tests) > 1.05 * s.MaxTestAlarms ||
          static_cast<double>(normals) > 1.05 * s.MaxAlarms))
        return;
    // The oldest alarms of each class with too many, in collection order.
    std::vector<size_t> leaving;
    for (size_t pos = 0; pos < s.AlarmCollection.size() && (excessTests > 0 || excessNormals > 0); ++pos) {
        const auto& a = s.AlarmCollection[pos];
        const bool isTest = a && IsTestAlarm(*a, testPrio);
        int64_t& excess = isTest ? excessTests : excessNormals;
        if (excess > 0) {
            leaving.push_back(pos);
            --excess;
        }
    }
    archiveAndRemove(leaving);
    afterRemoval(static_cast<int>(leaving.size()), 1149);
}

void PurgeOldAlarms()
{
    Station& s = station();
    if (s.MaxAlarmDays < 1)
        return;
    const VbDate now = Now();
    std::vector<size_t> leaving;
    for (size_t pos = 0; pos < s.AlarmCollection.size(); ++pos) {
        const auto& a = s.AlarmCollection[pos];
        if (a && a->m_ArrivedTime + s.MaxAlarmDays < now)
            leaving.push_back(pos);
    }
    archiveAndRemove(leaving);
    afterRemoval(static_cast<int>(leaving.size()), 1150);
}

} // namespace orvane
