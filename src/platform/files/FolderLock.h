#pragma once
// A folder held by one process at a time: an exclusive lock that the system
// keeps on the folder itself (flock on a descriptor of the folder). Taking it
// makes no file and writes nothing, so a full disk does not stop it; nothing
// is read back, so no file a power cut left empty or garbled can stand in its
// way; and the system lets it go with the process, however the process ends.
#include <cstdint>
#include <string>

namespace orvane {

class FolderLock {
public:
    enum class Taken {
        Held,           // this process holds the folder now
        HeldByAnother,  // another process holds it
        Failed,         // the folder could not be opened or locked (Error)
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the folder without waiting for it.
    Taken Take(const std::string& Folder);
    // Lets it go (the process's end does too).
    void Release();
    // After HeldByAnother: the process that holds it; 0 when that cannot be
    // told for sure (never another process's number).
    int64_t Holder() const { return m_holder; }
    // After Failed: errno's value.
    int Error() const { return m_error; }
    // The descriptor of the folder held (HeldFolder.h reaches it through
    // this); -1 when none is.
    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    int64_t m_holder = 0;
    int m_error = 0;
};

// Whether some process holds a lock on the plain file at Path (a lock file an
// older version of the program kept locked while it ran). A link, a folder or
// anything else that is not a plain file, and a file that cannot be opened,
// count as held by nobody; the file is never followed and never read. Holder:
// as FolderLock::Holder.
bool PlainFileLockedByAnother(const std::string& Path, int64_t& Holder);

} // namespace orvane
