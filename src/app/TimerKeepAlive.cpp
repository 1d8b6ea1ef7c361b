// The day timer's tick: at a change of date old day files and old alarms
// are purged, and the previous day's alarm lists are printed when the
// settings ask for it.
#include "alarms/store/AlarmArchiving.h"
#include "app/MainLoop.h"
#include "app/Station.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "platform/OleDate.h"

namespace orvane {

void Timer_KeepAlive_Timer()
{
    Station& st = station();
    MainLoopState& loop = mainLoop();
    const VbDate today = Date();
    if (today == loop.LastPurgeDate)
        return;

    PurgeOldLogFiles(st.LogFilesFolder(), ".LOG");
    PurgeOldLogFiles(st.AlarmFilesFolder(), ".ALM");

    // A real change of date, not the first tick after the start: the day
    // before the date of this tick is printed.
    if (loop.LastPurgeDate != 0 && loop.PrintAlarmList) {
        const VbDate dayBefore = today - 1;
        const VbDate from = dayBefore;
        const VbDate to = dayBefore + TimeSerial(23, 59, 59);
        if (st.PrintLastDayUnackedAutomatically)
            loop.PrintAlarmList(0, GetLanguageText(900), from, to);
        if (st.PrintLastDayAckedAutomatically)
            loop.PrintAlarmList(1, GetLanguageText(901), from, to);
    }

    PurgeOldAlarms();
    loop.LastPurgeDate = today;
}

} // namespace orvane
