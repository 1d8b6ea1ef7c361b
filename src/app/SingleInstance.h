#pragma once
// One station per data folder: a lock file in the data folder that the
// running instance holds for its whole life. A lock left by a process that
// no longer runs is taken over.
#include <memory>
#include <string>

class QLockFile;

namespace orvane {

class SingleInstanceLock {
public:
    SingleInstanceLock();
    ~SingleInstanceLock();
    // Takes the lock of DataPath ("Orvane.lock"); false when another running
    // instance holds it or the lock file cannot be made.
    bool Acquire(const std::string& DataPath);
    // After a failed Acquire: who holds the folder or why its lock could not
    // be taken, in UTF-8 for standard error and syslog.
    const std::string& WhyNotHeld() const { return m_whyNot; }

private:
    std::unique_ptr<QLockFile> m_lock;
    std::string m_whyNot;
};

} // namespace orvane
