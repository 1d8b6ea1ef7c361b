#pragma once
// Rows of bench_longjobs about a start on many stored alarms (they use the
// Run and the alarm files of LongJobsSupport.h):
//   load210k  210,000 alarm files as a flood at a limit of 200,000 leaves
//       them: numbers drawn across the whole range (so the folder's listing
//       is in no order of time), thousands of alarms a second, one in a
//       hundred a test alarm; the time from the program's start to its first
//       ACK (target < 2 s), the ACK of an alarm sent right after it, and
//       the alarms trimmed by the load.
// BENCH_LOAD_ALARMS sets another count (the limit stays at 200,000).
#include "LongJobsSupport.h"

namespace {

inline void loadRow()
{
    const int count = qEnvironmentVariableIntValue("BENCH_LOAD_ALARMS") > 0
                          ? qEnvironmentVariableIntValue("BENCH_LOAD_ALARMS")
                          : 210000;
    Run run;
    writeAlarms(run.data, count, 0.5, [](cAlarm& a, int i) {
        // Distinct numbers in no order of time: 7,919 is prime to 10^7.
        a.m_FilePointer = int32_t((int64_t(i) * 7919 + 12345) % 10000000);
        a.m_TimeStamp = a.m_ArrivedTime + double(i / 6000) / 86400.0;
        a.m_Status = New;
        if (i % 100 == 0)
            a.m_TranslatedPrio = "-1";
    });
    // The load before the ports answer takes minutes where it is slow: its
    // time is the figure.
    run.startCapSeconds = 900;
    const auto started = Clock::now();
    if (!run.start("MaxAlarms=200000\r\nMaxTestAlarms=20000\r\n")) {
        std::printf("load210k: the station did not answer (exit code %d)\n", run.station.exitCode());
        return;
    }
    const double firstAck = secondsSince(started);
    // An alarm sent at once: acknowledged as it is noted, presented once
    // the stored alarms are loaded.
    const AlarmAfterTheStart alarm = alarmAfterTheStart(run, 600);
    run.stopMs();
    std::printf("load210k: %d alarm files; the first ACK %.2f s after the start (target < 2), the first alarm's ACK "
                "%.0f ms after that and the alarm presented %.2f s after it was sent (the load over), %zu files left\n",
                count, firstAck, alarm.ackMs, alarm.presentedSeconds, countFiles(run.data + "Data/Events"));
    std::fflush(stdout);
}

} // namespace
