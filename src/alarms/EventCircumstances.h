#pragma once
// The circumstances of one event handed to the intake (AppendAlarm), passed
// along with it to the presentation and the store: when it arrived, whether
// its source gives it again when it cannot be stored, whether another event
// set it off, and, while a noted event is presented, the record in the
// reserve for a full disk its alarm is written ahead into. The port it came
// from travels in the event itself (AppendAlarmArgs::PortObject).
#include "platform/OleDate.h"

#include <optional>

namespace orvane {

class StoreAheadInReserve;

struct EventCircumstances {
    // When it arrived; none: now, as it is handed in. An event noted while
    // the stored alarms loaded is presented later: its age and a held reset
    // event's time-out count from when it came.
    std::optional<VbDate> arrivedAt;
    // Its source keeps what it was not told it gave (a receiver answered
    // negatively, a mail not deleted) and gives it again: an alarm that
    // cannot be stored, not even in the reserve for a full disk, is refused
    // (alarms/store/EventStore.h). Any other is held to be written.
    bool mayBeRefused = false;
    // Set off by the event handed in (a generated reset event, a held reset
    // event it releases), not handed in itself.
    bool setOff = false;
    // The presentation of a noted event: each new alarm is written with its
    // lines into the reserve ahead of its file.
    StoreAheadInReserve* storeAhead = nullptr;

    // What this event sets off: never refused (the event was taken already),
    // of the same arrival and written ahead the same way.
    EventCircumstances SetOff() const
    {
        EventCircumstances c = *this;
        c.mayBeRefused = false;
        c.setOff = true;
        return c;
    }
};

} // namespace orvane
