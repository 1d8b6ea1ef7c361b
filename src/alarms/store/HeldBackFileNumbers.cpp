// The file numbers kept from new alarms' files: those of held reset events,
// of alarms held to be written, numbers set aside for alarms still to come,
// and those the archiving note still names; and what moves with a number
// when a new file cannot take it.
#include "alarms/store/AlarmArchiving.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/HeldBackFiles.h"
#include "foundation/Station.h"

namespace orvane {

namespace {

HeldBackFiles& heldBack() { return HeldBackOfStation(); }

bool heldEntryClaims(int32_t n)
{
    const Station& s = station();
    if (!s.HeldBack)
        return false;
    // An entry's alarm keeps the entry's number (it follows the alarm's).
    return s.HeldBack->claimedNumbers.count(n) != 0 || s.HeldBack->numberTaken(n);
}

} // namespace

bool EventFileNumberClaimed(int32_t n)
{
    const Station& s = station();
    return s.UnAssociatedResetEvents.FileNumberHeld(n) || heldEntryClaims(n) || FileNumberNamedByArchivingNote(n);
}

void ClaimFileNumber(int32_t n) { heldBack().claimedNumbers.insert(n); }

void ReleaseFileNumber(int32_t n)
{
    auto& kept = heldBack().claimedNumbers;
    if (const auto it = kept.find(n); it != kept.end())
        kept.erase(it);
}

UseFileNumberForNextAlarm::UseFileNumberForNextAlarm(int32_t number) : m_before(heldBack().numberForNextAlarm)
{
    heldBack().numberForNextAlarm = number;
}

UseFileNumberForNextAlarm::~UseFileNumberForNextAlarm() { heldBack().numberForNextAlarm = m_before; }

FollowFileNumber::FollowFileNumber(int32_t number, std::function<bool(int32_t)> follow)
{
    heldBack().followers.push_back({number, std::move(follow)});
}

FollowFileNumber::~FollowFileNumber() { heldBack().followers.pop_back(); }

bool FileNumberMoves(int32_t from, int32_t to)
{
    bool all = true;
    for (HeldBackFiles::Follower& f : heldBack().followers) {
        if (f.number != from)
            continue;
        if (f.follow(to))
            f.number = to;
        else
            all = false;
    }
    return all;
}

} // namespace orvane
