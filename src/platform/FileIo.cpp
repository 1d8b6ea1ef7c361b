#include "platform/FileIo.h"

#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "platform/SystemCalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <functional>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

std::atomic<uint64_t>& FileSystemCallCounter()
{
    static std::atomic<uint64_t> calls{0};
    return calls;
}

uint64_t FileSystemCallsMade() { return FileSystemCallCounter().load(std::memory_order_relaxed); }

namespace {

QString q(const std::string& path) { return fromCp1252(path); }

// The mode bits; QFileDevice::WriteUser tells what the current user may do,
// which is always true for root.
constexpr QFileDevice::Permissions kWriteBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup
                                              | QFileDevice::WriteOther;

int openForReading(const std::string& path)
{
    return sys::open(NativePathBytes(path).c_str(), O_RDONLY | O_CLOEXEC);
}

// The process's file-creation mask (reading it means setting it back).
mode_t creationMask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// What a temporary name of WriteFileAtomic carries before its six random
// characters, so that it cannot be taken for anyone else's file.
constexpr const char* kTemporaryMark = ".writing-";

bool isRandomPart(std::string_view s)
{
    if (s.size() != 6)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// ".<name>.writing-XXXXXX"; with olderForm also ".<name>.XXXXXX".
bool isInterruptedWrite(std::string_view name, bool olderForm)
{
    if (name.size() < 9 || name[0] != '.' || !isRandomPart(name.substr(name.size() - 6)))
        return false;
    const std::string_view head = name.substr(0, name.size() - 6);
    const std::string_view mark = kTemporaryMark;
    if (head.size() > mark.size() + 1 && head.ends_with(mark))
        return true;
    return olderForm && head.size() > 2 && head.back() == '.';
}

// The folders older versions wrote whole files to directly: the data folder,
// Settings, Data, Data/Events and each message queue.
bool olderFormFolder(const QString& relative)
{
    const QString r = relative.toLower();
    return r.isEmpty() || r == QLatin1String("settings") || r == QLatin1String("data") ||
           r == QLatin1String("data/events") ||
           (r.startsWith(QLatin1String("messagequeues/")) && r.count(QLatin1Char('/')) == 1);
}

void removeInterruptedWrites(const QString& folder, const QString& relative, std::vector<std::string>& removed)
{
    const bool olderForm = olderFormFolder(relative);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        if (e.isSymLink())
            continue;
        const QString shown = relative.isEmpty() ? e.fileName() : relative + "/" + e.fileName();
        if (e.isDir()) {
            removeInterruptedWrites(e.filePath(), shown, removed);
        } else if (e.isFile() && isInterruptedWrite(toCp1252(e.fileName()), olderForm) &&
                   QFile::remove(e.filePath())) {
            removed.push_back(toCp1252(shown));
        }
    }
}

} // namespace

namespace {

FileStamp stampOf(const struct stat& st)
{
    FileStamp s;
    s.device = uint64_t(st.st_dev);
    s.inode = uint64_t(st.st_ino);
    s.size = int64_t(st.st_size);
    s.modifiedSeconds = int64_t(st.st_mtim.tv_sec);
    s.modifiedNanoseconds = int64_t(st.st_mtim.tv_nsec);
    s.changedSeconds = int64_t(st.st_ctim.tv_sec);
    s.changedNanoseconds = int64_t(st.st_ctim.tv_nsec);
    s.mode = uint32_t(st.st_mode);
    return s;
}

} // namespace

bool StampOfFile(const std::string& path, FileStamp& out)
{
    struct stat st {};
    if (sys::stat(NativePathBytes(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out = stampOf(st);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& out)
{
    FileStamp stamp;
    bool foundAsGiven = false;
    return ReadWholeFile(path, out, stamp, foundAsGiven);
}

namespace {

// Opens a file to read, its path found ignoring case; -1 when it cannot be
// opened or is a folder.
int openFileToRead(const std::string& path, struct stat& st, bool& foundAsGiven)
{
    // The name as given first: when it opens, it is the file the
    // case-ignoring lookup gives (that lookup keeps a name that exists as
    // spelled), and the lookup's own checks are saved for the misses.
    int fd = openForReading(path);
    foundAsGiven = fd >= 0;
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        const std::string real = errno == ENOENT ? FindPathNoCaseAfterMiss(path) : FindPathNoCase(path);
        if (real != path)
            fd = openForReading(real);
    }
    if (fd < 0)
        return -1;
    if (sys::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        sys::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool ReadFilePiece(const std::string& path, int64_t offset, size_t most, std::string& out)
{
    out.clear();
    struct stat st {};
    bool foundAsGiven = false;
    const int fd = openFileToRead(path, st, foundAsGiven);
    if (fd < 0)
        return false;
    out.resize(most);
    size_t have = 0;
    bool ok = true;
    while (have < most) {
        const ssize_t n = sys::pread(fd, out.data() + have, most - have, off_t(offset + int64_t(have)));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n >= 0;
        if (n <= 0)
            break;
        have += size_t(n);
    }
    sys::close(fd);
    out.resize(ok ? have : 0);
    return ok;
}

bool ReadWholeFile(const std::string& path, std::string& out, FileStamp& stamp, bool& foundAsGiven)
{
    out.clear();
    struct stat st {};
    const int fd = openFileToRead(path, st, foundAsGiven);
    if (fd < 0)
        return false;
    stamp = stampOf(st);
    std::string bytes(size_t(st.st_size > 0 ? st.st_size : 0) + 1, '\0');
    size_t have = 0;
    bool ok = true;
    for (;;) {
        if (have == bytes.size())
            bytes.resize(bytes.size() * 2 + 4096);
        const size_t want = bytes.size() - have;
        const ssize_t n = sys::read(fd, bytes.data() + have, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        have += size_t(n);
        // A plain file gives less than asked only at its end: no read is
        // needed to learn that.
        if (S_ISREG(st.st_mode) && size_t(n) < want)
            break;
    }
    sys::close(fd);
    if (!ok)
        return false;
    bytes.resize(have);
    out = std::move(bytes);
    return true;
}

namespace {

// Writes the bytes into a new file's descriptor, gives it its mode and,
// when asked, flushes it to disk.
bool fillNewFile(int fd, std::string_view bytes, mode_t mode, bool flushToDisk)
{
    bool ok = WriteAllToDescriptor(fd, bytes) && sys::fchmod(fd, mode) == 0;
    if (ok && flushToDisk)
        ok = sys::fsync(fd) == 0;
    return ok;
}

enum class Unnamed { Done, Failed, NotHere, Taken };

// A file that does not exist yet, written without a name in its folder and
// then given its name: it appears whole or not at all, like a renamed
// temporary file, for one change of the folder instead of three. NotHere
// when the file system cannot do it; Taken when the name is there already
// (it is left as it is).
Unnamed writeNewFileUnnamed(const std::string& folder, const std::string& to, std::string_view bytes,
                            bool flushToDisk)
{
    // Nobody can open the file before it has a name, so it is made with the
    // mode of any new file at once (the creation mask applies).
    const int fd = sys::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return Unnamed::NotHere;
    bool filled = WriteAllToDescriptor(fd, bytes);
    if (filled && flushToDisk)
        filled = sys::fsync(fd) == 0;
    if (!filled) {
        sys::close(fd);
        return Unnamed::Failed;
    }
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const bool linked = sys::linkat(AT_FDCWD, self, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
    const int linkError = errno;
    if (sys::close(fd) != 0 && linked) {
        // Not known to be whole: take it away again, as the file was not there.
        sys::unlink(to.c_str());
        return Unnamed::Failed;
    }
    if (linked)
        return Unnamed::Done;
    errno = linkError;
    return linkError == EEXIST ? Unnamed::Taken : Unnamed::NotHere;
}

// A temporary file beside `to` in its folder, holding the bytes with the
// mode: its name starts with "." so folder listings never show it. Its path
// in tmp; false (nothing left behind) when it could not be written whole.
bool writeTemporaryFile(const std::string& folder, const std::string& to, std::string_view bytes, mode_t mode,
                        bool flushToDisk, std::string& tmp)
{
    const size_t slash = to.rfind('/');
    tmp = folder + "/." + (slash == std::string::npos ? to : to.substr(slash + 1)) + kTemporaryMark + "XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fillNewFile(fd, bytes, mode, flushToDisk);
    ok = (sys::close(fd) == 0) && ok;
    if (!ok)
        sys::unlink(tmp.c_str());
    return ok;
}

// The same through a named temporary file, for a file system without
// unnamed files: the temporary file gets the name as a second link, which
// a taken name refuses, and then loses its own.
Unnamed writeNewFileNamed(const std::string& folder, const std::string& to, std::string_view bytes,
                          bool flushToDisk)
{
    std::string tmp;
    if (!writeTemporaryFile(folder, to, bytes, 0666 & ~creationMask(), flushToDisk, tmp))
        return Unnamed::Failed;
    const bool ok = sys::linkat(AT_FDCWD, tmp.c_str(), AT_FDCWD, to.c_str(), 0) == 0;
    const int linkError = errno;
    sys::unlink(tmp.c_str());
    if (ok)
        return Unnamed::Done;
    errno = linkError;
    return linkError == EEXIST ? Unnamed::Taken : Unnamed::Failed;
}

} // namespace

namespace {

// WriteFileAtomic for the file `to` (the bytes the file system takes),
// which exists when `exists` says so; `listed` names it for the folder
// listings that the case-ignoring lookups keep.
bool replaceWholeFile(const std::string& to, bool exists, std::string_view bytes, bool flushToDisk,
                      const std::string& listed)
{
    struct stat before {};
    if (exists)
        exists = sys::stat(to.c_str(), &before) == 0;
    if (exists && S_ISDIR(before.st_mode))
        return false;
    // A read-only file stays as it is, as writing into it would fail.
    if (exists && ((before.st_mode & 0222) == 0 || sys::access(to.c_str(), W_OK) != 0))
        return false;

    // Declared before the temporary file so that it sees the folder after
    // the temporary file is gone again.
    FolderChange change(listed);
    const size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : to.substr(0, slash);

    // The new file gets the permissions of the one it replaces, or the usual
    // ones of a new file (the temporary file is private to its owner).
    // Only files whose loss after a power cut would cost more than one alarm
    // (settings) are flushed: a flush for every alarm file would cost more
    // than the station can spend per telegram.
    if (!exists) {
        switch (writeNewFileUnnamed(folder, to, bytes, flushToDisk)) {
        case Unnamed::Done:
            change.Outcome(listed, true);
            return true;
        case Unnamed::Failed:
            return false;
        case Unnamed::Taken:
        case Unnamed::NotHere:
            // The name may have been taken meanwhile: replace it as usual.
            exists = sys::stat(to.c_str(), &before) == 0;
            if (exists && (S_ISDIR(before.st_mode) || (before.st_mode & 0222) == 0 ||
                           sys::access(to.c_str(), W_OK) != 0))
                return false;
            break;
        }
    }

    // The rename makes the new content appear whole or not at all.
    std::string tmp;
    const mode_t mode = exists ? (before.st_mode & 07777) : (0666 & ~creationMask());
    if (!writeTemporaryFile(folder, to, bytes, mode, flushToDisk, tmp))
        return false;
    const bool ok = std::rename(tmp.c_str(), to.c_str()) == 0;
    if (!ok)
        sys::unlink(tmp.c_str());
    return ok;
}

} // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, bool flushToDisk)
{
    bool exists = false;
    const std::string real = ResolvePathForWrite(path, exists);
    return replaceWholeFile(NativePathBytes(real), exists, bytes, flushToDisk, real);
}

bool WriteFileAtomicIn(const FileDescriptor& Folder, const std::string& Name, std::string_view Bytes,
                       bool FlushToDisk, const std::string& ListedAs)
{
    if (!Folder.Valid() || !IsSafePathComponent(Name) || Name.empty())
        return false;
    // Through the descriptor's own path every step lands in the folder that
    // was opened, whatever its names lead to meanwhile.
    return replaceWholeFile(PathOfDescriptor(Folder) + "/" + NativePathBytes(Name), true, Bytes, FlushToDisk,
                            ListedAs);
}

bool MakeDirIn(const FileDescriptor& Folder, const std::string& Name, const std::string& ListedAs)
{
    if (!Folder.Valid() || !IsSafePathComponent(Name) || Name.empty())
        return false;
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
    if (n <= 0 || size_t(n) >= target.size() || target[0] != '/')
        return {};
    target.resize(size_t(n));
    // A file removed since it was opened is shown with this mark; it lay
    // where the rest says.
    struct stat st {};
    constexpr std::string_view removed = " (deleted)";
    if (target.ends_with(removed) && sys::fstat(Opened.Get(), &st) == 0 && st.st_nlink == 0)
        target.resize(target.size() - removed.size());
    return toCp1252(QFile::decodeName(QByteArray::fromStdString(target)));
}

bool StampOfDescriptor(const FileDescriptor& Opened, FileStamp& Out, bool& PlainFile)
{
    struct stat st {};
    if (!Opened.Valid() || sys::fstat(Opened.Get(), &st) != 0)
        return false;
    Out = stampOf(st);
    PlainFile = S_ISREG(st.st_mode);
    return true;
}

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
    Out.resize(Max);
    size_t have = 0;
    while (m_fd.Valid() && have < Max) {
        const ssize_t n = sys::pread(m_fd.Get(), Out.data() + have, Max - have, off_t(Offset) + off_t(have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Out.clear();
            return false;
        }
        if (n == 0)
            break;
        have += size_t(n);
    }
    Out.resize(have);
    return m_fd.Valid();
}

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
    m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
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
        ok = std::rename(m_temporary.c_str(), NativePathBytes(m_real).c_str()) == 0;
    if (!ok)
        sys::unlink(m_temporary.c_str());
    else
        change.Outcome(m_real, true);
    return ok;
}

namespace {

bool writeNewFileAsSpelled(const std::string& path, std::string_view bytes)
{
    const std::string to = NativePathBytes(path);
    const size_t slash = to.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : to.substr(0, slash);
    FolderChange change(path, FolderChange::NewName{});
    // The folder's listing tells of the name in another spelling, which
    // the link below would not refuse.
    if (change.TakenInAnotherSpelling(path)) {
        change.Cancel();
        errno = EEXIST;
        return false;
    }
    Unnamed made = writeNewFileUnnamed(folder, to, bytes, false);
    if (made == Unnamed::NotHere)
        made = writeNewFileNamed(folder, to, bytes, false);
    switch (made) {
    case Unnamed::Done:
        change.Outcome(path, true);
        return true;
    case Unnamed::Taken:
        // Someone else's file: it stays, and the folder is looked at again.
        change.Outcome(path, true);
        errno = EEXIST;
        return false;
    default:
        break;
    }
    const int error = errno;
    change.Cancel();  // nothing was linked into the folder
    errno = error;
    return false;
}

} // namespace

bool WriteNewFileAtomic(const std::string& path, std::string_view bytes)
{
    if (writeNewFileAsSpelled(path, bytes))
        return true;
    if (errno != ENOENT)
        return false;
    // A folder spelled otherwise on the disk (the name is found ignoring
    // case): the file goes into it, and a name taken in any spelling there
    // is refused as well.
    bool exists = false;
    const std::string real = ResolvePathForWrite(path, exists);
    if (exists) {
        errno = EEXIST;
        return false;
    }
    if (real == path) {
        errno = ENOENT;
        return false;
    }
    return writeNewFileAsSpelled(real, bytes);
}

std::vector<std::string> RemoveInterruptedWrites(const std::string& Folder,
                                                 const std::vector<std::string>& SavedByQtInFolder)
{
    std::vector<std::string> removed;
    QString folder = q(Folder);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!QFileInfo(folder).isDir())
        return removed;
    removeInterruptedWrites(folder, QString(), removed);
    for (const std::string& saved : SavedByQtInFolder) {
        for (const QFileInfo& e : QDir(folder).entryInfoList({q(saved) + ".??????"}, QDir::Files | QDir::Hidden)) {
            const std::string name = toCp1252(e.fileName());
            if (!e.isSymLink() && isRandomPart(std::string_view(name).substr(name.size() - 6)) &&
                QFile::remove(e.filePath()))
                removed.push_back(name);
        }
    }
    return removed;
}

namespace {

// The bytes a rewrite changes, [first, first + count), when it can change
// them in place: the same length, and inside one disk sector, which is
// written whole or not at all, so the file is never seen half-changed
// (anything larger goes through the temporary file and the rename). Else
// false, with what comes of the rewrite (Unchanged or NotInPlace).
bool inPlaceRange(std::string_view before, std::string_view after, size_t& first, size_t& count,
                  InPlaceRewrite& otherwise)
{
    otherwise = InPlaceRewrite::NotInPlace;
    if (before.size() != after.size() || before.empty())
        return false;
    first = 0;
    while (first < before.size() && before[first] == after[first])
        ++first;
    if (first == before.size()) {
        otherwise = InPlaceRewrite::Unchanged;
        return false;
    }
    size_t last = before.size() - 1;
    while (before[last] == after[last])
        --last;
    count = last - first + 1;
    constexpr size_t kSector = 512;
    return first / kSector == last / kSector;
}

// Writes the changed bytes into the open file, which must still hold what
// the caller read there; Written gives the stamp the file has afterwards.
InPlaceRewrite rewriteOpenFile(int fd, std::string_view before, std::string_view after, size_t first, size_t count,
                               FileStamp& stamp)
{
    // Only a file that still holds what the caller read is changed here.
    std::string present(count, '\0');
    const bool asExpected = sys::pread(fd, present.data(), count, off_t(first)) == ssize_t(count) &&
                            present == before.substr(first, count);
    if (!asExpected)
        return InPlaceRewrite::NotAsExpected;
    NoteOwnFileChange();
    if (sys::pwrite(fd, after.data() + first, count, off_t(first)) != ssize_t(count))
        return InPlaceRewrite::NotInPlace;
    struct stat st {};
    stamp = sys::fstat(fd, &st) == 0 ? stampOf(st) : FileStamp{};
    return InPlaceRewrite::Written;
}

} // namespace

InPlaceRewrite RewriteFileBytesInPlace(const std::string& path, std::string_view before, std::string_view after,
                                       FileStamp& stamp)
{
    size_t first = 0, count = 0;
    InPlaceRewrite otherwise{};
    if (!inPlaceRange(before, after, first, count, otherwise))
        return otherwise;

    // The name as given first, as ReadWholeFile does.
    int fd = sys::open(NativePathBytes(path).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        const std::string real = errno == ENOENT ? FindPathNoCaseAfterMiss(path) : FindPathNoCase(path);
        if (real != path)
            fd = sys::open(NativePathBytes(real).c_str(), O_RDWR | O_CLOEXEC);
    }
    if (fd < 0)
        return InPlaceRewrite::NotInPlace;
    struct stat st {};
    const bool asExpected = sys::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) == before.size();
    if (asExpected && (st.st_mode & 0222) == 0) {
        // Read-only for the station even where the user could write it.
        sys::close(fd);
        return InPlaceRewrite::ReadOnly;
    }
    const InPlaceRewrite result =
        asExpected ? rewriteOpenFile(fd, before, after, first, count, stamp) : InPlaceRewrite::NotAsExpected;
    sys::close(fd);
    return result;
}

bool RewriteFileBytes(const std::string& path, std::string_view before, std::string_view after, bool flushToDisk)
{
    FileStamp stamp;
    switch (RewriteFileBytesInPlace(path, before, after, stamp)) {
    case InPlaceRewrite::Written:
    case InPlaceRewrite::Unchanged:
        return true;
    case InPlaceRewrite::ReadOnly:
        return false;
    case InPlaceRewrite::NotInPlace:
    case InPlaceRewrite::NotAsExpected:
        break;
    }
    return WriteFileAtomic(path, after, flushToDisk);
}

namespace {

// Writes all bytes, going on after partial writes and interrupted calls;
// Written counts what went in, also when it fails.
bool writeCounting(int fd, std::string_view bytes, size_t& written)
{
    written = 0;
    while (written < bytes.size()) {
        const ssize_t n = sys::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        written += size_t(n);
    }
    return true;
}

AppendResult failureOf(int error)
{
    return error == ENOSPC || error == EDQUOT ? AppendResult::NoRoom : AppendResult::Failed;
}

// Writes all bytes at the offset, going on after partial writes and
// interrupted calls; Done counts what went in, also when it fails.
bool writeAllAt(int fd, std::string_view bytes, int64_t at, size_t& done)
{
    done = 0;
    while (done < bytes.size()) {
        const ssize_t n = sys::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(at + int64_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Appends through a descriptor opened for appending. What a failed write
// put in is cut off again, so the file ends where it ended before: the
// bytes went in at its end, so they are the last `written` bytes of it.
// Only a failure costs more than the write itself.
AppendResult appendWhole(int fd, std::string_view bytes)
{
    size_t written = 0;
    if (writeCounting(fd, bytes, written))
        return AppendResult::Written;
    const int error = errno;
    struct stat st {};
    if (written > 0 && sys::fstat(fd, &st) == 0 && st.st_size >= off_t(written))
        (void)!sys::ftruncate(fd, st.st_size - off_t(written));
    errno = error;
    return failureOf(error);
}

// Closes a descriptor something was appended through: a close that fails
// may have lost what was written.
AppendResult closeAfterAppend(int fd, AppendResult result)
{
    const int error = errno;
    const bool closed = sys::close(fd) == 0;
    if (result == AppendResult::Written && !closed)
        return failureOf(errno);
    errno = error;
    return result;
}

} // namespace

AppendResult AppendWholeLines(const std::string& path, std::string_view bytes)
{
    NoteOwnFileChange();
    // A file that is there under the name as given (the one the lookup
    // would give) is opened directly.
    if (const int fd = sys::open(NativePathBytes(path).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); fd >= 0) {
        struct stat st {};
        if (sys::fstat(fd, &st) != 0 || (st.st_mode & 0222) == 0) {
            sys::close(fd);
            errno = EACCES;
            return AppendResult::Failed;  // read-only for the station, whoever runs it
        }
        return closeAfterAppend(fd, appendWhole(fd, bytes));
    }
    const std::string real = ResolvePathForWrite(path);
    const std::string name = NativePathBytes(real);
    struct stat st {};
    const bool exists = sys::stat(name.c_str(), &st) == 0;
    if (exists && !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0) {
        errno = EACCES;
        return AppendResult::Failed;  // read-only for the station, whoever runs it
    }
    // Only a file that is not there yet changes its folder's listing.
    std::optional<FolderChange> change;
    if (!exists)
        change.emplace(real);
    const int fd = sys::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return failureOf(errno);
    return closeAfterAppend(fd, appendWhole(fd, bytes));
}

bool AppendToFile(const std::string& path, std::string_view bytes)
{
    return AppendWholeLines(path, bytes) == AppendResult::Written;
}

namespace {

// The day files the station appends to, kept open between their lines: one
// per folder (a day's file replaces the day before's), a few folders at the
// most. Each one is trusted only while its name still leads to the file that
// was opened: a file removed, renamed or replaced under the station is closed
// and its name opened (or made) again, so no line goes to a file that is no
// longer there under its name.
struct KeptAppendFile {
    std::string name;    // as opened (native bytes)
    std::string folder;  // the folder part of name
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    // The name the caller gives (native bytes), when it is not name: a
    // file found in another spelling.
    std::string asked = {};
};

std::vector<KeptAppendFile>& keptAppendFiles()
{
    static std::vector<KeptAppendFile> kept;
    return kept;
}

constexpr size_t kMostKeptAppendFiles = 4;

void closeKeptIn(std::vector<KeptAppendFile>& kept, size_t i)
{
    sys::close(kept[i].fd);
    kept.erase(kept.begin() + std::ptrdiff_t(i));
}

void closeKept(size_t i) { closeKeptIn(keptAppendFiles(), i); }

void closeKeptFile(const std::string& name)
{
    auto& kept = keptAppendFiles();
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i].name == name) {
            closeKept(i);
            return;
        }
}

// A file kept open is trusted only while its name still leads to it: the
// regular file of that device and inode. St is what the name leads to now.
bool stillUnderItsName(const std::string& native, uint64_t device, uint64_t inode, struct stat& st)
{
    return sys::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_dev) == device &&
           uint64_t(st.st_ino) == inode;
}

// The descriptor kept in Kept of the file under name, when the name still
// leads to it (else -1 and nothing kept of it); st is what the name leads to
// now (st_mode 0 when nothing).
int keptDescriptorIn(std::vector<KeptAppendFile>& kept, const std::string& name, struct stat& st)
{
    st = {};
    for (size_t i = 0; i < kept.size(); ++i) {
        if ((kept[i].asked.empty() ? kept[i].name : kept[i].asked) != name)
            continue;
        if (stillUnderItsName(kept[i].name, uint64_t(kept[i].device), uint64_t(kept[i].inode), st))
            return kept[i].fd;
        closeKeptIn(kept, i);
        return -1;
    }
    return -1;
}

int keptDescriptorOf(const std::string& name, struct stat& st) { return keptDescriptorIn(keptAppendFiles(), name, st); }

void keepOpen(const std::string& name, int fd)
{
    struct stat st {};
    if (sys::fstat(fd, &st) != 0) {
        sys::close(fd);
        return;
    }
    auto& kept = keptAppendFiles();
    const std::string folder = name.substr(0, name.find_last_of('/') + 1);
    for (size_t i = kept.size(); i-- > 0;)
        if (kept[i].folder == folder)
            closeKept(i);
    if (kept.size() >= kMostKeptAppendFiles)
        closeKept(0);
    kept.push_back({name, folder, fd, st.st_dev, st.st_ino});
}

// The journals AppendAfterKnownEnd keeps open, so that a line costs its
// write and a look at the name (a few journals, the oldest closed first).
std::vector<KeptAppendFile>& keptJournals()
{
    static std::vector<KeptAppendFile> kept;
    return kept;
}

constexpr size_t kMostKeptJournals = 8;

// Opens the file for writing, made where ResolvePathForWrite puts it when
// it is missing (the case-ignoring listings learn of it); Opened, when
// given, gets the native name it was opened under.
int openCreating(const std::string& path, int flags, mode_t mode, std::string* opened = nullptr)
{
    NoteOwnFileChange();
    bool exists = false;
    const std::string real = ResolvePathForWrite(path, exists);
    std::optional<FolderChange> change;
    if (!exists)
        change.emplace(real);
    std::string native = NativePathBytes(real);
    const int fd = sys::open(native.c_str(), flags | O_CREAT | O_CLOEXEC, mode);
    if (opened)
        *opened = std::move(native);
    return fd;
}

// Keeps the file open in Kept, the oldest one closed when Kept holds Most.
void keepIn(std::vector<KeptAppendFile>& kept, size_t most, KeptAppendFile file)
{
    if (kept.size() >= most)
        closeKeptIn(kept, 0);
    kept.push_back(std::move(file));
}

// The writable files AppendToKeptFile keeps open (a few, the oldest closed
// first).
std::vector<KeptAppendFile>& keptWritableFiles()
{
    static std::vector<KeptAppendFile> kept;
    return kept;
}

constexpr size_t kMostKeptWritableFiles = 4;

} // namespace

namespace {

// The settings files RewriteSeenFileBytesInPlace keeps open for writing.
std::vector<KeptAppendFile>& keptRewrites()
{
    static std::vector<KeptAppendFile> kept;
    return kept;
}

constexpr size_t kMostKeptRewrites = 4;

// The kept descriptor of the file under Name when it is the file Seen names,
// else the file opened again by its name (and kept) when that is the one
// seen; -1 when neither.
int descriptorOfSeen(const std::string& name, const FileStamp& seen)
{
    auto& kept = keptRewrites();
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].name != name)
            continue;
        if (uint64_t(kept[i].device) == seen.device && uint64_t(kept[i].inode) == seen.inode)
            return kept[i].fd;
        closeKeptIn(kept, i);
        break;
    }
    const int fd = sys::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (sys::fstat(fd, &st) != 0 || uint64_t(st.st_dev) != seen.device || uint64_t(st.st_ino) != seen.inode) {
        sys::close(fd);
        return -1;
    }
    keepIn(kept, kMostKeptRewrites, {name, FolderOf(name), fd, st.st_dev, st.st_ino});
    return fd;
}

} // namespace

InPlaceRewrite RewriteSeenFileBytesInPlace(const std::string& path, const FileStamp& seen, std::string_view before,
                                           std::string_view after, FileStamp& stamp)
{
    size_t first = 0, count = 0;
    InPlaceRewrite otherwise{};
    if (!inPlaceRange(before, after, first, count, otherwise))
        return otherwise;
    if (!S_ISREG(seen.mode) || seen.size != int64_t(before.size()))
        return InPlaceRewrite::NotAsExpected;
    if ((seen.mode & 0222) == 0)
        return InPlaceRewrite::ReadOnly;  // read-only for the station even where the user could write it
    const int fd = descriptorOfSeen(NativePathBytes(path), seen);
    if (fd < 0)
        return InPlaceRewrite::NotInPlace;
    return rewriteOpenFile(fd, before, after, first, count, stamp);
}

void CloseKeptAppendFiles()
{
    for (auto* kept : {&keptAppendFiles(), &keptJournals(), &keptWritableFiles(), &keptRewrites()})
        while (!kept->empty())
            closeKeptIn(*kept, kept->size() - 1);
}

AppendResult AppendToReadOnlyFile(const std::string& path, std::string_view bytes)
{
    const std::string name = NativePathBytes(path);
    struct stat now {};
    if (const int kept = keptDescriptorOf(name, now); kept >= 0) {
        const AppendResult result = appendWhole(kept, bytes);
        // Made writable by someone meanwhile: read-only again, as after
        // every write.
        if ((now.st_mode & 0222) != 0)
            sys::fchmod(kept, 0444);
        // A file that refuses the line for another reason than room is
        // opened again for the next one.
        if (result == AppendResult::Failed)
            closeKeptFile(name);
        return result;
    }
    static bool openAsItIs = true;
    int fd = -1;
    if (openAsItIs) {
        fd = sys::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0 && errno == EACCES)
            openAsItIs = false;
    }
    if (fd < 0) {
        const bool existed = sys::chmod(name.c_str(), 0644) == 0;
        std::optional<FolderChange> change;
        if (!existed)
            change.emplace(path);
        fd = sys::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd < 0)
        return failureOf(errno);
    const AppendResult result = appendWhole(fd, bytes);
    sys::fchmod(fd, 0444);
    if (result == AppendResult::Failed)
        return closeAfterAppend(fd, result);
    keepOpen(name, fd);
    return result;
}

AppendResult AppendToKeptFile(const std::string& path, std::string_view bytes,
                              const std::function<bool(int64_t SizeBefore)>& Before)
{
    NoteOwnFileChange();
    auto& kept = keptWritableFiles();
    // Closes the file kept open (errno as it was).
    const auto forget = [&kept](int fd) {
        const int error = errno;
        for (size_t i = 0; i < kept.size(); ++i)
            if (kept[i].fd == fd) {
                closeKeptIn(kept, i);
                break;
            }
        errno = error;
    };
    const std::string asked = NativePathBytes(path);
    struct stat st {};
    int fd = keptDescriptorIn(kept, asked, st);
    if (fd < 0) {
        // The name as given first, else the spelling the lookup finds (made
        // there when missing).
        std::string name = asked;
        fd = sys::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
            fd = openCreating(path, O_WRONLY | O_APPEND, 0666, &name);
        if (fd < 0)
            return failureOf(errno);
        if (sys::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int error = S_ISREG(st.st_mode) ? errno : EISDIR;
            sys::close(fd);
            errno = error;
            return AppendResult::Failed;
        }
        keepIn(kept, kMostKeptWritableFiles, {name, {}, fd, st.st_dev, st.st_ino, name == asked ? std::string() : asked});
    }
    // Read-only for the station, whoever runs it: made so meanwhile too.
    if ((st.st_mode & 0222) == 0) {
        forget(fd);
        errno = EACCES;
        return AppendResult::Failed;
    }
    if (Before && !Before(int64_t(st.st_size)))
        return AppendResult::Failed;
    const AppendResult result = appendWhole(fd, bytes);
    // A file that refuses the bytes for another reason than room is opened
    // again for the next ones.
    if (result == AppendResult::Failed)
        forget(fd);
    return result;
}

int OpenForAppending(const std::string& path)
{
    int fd = openCreating(path, O_WRONLY | O_APPEND, 0644);
    if (fd == 0) {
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
    return appendWhole(fd, bytes);
}

void CloseDescriptor(int fd)
{
    if (fd >= 0)
        sys::close(fd);
}

KeptNoteFile::~KeptNoteFile()
{
    Close();
}

bool KeptNoteFile::Note(const std::string& Path, std::string_view Lines)
{
    NoteOwnFileChange();
    if (m_fd >= 0) {
        // Still the file under its name: a note elsewhere would not be found.
        struct stat st {};
        if (Path != m_asked || !stillUnderItsName(m_native, m_device, m_inode, st)) {
            sys::close(m_fd);
            m_fd = -1;
        }
    }
    if (m_fd < 0) {
        bool exists = false;
        m_asked = Path;
        m_real = ResolvePathForWrite(Path, exists);
        m_native = NativePathBytes(m_real);
        std::optional<FolderChange> change;
        if (!exists)
            change.emplace(m_real);
        m_fd = sys::open(m_native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        struct stat st {};
        if (m_fd >= 0 && sys::fstat(m_fd, &st) != 0) {
            sys::close(m_fd);
            m_fd = -1;
        }
        if (m_fd < 0)
            return false;
        m_device = uint64_t(st.st_dev);
        m_inode = uint64_t(st.st_ino);
        m_empty = st.st_size == 0;
    }
    if (!m_empty) {
        if (sys::ftruncate(m_fd, 0) != 0)
            return false;
        m_empty = true;
    }
    if (Lines.empty())
        return true;
    // Cut back to empty when it does not go in whole.
    if (appendWhole(m_fd, Lines) != AppendResult::Written)
        return false;
    m_empty = false;
    return true;
}

void KeptNoteFile::Clear()
{
    if (m_fd < 0 || m_empty)
        return;
    NoteOwnFileChange();
    if (sys::ftruncate(m_fd, 0) == 0) {
        m_empty = true;
        return;
    }
    // A note left would name work that is done: the file goes instead.
    sys::close(m_fd);
    m_fd = -1;
    DeleteFile(m_real);
}

void KeptNoteFile::Close()
{
    if (m_fd < 0)
        return;
    NoteOwnFileChange();
    struct stat st {};
    const bool removable = sys::fstat(m_fd, &st) == 0 && st.st_size == 0 &&
                           uint64_t(st.st_dev) == m_device && uint64_t(st.st_ino) == m_inode;
    sys::close(m_fd);
    m_fd = -1;
    // Only the empty file this object made or kept, under its name still.
    struct stat now {};
    if (removable && stillUnderItsName(m_native, m_device, m_inode, now) && now.st_size == 0)
        DeleteFile(m_real);
}

bool AppendAfterKnownEnd(const std::string& path, int64_t& End, std::string_view bytes)
{
    if (bytes.empty())
        return true;
    NoteOwnFileChange();
    const std::string name = NativePathBytes(path);
    struct stat info {};
    int fd = keptDescriptorIn(keptJournals(), name, info);
    bool keep = fd >= 0;
    if (!keep) {
        fd = sys::open(name.c_str(), O_WRONLY | O_CLOEXEC);
        keep = fd >= 0;
        if (fd < 0) {
            const std::string real = ResolvePathForWrite(path);
            FolderChange change(real);
            fd = sys::open(NativePathBytes(real).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            // Kept only under the name asked for, which it may not be.
            keep = fd >= 0 && real == path;
        }
        if (fd < 0)
            return false;
        if (sys::fstat(fd, &info) != 0) {
            sys::close(fd);
            return false;
        }
        if (keep) {
            // The next line of it goes through this descriptor.
            keepIn(keptJournals(), kMostKeptJournals, {name, {}, fd, info.st_dev, info.st_ino});
        }
    }
    int64_t at = End;
    bool ok = (info.st_mode & 0222) != 0;  // a read-only file stays as it is
    if (ok && info.st_size < at)
        at = info.st_size;  // the file was cut or replaced: the bytes go after what it holds
    // Only a file that holds more than End is cut: an append after whole
    // lines costs no more than its write.
    if (ok && info.st_size > at)
        ok = sys::ftruncate(fd, off_t(at)) == 0;
    size_t done = 0;
    ok = ok && writeAllAt(fd, bytes, at, done);
    if (ok)
        End = at + int64_t(bytes.size());
    else if (done > 0)
        (void)!sys::ftruncate(fd, off_t(at));
    if (!keep)
        sys::close(fd);
    return ok;
}

namespace {

// The path as given when it is there, else the one the case-ignoring
// lookup finds.
int openExisting(const std::string& path, int flags)
{
    int fd = sys::open(NativePathBytes(path).c_str(), flags | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        const std::string real = errno == ENOENT ? FindPathNoCaseAfterMiss(path) : FindPathNoCase(path);
        if (real != path)
            fd = sys::open(NativePathBytes(real).c_str(), flags | O_CLOEXEC);
    }
    return fd;
}

} // namespace

bool WriteAtOffset(const std::string& path, int64_t Offset, std::string_view bytes)
{
    if (Offset < 0)
        return false;
    NoteOwnFileChange();
    const int fd = openExisting(path, O_WRONLY);
    if (fd < 0)
        return false;
    size_t done = 0;
    const bool ok = writeAllAt(fd, bytes, Offset, done);
    return (sys::close(fd) == 0) && ok;
}

bool CutFile(const std::string& path, int64_t Size)
{
    if (Size < 0)
        return false;
    NoteOwnFileChange();
    const int fd = openExisting(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = sys::ftruncate(fd, off_t(Size)) == 0;
    return (sys::close(fd) == 0) && ok;
}

bool PreallocateFile(const std::string& path, int64_t Size)
{
    const int fd = openCreating(path, O_WRONLY, 0666);
    if (fd < 0)
        return false;
    struct stat st {};
    if (sys::fstat(fd, &st) != 0) {
        sys::close(fd);
        return false;
    }
    const off_t before = st.st_size;
    if (before >= off_t(Size)) {
        sys::close(fd);
        return true;
    }
    int error = sys::posix_fallocate(fd, 0, off_t(Size));
    if (error == EOPNOTSUPP || error == EINVAL) {
        // A file system without it: zeros written take the room as well.
        const std::string zeros(64 * 1024, '\0');
        error = 0;
        for (off_t at = before; at < off_t(Size) && error == 0;) {
            const size_t n = size_t(std::min<off_t>(off_t(zeros.size()), off_t(Size) - at));
            const ssize_t w = sys::pwrite(fd, zeros.data(), n, at);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                error = w < 0 ? errno : ENOSPC;
            else
                at += w;
        }
    }
    if (error != 0)
        (void)!sys::ftruncate(fd, before);
    const bool closed = sys::close(fd) == 0;
    return error == 0 && closed;
}

bool IsPlainFile(const std::string& path)
{
    struct stat info {};
    return sys::stat(NativePathBytes(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool EntryExists(const std::string& path)
{
    struct stat info {};
    return sys::lstat(NativePathBytes(path).c_str(), &info) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    const std::string f = NativePathBytes(from);
    const std::string t = NativePathBytes(to);
    FolderChange change(from, to);
    // The rename itself cannot refuse a name the folder holds in another
    // spelling.
    if (change.TakenInAnotherSpelling(to)) {
        change.Cancel();
        errno = EEXIST;
        return false;
    }
    NoteOwnFileChange();
#ifdef RENAME_NOREPLACE
    if (sys::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
#endif
    // A file system that cannot rename without replacing: a link, which
    // never replaces, gives the second name, then the first goes. A kill in
    // between leaves the file under both names, never under none.
    if (sys::linkat(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), 0) == 0) {
        if (sys::unlinkat(AT_FDCWD, f.c_str(), 0) == 0)
            return true;
        const int error = errno;
        (void)sys::unlinkat(AT_FDCWD, t.c_str(), 0);
        errno = error;
        return false;
    }
    if (errno == EEXIST)
        return false;
    // No links there either (or a folder): looked at, then renamed.
    struct stat info {};
    if (sys::lstat(t.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(f.c_str(), t.c_str()) == 0;
}

WriterCheck FileHasWriter(const std::string& path)
{
    const int fd = sys::open(NativePathBytes(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return WriterCheck::CannotTell;
    // A read lease is refused while any process has the file open for writing.
    if (sys::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        sys::fcntl(fd, F_SETLEASE, F_UNLCK);
        sys::close(fd);
        return WriterCheck::NoWriter;
    }
    const int error = errno;
    sys::close(fd);
    return error == EAGAIN || error == EBUSY ? WriterCheck::Writer : WriterCheck::CannotTell;
}

bool KeepFileToOwner(const std::string& path)
{
    const std::string name = NativePathBytes(path);
    struct stat info {};
    if (sys::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return false;
    NoteOwnFileChange();
    return sys::chmod(name.c_str(), info.st_mode & (S_IRUSR | S_IWUSR)) == 0;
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
        p += n;
        left -= size_t(n);
    }
    return true;
}

bool SetReadOnly(const std::string& path, bool readOnly)
{
    const QString real = q(FindPathNoCase(path));
    QFile f(real);
    if (!f.exists())
        return false;
    QFileDevice::Permissions p = f.permissions();
    if (readOnly) {
        p &= ~(kWriteBits | QFileDevice::WriteUser);
    } else {
        // Writable for the owner again, and for group and others as far as
        // the umask allows, like a fresh file.
        const mode_t mask = creationMask();
        p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
        if (!(mask & 0020) && (p & QFileDevice::ReadGroup)) p |= QFileDevice::WriteGroup;
        if (!(mask & 0002) && (p & QFileDevice::ReadOther)) p |= QFileDevice::WriteOther;
    }
    return f.setPermissions(p);
}

std::string_view NextLine(std::string_view text, size_t& pos)
{
    const size_t from = std::min(pos, text.size());
    const size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) {
        pos = text.size();
        return text.substr(from);
    }
    pos = lf + 1;
    size_t end = lf;
    if (end > from && text[end - 1] == '\r')
        --end;
    return text.substr(from, end - from);
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size())
        lines.emplace_back(NextLine(text, pos));
    return lines;
}

} // namespace orvane
