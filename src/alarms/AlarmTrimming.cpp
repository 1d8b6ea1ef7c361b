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

// An alarm that could not be archived ends the pass: the archive file cannot
// be written, so the next alarm would fail the same way. The alarms stay,
// over their limit or age, until a later pass can archive them.
void notArchived(const cAlarm* a)
{
    WriteLog("The alarm K" + (a ? Str(a->m_FilePointer) : std::string("?")) +
                 " was not archived: its line could not be written to the archive file; it stays with the alarms",
             LogFailure);
}

} // namespace

bool ArchiveAndRemoveAlarm(size_t index)
{
    Station& s = station();
    if (index >= s.AlarmCollection.size())
        return false;
    const std::shared_ptr<cAlarm> a = s.AlarmCollection[index];
    // Without its archive line the alarm's file is its only record: it stays
    // until it can be archived. A client archives nothing: the server
    // decides what leaves its store, and a client that sent the deletion
    // would archive the alarm for every station.
    if (a && !s.IsNetworkClient && !a->ArchiveToFile())
        return false;
    s.AlarmCollection.erase(index);
    if (!a)
        return true;
    a->m_Status = Deleted;
    if (!s.IsNetworkClient)
        a->UpdateToDisk(OLDEVENT);
    const std::string key = "K" + Str(a->m_FilePointer);
    AlarmViews& views = alarmViews();
    if (!views.RemoveAlarmRow(AlarmList::Acked, key))
        views.RemoveAlarmRow(AlarmList::Unacked, key);
    a->m_ListItem.clear();
    return true;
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
    int removed = 0;
    size_t pos = 0;
    while (pos < s.AlarmCollection.size() && (excessTests > 0 || excessNormals > 0)) {
        const auto& a = s.AlarmCollection[pos];
        const bool isTest = a && IsTestAlarm(*a, testPrio);
        int64_t& excess = isTest ? excessTests : excessNormals;
        if (excess > 0) {
            if (!ArchiveAndRemoveAlarm(pos)) {
                notArchived(a.get());
                break;
            }
            --excess;
            ++removed;
        } else {
            ++pos;
        }
    }
    afterRemoval(removed, 1149);
}

void PurgeOldAlarms()
{
    Station& s = station();
    if (s.MaxAlarmDays < 1)
        return;
    const VbDate now = Now();
    int removed = 0;
    size_t pos = 0;
    while (pos < s.AlarmCollection.size()) {
        const auto& a = s.AlarmCollection[pos];
        if (a && a->m_ArrivedTime + s.MaxAlarmDays < now) {
            if (!ArchiveAndRemoveAlarm(pos)) {
                notArchived(a.get());
                break;
            }
            ++removed;
        } else {
            ++pos;
        }
    }
    afterRemoval(removed, 1150);
}

} // namespace orvane
