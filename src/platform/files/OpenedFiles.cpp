/*
 * Works on files and folders through open descriptors, so that a name changed after the opening
 * does not lead later steps elsewhere. OpenToLookAt gives an O_PATH descriptor, which marks the
 * place but cannot be read from; FileReader opens the same file once more for reading through its
 * /proc/self/fd path. The functions that take a name inside a folder refuse an invalid descriptor,
 * an empty name and one IsSafePathComponent rejects. A FileDescriptor owns its number and closes
 * it when destroyed or assigned over.
 */
#include "platform/files/OpenedFiles.h"

#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/SharedSteps.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvane {

bool WriteFileAtomicIn(const FileDescriptor& Folder, const std::string& Name, std::string_view Bytes,
                       bool FlushToDisk, const std::string& ListedAs)
{
    if (!Folder.Valid() || !IsSafePathComponent(Name) || Name.empty())
        return false;
    // Through the descriptor's own path every step lands in the folder that
    // was opened, whatever its names lead to meanwhile.
    return filesteps::replaceWholeFile(PathOfDescriptor(Folder) + "/" + NativePathBytes(Name), true, Bytes,
                                       FlushToDisk, ListedAs);
}

bool MakeDirIn(const FileDescriptor& Folder, const std::string& Name, const std::string& ListedAs)
{
    if (!Folder.Valid() || !IsSafePathComponent(Name) || Name.empty())
        return false;
    // The folder is known here only by its descriptor, so the change is announced under the path
    // the caller gives.
    FolderChange change(ListedAs);
    return sys::mkdirat(Folder.Get(), NativePathBytes(Name).c_str(), 0777) == 0;
}

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0)
        sys::close(m_fd);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& Other) noexcept
{
    // Without this check a move onto itself would close the descriptor and then keep its number.
    if (this != &Other) {
        if (m_fd >= 0)
            sys::close(m_fd);
        m_fd = std::exchange(Other.m_fd, -1);
    }
    return *this;
}

FileDescriptor OpenToLookAt(const std::string& Path, bool Folder)
{
    return FileDescriptor(
        sys::open(NativePathBytes(Path).c_str(), O_PATH | O_CLOEXEC | (Folder ? O_DIRECTORY : 0)));
}

FileDescriptor OpenToLookAt(const FileDescriptor& Folder, const std::string& Name)
{
    // A link under Name is followed, as O_NOFOLLOW is not given; IsLinkIn looks at the name
    // itself.
    if (!Folder.Valid() || !IsSafePathComponent(Name) || Name.empty())
        return FileDescriptor();
    return FileDescriptor(sys::openat(Folder.Get(), NativePathBytes(Name).c_str(), O_PATH | O_CLOEXEC));
}

bool IsLinkIn(const FileDescriptor& Folder, const std::string& Name)
{
    struct stat st {};
    return Folder.Valid() && IsSafePathComponent(Name) && !Name.empty() &&
           sys::fstatat(Folder.Get(), NativePathBytes(Name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode);
}

std::string PathOfDescriptor(const FileDescriptor& Opened)
{
    return "/proc/self/fd/" + std::to_string(Opened.Get());
}

std::string RealPathOf(const FileDescriptor& Opened)
{
    if (!Opened.Valid())
        return {};
    std::string target(4096, '\0');
    const ssize_t n = sys::readlink(PathOfDescriptor(Opened).c_str(), target.data(), target.size());
    // readlink does not say when it cuts a path short, so a full buffer counts as a failure. Pipes
    // and sockets show text that does not start with a slash.
    if (n <= 0 || size_t(n) >= target.size() || target[0] != '/')
        return {};
    target.resize(size_t(n));
    // A file removed since it was opened is shown with this mark; it lay
    // where the rest says.
    struct stat st {};
    constexpr std::string_view removed = " (deleted)";
    // The link count tells the mark from a real name: "/a/b (deleted)" becomes "/a/b" at count 0
    // and stays whole at 1.
    if (target.ends_with(removed) && sys::fstat(Opened.Get(), &st) == 0 && st.st_nlink == 0)
        target.resize(target.size() - removed.size());
    return toCp1252(QFile::decodeName(QByteArray::fromStdString(target)));
}

bool StampOfDescriptor(const FileDescriptor& Opened, FileStamp& Out, bool& PlainFile)
{
    struct stat st {};
    if (!Opened.Valid() || sys::fstat(Opened.Get(), &st) != 0)
        return false;
    Out = filesteps::stampOf(st);
    PlainFile = S_ISREG(st.st_mode);
    return true;
}

// When the open fails or finds a folder, m_fd stays invalid and ReadAt then returns false with Out
// emptied.
FileReader::FileReader(const FileDescriptor& Opened)
{
    if (!Opened.Valid())
        return;
    FileDescriptor fd(sys::open(PathOfDescriptor(Opened).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.Valid() && sys::fstat(fd.Get(), &st) == 0 && !S_ISDIR(st.st_mode))
        m_fd = std::move(fd);
}

bool FileReader::ReadAt(int64_t Offset, size_t Max, std::string& Out) const
{
    if (!m_fd.Valid()) {
        Out.clear();
        return false;
    }
    return filesteps::readAllAt(m_fd.Get(), Offset, Max, Out);
}

} // namespace orvane
