/*
 * Keeps one notice, held by the station, of alarms that cannot be stored, and words it for the
 * operator. Each Note function reads the old lacking flag, changes the notice and passes the flag
 * to told, which works out the new state and calls the station's callbacks. An episode lasts while
 * writing fails or anything is still held, so a successful write alone need not end it.
 */
#include "alarms/RoomState.h"

#include "foundation/Station.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane {

namespace {

// Created on first use, so callers can rely on a notice being there.
RoomNotice& notice()
{
    Station& s = station();
    if (!s.RoomForAlarms)
        s.RoomForAlarms = std::make_shared<RoomNotice>();
    return *s.RoomForAlarms;
}

// Tells the window, and the program when an episode begins or ends.
void told(bool wasLacking)
{
    Station& s = station();
    RoomNotice& n = notice();
    // Must be set before the texts are built, as RoomNoticeText returns "" when lacking is false.
    // With failing cleared and 2 still held it stays true, and the episode goes on until held is
    // 0.
    n.lacking = n.failing || n.held > 0;
    if (n.lacking != wasLacking && s.RoomEpisodeChanged)
        s.RoomEpisodeChanged(n.lacking, n.lacking ? RoomNoticeText(n) : RoomEpisodeEndText(n));
    // The reset follows the episode callback because the end text needs the counts, and precedes
    // RoomNoticeChanged so that its receiver finds the emptied notice. The folder alone is carried
    // over.
    if (!n.lacking && wasLacking) {
        // The next episode counts from nothing.
        const std::string folder = n.folder;
        n = RoomNotice{};
        n.folder = folder;
    }
    if (s.RoomNoticeChanged)
        s.RoomNoticeChanged();
}

void noteFolder(RoomNotice& n, const std::string& path, int error)
{
    std::string folder = FolderOf(path);
    // The size check leaves a root folder such as "/" whole.
    if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    n.folder = folder.empty() ? path : folder;
    n.error = error;
    n.failing = true;
}

// Chooses the advice in RoomNoticeText: a full disk, a used-up quota or a file too large calls for
// making room, other errors for making the folder writable.
bool roomIsTheReason(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

std::string plural(uint64_t n, const char* one, const char* more)
{
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

} // namespace

const RoomNotice& AlarmRoomNotice() { return notice(); }

void NoteAlarmRefusedForRoom(const std::string& sender, const std::string& path, int error)
{
    RoomNotice& n = notice();
    const bool was = n.lacking;
    ++n.refused;
    // Senders are listed once while refused counts every alarm: two refusals of one sender give 2
    // alarms and one name.
    if (std::find(n.refusedSenders.begin(), n.refusedSenders.end(), sender) == n.refusedSenders.end())
        n.refusedSenders.push_back(sender);
    noteFolder(n, path, error);
    told(was);
}

void NoteAlarmHeldForRoom(const std::string& path, int error)
{
    RoomNotice& n = notice();
    const bool was = n.lacking;
    // This total only grows during an episode, for the end text; the number waiting now is set
    // separately by NoteAlarmsWaitingForRoom.
    ++n.heldInEpisode;
    noteFolder(n, path, error);
    told(was);
}

void NoteAlarmsWaitingForRoom(size_t held)
{
    RoomNotice& n = notice();
    // An unchanged number tells nobody, so repeated reports cause no redraw.
    if (n.held == held)
        return;
    const bool was = n.lacking;
    n.held = held;
    told(was);
}

void NoteAlarmStoredAgain()
{
    RoomNotice& n = notice();
    // Returns at once when nothing was failing, so ordinary writes trigger no callbacks.
    if (!n.failing)
        return;
    const bool was = n.lacking;
    n.failing = false;
    told(was);
}

std::string RoomNoticeText(const RoomNotice& n)
{
    if (!n.lacking)
        return {};
    std::string text;
    const std::string where = n.folder.empty() ? std::string("the data folder") : "'" + n.folder + "'";
    if (n.failing) {
        text = "New alarms cannot be stored: files cannot be written to " + where;
        if (n.error != 0)
            text += std::string(" (") + std::strerror(n.error) + ")";
        text += ".";
    } else {
        text = "New alarms are stored again; alarms held before still wait to be written to " + where + ".";
    }
    if (n.refused > 0) {
        std::string senders;
        for (const std::string& s : n.refusedSenders)
            senders += (senders.empty() ? "'" : ", '") + s + "'";
        text += "\n" + plural(n.refused, "alarm was", "alarms were") + " refused to " +
                (n.refusedSenders.size() == 1 ? "its sender " + senders + ", which sends them"
                                              : "their senders " + senders + ", which send them") +
                " again.";
    }
    if (n.held > 0)
        text += "\n" + plural(n.held, "alarm or line waits", "alarms or lines wait") +
                " to be written: listed and passed on as usual, written as soon as there is room.";
    // An unknown error (0) gets the advice to make room. When only held alarms remain, there is
    // nothing to do and no advice is added.
    if (n.failing)
        text += roomIsTheReason(n.error) || n.error == 0
                    ? "\nTo do: make room on the disk that holds " + where +
                          " (delete or move files there). The station goes on by itself once there is room."
                    : "\nTo do: make " + where +
                          " writable for the station. The station goes on by itself once it can write there.";
    return text;
}

std::string RoomEpisodeEndText(const RoomNotice& n)
{
    std::string text = "New alarms are stored again";
    if (!n.folder.empty())
        text += " in '" + n.folder + "'";
    // With 2 refused and 1 held, the brackets read "2 alarms were refused to their senders
    // meanwhile; 1 alarm held to be written is written". With neither, they are left out.
    std::string what;
    if (n.refused > 0)
        what = plural(n.refused, "alarm was", "alarms were") + " refused to their senders meanwhile";
    if (n.heldInEpisode > 0)
        what += (what.empty() ? "" : "; ") + plural(n.heldInEpisode, "alarm held to be written is", "alarms held to be written are") +
                " written";
    if (!what.empty())
        text += " (" + what + ")";
    return text;
}

} // namespace orvane
