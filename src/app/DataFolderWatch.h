#pragma once
// The data folder the station holds, looked at through its path while the
// station runs. Every file of the station is reached by that path: once it
// leads to another folder (the held one moved away and a new one made in
// its place) or to nothing, each further write would land in a folder that
// is not the station's, beside a station that may hold that one. The
// station notices within a fraction of a second (and before each line of a
// day file: the system log, the alarm day files), says so, and ends without
// writing anything more by the path.
#include <QTimer>

#include <functional>

namespace orvane {

class DataFolderWatch {
public:
    // HeldFolder: the descriptor of the folder held (SingleInstanceLock),
    // -1 while none is; the path is the station's DataPath.
    explicit DataFolderWatch(std::function<int()> HeldFolder);
    DataFolderWatch(const DataFolderWatch&) = delete;
    DataFolderWatch& operator=(const DataFolderWatch&) = delete;

    // Looks now: true while the path leads to the held folder (or nothing
    // is held yet). Once it does not: says so on standard error, in syslog
    // and in the system log of the held folder (written through the held
    // folder, never by the path), marks the station's folder lost so that
    // no day file takes a line by the path, has the end follow from the
    // event loop once Start was called, and returns false (from then on
    // always).
    bool StillHeld();
    // Looks every LookMs while the event loop runs; Lost runs once from the
    // loop after the first look that finds the folder lost (at once when
    // one did already).
    void Start(std::function<void()> Lost);

    static constexpr int LookMs = 250;

private:
    void lostFromTheLoop();

    const std::function<int()> m_held;
    bool m_lost = false;
    std::function<void()> m_onLost;
    QTimer m_timer;
};

} // namespace orvane
