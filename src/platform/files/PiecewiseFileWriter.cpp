#include "platform/files/PiecewiseFileWriter.h"

#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/AppendDescriptor.h"
#include "platform/files/SharedSteps.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

using filesteps::creationMask;
using filesteps::kTemporaryMark;

PiecewiseFileWriter::PiecewiseFileWriter(const std::string& path)
{
    bool exists = false;
    m_real = ResolvePathForWrite(path, exists);
    const std::string to = NativePathBytes(m_real);
    struct stat before {};
    if (exists)
        exists = sys::stat(to.c_str(), &before) == 0;
    // A folder or a read-only file stays as it is, as WriteFileAtomic leaves it.
    if (exists && (S_ISDIR(before.st_mode) || (before.st_mode & 0222) == 0 || sys::access(to.c_str(), W_OK) != 0))
        return;
    const size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : to.substr(0, slash);
    const std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
    m_temporary = folder + "/." + name + kTemporaryMark + "XXXXXX";
    FolderChange change(m_real);
    m_fd = filesteps::makeTemporaryFile(m_temporary);
    if (m_fd < 0)
        return;
    NoteOwnFileChange();
    const mode_t mode = exists ? (before.st_mode & 07777) : (0666 & ~creationMask());
    if (sys::fchmod(m_fd, mode) != 0)
        drop();
}

PiecewiseFileWriter::~PiecewiseFileWriter() { drop(); }

void PiecewiseFileWriter::drop()
{
    if (m_fd < 0)
        return;
    sys::close(m_fd);
    m_fd = -1;
    FolderChange change(m_real);
    sys::unlink(m_temporary.c_str());
}

bool PiecewiseFileWriter::Append(std::string_view bytes)
{
    if (m_fd < 0)
        return false;
    if (!WriteAllToDescriptor(m_fd, bytes))
        drop();
    return m_fd >= 0;
}

bool PiecewiseFileWriter::Finish()
{
    if (m_fd < 0)
        return false;
    const int fd = m_fd;
    m_fd = -1;
    FolderChange change(m_real);
    bool ok = sys::close(fd) == 0;
    NoteOwnFileChange();
    if (ok)
        ok = sys::rename(m_temporary.c_str(), NativePathBytes(m_real).c_str()) == 0;
    if (!ok)
        sys::unlink(m_temporary.c_str());
    else
        change.Outcome(m_real, true);
    return ok;
}

} // namespace orvane
