#pragma once
// The data folder the station holds, looked at through its path while the
// station runs. Every file of the station is reached by that path: once it
// leads to another folder (the held one moved away and a new one made in
// its place) or to nothing, each further write would land in a folder that
// is not the station's, beside a station that may hold that one. The
// station notices within a fraction of a second, says so, and ends without
// writing anything more by the path.
#include <QTimer>

#include <functional>
#include <string>

namespace orvane {

class DataFolderWatch {
public:
    // HeldFolder: the descriptor of the folder held (SingleInstanceLock);
    // DataPath: the path the station names its files by.
    DataFolderWatch(int HeldFolder, std::string DataPath);
    DataFolderWatch(const DataFolderWatch&) = delete;
    DataFolderWatch& operator=(const DataFolderWatch&) = delete;

    // Looks now: true while the path leads to the held folder. Once it does
    // not: says so on standard error, in syslog and in the system log of the
    // held folder (written through the held folder, never by the path),
    // marks the station's folder lost so that nothing more is written by
    // the path, and returns false (from then on always).
    bool StillHeld();
    // Looks every LookMs while the event loop runs; Lost runs once, at the
    // first look that finds the folder lost.
    void Start(std::function<void()> Lost);

    static constexpr int LookMs = 250;

private:
    const int m_held;
    const std::string m_path;
    bool m_lost = false;
    std::function<void()> m_onLost;
    QTimer m_timer;
};

} // namespace orvane
