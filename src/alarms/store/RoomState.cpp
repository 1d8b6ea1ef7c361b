#include "alarms/store/RoomState.h"

#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/files/FileEntries.h"
#include "platform/OneLine.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace orvane {

namespace {

RoomNotice& notice()
{
    Station& s = station();
    if (!s.RoomForAlarms)
        s.RoomForAlarms = std::make_shared<RoomNotice>();
    return *s.RoomForAlarms;
}

bool roomIsTheReason(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// The room a disk needs for an episode for want of room to end: room for
// some sixty alarm files. What the station's own archiving frees while the
// disk fills (a file or two) is not room again.
constexpr int64_t RoomToEndAnEpisode = 256 * 1024;
constexpr int32_t RoomLookIntervalMs = 1000;
int32_t g_roomLookCountdown = 0;

bool roomAgain(const RoomNotice& n)
{
    if (!roomIsTheReason(n.error) && n.error != 0)
        return true;  // a folder that could not be written, and now can
    const int64_t room = RoomLeftOnDiskOf(n.folder.empty() ? station().DataPath : n.folder);
    return room < 0 || room >= RoomToEndAnEpisode;
}

// Ends the episode: told once, and the next one counts from nothing.
void endEpisode(RoomNotice& n)
{
    Station& s = station();
    const std::string text = RoomEpisodeEndText(n);
    const std::string folder = n.folder;
    n = RoomNotice{};
    n.folder = folder;
    WriteLog(text, LogNormal, LogKind::Station);
    if (s.RoomEpisodeChanged)
        s.RoomEpisodeChanged(false, text);
}

// What waits to be written: the held alarms and lines, and the events held
// during the load that wait to be presented (their alarms are not written
// before they are).
size_t waiting(const RoomNotice& n) { return n.held + n.arrivalsHeld; }

// Begins an episode with the first file that cannot be written, ends it
// once one was written, nothing waits and the disk has room; tells the
// window of every change.
void told()
{
    Station& s = station();
    RoomNotice& n = notice();
    // An episode carried over a start is told to begin once a file fails.
    if (n.failing && !n.toldBegun) {
        n.lacking = true;
        n.toldBegun = true;
        n.littleRoom = false;
        const std::string text = RoomNoticeText(n);
        // The system log shares the full disk: its line waits for room with
        // the lines after it (foundation/WaitingLogLines.h).
        WriteLog(OneLineText(text), LogFailure, LogKind::Station);
        // A data folder no longer held is no episode the operator can end:
        // the station ends, and says so once (alarms/store/HeldBackFiles.cpp).
        if (s.RoomEpisodeChanged && !s.DataFolderLost)
            s.RoomEpisodeChanged(true, text);
    } else if (n.lacking && !n.failing && waiting(n) == 0) {
        n.littleRoom = !roomAgain(n);
        if (!n.littleRoom)
            endEpisode(n);
        g_roomLookCountdown = RoomLookIntervalMs;
    }
    if (s.RoomNoticeChanged)
        s.RoomNoticeChanged();
}

void noteFolder(RoomNotice& n, const std::string& path, int error)
{
    std::string folder = FolderOf(path);
    if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    n.folder = folder.empty() ? path : folder;
    n.error = error;
    n.failing = true;
}

std::string plural(uint64_t n, const char* one, const char* more)
{
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

} // namespace

const RoomNotice& AlarmRoomNotice() { return notice(); }

void NoteAlarmRefusedForRoom(const std::string& sender, const std::string& path, int error)
{
    RoomNotice& n = notice();
    ++n.refused;
    if (std::find(n.refusedSenders.begin(), n.refusedSenders.end(), sender) == n.refusedSenders.end())
        n.refusedSenders.push_back(sender);
    noteFolder(n, path, error);
    told();
}

void NoteAlarmHeldForRoom(const std::string& path, int error)
{
    RoomNotice& n = notice();
    if (!std::exchange(n.countedAhead, false))
        ++n.heldInEpisode;
    noteFolder(n, path, error);
    told();
}

void NoteHeldFileNotWritten(const std::string& path, int error)
{
    RoomNotice& n = notice();
    if (path.empty()) {
        n.error = error;
        n.failing = true;
    } else {
        noteFolder(n, path, error);
    }
    told();
}

void NoteAlarmsWaitingForRoom(size_t held, size_t TakenOverAStop)
{
    RoomNotice& n = notice();
    // Counted as they are taken over, whatever was held before them in this
    // start (an event that came during the load, say).
    n.heldBeforeTheStart += TakenOverAStop;
    if (n.held == held && TakenOverAStop == 0)
        return;
    // What waits without an episode was held before a stop: the episode
    // that held it goes on, and ends (told) once it is written and the disk
    // has room.
    if (!n.lacking && (held > n.held || TakenOverAStop > 0))
        n.lacking = true;
    n.held = held;
    told();
}

void NoteArrivalsHeldForRoom(size_t waiting)
{
    RoomNotice& n = notice();
    if (n.arrivalsHeld == waiting)
        return;
    n.arrivalsHeld = waiting;
    told();
}

void NotePresentingCountedArrival(bool presenting) { notice().countedAhead = presenting && notice().lacking; }

void NoteAlarmStoredAgain()
{
    RoomNotice& n = notice();
    if (!n.failing)
        return;
    n.failing = false;
    told();
}

void LookAtRoomForAlarms(int32_t IntervalMs)
{
    const Station& s = station();
    if (!s.RoomForAlarms || !s.RoomForAlarms->littleRoom)
        return;
    g_roomLookCountdown -= IntervalMs;
    if (g_roomLookCountdown > 0)
        return;
    told();
}

std::string RoomNoticeText(const RoomNotice& n)
{
    if (!n.lacking && waiting(n) == 0)
        return {};
    std::string text;
    const auto add = [&text](const std::string& line) { text += (text.empty() ? "" : "\n") + line; };
    const std::string where = n.folder.empty() ? std::string("the data folder") : "'" + n.folder + "'";
    if (n.failing) {
        std::string line = "New alarms cannot be stored: files cannot be written to " + where;
        if (n.error != 0)
            line += std::string(" (") + std::strerror(n.error) + ")";
        add(line + ".");
    } else if (n.lacking && waiting(n) > 0) {
        add("New alarms are stored again; alarms held before still wait to be written to " + where + ".");
    } else if (n.lacking) {
        add("New alarms are stored again, but the disk that holds " + where + " has little room left.");
    }
    if (n.refused > 0) {
        std::string senders;
        for (const std::string& s : n.refusedSenders)
            senders += (senders.empty() ? "'" : ", '") + s + "'";
        add(plural(n.refused, "alarm was", "alarms were") + " refused to " +
            (n.refusedSenders.size() == 1 ? "its sender " + senders + ", which sends them"
                                          : "their senders " + senders + ", which send them") +
            " again.");
    }
    if (n.held > 0)
        add(plural(n.held, "alarm or line waits", "alarms or lines wait") +
            " to be written: listed and passed on as usual, written as soon as there is room.");
    if (n.failing || n.littleRoom)
        add(roomIsTheReason(n.error) || n.error == 0
                ? "To do: make room on the disk that holds " + where +
                      " (delete or move files there). The station goes on by itself once there is room."
                : "To do: make " + where +
                      " writable for the station. The station goes on by itself once it can write there.");
    return text;
}

std::string RoomEpisodeEndText(const RoomNotice& n)
{
    std::string text = "New alarms are stored again";
    if (!n.folder.empty())
        text += " in '" + n.folder + "'";
    std::string what;
    if (n.refused > 0)
        what = plural(n.refused, "alarm was", "alarms were") + " refused to their senders meanwhile";
    if (n.heldInEpisode > 0)
        what += (what.empty() ? "" : "; ") + plural(n.heldInEpisode, "alarm held to be written is", "alarms held to be written are") +
                " written";
    if (n.heldBeforeTheStart > 0)
        what += (what.empty() ? "" : "; ") +
                plural(n.heldBeforeTheStart, "alarm or line held before the start is", "alarms and lines held before the start are") +
                " written";
    if (!what.empty())
        text += " (" + what + ")";
    return text;
}

} // namespace orvane
