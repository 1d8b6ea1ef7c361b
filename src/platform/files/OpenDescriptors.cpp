#include "platform/files/OpenDescriptors.h"

#include "platform/SystemCalls.h"
#include "platform/files/FolderNotices.h"

#include <unistd.h>
#include <vector>

namespace orvane {

size_t MostOpenFiles(OpenFor Kind)
{
    // A few folders of day files, a few journals (the oldest reopened when
    // more are written to), the archive and its spare, a counter or two, the
    // main settings file and the few others an alarm reads.
    switch (Kind) {
    case OpenFor::DayFile:
        return 4;
    case OpenFor::Journal:
        return 8;
    case OpenFor::Archive:
        return 4;
    case OpenFor::SettingsRewrite:
        return 4;
    case OpenFor::SettingsRead:
        return 4;
    }
    return 0;
}

namespace {

struct FileLeftOpen {
    OpenFor kind;
    std::string name;    // as the caller asks for it (native bytes)
    std::string opened;  // as opened, when another spelling of name
    int fd = -1;
    uint64_t device = 0;
    uint64_t inode = 0;
    struct stat seen {};  // what the last look at the name found
    NoticedName noticed;
    uint64_t wholeRead = 0;  // the last read of the whole file that the notices vouch for; 0 none

    const std::string& lookedAt() const { return opened.empty() ? name : opened; }
};

// What else of a kept file than its name takes the notices' trust away: a
// day file made writable is made read-only again at its next line, and the
// settings read again tell the stamp of the bytes they hold.
unsigned noticedAlso(OpenFor Kind)
{
    switch (Kind) {
    case OpenFor::DayFile:
        return NoticedName::ModeChanged;
    case OpenFor::SettingsRead:
        return NoticedName::BytesChanged;
    default:
        return NoticedName::NameOnly;
    }
}

// Every kept file, oldest first.
std::vector<FileLeftOpen>& filesLeftOpen()
{
    static std::vector<FileLeftOpen> kept;
    return kept;
}

// The one rule: a kept file is the one under its name while the name leads
// to a plain file of the device and inode it had when it was opened.
bool leadsTo(uint32_t mode, uint64_t device, uint64_t inode, uint64_t keptDevice, uint64_t keptInode)
{
    return S_ISREG(mode) && device == keptDevice && inode == keptInode;
}

void closeLeftOpen(size_t i)
{
    auto& kept = filesLeftOpen();
    sys::close(kept[i].fd);
    kept.erase(kept.begin() + std::ptrdiff_t(i));
}

// The folder part of a name, up to and with its last slash.
std::string folderOf(const std::string& name) { return name.substr(0, name.find_last_of('/') + 1); }

} // namespace

bool NameLeadsTo(const std::string& Native, uint64_t Device, uint64_t Inode, struct stat& St)
{
    St = {};
    return sys::lstat(Native.c_str(), &St) == 0 &&
           leadsTo(uint32_t(St.st_mode), uint64_t(St.st_dev), uint64_t(St.st_ino), Device, Inode);
}

void CloseOpenDescriptors()
{
    auto& kept = filesLeftOpen();
    while (!kept.empty())
        closeLeftOpen(kept.size() - 1);
}

namespace openfiles {

int Find(OpenFor Kind, const std::string& Name, struct stat& Now, bool Fresh)
{
    Now = {};
    auto& kept = filesLeftOpen();
    for (size_t i = 0; i < kept.size(); ++i) {
        FileLeftOpen& f = kept[i];
        if (f.kind != Kind || f.name != Name)
            continue;
        if (f.noticed.Trusted()) {
            if (!Fresh) {
                Now = f.seen;
                return f.fd;
            }
            if (sys::fstat(f.fd, &Now) == 0)
                return f.fd;
        } else if (NameLeadsTo(f.lookedAt(), f.device, f.inode, Now)) {
            f.seen = Now;
            f.noticed.Vouch();
            return f.fd;
        }
        closeLeftOpen(i);
        return -1;
    }
    return -1;
}

int FindSeen(OpenFor Kind, const std::string& Name, const FileStamp& Seen)
{
    auto& kept = filesLeftOpen();
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].kind != Kind || kept[i].name != Name)
            continue;
        if (leadsTo(Seen.mode, Seen.device, Seen.inode, kept[i].device, kept[i].inode))
            return kept[i].fd;
        closeLeftOpen(i);
        return -1;
    }
    return -1;
}

void Keep(OpenFor Kind, const std::string& Name, int Fd, const struct stat& St, const std::string& Opened)
{
    auto& kept = filesLeftOpen();
    size_t ofKind = 0;
    for (size_t i = kept.size(); i-- > 0;) {
        if (kept[i].kind != Kind)
            continue;
        // A day's file replaces the day before's in its folder.
        if (Kind == OpenFor::DayFile && folderOf(kept[i].name) == folderOf(Name))
            closeLeftOpen(i);
        else
            ++ofKind;
    }
    if (ofKind >= MostOpenFiles(Kind)) {
        for (size_t i = 0; i < kept.size(); ++i)
            if (kept[i].kind == Kind) {
                closeLeftOpen(i);
                break;
            }
    }
    kept.push_back({Kind, Name, Opened == Name ? std::string() : Opened, Fd, uint64_t(St.st_dev), uint64_t(St.st_ino),
                    St, {}});
    // Looked at by its name at its next use, which vouches for it from then on.
    kept.back().noticed.Watch(kept.back().lookedAt(), noticedAlso(Kind), Fd);
}

void Forget(OpenFor Kind, int Fd)
{
    auto& kept = filesLeftOpen();
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i].kind == Kind && kept[i].fd == Fd) {
            closeLeftOpen(i);
            return;
        }
}

uint64_t NoteWholeRead(OpenFor Kind, int Fd)
{
    static uint64_t reads = 0;
    for (FileLeftOpen& f : filesLeftOpen())
        if (f.kind == Kind && f.fd == Fd)
            return f.wholeRead = ++reads;
    return 0;
}

bool UnchangedSinceRead(OpenFor Kind, const std::string& Name, uint64_t Read, struct stat& Now)
{
    Now = {};
    if (Read == 0)
        return false;
    for (FileLeftOpen& f : filesLeftOpen()) {
        if (f.kind != Kind || f.name != Name)
            continue;
        // Every read comes after a look or the notices' vouching; no notice
        // since that one means none since the read. A write through another
        // name of the file (a link in another folder) is told only there, so
        // a file of several names is read each time.
        if (f.wholeRead != Read || f.seen.st_nlink != 1 || !f.noticed.Trusted())
            return false;
        Now = f.seen;
        return true;
    }
    return false;
}

} // namespace openfiles

} // namespace orvane
