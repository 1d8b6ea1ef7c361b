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

#include <algorithm>

namespace orvane {

namespace {

void afterRemoval(int removed, int32_t textId)
{
    if (removed <= 0)
        return;
    Station& s = station();
    alarmViews().RenumberAlarmLists();
    s.LastSelectedUnackedItem.clear();
    alarmViews().ClearAlarmInfoText();
    WriteLog(Str(removed) + " " + GetLanguageText(textId), LogNormal);
}

// An alarm that could not be archived ends the pass: the archive file cannot
// be written, so the next alarm would fail the same way. The alarms stay,
// over their limit or age, until a later pass can archive them.
void notArchived(const cAlarm* a)
{
    WriteLog("The alarm K" + (a ? Str(a->m_FilePointer) : std::string("?")) +
                 " was not archived: its line could not be written to the archive file; it stays with the alarms",
             LogFailure);
}

// Archives and removes the alarms at these positions (ascending), in that
// order, with their list rows. A pass of trimming removes dozens at once:
// their archive lines go in one write, before any of them leaves the
// collection or any of their files is deleted, and the files go in one pass
// over their folder. Without its archive line an alarm's file is its only
// record, so when the lines cannot be written every alarm of the pass stays
// as it is (0 removed). A network client only removes its copies and their
// rows: the server alone archives, and it tells its clients when it does.
size_t archiveAndRemove(const std::vector<size_t>& positions)
{
    Station& s = station();
    std::vector<std::shared_ptr<cAlarm>> leaving;
    leaving.reserve(positions.size());
    for (size_t pos : positions)
        leaving.push_back(s.AlarmCollection[pos]);
    if (!s.IsNetworkClient && !ArchiveAlarmsToFile(leaving)) {
        const auto first = std::find_if(leaving.begin(), leaving.end(), [](const auto& a) { return bool(a); });
        notArchived(first == leaving.end() ? nullptr : first->get());
        return 0;
    }
    s.AlarmCollection.EraseAt(positions);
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
    return leaving.size();
}

} // namespace

bool ArchiveAndRemoveAlarm(size_t index)
{
    if (index >= station().AlarmCollection.size())
        return false;
    return archiveAndRemove({index}) == 1;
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
    afterRemoval(static_cast<int>(archiveAndRemove(leaving)), 1149);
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
    afterRemoval(static_cast<int>(archiveAndRemove(leaving)), 1150);
}

} // namespace orvane
