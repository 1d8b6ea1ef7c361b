/*
 * Makes up events with random protocol, priority and code and hands them to the normal intake
 * through AppendAlarm, without a port.
 */
#include "alarms/intake/Simulation.h"

#include "alarms/intake/AppendAlarm.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/OleDate.h"

namespace orvane {

namespace {

// A whole number from 1 to k, each equally likely.
int draw(int k)
{
    // The cast cuts off the fraction: with k = 3, a draw of 0.5 gives 1.5, then 1, and returns 2.
    return static_cast<int>(station().Rnd() * k) + 1;
}

} // namespace

bool SimulationMenuWanted(std::string_view commandLine)
{
    return toUpperCp1252(commandLine).find("/SIMULATE") != std::string::npos;
}

void SimulateOneAlarm()
{
    static const char* const protocols[] = {"P100", "Robofon", "GSM"};
    AppendAlarmArgs a;
    a.AlarmTime = Now();
    a.ProtocolType = protocols[draw(3) - 1];
    a.DefaultPrio = static_cast<int16_t>(draw(3));
    a.DefaultType = -1;
    // Separate statements fix the order of the draws. Digits 8, 3 and 8 give the code "11378318".
    const int digitA = draw(8);
    const int digitB = draw(3);
    const int digitC = draw(8);
    a.DefaultAlarmCode = "1137" + std::to_string(digitA) + std::to_string(digitB) + "1" + std::to_string(digitC);
    a.PortObject = nullptr;
    a.TranslationNumberToUse = 0;
    AppendAlarm(a);
}

void SimulateHundredAlarms()
{
    for (int i = 0; i < 100; ++i)
        SimulateOneAlarm();
}

} // namespace orvane
