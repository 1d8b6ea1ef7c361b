#pragma once
// When a class of alarms (the test alarms, the others) holds too many: the
// one rule that the load at a start and trimming on a running station share.
#include <cstdint>

namespace orvane {

// A class is over its limit when it holds more alarms than the limit.
inline bool OverItsLimit(int64_t Alarms, double Limit)
{
    return static_cast<double>(Alarms) > Limit;
}

// A running station starts a trimming pass only once a class is over its
// limit by a twentieth: the pass then takes a batch of the oldest back to
// the limit, instead of one alarm after every new alarm.
constexpr double TrimmingMargin = 1.05;
inline bool OverItsLimitByTheMargin(int64_t Alarms, int32_t Limit)
{
    return OverItsLimit(Alarms, TrimmingMargin * Limit);
}

} // namespace orvane
