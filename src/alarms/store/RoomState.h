#pragma once
// What the operator is told while new alarms cannot be stored for want of
// room (a full disk, a folder that cannot be written): how many alarms were
// refused to their senders, which senders, how many alarms and lines wait to
// be written, the folder that could not be written, why, and what to do.
//
// An episode begins with the first file that cannot be written (an alarm
// refused or held, a held file or line that still finds no room) and ends
// once a file was written again, nothing waits to be written and the disk
// has room again: a few bytes freed (the station's own archiving) leave the
// episode going on, so it is told once however often the disk fills and
// frees. Alarms held before a stop carry their episode over the start: it
// ends, and is told to end, once they are written. The places that refuse a sender or hold an alarm
// for want of room tell it here (the event store's refusal and hold points,
// which every port and the waiting SIA records go through); the main
// window shows the notice as a banner over its lists while an episode goes
// on or anything waits, and the program writes it to syslog and its
// standard error once as an episode begins and once as it ends
// (Station::RoomNoticeChanged and Station::RoomEpisodeChanged); both are
// also lines of the system log (the first waits for room with the others).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

struct RoomNotice {
    bool lacking = false;                     // an episode is going on
    bool toldBegun = false;                   // its beginning was told (one carried over a start: not yet)
    uint64_t refused = 0;                     // alarms refused to their senders in this episode
    std::vector<std::string> refusedSenders;  // the senders refused (port descriptions)
    size_t held = 0;                          // alarms and lines waiting to be written now
    size_t arrivalsHeld = 0;                  // events held during the load, not yet presented
    uint64_t heldInEpisode = 0;               // alarms held to be written in this episode
    bool countedAhead = false;                // the alarm being presented was counted held as its event came
    uint64_t heldBeforeTheStart = 0;          // held before this start, taken over by it
    bool failing = false;                     // the last file tried could not be written
    bool littleRoom = false;                  // files are written again, but the disk has little room left
    std::string folder;                       // the folder whose file could not be written (last one)
    int error = 0;                            // why (errno's value; 0 when not known)
};

// The notice as it stands (an empty one on a station without an episode).
const RoomNotice& AlarmRoomNotice();

// An alarm from sender was refused: its file (path) could not be written
// (error: errno's value, 0 when not known) and there was no room left to
// keep it.
void NoteAlarmRefusedForRoom(const std::string& sender, const std::string& path, int error);
// An alarm (or a reset event, or the lines of an alarm) is held to be
// written: its file (path) could not be written.
void NoteAlarmHeldForRoom(const std::string& path, int error);
// A file (path; empty when not known) of what waits to be written still
// could not be written.
void NoteHeldFileNotWritten(const std::string& path, int error);
// How many alarms and lines wait to be written now; TakenOverAStop of them
// were held before the stop and have just been taken over by this start.
void NoteAlarmsWaitingForRoom(size_t held, size_t TakenOverAStop = 0);
// How many events that came during the load and were held for want of room
// still wait to be presented (each was noted held as it came): until they
// are, the episode they were held in goes on.
void NoteArrivalsHeldForRoom(size_t waiting);
// The alarm of an event held during the load (counted held in this episode
// as it came) is being presented (true), or was (false): held once more as
// it is presented, it is the same alarm, not one more of the episode.
void NotePresentingCountedArrival(bool presenting);
// A file was written: storing works again.
void NoteAlarmStoredAgain();
// The system timer's tick (IntervalMs): while an episode goes on only for
// want of room on the disk, the room is looked at once a second.
void LookAtRoomForAlarms(int32_t IntervalMs);

// The notice's text, one line per point ("" when no episode is going on
// and nothing waits): the folder and why, the refused alarms and their
// senders, the held ones, and what to do.
std::string RoomNoticeText(const RoomNotice& notice);
// The line written as an episode ends, with what happened in it.
std::string RoomEpisodeEndText(const RoomNotice& last);

} // namespace orvane
