// Expansions per second of the default alarm day-file template, with the
// regional date and time formats and with fixed patterns.
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "foundation/Templates.h"
#include "platform/OleDate.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace orvane;

namespace {

// Calls FormatAlarmTemplate 200,000 times with the same arguments and returns the elapsed
// microseconds divided by the rounds, so 400,000 microseconds in all gives 2.0.
double microsPerExpansion(const cAlarm& alarm, std::string_view tpl, std::string_view dateFormat,
                          std::string_view timeFormat, bool caption)
{
    const int rounds = 200000;
    // The summed lengths are read after the loop, which keeps the compiler from dropping the calls
    // as unused work.
    size_t sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        sink += FormatAlarmTemplate(tpl, dateFormat, timeFormat, alarm, caption).size();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    if (sink == 0)
        std::puts("(empty result)");
    return took.count() / rounds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The folder is declared before the station, so it is destroyed after it: locals go in reverse
    // order.
    ScopedStation st(dir.path().toStdString() + "/");

    cAlarm a;
    // Date and time add up to one number of days: 14:07:09 is 50,829 of 86,400 seconds, a fraction
    // of about 0.588.
    a.m_TimeStamp = DateSerial(2024, 3, 5) + TimeSerial(14, 7, 9);
    a.m_ProtocolType = "Robofon";
    a.m_TranslatedPrio = "3";
    a.m_TranslatedIDCode = "Bank Street 5, entrance B";
    a.m_TranslatedTypeCode = "Burglary alarm";
    a.m_AlarmCodeToStore = "123456 E130 Zone 3";
    a.m_Originator = "+46701234567";

    const std::string tpl = st->AlarmFileFormat;
    // Both runs share the alarm and the template, so a difference between the two figures comes
    // from the date and time patterns.
    const double regional = microsPerExpansion(a, tpl, st->AlarmDateFormat, st->AlarmTimeFormat, false);
    const double fixed = microsPerExpansion(a, tpl, "YYYY-MM-DD", "HH:NN:SS", false);
    std::printf("Template: %s\n", tpl.c_str());
    std::printf("Template expansion (\"%s\"/\"%s\"): %.2f us, %.0f per second (target < 10 us)\n",
                st->AlarmDateFormat.c_str(), st->AlarmTimeFormat.c_str(), regional, 1e6 / regional);
    std::printf("Template expansion (\"YYYY-MM-DD\"/\"HH:NN:SS\"): %.2f us, %.0f per second\n",
                fixed, 1e6 / fixed);
    return 0;
}
