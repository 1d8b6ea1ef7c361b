#pragma once
// Dates as the station stores them: an OLE day count (double), days since
// 1899-12-30 with the time of day as the fraction. Local time throughout.
#include <QDateTime>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

using VbDate = double;

// The current local date and time in whole seconds (as the original Now),
// read through the clock below.
VbDate Now();
// Today's date (whole days) and the time of day (fraction only).
VbDate Date();
VbDate Time();
// Seconds since midnight with fraction.
double Timer();

// Tests fix "now" with their own clock; ClearClockForTests restores the
// system clock.
void SetClockForTests(std::function<QDateTime()> clock);
void ClearClockForTests();

// Milliseconds on a monotonic clock (never jumps with the wall clock); for
// deadlines and time-outs.
int64_t MonotonicMs();

// Conversions between QDateTime (local time) and the day count. Before
// 1899-12-30 the count follows the OLE rule: the integer part counts days
// backwards and the fraction is the time of day taken as a positive amount
// (-1.25 is 1899-12-29 06:00). Times are rounded to the millisecond.
VbDate ToVbDate(const QDateTime& dt);
QDateTime FromVbDate(VbDate date);

// DateSerial / TimeSerial; out-of-range months, days, hours, minutes and
// seconds roll over like the originals (DateSerial(2000, 13, 1) = 2001-01-01,
// DateSerial(2000, 3, 0) = 2000-02-29).
VbDate DateSerial(int year, int month, int day);
VbDate TimeSerial(int hour, int minute, int second);

// Parts of a date.
int Year(VbDate date);
int Month(VbDate date);
int Day(VbDate date);
int Hour(VbDate date);
int Minute(VbDate date);
int Second(VbDate date);
// 1 = Sunday .. 7 = Saturday.
int Weekday(VbDate date);

// Format(date, format):
// - named formats, any case: "General Date", "Long Date", "Short Date",
//   "Long Time", "Short Time"; the patterns come from the locale (QLocale()),
//   so tests fix them with QLocale::setDefault. "General Date" prints the date
//   alone when the time is 0, the time alone when the day part is 0, else both.
//   "Medium Date" (dd-mmm-yy) and "Medium Time" (hh:nn AM/PM) too; "Short
//   Time" is always hh:nn in 24 hours. An empty format is "General Date".
// - patterns built from letters in any case: yy/yyyy year, y day of the
//   year, m/mm month (the minute when it follows an hour h/hh), n/nn minute,
//   d/dd day, ddd/dddd weekday name, mmm/mmmm month name, h/hh hour, s/ss
//   second, w weekday (1 = Sunday), ww week of the year (weeks start on
//   Sunday, week 1 holds 1 January), q quarter, ddddd short date, dddddd
//   long date, ttttt long time, c general date, "AM/PM" / "am/pm" / "A/P" /
//   "a/p" / "AMPM" (the locale's texts) for a 12-hour clock. Every other
//   character is copied, "/" and ":" included ("\" copies the next
//   character, "..." copies a quoted run). Names come in Windows-1252.
// Times are rounded to the second.
std::string FormatVbDate(VbDate date, std::string_view format);

// CDate-like: accepts what FormatVbDate gives for "Short Date", "Long Time"
// and "General Date" in the current locale, ISO "YYYY-MM-DD[ HH:MM[:SS]]",
// "YYYY-MM-DDTHH:MM:SS", the 14 digits "YYYYMMDDHHNNSS" and a time alone
// "HH:MM[:SS]". False (out untouched) when the text is no date.
bool ParseVbDate(std::string_view text, VbDate& out);

} // namespace orvane
