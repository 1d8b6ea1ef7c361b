#pragma once
// What the operator is told while new alarms cannot be stored for want of
// room (a full disk, a folder that cannot be written): how many alarms were
// refused to their senders, which senders, how many alarms and lines wait to
// be written, the folder that could not be written, why, and what to do.
//
// An episode begins with the first alarm refused or held and ends once
// alarms are stored again and nothing waits to be written. The places that
// refuse a sender or hold an alarm for want of room tell it here (the event
// store's refusal and hold points, which every port and the waiting SIA
// records go through); the main window shows the notice as a banner over its
// lists, and the program writes it to syslog and its standard error once as
// an episode begins and once as it ends (Station::RoomNoticeChanged and
// Station::RoomEpisodeChanged).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

struct RoomNotice {
    bool lacking = false;                     // an episode is going on
    uint64_t refused = 0;                     // alarms refused to their senders in this episode
    std::vector<std::string> refusedSenders;  // the senders refused (port descriptions)
    size_t held = 0;                          // alarms and lines waiting to be written now
    uint64_t heldInEpisode = 0;               // alarms held to be written in this episode
    bool failing = false;                     // the last file tried could not be written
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
// How many alarms and lines wait to be written now.
void NoteAlarmsWaitingForRoom(size_t held);
// A file was written: storing works again.
void NoteAlarmStoredAgain();

// The notice's text, one line per point ("" when no episode is going on):
// the folder and why, the refused alarms and their senders, the held ones,
// and what to do.
std::string RoomNoticeText(const RoomNotice& notice);
// The line written as an episode ends, with what happened in it.
std::string RoomEpisodeEndText(const RoomNotice& last);

} // namespace orvane
