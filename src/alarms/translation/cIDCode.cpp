/*
 * Works out when an object's two alive tests next fall due and whether a due time has passed. A
 * setting without a colon is an interval counted from a given moment; with one it is a
 * comma-separated list of times of day or start-end windows. CalculateNextAliveTestTime picks the
 * setting by test type, 1 or 2, passes it through NextAliveTestTime and stores the result in the
 * object, where AliveTestHasExpired later compares it. Times are date serials, whole days plus a
 * fraction, and 0 stands for no time worked out.
 */
#include "alarms/translation/cIDCode.h"

#include "alarms/TextTrim.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Station.h"
#include "platform/OleDate.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvane {

namespace {

// AliveTestSetting returns a reference, so its answer for an unknown type must outlive the call.
const std::string kEmpty;

// The interval of a setting without ":"; false when it does not fit a Long
// (such a setting is treated as switched off).
bool IntervalOf(std::string_view setting, int32_t& n)
{
    return TryCLng(Val(setting), n);
}

// Seconds after midnight of "h[:m[:s]]"; false when the sum does not fit.
bool SecondsOfTime(std::string_view text, int32_t& seconds)
{
    const double h = Val(GetField(text, 0, ":"));
    const double m = Val(GetField(text, 1, ":"));
    const double s = Val(GetField(text, 2, ":"));
    return TryCLng(h * 3600.0 + m * 60.0 + s, seconds);
}

// Both in seconds after midnight. A plain time keeps start at -1, which no time of day lies below,
// so it never counts as a window still to open.
struct Pair {
    int32_t start;
    int32_t end;
};

std::vector<Pair> PairsOf(std::string_view setting)
{
    std::vector<Pair> pairs;
    for (int i = 0;; ++i) {
        const std::string entry = TrimSpaces(GetField(setting, i, ","));
        // The first empty entry ends the list, even between two commas: "06:00,,18:00" yields
        // 06:00 alone.
        if (entry.empty())
            break;
        if (entry.find(':') == std::string::npos)
            continue;
        Pair p{-1, 0};
        bool ok;
        if (entry.find('-') != std::string::npos) {
            ok = SecondsOfTime(TrimSpaces(GetField(entry, 0, "-")), p.start)
                 && SecondsOfTime(TrimSpaces(GetField(entry, 1, "-")), p.end);
        } else {
            ok = SecondsOfTime(entry, p.end);
        }
        if (ok)
            pairs.push_back(p);
    }
    // Ascending by end; equal ends keep their order.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.end < b.end; });
    return pairs;
}

// Midnight of T and the whole seconds of T after it, as the runtime's
// Hour/Minute/Second give them (rounded to the nearest second).
void SplitDay(double T, double& day, int32_t& seconds)
{
    if (T >= 0) {
        day = std::floor(T);
        long long s = std::llround((T - day) * 86400.0);
        // 23:59:59.6 rounds to 86400, which becomes second 0 of the next day.
        if (s >= 86400) {
            day += 1;
            s = 0;
        }
        seconds = int32_t(s);
    } else {
        // Before day 0 the fraction still runs forward from midnight: -1.25 is 06:00 of day -1,
        // where floor would give day -2 and 18:00.
        day = DateSerial(Year(T), Month(T), Day(T));
        seconds = Hour(T) * 3600 + Minute(T) * 60 + Second(T);
    }
}

} // namespace

bool AliveTestSettingInUse(std::string_view setting)
{
    if (TrimSpacesView(setting).empty())
        return false;
    if (setting.find(':') != std::string_view::npos)
        return true;
    int32_t n = 0;
    if (!IntervalOf(setting, n))
        return false;
    return Val(setting) != 0.0;
}

double NextAliveTestTime(std::string_view setting, double T, bool speedUp)
{
    if (setting.find(':') == std::string_view::npos) {
        int32_t n = 0;
        if (!IntervalOf(setting, n))
            return 0;
        // speedUp turns the interval's minutes into seconds; the clock times below ignore it.
        return T + (speedUp ? MakeTimeChecked(0, 0, n) : MakeTimeChecked(0, n, 0));
    }
    const std::vector<Pair> pairs = PairsOf(setting);
    if (pairs.empty())
        return 0;
    double D = 0;
    int32_t S = 0;
    SplitDay(T, D, S);
    size_t k = 0;
    // Finds the first end not yet passed; a T exactly on an end still belongs to it.
    while (k < pairs.size() && !(S <= pairs[k].end))
        ++k;
    if (k < pairs.size()) {
        // The window has not opened, so its own end is due: 08:00-09:00 seen from 07:00 gives
        // 09:00 today.
        if (S < pairs[k].start)
            return D + MakeTimeChecked(0, 0, pairs[k].end);
        // Inside a window, or ahead of a plain time, T counts as that entry's test and the
        // following one is due: "06:00,18:00" from 05:00 gives 18:00 today, and from 17:00 it
        // gives 06:00 tomorrow.
        if (k + 1 < pairs.size())
            return D + MakeTimeChecked(0, 0, pairs[k + 1].end);
        return D + MakeTimeChecked(24, 0, pairs[0].end);
    }
    // Past the last end, T already counts for tomorrow's first entry, so tomorrow's second is due:
    // 19:00 gives 18:00 tomorrow. A single entry comes round again the day after tomorrow.
    if (pairs.size() >= 2)
        return D + MakeTimeChecked(24, 0, pairs[1].end);
    return D + MakeTimeChecked(48, 0, pairs[0].end);
}

const std::string& cIDCode::AliveTestSetting(int16_t AliveTestType) const
{
    if (AliveTestType == 1)
        return m_AliveTestIntervalOrTimeStamps;
    if (AliveTestType == 2)
        return m_AliveTest2IntervalOrTimeStamps;
    return kEmpty;
}

bool cIDCode::AliveTestHasExpired(int16_t AliveTestType, double TimeStampToUse) const
{
    if (AliveTestType != 1 && AliveTestType != 2)
        return false;
    // A test is not yet expired at the due time itself. A stored 0 lies before any present-day
    // time and so reads as expired.
    return GetNextAliveTestExpirationTime(AliveTestType) < TimeStampToUse;
}

double cIDCode::GetNextAliveTestExpirationTime(int16_t AliveTestType) const
{
    if (AliveTestType == 1)
        return m_NextAliveTestExpirationTime;
    if (AliveTestType == 2)
        return m_NextAliveTest2ExpirationTime;
    return 0;
}

void cIDCode::SetNextAliveTestExpirationTime(int16_t AliveTestType, double NewTimeStamp)
{
    if (AliveTestType == 1)
        m_NextAliveTestExpirationTime = NewTimeStamp;
    else if (AliveTestType == 2)
        m_NextAliveTest2ExpirationTime = NewTimeStamp;
}

bool cIDCode::AliveTestIsToBeUsed(int16_t AliveTestType) const
{
    return AliveTestSettingInUse(AliveTestSetting(AliveTestType));
}

void cIDCode::CalculateNextAliveTestTime(int16_t AliveTestType, double TimeStampToCalcFrom)
{
    if (AliveTestType != 1 && AliveTestType != 2)
        return;
    SetNextAliveTestExpirationTime(
        AliveTestType, NextAliveTestTime(AliveTestSetting(AliveTestType), TimeStampToCalcFrom,
                                         station().SpeedUpAliveTest));
}

std::string cIDCode::ReadableAliveTestIntervalOrTime(int16_t AliveTestType) const
{
    const std::string& setting = AliveTestSetting(AliveTestType);
    if (setting.find(':') != std::string::npos)
        return setting;
    int32_t n = 0;
    IntervalOf(setting, n);
    // The number is shown as minutes even when speed-up counts it in seconds: 1500 gives 1 day, 1
    // hour, 0 minutes.
    const int32_t d = n / 1440;
    const int32_t h = (n % 1440) / 60;
    const int32_t m = (n % 1440) % 60;
    auto two = [](int32_t v) {
        std::string s = Str(v < 0 ? -(long long)v : v);
        if (s.size() < 2)
            s.insert(0, 2 - s.size(), '0');
        return v < 0 ? "-" + s : s;
    };
    return Str(d) + "/" + two(h) + ":" + two(m) + " (" + TrimSpaces(setting) + " "
           + GetLanguageText(609) + ")";
}

} // namespace orvane
