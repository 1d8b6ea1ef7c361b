// The purge by age: the alarms older than MaxAlarmDays are chosen a slice at
// a time, then archived by trimming's pass. A walk over a store of hundreds
// of thousands of alarms held the loop for tens of milliseconds in one go.
#include "alarms/store/AlarmIndex.h"
#include "alarms/store/AlarmArchiving.h"
#include "alarms/store/AlarmTrimming.h"
#include "alarms/cAlarm.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "platform/OleDate.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

namespace orvane {

namespace {

// Alarms looked at as one item of a slice, and the items of the first slice
// (a store of that many alarms is chosen before the call returns).
constexpr size_t AlarmsAnItem = 256;
constexpr int FirstSliceItems = 16;

size_t g_alarmsAnItemForTests = 0;

} // namespace

class AgedAlarmChoice {
public:
    SlicedJob job{"job choosing aged alarms", FirstSliceItems};

    void start(VbDate now, int32_t days)
    {
        m_now = now;
        m_days = days;
        m_next = 0;
        m_changes = station().AlarmCollection.Changes();
        m_nextAlarm = nullptr;
        m_aged.clear();
        m_chosen.clear();
        m_walkedAgain = false;
        m_alarmsAnItem = AlarmsAnItem;
        if (g_alarmsAnItemForTests > 0) {
            m_alarmsAnItem = g_alarmsAnItemForTests;
            job.SetShare(1, 0);
        } else {
            job.SetShare(FirstSliceItems, DefaultSliceMs);
        }
        job.Start([this](SliceBudget& budget) { return slice(budget); });
    }

private:
    bool slice(SliceBudget& budget)
    {
        const IndexedAlarmCollection& all = station().AlarmCollection;
        findPlace(all);
        while (m_next < all.size()) {
            if (budget.Spent()) {
                m_changes = all.Changes();
                m_nextAlarm = all[m_next];
                return false;
            }
            const size_t end = std::min(all.size(), m_next + m_alarmsAnItem);
            for (; m_next < end; ++m_next) {
                const auto& a = all[m_next];
                // A walk begun again meets alarms it chose already.
                if (a && a->m_ArrivedTime + m_days < m_now && (!m_walkedAgain || m_chosen.insert(a.get()).second))
                    m_aged.push_back(a);
            }
        }
        m_nextAlarm = nullptr;
        PurgeAlarms(std::move(m_aged));
        m_aged = {};
        m_chosen.clear();
        return true;
    }

    // Where the walk goes on once the collection has changed since the last
    // slice (alarms came, left or moved): at the alarm it was to look at
    // next. When that one has left, the walk begins again from the start,
    // passing by the alarms it chose already.
    void findPlace(const IndexedAlarmCollection& all)
    {
        if (all.Changes() == m_changes || !m_nextAlarm)
            return;
        const size_t at = AlarmIndex::Of(all).PositionOf(*m_nextAlarm);
        if (at != AlarmIndex::npos) {
            m_next = at;
            return;
        }
        m_next = 0;
        if (!m_walkedAgain) {
            m_walkedAgain = true;
            for (const auto& a : m_aged)
                m_chosen.insert(a.get());
        }
    }

    VbDate m_now = 0;
    int32_t m_days = 0;
    size_t m_next = 0;
    uint64_t m_changes = 0;
    std::shared_ptr<cAlarm> m_nextAlarm;
    std::vector<std::shared_ptr<cAlarm>> m_aged;
    std::unordered_set<const cAlarm*> m_chosen;
    bool m_walkedAgain = false;
    size_t m_alarmsAnItem = AlarmsAnItem;
};

void PurgeOldAlarms()
{
    Station& s = station();
    if (s.MaxAlarmDays < 1)
        return;
    if (!s.AgedAlarmChoice)
        s.AgedAlarmChoice = std::make_shared<AgedAlarmChoice>();
    // A choice under way is begun anew as of now: it chooses all the same
    // alarms and those aged since.
    s.AgedAlarmChoice->start(Now(), s.MaxAlarmDays);
}

void SetAgedAlarmChoiceForTests(size_t AlarmsATurn) { g_alarmsAnItemForTests = AlarmsATurn; }

} // namespace orvane
