#pragma once
// One station per data folder: the running station holds a lock the system
// keeps on the data folder itself for the station's whole life. Nothing is
// made or read to take it, so a full disk or a leftover file never refuses a
// start, and the system lets it go however the station ends.
#include "platform/files/FolderLock.h"

#include <string>

namespace orvane {

class SingleInstanceLock {
public:
    // Takes the data folder; false when another process holds it (or it
    // cannot be locked at all).
    bool Acquire(const std::string& DataPath);
    // After a failed Acquire: who holds the folder or why it could not be
    // taken, in UTF-8 for standard error and syslog.
    const std::string& WhyNotHeld() const { return m_whyNot; }
    // The held folder's descriptor (-1 before Acquire): the folder this
    // station works in, wherever it has been moved to.
    int HeldFolder() const { return m_lock.Descriptor(); }

private:
    FolderLock m_lock;
    std::string m_whyNot;
};

} // namespace orvane
