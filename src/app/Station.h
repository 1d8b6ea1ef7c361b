#pragma once
// The program-wide state (foundation/Station.h) as the program makes it:
// a new station gets the parts that the upper layers lend the lower ones.
#include "foundation/Station.h"

#include <memory>
#include <string>

namespace orvane {

// Installs into a new station what the layers below app reach through their
// hooks: the system-log and debug lists the log and the trace fill, and the
// alarm log file's writer. The program calls it as it makes its station;
// ScopedStation calls it for every station it builds.
void InstallStationHooks(Station& station);

// The station's files that hold a secret (the users' password hashes, the
// key of the reserve for a full disk): the file layer keeps them readable
// by the station's user only (platform/files/SecretFiles.h).
void NameStationSecretFiles();

// Test helper: builds a Station on dataPath, installs its hooks, makes it
// current and restores the previous current station when it goes out of
// scope.
class ScopedStation {
public:
    explicit ScopedStation(const std::string& dataPath, const std::string& programPath = {});
    ~ScopedStation();
    ScopedStation(const ScopedStation&) = delete;
    ScopedStation& operator=(const ScopedStation&) = delete;
    Station& operator*() { return *m_station; }
    Station* operator->() { return m_station.get(); }
    Station& get() { return *m_station; }

private:
    std::unique_ptr<Station> m_station;
    Station* m_previous;
};

} // namespace orvane
