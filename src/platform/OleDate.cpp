// The day count: the station's clock, the conversions to and from QDateTime,
// DateSerial and TimeSerial, and the parts of a date. Dates as text are in
// OleDateText.cpp.
#include "platform/OleDate.h"

#include "platform/OleDateParts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <time.h>

namespace orvane {

using namespace oledate;

namespace {

constexpr int64_t kMsPerDay = 86400000;

std::function<QDateTime()>& testClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

QDateTime clockNow()
{
    auto& c = testClock();
    return c ? c() : QDateTime::currentDateTime();
}

// The local calendar date and second of the day of the system clock, as
// QDateTime::currentDateTime() gives them. The station asks for the time
// several times per alarm, and each local-time conversion through Qt asks
// the C library to look at the system's zone file again; here that look is
// taken at most once a second, so a change of the system's time zone takes
// effect within a second. Daylight saving changes are in the zone's rules
// and are applied at once either way.
bool systemLocalNow(QDate& date, int& secondOfDay)
{
    static std::chrono::steady_clock::time_point lastZoneLook{};
    static bool looked = false;
    // The local time of the last second asked for: within one second and
    // one look at the zone, every ask gives the same.
    static time_t lastSecond = 0;
    static QDate lastDate;
    static int lastSecondOfDay = 0;
    const auto mono = std::chrono::steady_clock::now();
    if (!looked || mono - lastZoneLook >= std::chrono::seconds(1)) {
        ::tzset();
        lastZoneLook = mono;
        looked = true;
        lastDate = QDate();
    }
    struct timespec ts {};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return false;
    const time_t t = ts.tv_sec;
    if (lastDate.isValid() && t == lastSecond) {
        date = lastDate;
        secondOfDay = lastSecondOfDay;
        return true;
    }
    struct tm tm {};
    if (::localtime_r(&t, &tm) == nullptr)
        return false;
    date = QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    // A leap second reads as the last second of its minute, as in Qt.
    secondOfDay = tm.tm_hour * 3600 + tm.tm_min * 60 + std::min(tm.tm_sec, 59);
    if (!date.isValid())
        return false;
    lastSecond = t;
    lastDate = date;
    lastSecondOfDay = secondOfDay;
    return true;
}

// Date and second of the day of the station's clock (a test's clock when
// one is set).
bool localNow(QDate& date, int& secondOfDay)
{
    if (!testClock()) {
        if (systemLocalNow(date, secondOfDay))
            return true;
    }
    const QDateTime dt = clockNow();
    if (!dt.isValid())
        return false;
    const QDateTime local = dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime();
    date = local.date();
    secondOfDay = local.time().msecsSinceStartOfDay() / 1000;
    return true;
}

} // namespace

namespace oledate {

VbDate encode(int64_t days, double fractionOfDay)
{
    return days >= 0 ? double(days) + fractionOfDay : double(days) - fractionOfDay;
}

DateParts split(VbDate v)
{
    DateParts p;
    if (!std::isfinite(v))
        v = 0;
    const double whole = std::trunc(v);
    const double frac = std::fabs(v - whole);
    int64_t secs = std::llround(frac * kSecondsPerDay);
    int64_t days = int64_t(whole);
    if (secs >= kSecondsPerDay) {
        secs -= kSecondsPerDay;
        ++days;
    }
    p.date = kEpoch.addDays(days);
    p.seconds = int(secs);
    return p;
}

} // namespace oledate

// ---- clock ---------------------------------------------------------------

void SetClockForTests(std::function<QDateTime()> clock) { testClock() = std::move(clock); }
void ClearClockForTests() { testClock() = nullptr; }

VbDate Now()
{
    // The day count holds whole seconds, as the stored alarm times always
    // have.
    QDate date;
    int second = 0;
    if (!localNow(date, second))
        return 0;
    const int64_t days = kEpoch.daysTo(date);
    const int64_t ms = int64_t(second) * 1000;
    return encode(days, double(ms) / double(kMsPerDay));
}

VbDate Date()
{
    QDate date;
    int second = 0;
    if (!localNow(date, second))
        return 0;
    return double(kEpoch.daysTo(date));
}

VbDate Time()
{
    QDate date;
    int second = 0;
    if (!localNow(date, second))
        return 0;
    return double(second) / kSecondsPerDay;
}

double Timer()
{
    return clockNow().toLocalTime().time().msecsSinceStartOfDay() / 1000.0;
}

int64_t MonotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---- conversions ---------------------------------------------------------

VbDate ToVbDate(const QDateTime& dt)
{
    if (!dt.isValid())
        return 0;
    const QDateTime local = dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime();
    const int64_t days = kEpoch.daysTo(local.date());
    return encode(days, double(local.time().msecsSinceStartOfDay()) / double(kMsPerDay));
}

QDateTime FromVbDate(VbDate v)
{
    if (!std::isfinite(v))
        v = 0;
    const double whole = std::trunc(v);
    int64_t ms = std::llround(std::fabs(v - whole) * double(kMsPerDay));
    int64_t days = int64_t(whole);
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        ++days;
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

VbDate DateSerial(int year, int month, int day)
{
    if (year >= 0 && year < 100)
        year += year < 30 ? 2000 : 1900;
    const int64_t months = int64_t(year) * 12 + (month - 1);
    int64_t y = months / 12;
    int64_t m = months % 12;
    if (m < 0) {
        m += 12;
        --y;
    }
    const QDate first(int(y), int(m) + 1, 1);
    if (!first.isValid())
        return 0;
    return double(kEpoch.daysTo(first.addDays(int64_t(day) - 1)));
}

VbDate TimeSerial(int hour, int minute, int second)
{
    const int64_t total = int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
    int64_t days = total / kSecondsPerDay;
    int64_t rest = total % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    return encode(days, double(rest) / kSecondsPerDay);
}

int Year(VbDate d) { return split(d).date.year(); }
int Month(VbDate d) { return split(d).date.month(); }
int Day(VbDate d) { return split(d).date.day(); }
int Hour(VbDate d) { return split(d).seconds / 3600; }
int Minute(VbDate d) { return split(d).seconds / 60 % 60; }
int Second(VbDate d) { return split(d).seconds % 60; }
int Weekday(VbDate d) { return split(d).date.dayOfWeek() % 7 + 1; }

} // namespace orvane
