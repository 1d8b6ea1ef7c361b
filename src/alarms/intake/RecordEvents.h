#pragma once
// The events one received record makes while it is decoded, for a port that
// notes how far its input was presented (the kept input of a stop, a drop
// file): a record may make several (its own and, say, the reset of an
// object's missed alive test), and a kill may fall between two of them. The
// record is then decoded again at the next start, and the events of it
// presented before the kill are known by their alarms and passed over, so
// each is presented once, whatever order they come in.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class cAlarm;

class RecordEvents {
public:
    // Presenting is told the number of each alarm of the record not passed
    // over before it is presented (or held as a reset event). An event
    // whose alarm is like one of Presented (an alarm each) is passed over.
    using Presenting = std::function<void(int32_t AlarmId)>;
    RecordEvents(const std::vector<const cAlarm*>& Presented, Presenting Tell);
    ~RecordEvents();
    RecordEvents(const RecordEvents&) = delete;
    RecordEvents& operator=(const RecordEvents&) = delete;

    // The intake, as an event's alarm is about to be presented: false when
    // it was presented before (it is not presented again). Outside the
    // decoding of such a record, always true.
    static bool Present(const cAlarm& Alarm);

    // The alarms of a record a note names that were presented, each arrived
    // no earlier than Ms: the one numbered First where Ours says it is the
    // record's (the number was the next one the station gave, which another
    // event may have taken), and those of the further numbers Ids. Found
    // gets their numbers.
    static std::vector<const cAlarm*> PresentedOf(int32_t First, const std::function<bool(const cAlarm&)>& Ours,
                                                  const std::vector<int32_t>& Ids, int64_t Ms,
                                                  std::vector<int32_t>& Found);
    // Alarm numbers as a note keeps them ("12,13"), and back.
    static std::string IdsText(const std::vector<int32_t>& Ids);
    static std::vector<int32_t> IdsOf(std::string_view Text);

private:
    struct Seen {
        std::string code, raw, type;
        bool taken = false;
    };
    std::vector<Seen> m_presented;
    Presenting m_tell;
    RecordEvents* m_outer;
};

} // namespace orvane
