#pragma once
// The data folder the station holds, looked at through its path while the
// station runs. Every file of the station is reached by that path: once it
// leads to another folder (the held one moved away and a new one made in
// its place) or to nothing, each further write would land in a folder that
// is not the station's, beside a station that may hold that one. The
// station notices at once when the system tells of the held folder's move
// or of a change of its name in the folder above it (read from the event
// loop, and before each line of a day file: the system log, the alarm day
// files), looks at the path four times a second besides (a folder further
// up renamed, a link on the way changed), says so, and ends without
// writing anything more by the path.
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>

namespace orvane {

class DataFolderWatch {
public:
    // HeldFolder: the descriptor of the folder held (SingleInstanceLock),
    // -1 while none is; the path is the station's DataPath, looked at every
    // LookEveryMs (tests: so seldom that only the notices tell).
    explicit DataFolderWatch(std::function<int()> HeldFolder, int LookEveryMs = LookMs);
    DataFolderWatch(const DataFolderWatch&) = delete;
    DataFolderWatch& operator=(const DataFolderWatch&) = delete;

    // True while the path leads to the held folder (or nothing is held
    // yet): looked at when LookNow asks, or when the system's notices (read
    // first) do not vouch that nothing changed since the last look. Once it
    // does not: says so on standard error, in syslog and in the system log
    // of the held folder (written through the held folder, never by the
    // path), marks the station's folder lost so that no day file takes a
    // line by the path, has the end follow from the event loop once Start
    // was called, and returns false (from then on always).
    bool StillHeld(bool LookNow = false);
    // Looks every LookMs while the event loop runs, and whenever the
    // system has told something; Lost runs once from the loop after the
    // first look that finds the folder lost (at once when one did already).
    void Start(std::function<void()> Lost);

    static constexpr int LookMs = 250;

private:
    void lostFromTheLoop();
    void noticesTold();
    void dropNotices();

    const std::function<int()> m_held;
    bool m_lost = false;
    std::function<void()> m_onLost;
    QTimer m_timer;
    std::unique_ptr<QSocketNotifier> m_notices;
    int m_noticesFd = -1;
};

} // namespace orvane
