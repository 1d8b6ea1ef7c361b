#include "platform/files/DataFolderWalk.h"

#include "platform/SystemCalls.h"
#include "platform/files/FolderNotices.h"
#include "platform/files/PlainFileOpen.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

struct Held {
    std::string folder;  // native, ending in '/'
    int fd = -1;
    std::thread::id owner;
};

Held& held()
{
    static Held h;
    return h;
}

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The folders the thread that named the data folder has walked to, kept
// open so that the next call into one costs nothing instead of an open and
// a close. A kept descriptor is used only while the name, looked at from
// the held folder without following its last part, is still that very
// folder (device and inode): a folder renamed away and replaced (by a link,
// a fresh folder, anything) is dropped at the next call and the name walked
// again, so nothing goes through what took its place. The look is left out
// while the system's notices vouch that no name on the way changed since
// the last one (FolderNotices.h). Only that thread keeps or uses them (the
// other threads walk as before), so no descriptor is ever closed under
// another thread's call; one dropped while a place of that thread still
// uses it is closed once no place is left.
struct OpenFolder {
    std::string rest;  // inside the data folder
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    NoticedName name;
};

struct OpenFolders {
    std::vector<OpenFolder> kept;
    std::vector<int> dropped;
    int placesAlive = 0;
};

// Plenty for the station's own folders; past it a walk closes what it opened.
constexpr size_t MostOpenFolders = 64;

OpenFolders& openFolders()
{
    static OpenFolders k;
    return k;
}

bool onHoldingThread();

// The dropped descriptors closed once no place of the holding thread uses one.
void closeDroppedWhenFree()
{
    OpenFolders& k = openFolders();
    if (k.placesAlive != 0)
        return;
    for (const int fd : k.dropped)
        sys::direct::close(fd);
    k.dropped.clear();
}

// The kept folders whose name begins with Rest (all with ""): their names
// are no longer trusted.
void dropOpen(std::string_view Rest)
{
    OpenFolders& k = openFolders();
    for (size_t i = 0; i < k.kept.size();) {
        const std::string& r = k.kept[i].rest;
        const bool under = Rest.empty() || r == Rest ||
                           (r.size() > Rest.size() && r.compare(0, Rest.size(), Rest) == 0 && r[Rest.size()] == '/');
        if (!under) {
            ++i;
            continue;
        }
        k.dropped.push_back(k.kept[i].fd);
        k.kept[i] = std::move(k.kept.back());
        k.kept.pop_back();
    }
    closeDroppedWhenFree();
}

// Sets the name in At aside (it is no folder) and makes a fresh folder in
// its place; false, said, when it cannot be set aside.
bool setFolderAside(int At, const std::string& Name, const std::string& Shown)
{
    // Rare: every kept folder is looked for again.
    dropOpen({});
    std::string what = WhatIsAt(At, Name.c_str());
    if (what.empty())
        what = "a plain file";
    for (int n = 1; n <= 99; ++n) {
        const std::string aside = Name + ".aside" + std::to_string(n);
        // A rename moves the link itself, never what it leads to.
        if (sys::direct::renameat2(At, Name.c_str(), At, aside.c_str(), RENAME_NOREPLACE) == 0) {
            NoteOwnNameChange(nullptr);
            // Said of each thing set aside: a second one at the name lies
            // under another name, which the operator is to find too.
            SayFileNotice("aside " + Shown + ".aside" + std::to_string(n),
                          "The folder '" + NameAsSaid(Shown) + "' of the data folder was " + what +
                              ", not a folder: it is not followed but set aside, unread, as '" +
                              NameAsSaid(Shown + ".aside" + std::to_string(n)) + "', and a new folder made in its place");
            return sys::direct::mkdirat(At, Name.c_str(), 0777) == 0 || errno == EEXIST;
        }
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    SayFileNotice("kept " + Shown, "The folder '" + NameAsSaid(Shown) + "' of the data folder is " + what +
                                       ", not a folder, and could not be set aside (" + std::strerror(error) +
                                       "): nothing is followed, read or written through it");
    errno = error;
    return false;
}

// The folder Name inside At opened as a folder, never through a link;
// -1 with errno set.
int stepInto(int At, const std::string& Name, const std::string& Shown, WalkFor For)
{
    int fd = sys::direct::openat(At, Name.c_str(), FolderFlags);
    if (fd >= 0)
        return fd;
    if (errno == ENOENT && For == WalkFor::Make) {
        if (sys::direct::mkdirat(At, Name.c_str(), 0777) != 0 && errno != EEXIST)
            return -1;
        return sys::direct::openat(At, Name.c_str(), FolderFlags);
    }
    // A link (ELOOP) or anything else that is no folder (ENOTDIR).
    if ((errno != ELOOP && errno != ENOTDIR) || For == WalkFor::Look)
        return -1;
    // Only the thread that named the folder changes it; the others stop.
    if (std::this_thread::get_id() != held().owner) {
        errno = ENOTDIR;
        return -1;
    }
    if (!setFolderAside(At, Name, Shown))
        return -1;
    return sys::direct::openat(At, Name.c_str(), FolderFlags);
}

bool onHoldingThread() { return held().fd >= 0 && std::this_thread::get_id() == held().owner; }

// Whether each folder on the way to Rest (Rest itself not) is, looked at
// without following it, a folder: the look at Rest's own name follows the
// names before it, and a folder moved out of the data folder with a link
// left at its name would else still lead to a kept folder inside it.
bool wayIsFolders(const std::string& Rest)
{
    for (size_t slash = Rest.find('/'); slash != std::string::npos; slash = Rest.find('/', slash + 1)) {
        const std::string way = Rest.substr(0, slash);
        struct stat st {};
        if (sys::direct::fstatat(held().fd, way.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

// The kept descriptor of the folder Rest while its name still leads to it;
// -1 (the name dropped if it was kept) otherwise.
int keptFolder(const std::string& Rest)
{
    OpenFolders& k = openFolders();
    for (OpenFolder& f : k.kept) {
        if (f.rest != Rest)
            continue;
        if (f.name.Trusted())
            return f.fd;
        struct stat st {};
        if (wayIsFolders(Rest) &&
            sys::direct::fstatat(held().fd, Rest.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_dev == f.dev && st.st_ino == f.ino) {
            f.name.Vouch();
            return f.fd;
        }
        dropOpen(Rest);
        return -1;
    }
    return -1;
}

// Keeps Fd, the folder just walked to at Rest; false (Fd left to the caller)
// when it is not kept.
bool keepFolder(const std::string& Rest, int Fd)
{
    OpenFolders& k = openFolders();
    if (k.kept.size() >= MostOpenFolders)
        return false;
    struct stat st {};
    if (sys::direct::fstat(Fd, &st) != 0)
        return false;
    k.kept.push_back({Rest, Fd, st.st_dev, st.st_ino, {}});
    k.kept.back().name.WatchInside(Rest);
    return true;
}

// The path inside the data folder (without the folder's own); false when
// the path is not inside it, or climbs out of it (..).
bool insidePart(const char* Native, std::string_view& Rest)
{
    const Held& h = held();
    if (h.fd < 0 || !Native || Native[0] != '/')
        return false;
    const std::string_view path(Native);
    if (path.size() >= h.folder.size() && path.compare(0, h.folder.size(), h.folder) == 0)
        Rest = path.substr(h.folder.size());
    else if (path.size() + 1 == h.folder.size() && h.folder.compare(0, path.size(), path) == 0)
        Rest = {};
    else
        return false;
    for (size_t from = 0; from < Rest.size();) {
        size_t end = Rest.find('/', from);
        if (end == std::string_view::npos)
            end = Rest.size();
        if (Rest.substr(from, end - from) == "..")
            return false;
        from = end + 1;
    }
    return true;
}

// Whether openat2 is there (a kernel before 5.6, or a filter that refuses
// it, leaves every path to the walk).
std::atomic<bool>& atOnceRefused()
{
    // The deleting thread walks too.
    static std::atomic<bool> refused{false};
    return refused;
}

// The folder part Rest opened in one call, never through a link; -1 with
// errno set, NotOpenedAtOnce when the call is not there.
int folderAtOnce(const std::string& Rest)
{
    if (atOnceRefused())
        return NotOpenedAtOnce;
    const int fd = sys::direct::openBeneath(held().fd, Rest.c_str(), FolderFlags & ~O_NOFOLLOW, 0);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) {
        atOnceRefused() = true;
        return NotOpenedAtOnce;
    }
    return fd;
}

} // namespace

int OpenInsideAtOnce(const char* Native, int Flags, mode_t Mode)
{
    std::string_view rest;
    if (atOnceRefused() || !insidePart(Native, rest) || rest.empty())
        return NotOpenedAtOnce;
    const std::string relative(rest);
    const int fd = sys::direct::openBeneath(held().fd, relative.c_str(), Flags, Mode);
    if (fd >= 0)
        return fd;
    if (errno == ENOSYS || errno == EPERM || errno == E2BIG) {
        atOnceRefused() = true;
        return NotOpenedAtOnce;
    }
    // Nothing at a name on the way, no link before it: the walk would find
    // the same, unless it is to make folders.
    if (errno == ENOENT && (Flags & O_CREAT) == 0)
        return -1;
    return NotOpenedAtOnce;
}

bool OnDataFolderThread() { return onHoldingThread(); }

bool RestInsideDataFolder(std::string_view Native, std::string& Rest)
{
    const std::string native(Native);
    std::string_view rest;
    if (!insidePart(native.c_str(), rest))
        return false;
    Rest = rest;
    return true;
}

void HoldDataFolder(const std::string& Native, bool Current)
{
    Held& h = held();
    dropOpen({});
    if (h.fd >= 0)
        sys::direct::close(h.fd);
    h.fd = -1;
    h.folder.clear();
    StartFolderNotices(-1, {});
    if (Native.empty())
        return;
    h.folder = Native;
    if (h.folder.back() != '/')
        h.folder += '/';
    h.owner = std::this_thread::get_id();
    // The path as given is followed here, once; never again afterwards.
    h.fd = sys::direct::open(Current ? "." : h.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    StartFolderNotices(h.fd, h.folder);
}

int DataFolderDescriptor() { return held().fd; }

std::string WhatIsAt(int At, const char* Name)
{
    struct stat st {};
    if (sys::direct::fstatat(At, Name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    if (S_ISLNK(st.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t n = sys::direct::readlinkat(At, Name, target.data(), target.size());
        target.resize(n > 0 ? size_t(n) : 0);
        return "a link to '" + NameAsSaid(target) + "'";
    }
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISFIFO(st.st_mode))
        return "a pipe (FIFO)";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    return {};
}

bool InsideDataFolder(const std::string& Native)
{
    const std::string& folder = held().folder;
    if (folder.empty())
        return false;
    if (Native.compare(0, folder.size(), folder) == 0)
        return true;
    return Native.size() + 1 == folder.size() && folder.compare(0, Native.size(), Native) == 0;
}

FolderPlace::FolderPlace(int At, const char* Path, WalkFor For, bool LastToo)
    : FolderPlace(At == AT_FDCWD ? Path : nullptr, For, LastToo)
{
    if (At != AT_FDCWD) {
        m_at = At;
        m_name = Path;
        m_where = Where::NotKnown;
    }
}

void FolderPlace::NameChanged() const
{
    if (m_where != Where::Outside)
        NoteOwnNameChange(m_where == Where::Inside ? &m_folderRest : nullptr);
}

FolderPlace::FolderPlace(const char* Native, WalkFor For, bool LastToo) : m_name(Native)
{
    std::string_view rest;
    if (!insidePart(Native, rest))
        return;
    const Held& h = held();
    // The names on the way.
    std::vector<std::string_view> names;
    for (size_t from = 0; from < rest.size();) {
        size_t end = rest.find('/', from);
        if (end == std::string_view::npos)
            end = rest.size();
        const std::string_view name = rest.substr(from, end - from);
        if (!name.empty() && name != ".")
            names.push_back(name);
        from = end + 1;
    }
    const bool lastIsFile = !LastToo && !names.empty() && rest.back() != '/';
    const size_t folders = lastIsFile ? names.size() - 1 : names.size();
    if (lastIsFile) {
        m_last = std::string(names.back());
        m_name = m_last.c_str();
    } else {
        m_name = ".";
    }
    m_at = h.fd;
    m_where = Where::Inside;
    if (folders == 0)
        return;
    const size_t folderBytes = size_t(names[folders - 1].data() - rest.data()) + names[folders - 1].size();
    m_folderRest = rest.substr(0, folderBytes);
    const std::string& folderRest = m_folderRest;
    const bool keeps = onHoldingThread();
    if (keeps) {
        ++openFolders().placesAlive;
        m_counted = true;
        if (const int fd = keptFolder(folderRest); fd >= 0) {
            m_at = fd;
            return;
        }
    }
    // The folders in one call when no link stands on the way.
    const int atOnce = folderAtOnce(folderRest);
    if (atOnce >= 0) {
        m_owned = m_at = atOnce;
        if (keeps && keepFolder(folderRest, atOnce))
            m_owned = -1;
        return;
    }
    if (atOnce != NotOpenedAtOnce && errno == ENOENT && For != WalkFor::Make) {
        m_error = ENOENT;
        m_at = -1;
        m_name = "";
        return;
    }
    // Else a folder at a time: what stands in the way is set aside, what is
    // missing made.
    int at = h.fd;
    for (size_t i = 0; i < folders; ++i) {
        const std::string shown = h.folder + std::string(rest.substr(0, size_t(names[i].data() - rest.data()) + names[i].size()));
        const int next = stepInto(at, std::string(names[i]), shown, For);
        const int error = errno;
        if (m_owned >= 0)
            sys::direct::close(m_owned);
        m_owned = -1;
        if (next < 0) {
            m_error = error;
            m_at = -1;
            m_name = "";
            return;
        }
        m_owned = next;
        at = next;
    }
    m_at = at;
    if (keeps && keepFolder(folderRest, m_owned))
        m_owned = -1;
}

FolderPlace::~FolderPlace()
{
    if (m_owned >= 0)
        sys::direct::close(m_owned);
    if (m_counted) {
        --openFolders().placesAlive;
        closeDroppedWhenFree();
    }
}

int FolderPlace::TakeFolder()
{
    if (m_error != 0)
        return -1;
    if (m_owned >= 0) {
        const int fd = m_owned;
        m_owned = -1;
        return fd;
    }
    // The data folder itself or a kept folder: a descriptor of its own.
    if (m_at >= 0)
        return sys::direct::openat(m_at, ".", FolderFlags);
    return -1;
}

} // namespace orvane
