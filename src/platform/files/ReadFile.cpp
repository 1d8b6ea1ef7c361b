#include "platform/files/ReadFile.h"

#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/OpenDescriptors.h"
#include "platform/files/SharedSteps.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

int openForReading(const std::string& path) { return OpenPlainFile(NativePathBytes(path), O_RDONLY); }

// A file larger than Most: said, and the read fails (errno EFBIG).
bool tooLarge(int64_t size, size_t most, const std::string& native)
{
    if (size <= int64_t(most))
        return false;
    TellFileTooLarge(native, size, most);
    errno = EFBIG;
    return true;
}

// Opens a file to read, its path found ignoring case; -1 when it cannot be
// opened or is a folder.
int openFileToRead(const std::string& path, struct stat& st, bool& foundAsGiven)
{
    foundAsGiven = false;
    if (InFolderKnownMissing(path)) {
        errno = ENOENT;
        return -1;
    }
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

bool ReadWholeFile(const std::string& path, std::string& out, size_t Most)
{
    FileStamp stamp;
    bool foundAsGiven = false;
    return ReadWholeFile(path, out, stamp, foundAsGiven, Most);
}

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

namespace {

// Reads the opened file whole into out, whose size is a first guess (grown
// as needed), keeping out's memory, and closes it; false (out emptied) when
// it cannot be read or holds more than Most bytes (never more than that is
// read). In a plain file a read that gives less than asked is at its end:
// no read is needed to learn that.
bool readToEnd(int fd, bool plainFile, std::string& out, size_t most, const std::string& native)
{
    size_t have = 0;
    bool ok = true;
    for (;;) {
        if (have > most) {
            struct stat st {};
            tooLarge(sys::fstat(fd, &st) == 0 ? int64_t(st.st_size) : int64_t(have), most, native);
            ok = false;
            break;
        }
        if (have == out.size())
            out.resize(std::min(out.size() * 2 + 4096, most + 1));
        const size_t want = out.size() - have;
        const ssize_t n = sys::read(fd, out.data() + have, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        have += size_t(n);
        if (plainFile && size_t(n) < want)
            break;
    }
    const int error = errno;
    sys::close(fd);
    out.resize(ok ? have : 0);
    errno = error;
    return ok;
}

// The same, with the buffer made the size its stat (st) gives.
bool readOpened(int fd, const struct stat& st, std::string& out, size_t most, const std::string& native)
{
    if (tooLarge(int64_t(st.st_size), most, native)) {
        sys::close(fd);
        out.clear();
        errno = EFBIG;
        return false;
    }
    out.resize(size_t(st.st_size > 0 ? st.st_size : 0) + 1);
    return readToEnd(fd, S_ISREG(st.st_mode), out, most, native);
}

// Reads the open plain file whole from its start without moving or closing
// it, into out made the size its stat (st) gives; false (out emptied) when
// it cannot be read or holds more than Most bytes.
bool readFromStart(int fd, const struct stat& st, std::string& out, size_t most, const std::string& native)
{
    if (tooLarge(int64_t(st.st_size), most, native)) {
        out.clear();
        return false;
    }
    out.resize(size_t(st.st_size > 0 ? st.st_size : 0) + 1);
    size_t have = 0;
    for (;;) {
        if (have > most) {
            tooLarge(int64_t(have), most, native);
            out.clear();
            return false;
        }
        if (have == out.size())
            out.resize(std::min(out.size() * 2 + 4096, most + 1));
        const size_t want = out.size() - have;
        const ssize_t n = sys::pread(fd, out.data() + have, want, off_t(have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.clear();
            return false;
        }
        have += size_t(n);
        if (size_t(n) < want)
            break;
    }
    out.resize(have);
    return true;
}

} // namespace

FolderFileReader::FolderFileReader(const std::string& folder, size_t Most) : m_folder(folder), m_most(Most)
{
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
    m_native = NativePathBytes(FindPathNoCase(m_folder));
    m_fd = sys::open(m_native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

FolderFileReader::~FolderFileReader()
{
    if (m_fd >= 0)
        sys::close(m_fd);
}

bool FolderFileReader::ReadWhole(const std::string& name, std::string& out)
{
    const std::string native = NativePathBytes(name);
    const int fd = m_fd < 0 ? -1 : OpenPlainFileAt(m_fd, native, m_native + native, O_RDONLY);
    if (fd < 0) {
        // Not there as spelled (or the folder could not be opened): the
        // whole path, found ignoring case.
        if (m_fd >= 0 && errno != ENOENT) {
            out.clear();
            return false;
        }
        return ReadWholeFile(m_folder + name, out, m_most);
    }
    // No stat of each file: the read into the buffer (its room kept from
    // the files before) tells the size, as the station's alarm files are
    // plain files; a folder under the name fails it.
    out.resize(std::min(out.capacity(), m_most + 1));
    return readToEnd(fd, true, out, m_most, m_native + native);
}

bool ReadWholeFile(const std::string& path, std::string& out, FileStamp& stamp, bool& foundAsGiven, size_t Most)
{
    out.clear();
    struct stat st {};
    const int fd = openFileToRead(path, st, foundAsGiven);
    if (fd < 0)
        return false;
    stamp = filesteps::stampOf(st);
    return readOpened(fd, st, out, Most, NativePathBytes(path));
}

bool ReadOpenFileWhole(const std::string& path, std::string& out, FileStamp& stamp, bool& foundAsGiven,
                       size_t Most, uint64_t* Read)
{
    out.clear();
    if (Read)
        *Read = 0;
    const std::string name = NativePathBytes(path);
    struct stat st {};
    if (const int kept = openfiles::Find(OpenFor::SettingsRead, name, st); kept >= 0) {
        foundAsGiven = true;
        stamp = filesteps::stampOf(st);
        if (readFromStart(kept, st, out, Most, name)) {
            const uint64_t read = openfiles::NoteWholeRead(OpenFor::SettingsRead, kept);
            if (Read)
                *Read = read;
            return true;
        }
        openfiles::Forget(OpenFor::SettingsRead, kept);
    }
    const int fd = openFileToRead(path, st, foundAsGiven);
    if (fd < 0)
        return false;
    stamp = filesteps::stampOf(st);
    // Only the file under the name as given is kept: the name is what is
    // looked at before each read.
    if (!foundAsGiven || !S_ISREG(st.st_mode))
        return readOpened(fd, st, out, Most, name);
    if (!readFromStart(fd, st, out, Most, name)) {
        sys::close(fd);
        return false;
    }
    openfiles::Keep(OpenFor::SettingsRead, name, fd, st);
    return true;
}

bool OpenFileUnchangedSinceRead(const std::string& path, uint64_t Read, FileStamp& stamp)
{
    struct stat st {};
    if (!openfiles::UnchangedSinceRead(OpenFor::SettingsRead, NativePathBytes(path), Read, st))
        return false;
    stamp = filesteps::stampOf(st);
    return true;
}

} // namespace orvane
