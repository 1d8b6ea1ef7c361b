/*
 * Opens a file for appending and writes through the descriptor, which stays open between calls
 * until the caller closes it. Failures come back as results, not exceptions.
 */
#include "platform/files/AppendDescriptor.h"

#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/SharedSteps.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

int OpenForAppending(const std::string& path)
{
    int fd = filesteps::openCreating(path, O_WRONLY | O_APPEND, 0644);
    if (fd == 0) {
        // Duplicates to the lowest free number from 1 up, so descriptor 0 is never returned; if
        // that fails, the caller gets -1.
        const int moved = sys::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        sys::close(fd);
        fd = moved;
    }
    return fd;
}

AppendResult AppendToDescriptor(int fd, std::string_view bytes)
{
    if (fd < 0)
        return AppendResult::Failed;
    NoteOwnFileChange();
    return filesteps::appendWhole(fd, bytes);
}

void CloseDescriptor(int fd)
{
    if (fd >= 0)
        sys::close(fd);
}

bool WriteAllToDescriptor(int fd, std::string_view bytes)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = sys::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // After a write of 4 bytes out of 10, the next starts at byte 4 with 6 left.
        p += n;
        left -= size_t(n);
    }
    return true;
}

} // namespace orvane
