#include "platform/files/OwnPlainFile.h"

#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/FileEntries.h"
#include "platform/files/PlainFileOpen.h"
#include "platform/files/SecretFiles.h"
#include "platform/files/SharedSteps.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// The name as the folder holds it (found ignoring case), native bytes.
std::string nativeNameOf(const std::string& Path) { return NativePathBytes(FindPathNoCase(Path)); }

} // namespace

NameHolds WhatNameHolds(const std::string& Path, std::string* LinkTarget)
{
    const std::string native = nativeNameOf(Path);
    struct stat st {};
    if (sys::lstat(native.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? NameHolds::Nothing : NameHolds::Other;
    if (S_ISREG(st.st_mode))
        return NameHolds::PlainFile;
    if (S_ISDIR(st.st_mode))
        return NameHolds::Folder;
    if (!S_ISLNK(st.st_mode))
        return NameHolds::Other;
    if (LinkTarget) {
        std::string target(4096, '\0');
        const ssize_t n = sys::readlink(native.c_str(), target.data(), target.size());
        target.resize(n > 0 ? size_t(n) : 0);
        *LinkTarget = toCp1252(QFile::decodeName(QByteArray::fromStdString(target)));
    }
    return NameHolds::Link;
}

std::string NameHoldsText(NameHolds Holds, const std::string& LinkTarget)
{
    switch (Holds) {
    case NameHolds::Nothing:
        return "nothing";
    case NameHolds::PlainFile:
        return "a plain file";
    case NameHolds::Link:
        return "a link to '" + LinkTarget + "'";
    case NameHolds::Folder:
        return "a folder";
    case NameHolds::Other:
        break;
    }
    return "neither a plain file nor a folder";
}

std::string SetNameAside(const std::string& Path, const std::string& Suffix)
{
    const std::string from = FindPathNoCase(Path);
    for (int n = 1; n <= 99; ++n) {
        const std::string to = from + Suffix + std::to_string(n);
        // RenameNoReplace moves the link itself: rename never follows the
        // name it moves.
        if (RenameNoReplace(from, to))
            return to;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

OwnPlainFile::~OwnPlainFile() { Close(); }

bool OwnPlainFile::Open(const std::string& Path, bool Create)
{
    bool created = false;
    return open(Path, Create, 0666, created);
}

bool OwnPlainFile::OpenOwnerOnly(const std::string& Path, bool Create, bool& Created)
{
    return open(Path, Create, S_IRUSR | S_IWUSR, Created);
}

bool OwnPlainFile::open(const std::string& Path, bool Create, mode_t Mode, bool& Created)
{
    Close();
    Created = false;
    // O_NOFOLLOW refuses a link at the last name (ELOOP); O_NONBLOCK keeps a
    // pipe put there from holding the open. The one way of opening gives a
    // plain file or nothing.
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK;
    m_native = nativeNameOf(Path);
    int fd = OpenPlainFile(m_native, flags);
    if (fd < 0 && errno == ENOENT && Create) {
        // Made in this call with its mode: never readable by more than the
        // mode allows, not even for an instant.
        fd = filesteps::openCreating(Path, flags | O_EXCL, Mode, &m_native);
        Created = fd >= 0;
    }
    if (fd < 0 || !take(fd))
        return false;
    m_path = FindPathNoCase(Path);
    return true;
}

bool OwnPlainFile::take(int fd)
{
    struct stat st {};
    if (sys::fstat(fd, &st) != 0) {
        const int error = errno;
        sys::close(fd);
        errno = error;
        return false;
    }
    m_fd = fd;
    m_device = uint64_t(st.st_dev);
    m_inode = uint64_t(st.st_ino);
    m_noticed.Watch(m_native);
    return true;
}

std::string OwnPlainFile::SeenByOthers() const
{
    struct stat st {};
    if (m_fd < 0 || sys::fstat(m_fd, &st) != 0)
        return {};
    return orvane::SeenByOthers(st);
}

bool OwnPlainFile::NarrowToOwner()
{
    struct stat st {};
    if (m_fd < 0 || sys::fstat(m_fd, &st) != 0)
        return false;
    return orvane::NarrowToOwner(m_fd, st);
}

bool OwnPlainFile::StartAnewBeside(const std::string& Path)
{
    Close();
    const std::string target = FindPathNoCase(Path);
    const std::string native = NativePathBytes(target);
    const size_t slash = native.rfind('/');
    std::string unnamed = (slash == std::string::npos ? std::string() : native.substr(0, slash + 1)) + "." +
                          (slash == std::string::npos ? native : native.substr(slash + 1)) +
                          filesteps::kTemporaryMark + "XXXXXX";
    // Made owner-only in the call that makes it (O_EXCL, never a link).
    const int fd = filesteps::makeTemporaryFile(unnamed);
    if (fd < 0)
        return false;
    m_path = target;
    m_native = native;
    m_unnamed = std::move(unnamed);
    if (take(fd))
        return true;
    const int error = errno;
    sys::unlink(std::exchange(m_unnamed, std::string()).c_str());
    errno = error;
    return false;
}

bool OwnPlainFile::TakeName()
{
    if (m_fd < 0 || m_unnamed.empty())
        return m_fd >= 0;
    bool ok = sys::fsync(m_fd) == 0;
    if (ok) {
        FolderChange change(m_path);
        ok = sys::rename(m_unnamed.c_str(), m_native.c_str()) == 0;
    }
    if (!ok) {
        const int error = errno;
        Close();
        errno = error;
        return false;
    }
    m_unnamed.clear();
    return true;
}

bool OwnPlainFile::ZerosTo(int64_t Size)
{
    const int64_t from = this->Size();
    if (from < 0)
        return false;
    if (from >= Size)
        return true;
    NoteOwnFileChange();
    // A page at a time: the file system keeps what one write makes as one
    // piece of its cache, and every later write of a few hundred bytes into
    // a large piece walks all its blocks (a record written into room filled
    // by writes of a megabyte cost twice what one into room set aside does).
    const std::string zeros(size_t(::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096), '\0');
    for (int64_t at = from; at < Size;) {
        const size_t n = size_t(std::min<int64_t>(int64_t(zeros.size()), Size - at));
        size_t done = 0;
        const bool written = filesteps::writeAllAt(m_fd, std::string_view(zeros.data(), n), at, done);
        if (!written) {
            const int error = errno == 0 ? ENOSPC : errno;
            (void)!sys::ftruncate(m_fd, off_t(from));
            errno = error;
            return false;
        }
        at += int64_t(n);
    }
    return true;
}

int64_t OwnPlainFile::Size() const
{
    struct stat st {};
    if (m_fd < 0 || sys::fstat(m_fd, &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

int64_t OwnPlainFile::DataFrom(int64_t Offset) const
{
    if (m_fd < 0 || Offset < 0)
        return Offset;
    const off_t at = sys::lseek(m_fd, off_t(Offset), SEEK_DATA);
    if (at >= 0)
        return int64_t(at);
    if (errno == ENXIO)
        return std::max(Offset, Size());  // nothing but a hole from there
    return Offset;
}

bool OwnPlainFile::ReadAt(int64_t Offset, size_t Most, std::string& Out) const
{
    if (m_fd < 0 || Offset < 0) {
        Out.clear();
        return false;
    }
    return filesteps::readAllAt(m_fd, Offset, Most, Out);
}

bool OwnPlainFile::AppendAt(int64_t& End, std::string_view Bytes)
{
    if (m_fd < 0 || End < 0)
        return false;
    NoteOwnFileChange();
    size_t done = 0;
    if (filesteps::writeAllAt(m_fd, Bytes, End, done)) {
        End += int64_t(Bytes.size());
        return true;
    }
    const int error = errno;
    if (done > 0)
        (void)!sys::ftruncate(m_fd, off_t(End));
    errno = error;
    return false;
}

bool OwnPlainFile::StillNamed() const
{
    if (m_fd < 0)
        return false;
    // Looked at by its name as every name of the data folder is reached (no
    // link on the way followed): a file removed, or whose folder was moved
    // away with something else put at its name, is no longer this one.
    if (m_noticed.Trusted())
        return true;
    struct stat st {};
    if (sys::lstat(m_native.c_str(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode) && uint64_t(st.st_dev) == m_device && uint64_t(st.st_ino) == m_inode) {
        m_noticed.Vouch();
        return true;
    }
    errno = ENOENT;
    return false;
}

bool OwnPlainFile::WriteAt(int64_t Offset, std::string_view Bytes)
{
    if (m_fd < 0 || Offset < 0)
        return false;
    if (!m_cachedByNothing)
        NoteOwnFileChange();
    size_t done = 0;
    return filesteps::writeAllAt(m_fd, Bytes, Offset, done);
}

bool OwnPlainFile::CutTo(int64_t Size)
{
    if (m_fd < 0 || Size < 0)
        return false;
    NoteOwnFileChange();
    return sys::ftruncate(m_fd, off_t(Size)) == 0;
}

bool OwnPlainFile::Remove()
{
    if (m_fd < 0)
        return true;
    struct stat st {};
    bool removed = true;
    if (sys::lstat(m_native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_dev) == m_device &&
        uint64_t(st.st_ino) == m_inode) {
        FolderChange change(m_path);
        removed = sys::unlink(m_native.c_str()) == 0 || errno == ENOENT;
    }
    Close();
    return removed;
}

void OwnPlainFile::Close()
{
    if (m_fd >= 0)
        sys::close(m_fd);
    m_fd = -1;
    // A new file that never got its name leaves nothing behind.
    if (!m_unnamed.empty())
        sys::unlink(std::exchange(m_unnamed, std::string()).c_str());
    m_noticed.Forget();
}

} // namespace orvane
