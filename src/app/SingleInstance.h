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
    // instance holds it.
    bool Acquire(const std::string& DataPath);
    bool Held() const;

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace orvane
