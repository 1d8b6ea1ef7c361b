#pragma once
// What the system tells of names changed in the data folder (inotify), so
// that a folder or a file the file layer keeps open is used again without a
// look at its name before each use.
//
// A kept thing is trusted while no notice since the last look at its name
// says that the name, or the name of a folder on its way, was moved,
// removed or replaced (and, where the holder asks, that the file's mode or
// bytes changed). The folders on the way to each kept thing are watched for
// the names in them (a kept file whose mode or bytes count, also itself:
// what is done through a second name in another folder is told only
// there); the data folder itself for its own moves and for its
// name in the folder above it. A notice never decides alone: it only takes
// the trust away, and the next use looks at the name as it did before
// notices were had, which then decides.
//
// The notices are read without waiting: before a use, unless one piece of
// work (an alarm's, FolderNoticesOnce) has read them already, and from the
// event loop whenever the system has something to tell. A change the
// station makes itself to a name in a watched folder has them read again
// before its next use.
//
// Where notices cannot be had (the system's limit of watchers or of
// watches reached, no descriptor left, a file system whose changes from
// other machines the system does not tell of), every use looks at its name
// as before, said once.
//
// Only the thread that holds the data folder reads or relies on notices;
// any other thread always looks.
#include <string>

namespace orvane {

// Starts the notices for the folder held (its descriptor and its path,
// native bytes ending in '/'); HeldFd -1 ends them.
void StartFolderNotices(int HeldFd, const std::string& NativeFolder);
// The descriptor that turns readable when the system has something to
// tell; -1 while notices are not had.
int FolderNoticesDescriptor();
// Reads what the system has told so far, without waiting.
void ReadFolderNotices();

// The data folder: true when the notices (read as above) tell of no move
// of the folder held, and of no change of its name in the folder above it,
// since VouchDataFolder; the look at its path may then be left out. False
// (the watches set again) when the path is to be looked at.
bool DataFolderTrusted();
// The path was looked at and still leads to the folder held.
void VouchDataFolder();

// An own change of a name (a rename, a removal, a link) in the folder Rest
// of the data folder (nullptr: a folder not known): when that folder is
// watched, the notices are read again before the next use.
void NoteOwnNameChange(const std::string* FolderRest);

// One piece of work (one alarm's): the notices are read at its first use
// of a kept thing, and that read holds for its other uses. Pieces nest: an
// inner piece reads again (a further alarm), unless it is only the parts
// of one use (a day file's line: the folder's check and the file) inside a
// piece that has read already (WithOuter).
class FolderNoticesOnce {
public:
    enum class Reads { Again, WithOuter };
    explicit FolderNoticesOnce(Reads How = Reads::Again);
    ~FolderNoticesOnce();
    FolderNoticesOnce(const FolderNoticesOnce&) = delete;
    FolderNoticesOnce& operator=(const FolderNoticesOnce&) = delete;

private:
    const bool m_counted;  // made on the thread that holds the data folder
};

// A name inside the data folder that something kept open stands for: a
// notice of its change takes the trust away.
class NoticedName {
public:
    // What else than the name's own change takes the trust away.
    enum Also : unsigned {
        NameOnly = 0,
        ModeChanged = 1,   // its mode or owner (IN_ATTRIB)
        BytesChanged = 2,  // its bytes too (IN_MODIFY)
    };

    NoticedName() = default;
    ~NoticedName();
    NoticedName(NoticedName&& Other) noexcept;
    NoticedName& operator=(NoticedName&& Other) noexcept;
    NoticedName(const NoticedName&) = delete;
    NoticedName& operator=(const NoticedName&) = delete;

    // Stands for the name at Native (a path, native bytes) from now on; not
    // trusted until the first Vouch. Outside the data folder (or with no
    // notices) it is never trusted. Fd is the file kept open under the
    // name: where Also asks for more than the name, that file's own changes
    // take the trust away too, through whichever name they come (a second
    // name made in another folder after the look); it stays open while the
    // name is stood for.
    void Watch(const std::string& Native, unsigned Also = NameOnly, int Fd = -1);
    // The same for a path inside the data folder (without the folder's own).
    void WatchInside(const std::string& Rest, unsigned Also = NameOnly);
    // True when the caller's look at the name may be left out. False (the
    // watches on its way set again first, so that the look that follows is
    // covered) when the name is to be looked at.
    bool Trusted();
    // The name was looked at and leads to what is kept: trusted until the
    // next notice of a change.
    void Vouch();
    // Stands for nothing any more.
    void Forget();

private:
    int m_id = -1;
};

} // namespace orvane
