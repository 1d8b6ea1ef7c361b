#include "app/SingleInstance.h"

#include "platform/Cp1252.h"

#include <cstring>

namespace orvane {

namespace {

// The lock file of older versions, which kept it locked while they ran.
constexpr const char* OlderLockFile = "Orvane.lock";

std::string heldBy(int64_t pid)
{
    return pid > 0 ? "process " + std::to_string(pid) : std::string("another process");
}

} // namespace

bool SingleInstanceLock::Acquire(const std::string& DataPath)
{
    m_whyNot.clear();
    switch (m_lock.Take(DataPath)) {
    case FolderLock::Taken::Held:
        break;
    case FolderLock::Taken::HeldByAnother:
        m_whyNot = "is held by " + heldBy(m_lock.Holder());
        return false;
    case FolderLock::Taken::Failed:
        m_whyNot = std::string("cannot be held: the system does not lock it (") + std::strerror(m_lock.Error()) + ")";
        return false;
    }
    // A station of an older version holds its lock file while it runs; one
    // that does not run leaves a file that means nothing (empty, garbled, a
    // folder or a link in its place is not even looked into).
    if (int64_t holder = 0; PlainFileLockedByAnother(DataPath + OlderLockFile, holder)) {
        m_lock.Release();
        m_whyNot = "is held by " + heldBy(holder) + " (an older version of the program, through its lock file " +
                   OlderLockFile + ")";
        return false;
    }
    return true;
}

} // namespace orvane
