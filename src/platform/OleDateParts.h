#pragma once
// What the day count's two files share (OleDate.cpp, OleDateText.cpp): the
// epoch, and a day count made from, and taken apart into, a calendar date
// and a time of day.
#include "platform/OleDate.h"

#include <QDate>

#include <cstdint>

namespace orvane::oledate {

const QDate kEpoch(1899, 12, 30);
constexpr int kSecondsPerDay = 86400;

// Day number and time of day -> day count. Before the epoch the time still
// counts as a positive fraction away from the (negative) day.
VbDate encode(int64_t days, double fractionOfDay);

struct DateParts {
    QDate date;
    int seconds = 0; // of the day, 0..86399
};

// The calendar date and the time of day rounded to the second, the way
// dates are shown and taken apart.
DateParts split(VbDate v);

} // namespace orvane::oledate
