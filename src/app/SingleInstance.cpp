#include "app/SingleInstance.h"

#include "platform/Cp1252.h"

#include <QLockFile>

namespace orvane {

SingleInstanceLock::SingleInstanceLock() = default;
SingleInstanceLock::~SingleInstanceLock() = default;

bool SingleInstanceLock::Acquire(const std::string& DataPath)
{
    m_whyNot.clear();
    m_lock = std::make_unique<QLockFile>(fromCp1252(DataPath + "Orvane.lock"));
    // A station runs for months: only a dead owner makes the lock stale,
    // never its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    if (m_lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, application;
        m_whyNot = m_lock->getLockInfo(&pid, &host, &application)
                       ? "is held by process " + std::to_string(pid) + " on " + host.toStdString()
                       : "is held by another process";
    } else {
        m_whyNot = std::string("cannot be held: its lock file Orvane.lock cannot be made") +
                   (m_lock->error() == QLockFile::PermissionError ? " (permission denied)" : "");
    }
    m_lock.reset();
    return false;
}

} // namespace orvane
