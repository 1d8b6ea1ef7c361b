#include "app/SingleInstance.h"

#include "platform/Cp1252.h"

#include <QLockFile>

namespace orvane {

SingleInstanceLock::SingleInstanceLock() = default;
SingleInstanceLock::~SingleInstanceLock() = default;

bool SingleInstanceLock::Acquire(const std::string& DataPath)
{
    m_lock = std::make_unique<QLockFile>(fromCp1252(DataPath + "Orvane.lock"));
    // A station runs for months: only a dead owner makes the lock stale,
    // never its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    m_lock.reset();
    return false;
}

bool SingleInstanceLock::Held() const { return m_lock && m_lock->isLocked(); }

} // namespace orvane
