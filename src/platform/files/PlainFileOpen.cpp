#include "platform/files/PlainFileOpen.h"

#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/DataFolderWalk.h"
#include "platform/files/OwnPlainFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

struct Notices {
    std::function<void(const std::string&)> tell;
    std::string pending;
    // The names something was said of: said once each. A station's files are
    // a known few; past this many names (a folder filled with junk) a name is
    // said again rather than kept without end.
    std::set<std::string> told;
    bool handOverAsked = false;
};

Notices& notices()
{
    static Notices n;
    return n;
}

constexpr size_t MostNamesRemembered = 4096;

void handOver()
{
    Notices& n = notices();
    n.handOverAsked = false;
    if (!n.tell)
        return;
    const std::string lines = TakeFileNotices();
    size_t from = 0;
    while (from < lines.size()) {
        const size_t end = lines.find('\n', from);
        n.tell(lines.substr(from, end - from));
        from = end + 1;
    }
}

// Says Text of the name (once per name and kind of thing said).
void say(const std::string& Key, const std::string& Text)
{
    Notices& n = notices();
    if (n.told.count(Key) != 0)
        return;
    if (n.told.size() < MostNamesRemembered)
        n.told.insert(Key);
    n.pending += Text;
    n.pending += '\n';
    if (n.tell && !n.handOverAsked && QCoreApplication::instance()) {
        n.handOverAsked = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), &handOver, Qt::QueuedConnection);
    }
}

std::string textOf(const std::string& Native) { return NameAsSaid(Native); }

bool insideDataFolder(const std::string& Native) { return InsideDataFolder(Native); }

// What the name holds in words, the name itself looked at.
std::string whatIsThere(const std::string& Native)
{
    const FolderPlace place(Native.c_str(), WalkFor::Look);
    return place.Reached() ? WhatIsAt(place.At(), place.Name()) : std::string();
}

// The error of a name that holds no plain file.
int errorOf(const std::string& Native)
{
    struct stat st {};
    if (sys::lstat(Native.c_str(), &st) != 0)
        return errno;
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    return S_ISREG(st.st_mode) ? EAGAIN : ENXIO;
}

// Opens once: the plain file, else -1 (errno set). Whether something else
// than a plain file was found is told by Other.
int openOnce(int At, const std::string& Name, int Flags, mode_t Mode, bool Strict, bool& Other)
{
    Other = false;
    const int flags = Flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (Strict ? O_NOFOLLOW : 0);
    const int fd = sys::openat(At, Name.c_str(), flags, Mode);
    if (fd < 0) {
        // A link at the name (ELOOP), a folder opened to write (EISDIR), a
        // pipe nobody reads (ENXIO).
        Other = errno == ELOOP || errno == EISDIR || errno == ENXIO;
        return -1;
    }
    struct stat st {};
    if (sys::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : st.st_mode != 0 ? ENXIO : errno;
        Other = st.st_mode != 0;
        sys::close(fd);
        errno = error;
        return -1;
    }
    // A plain file never waits anyway; cleared so that nothing that looks
    // at the descriptor's flags takes it for a pipe's.
    const int now = sys::fcntl(fd, F_GETFL);
    if (now >= 0 && (now & O_NONBLOCK) != 0)
        (void)sys::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    return fd;
}

} // namespace

void SetDataFolderOfOpens(const std::string& Folder, bool Current)
{
    HoldDataFolder(NativePathBytes(Folder), Current);
}

std::string NameAsSaid(const std::string& Native)
{
    std::string text = toCp1252(QFile::decodeName(QByteArray::fromStdString(Native)));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

void SetFileNoticeTeller(std::function<void(const std::string& Text)> Tell) { notices().tell = std::move(Tell); }

std::string TakeFileNotices()
{
    std::string lines;
    lines.swap(notices().pending);
    return lines;
}

int OpenPlainFileAt(int At, const std::string& Name, const std::string& Native, int Flags, mode_t Mode)
{
    const bool strict = insideDataFolder(Native);
    bool other = false;
    int fd = openOnce(At, Name, Flags, Mode, strict, other);
    if (fd >= 0 || !other)
        return fd;
    const int error = errno == EAGAIN ? errorOf(Native) : errno;
    if (!strict) {
        errno = error;
        return -1;
    }
    // Looked at again by its whole name: the folder's own may be the cause.
    const std::string what = whatIsThere(Native);
    if (what.empty()) {
        errno = error;
        return -1;
    }
    const std::string path = toCp1252(QFile::decodeName(QByteArray::fromStdString(Native)));
    const std::string aside = SetNameAside(path, ".aside");
    if (aside.empty()) {
        say("kept " + Native, "The file '" + textOf(Native) + "' of the data folder is " + what +
                                  ", not a plain file, and could not be set aside (" + std::strerror(errno) +
                                  "): it is not followed, read or written");
        errno = error;
        return -1;
    }
    // Said of each thing set aside, under the name it now has.
    say("aside " + aside, "The file '" + textOf(Native) + "' of the data folder was " + what +
                               ", not a plain file: it is not followed but set aside, unread, as '" +
                               textOf(NativePathBytes(aside)) + "'");
    return openOnce(At, Name, Flags, Mode, strict, other);
}

int OpenPlainFileOnlyAt(int At, const std::string& Name, int Flags, mode_t Mode)
{
    bool other = false;
    return openOnce(At, Name, Flags, Mode, true, other);
}

int OpenMadeWritableAt(int At, const std::string& Name, const std::string& Native, bool SetAside)
{
    const auto open = [&](int Flags) {
        return SetAside ? OpenPlainFileAt(At, Name, Native, Flags) : OpenPlainFileOnlyAt(At, Name, Flags);
    };
    const int look = open(O_RDONLY);
    if (look < 0)
        return -1;
    const bool writable = sys::fchmod(look, 0644) == 0;
    const int error = errno;
    sys::close(look);
    if (!writable) {
        errno = error;
        return -1;
    }
    return open(O_WRONLY | O_APPEND);
}

int OpenPlainFile(const std::string& Native, int Flags, mode_t Mode)
{
    return OpenPlainFileAt(AT_FDCWD, Native, Native, Flags, Mode);
}

bool PlainFileIsAt(const std::string& Path)
{
    int fd = OpenPlainFile(NativePathBytes(Path), O_RDONLY);
    if (fd < 0 && errno == ENOENT) {
        const std::string found = FindPathNoCaseAfterMiss(Path);
        if (found != Path)
            fd = OpenPlainFile(NativePathBytes(found), O_RDONLY);
    }
    if (fd < 0)
        return false;
    sys::close(fd);
    return true;
}

void SayFileNotice(const std::string& Key, const std::string& Text) { say(Key, Text); }

void HandOverFileNotices() { handOver(); }

void TellFileTooLarge(const std::string& Native, int64_t Size, size_t Most)
{
    say("large " + Native + " " + std::to_string(Size),
        "The file '" + textOf(Native) + "' holds " + std::to_string(Size) + " bytes, more than the " +
            std::to_string(Most) + " such a file may hold: it is taken as damaged and not read");
}

} // namespace orvane
