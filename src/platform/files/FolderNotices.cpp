#include "platform/files/FolderNotices.h"

#include "platform/SystemCalls.h"
#include "platform/files/DataFolderWalk.h"
#include "platform/files/PlainFileOpen.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/magic.h>
#include <string_view>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <vector>

namespace orvane {

namespace {

// The names in a watched folder moved away, moved in or removed, and the
// folder's own move or removal. (A name made where there was none cannot
// take the place of anything kept: that was moved or removed first.)
constexpr uint32_t NamesChanged = IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE;
constexpr uint32_t SelfChanged = IN_MOVE_SELF | IN_DELETE_SELF;
constexpr uint32_t WatchBase = NamesChanged | SelfChanged | IN_ONLYDIR;

struct Watched {
    int wd = -1;
    std::string rest;  // the folder inside the data folder ("" the folder itself)
    uint32_t mask = 0;
};

struct Entry {
    std::string rest;
    unsigned also = 0;
    bool vouched = false;
    bool inUse = false;
    // The file kept open under the name, whose own changes are watched
    // where the holder asks for more than the name (-1 none), and that
    // watch (-1 not had).
    int fileFd = -1;
    int fileWd = -1;
};

struct State {
    int fd = -1;
    int held = -1;
    std::string folder;      // native, ending in '/'
    std::string folderName;  // its last name, as the folder above holds it
    bool off = true;
    std::vector<Watched> watched;
    int parentWd = -1;
    bool dataVouched = false;
    std::vector<Entry> entries;
    std::vector<int> freeIds;
    int pieces = 0;        // pieces of work under way (FolderNoticesOnce)
    bool readInPiece = false;
};

State& state()
{
    // Never destroyed: kept things of static objects let go of their names
    // at the process's end, in any order.
    static State& s = *new State;
    return s;
}

// The notices are read and watched in the middle of other calls, whose
// callers look at errno after them: it is left as it was.
class SavedErrno {
public:
    SavedErrno() : m_errno(errno) {}
    ~SavedErrno() { errno = m_errno; }
    SavedErrno(const SavedErrno&) = delete;
    SavedErrno& operator=(const SavedErrno&) = delete;

private:
    const int m_errno;
};

// Whether the notices may be relied on by the calling thread now.
bool usable() { return OnDataFolderThread() && !state().off; }

// Whether the rest Rest lies at or under At ("" holds everything).
bool atOrUnder(std::string_view Rest, std::string_view At)
{
    if (At.empty() || Rest == At)
        return true;
    return Rest.size() > At.size() && Rest.compare(0, At.size(), At) == 0 && Rest[At.size()] == '/';
}

std::string joined(const std::string& Folder, std::string_view Name)
{
    return Folder.empty() ? std::string(Name) : Folder + "/" + std::string(Name);
}

// The folder part of a rest ("" when it lies in the data folder itself).
std::string_view folderOf(std::string_view Rest)
{
    const size_t slash = Rest.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : Rest.substr(0, slash);
}

// A rest with its names joined by one '/' each ("a//b/./c" is "a/b/c").
std::string normal(std::string_view Rest)
{
    if (Rest.find("//") == std::string_view::npos && Rest.find("./") == std::string_view::npos &&
        (Rest.empty() || (Rest.back() != '/' && Rest.front() != '/')))
        return std::string(Rest);
    std::string out;
    for (size_t from = 0; from <= Rest.size();) {
        size_t end = Rest.find('/', from);
        if (end == std::string_view::npos)
            end = Rest.size();
        const std::string_view name = Rest.substr(from, end - from);
        if (!name.empty() && name != ".") {
            if (!out.empty())
                out += '/';
            out += name;
        }
        from = end + 1;
    }
    return out;
}

void say(const std::string& Key, const std::string& Text) { SayFileNotice("notices " + Key, Text); }

// Every trust taken away and the watches let go: the notices are had no
// more (said once), and every use looks at its name from now on.
void goOff(const std::string& Why)
{
    State& s = state();
    if (s.fd >= 0) {
        sys::close(s.fd);
        say("off", "The system's notices of changes in the data folder " + NameAsSaid(s.folder) +
                       " cannot be had (" + Why +
                       "): the station looks at the name of each file and folder it keeps open before each use");
    }
    s.fd = -1;
    s.off = true;
    s.watched.clear();
    s.parentWd = -1;
    s.dataVouched = false;
    for (Entry& e : s.entries) {
        e.vouched = false;
        e.fileWd = -1;
    }
}

// The trust of everything at or under At taken away, and the watches of
// the folders there let go (they may be anywhere now).
void changedAt(std::string_view At)
{
    State& s = state();
    for (Entry& e : s.entries)
        if (e.inUse && atOrUnder(e.rest, At))
            e.vouched = false;
    for (size_t i = 0; i < s.watched.size();) {
        if (!atOrUnder(s.watched[i].rest, At)) {
            ++i;
            continue;
        }
        (void)sys::direct::inotify_rm_watch(s.fd, s.watched[i].wd);
        s.watched[i] = std::move(s.watched.back());
        s.watched.pop_back();
    }
}

Watched* watchOf(int Wd)
{
    for (Watched& w : state().watched)
        if (w.wd == Wd)
            return &w;
    return nullptr;
}

Watched* watchAt(std::string_view Rest)
{
    for (Watched& w : state().watched)
        if (w.rest == Rest)
            return &w;
    return nullptr;
}

// A watch on the folder open as Fd (the folder Rest), with Mask added to
// what it has; false (said once) when the system refuses it.
bool addWatch(int Fd, const std::string& Rest, uint32_t Mask)
{
    State& s = state();
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", Fd);
    const int wd = sys::direct::inotify_add_watch(s.fd, self, Mask | IN_MASK_ADD);
    if (wd < 0) {
        const int error = errno;
        // A folder gone or replaced meanwhile is no failure of the notices:
        // the look that follows finds it.
        if (error == ENOENT || error == ENOTDIR)
            return false;
        say("watch", "The system's notices of changes in the data folder " + NameAsSaid(s.folder) +
                         " cannot be had for every folder (" + std::strerror(error) +
                         "): the station looks at the name of each file and folder it keeps open there before each use");
        return false;
    }
    if (Watched* w = watchOf(wd)) {
        w->rest = Rest;
        w->mask |= Mask;
    } else {
        s.watched.push_back({wd, Rest, Mask});
    }
    return true;
}

// The folders on the way to Folder ("" the data folder itself, then each
// folder inside it down to Folder) watched for their names, Folder also
// for what Also asks. With Add false only told whether they are; else
// false when one could not be watched. Asked for every use of a kept name,
// so the way is walked in place, without a copy of its names.
bool watchWay(std::string_view Folder, uint32_t Also, bool Add)
{
    State& s = state();
    for (size_t end = 0;;) {
        const std::string_view rest = Folder.substr(0, end);
        const uint32_t mask = WatchBase | (rest == Folder ? Also : 0);
        const Watched* w = watchAt(rest);
        if (!w || (w->mask & mask) != mask) {
            if (!Add)
                return false;
            bool added = false;
            if (rest.empty()) {
                added = addWatch(s.held, std::string(), mask);
            } else {
                // Never through a link: a link on the way is the walk's to
                // set aside, and nothing is trusted there meanwhile.
                const std::string named(rest);
                const int fd =
                    sys::direct::openBeneath(s.held, named.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
                if (fd >= 0) {
                    added = addWatch(fd, named, mask);
                    sys::close(fd);
                }
            }
            if (!added)
                return false;
        }
        if (end >= Folder.size())
            return true;
        const size_t slash = Folder.find('/', end == 0 ? 0 : end + 1);
        end = slash == std::string_view::npos ? Folder.size() : slash;
    }
}

uint32_t maskFor(unsigned Also)
{
    return ((Also & NoticedName::ModeChanged) ? uint32_t(IN_ATTRIB) : 0u) |
           ((Also & NoticedName::BytesChanged) ? uint32_t(IN_MODIFY | IN_ATTRIB) : 0u);
}

// The watch of the kept file itself (made when Add): a folder's notices
// tell only of what is done through the names in it, so a second name made
// after the last look (a link in another folder, whose making the folder
// is not told of either) would write the file unseen.
bool fileWatched(Entry& E, bool Add)
{
    if (E.fileFd < 0 || E.fileWd >= 0)
        return true;
    if (!Add)
        return false;
    State& s = state();
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", E.fileFd);
    E.fileWd = sys::direct::inotify_add_watch(s.fd, self, maskFor(E.also) | IN_MASK_ADD);
    if (E.fileWd < 0) {
        say("watch", "The system's notices of changes in the data folder " + NameAsSaid(s.folder) +
                         " cannot be had for every file (" + std::strerror(errno) +
                         "): the station looks at the name of each file it keeps open there before each use");
        return false;
    }
    return true;
}

// The watches that cover a look at Entry's name (made when Add).
bool armed(Entry& E, bool Add)
{
    return usable() && fileWatched(E, Add) && watchWay(folderOf(E.rest), maskFor(E.also), Add);
}

void takeEvent(const inotify_event& Ev)
{
    State& s = state();
    if (Ev.mask & IN_Q_OVERFLOW) {
        // Something told was lost: nothing is trusted until looked at.
        s.dataVouched = false;
        changedAt("");
        return;
    }
    bool ofAFile = false;
    for (Entry& e : s.entries)
        if (e.inUse && e.fileWd >= 0 && e.fileWd == Ev.wd) {
            ofAFile = true;
            e.vouched = false;
            if (Ev.mask & IN_IGNORED)
                e.fileWd = -1;
        }
    if (ofAFile)
        return;
    const std::string_view name = Ev.len > 0 ? std::string_view(Ev.name) : std::string_view();
    if (Ev.wd == s.parentWd && s.parentWd >= 0) {
        if (Ev.mask & (SelfChanged | IN_IGNORED | IN_UNMOUNT)) {
            if (!(Ev.mask & IN_IGNORED))
                (void)sys::direct::inotify_rm_watch(s.fd, s.parentWd);
            s.parentWd = -1;
            s.dataVouched = false;
        } else if (name == s.folderName) {
            s.dataVouched = false;
        }
        return;
    }
    Watched* w = watchOf(Ev.wd);
    if (!w)
        return;
    if (Ev.mask & (SelfChanged | IN_IGNORED | IN_UNMOUNT)) {
        if (w->rest.empty())
            s.dataVouched = false;
        const std::string rest = w->rest;
        changedAt(rest);
        return;
    }
    if (name.empty())
        return;
    const std::string at = joined(w->rest, name);
    if (Ev.mask & NamesChanged) {
        changedAt(at);
        return;
    }
    for (Entry& e : s.entries)
        if (e.inUse && e.rest == at && (maskFor(e.also) & Ev.mask) != 0)
            e.vouched = false;
}

void readNow()
{
    State& s = state();
    // Room for many notices in one read; a read that may have left some
    // is followed by another.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = sys::read(s.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                goOff(std::strerror(errno));
            return;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
            takeEvent(*ev);
            if (s.off)
                return;
            at += ssize_t(sizeof(inotify_event) + ev->len);
        }
        if (size_t(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer)
            return;
    }
}

// Read as the piece of work under way allows.
void readDue()
{
    State& s = state();
    if (s.pieces > 0 && s.readInPiece)
        return;
    readNow();
    if (s.pieces > 0)
        s.readInPiece = true;
}

// File systems on which another machine may change names the system here
// is never told of.
bool changedElsewhereUntold(int Fd)
{
    struct statfs fs {};
    if (::fstatfs(Fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case NCP_SUPER_MAGIC:
    case OCFS2_SUPER_MAGIC:
    case 0x01161970:  // GFS2
        return true;
    default:
        return false;
    }
}

// The watch of Entry's file let go, unless another entry stands for the
// same file (the system gives one watch a file).
void letGoOfFile(Entry& E)
{
    State& s = state();
    const int wd = E.fileWd;
    E.fileFd = -1;
    E.fileWd = -1;
    if (wd < 0 || s.fd < 0)
        return;
    for (const Entry& other : s.entries)
        if (other.inUse && other.fileWd == wd)
            return;
    (void)sys::direct::inotify_rm_watch(s.fd, wd);
}

} // namespace

void StartFolderNotices(int HeldFd, const std::string& NativeFolder)
{
    const SavedErrno kept;
    State& s = state();
    if (s.fd >= 0)
        sys::close(s.fd);
    s.fd = -1;
    s.off = true;
    s.watched.clear();
    s.parentWd = -1;
    s.dataVouched = false;
    s.readInPiece = false;
    for (Entry& e : s.entries) {
        e.vouched = false;
        e.fileWd = -1;
    }
    s.held = HeldFd;
    s.folder = NativeFolder;
    s.folderName.clear();
    if (HeldFd < 0)
        return;
    std::string trimmed = NativeFolder;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    s.folderName = trimmed.substr(trimmed.rfind('/') + 1);
    if (changedElsewhereUntold(HeldFd)) {
        say("elsewhere", "The data folder " + NameAsSaid(NativeFolder) +
                             " lies on a file system shared with other machines, whose changes the system does not "
                             "tell of: the station looks at the name of each file and folder it keeps open before "
                             "each use");
        return;
    }
    s.fd = sys::direct::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s.fd < 0) {
        const int error = errno;
        say("off", "The system's notices of changes in the data folder " + NameAsSaid(NativeFolder) +
                       " cannot be had (" + std::strerror(error) +
                       "): the station looks at the name of each file and folder it keeps open before each use");
        return;
    }
    s.off = false;
}

int FolderNoticesDescriptor() { return state().off ? -1 : state().fd; }

void ReadFolderNotices()
{
    const SavedErrno kept;
    if (usable())
        readNow();
}

bool DataFolderTrusted()
{
    const SavedErrno kept;
    State& s = state();
    if (!usable())
        return false;
    readDue();
    if (s.off)
        return false;
    if (s.dataVouched)
        return true;
    // The folder's own moves, and its name in the folder above it (that
    // folder as the path leads to it now).
    watchWay("", 0, true);
    if (s.parentWd < 0 && s.folderName != "" && s.folderName != "/") {
        std::string parent = s.folder;
        while (parent.size() > 1 && parent.back() == '/')
            parent.pop_back();
        parent.resize(parent.rfind('/') + 1);
        s.parentWd = sys::direct::inotify_add_watch(s.fd, parent.c_str(), NamesChanged | SelfChanged | IN_ONLYDIR);
        // A folder above that is gone is the look's to find; one that may
        // not be watched leaves the path to be looked at each time.
        if (s.parentWd < 0 && errno != ENOENT && errno != ENOTDIR)
            say("above", "The system's notices of changes in the folder above the data folder " +
                             NameAsSaid(s.folder) + " cannot be had (" + std::strerror(errno) +
                             "): the station looks whether the path still leads to the folder it holds before "
                             "each line of its day files");
    }
    return false;
}

void VouchDataFolder()
{
    State& s = state();
    if (usable() && s.parentWd >= 0 && watchAt(""))
        s.dataVouched = true;
}

void NoteOwnNameChange(const std::string* FolderRest)
{
    // The deleting threads remove names too: only the holding thread's
    // own changes concern what it trusts (the others' are told).
    if (!usable())
        return;
    State& s = state();
    if (s.pieces == 0 || !s.readInPiece)
        return;
    if (!FolderRest || watchAt(normal(*FolderRest)))
        s.readInPiece = false;
}

FolderNoticesOnce::FolderNoticesOnce(Reads How) : m_counted(OnDataFolderThread())
{
    if (!m_counted)
        return;
    State& s = state();
    // A piece of its own: what was read for the one around it does not
    // hold for a further alarm.
    if (How == Reads::Again || s.pieces == 0)
        s.readInPiece = false;
    ++s.pieces;
}

FolderNoticesOnce::~FolderNoticesOnce()
{
    if (!m_counted)
        return;
    State& s = state();
    // A read of a piece inside holds for the one around it, unless a change
    // of its own came after it.
    if (--s.pieces == 0)
        s.readInPiece = false;
}

NoticedName::~NoticedName() { Forget(); }

NoticedName::NoticedName(NoticedName&& Other) noexcept : m_id(Other.m_id) { Other.m_id = -1; }

NoticedName& NoticedName::operator=(NoticedName&& Other) noexcept
{
    if (this != &Other) {
        Forget();
        m_id = Other.m_id;
        Other.m_id = -1;
    }
    return *this;
}

void NoticedName::Watch(const std::string& Native, unsigned Also, int Fd)
{
    std::string rest;
    if (RestInsideDataFolder(Native, rest) && !normal(rest).empty()) {
        WatchInside(rest, Also);
        if (m_id >= 0 && Also != NameOnly)
            state().entries[size_t(m_id)].fileFd = Fd;
    } else {
        Forget();
    }
}

void NoticedName::WatchInside(const std::string& Rest, unsigned Also)
{
    State& s = state();
    if (!OnDataFolderThread()) {
        Forget();
        return;
    }
    if (m_id < 0) {
        if (!s.freeIds.empty()) {
            m_id = s.freeIds.back();
            s.freeIds.pop_back();
        } else {
            m_id = int(s.entries.size());
            s.entries.emplace_back();
        }
    }
    Entry& e = s.entries[size_t(m_id)];
    letGoOfFile(e);
    e.rest = normal(Rest);
    e.also = Also;
    e.vouched = false;
    e.inUse = true;
}

bool NoticedName::Trusted()
{
    const SavedErrno kept;
    if (m_id < 0 || !usable())
        return false;
    State& s = state();
    readDue();
    if (s.off)
        return false;
    Entry& e = s.entries[size_t(m_id)];
    if (e.vouched)
        return true;
    armed(e, true);
    return false;
}

void NoticedName::Vouch()
{
    const SavedErrno kept;
    if (m_id < 0 || !usable())
        return;
    Entry& e = state().entries[size_t(m_id)];
    // Only a look the watches covered already (Trusted set them): a folder
    // on the way that could not be watched leaves the name to be looked at
    // each time.
    e.vouched = armed(e, false);
}

void NoticedName::Forget()
{
    if (m_id < 0)
        return;
    State& s = state();
    Entry& e = s.entries[size_t(m_id)];
    letGoOfFile(e);
    e = Entry{};
    s.freeIds.push_back(m_id);
    m_id = -1;
}

} // namespace orvane
