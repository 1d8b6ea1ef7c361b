#include "platform/files/RewriteInPlace.h"

#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/OpenDescriptors.h"
#include "platform/files/SecretFiles.h"
#include "platform/files/SharedSteps.h"
#include "platform/files/WriteFileAtomic.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// The bytes a rewrite changes, [first, first + count), when it can change
// them in place: the same length, and inside one disk sector, which is
// written whole or not at all, so the file is never seen half-changed
// (anything larger goes through the temporary file and the rename). Else
// false, with what comes of the rewrite (Unchanged or NotInPlace).
bool inPlaceRange(const std::string& path, std::string_view before, std::string_view after, size_t& first,
                  size_t& count, InPlaceRewrite& otherwise)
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
    // A file that holds a secret is written into a new file only: someone
    // who holds the old one open never reads what is written from now on.
    return first / kSector == last / kSector && !HoldsSecret(path);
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
    stamp = sys::fstat(fd, &st) == 0 ? filesteps::stampOf(st) : FileStamp{};
    return InPlaceRewrite::Written;
}

} // namespace

InPlaceRewrite RewriteFileBytesInPlace(const std::string& path, std::string_view before, std::string_view after,
                                       FileStamp& stamp)
{
    size_t first = 0, count = 0;
    InPlaceRewrite otherwise{};
    if (!inPlaceRange(path, before, after, first, count, otherwise))
        return otherwise;

    // The name as given first, as ReadWholeFile does.
    const int fd = filesteps::openExisting(path, O_RDWR);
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

// The kept descriptor of the file under Name when it is the file Seen names,
// else the file opened again by its name (and kept) when that is the one
// seen; -1 when neither.
int descriptorOfSeen(const std::string& name, const FileStamp& seen)
{
    if (const int kept = openfiles::FindSeen(OpenFor::SettingsRewrite, name, seen); kept >= 0)
        return kept;
    const int fd = OpenPlainFile(name, O_RDWR);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (sys::fstat(fd, &st) != 0 || uint64_t(st.st_dev) != seen.device || uint64_t(st.st_ino) != seen.inode) {
        sys::close(fd);
        return -1;
    }
    openfiles::Keep(OpenFor::SettingsRewrite, name, fd, st);
    return fd;
}

} // namespace

InPlaceRewrite RewriteSeenFileBytesInPlace(const std::string& path, const FileStamp& seen, std::string_view before,
                                           std::string_view after, FileStamp& stamp)
{
    size_t first = 0, count = 0;
    InPlaceRewrite otherwise{};
    if (!inPlaceRange(path, before, after, first, count, otherwise))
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

} // namespace orvane
