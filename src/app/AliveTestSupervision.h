#pragma once
// The supervision of objects by the clock, run by the port timer once per
// supervision period (60 s, 1 s with /SPEEDUPALIVETEST): every object of
// every translation whose alive test has expired raises its alive-test
// alarm, and service periods begin and end.
#include "platform/OleDate.h"

#include <memory>

namespace orvane {

class cTranslate;
class cIDCode;

// One pass at tick time T over TranslationCollection: for each object the
// checks of alive test 1, alive test 2 and its service period, in that order.
void SuperviseAliveTestsAndServicePeriods(VbDate T);

// With AutoAckResetEvents 2 and no comment window open: every reset alarm
// of the list of unacknowledged alarms whose reset lies more than
// AutoAckResetEventsTimeout minutes before T is closed (acknowledged at T)
// and moves to the list of acknowledged alarms; the lists are renumbered.
void AutoAckResetAlarms(VbDate T);

// The pass and then the automatic closing of reset alarms, a slice at a
// time (foundation/SlicedJob.h): the port timer's step. A stop between two
// slices ends it; what it has not reached yet waits for the next pass.
void StartSupervisionPass(VbDate T);
bool SupervisionPassUnderWay();

// A changed service mode goes to the object's row and, on a server, to the
// client stations and the translation's .ServiceOut file.
void PublishServiceModeChange(const std::shared_ptr<cTranslate>& Translation,
                              const std::shared_ptr<cIDCode>& IdCode);

} // namespace orvane
