#pragma once
// Files and folders. Program paths use "/"; names are found without regard
// to case, since stored data folders come from a file system that ignores it.
// Paths are Windows-1252 text like every text of the core; on disk the names
// are Unicode (UTF-8), so "Å" in a path finds the file a Windows copy made.
#include <QDateTime>
#include <QString>
#include <ctime>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

// A folder or file name taken from received or configured text, for a path
// under a known folder: "" is allowed (it adds no level); a name that is "."
// or "..", or holds a path separator or a control character, is refused.
bool IsSafePathComponent(std::string_view Name);

// The bytes the file system takes for a path (Unicode as UTF-8).
std::string NativePathBytes(std::string_view path);

// The folder a start is told to take as its data folder (the text as given
// on the command line, UTF-8; a relative name counts from the current
// folder) made the process's current folder, only its last level created:
// - Entered: `path` is the current folder, in the core's text;
// - NotEntered: it could not be made current (`reason` says why), and the
//   current folder is as it was;
// - NotCarried: its path, or the folder it leads to, holds characters that
//   Windows-1252 does not have (or bytes that are no UTF-8), so no path of
//   the core could name it or anything in it; `reason` (UTF-8) says which
//   name. A name that cannot be carried is refused before anything is made.
enum class NamedFolder { Entered, NotEntered, NotCarried };
NamedFolder EnterNamedFolder(const std::string& utf8, std::string& path, std::string& reason);

// A path text from a settings file: "\" becomes "/".
std::string NativePath(std::string_view path);

// The existing path whose components match the given one ignoring case
// (an exact match of a component is preferred). Returns the input unchanged
// when the path exists as given or when some component has no match.
std::string FindPathNoCase(const std::string& path);
// The same for a path just found missing as spelled (an open that failed
// with ENOENT), which is then not looked at again.
std::string FindPathNoCaseAfterMiss(const std::string& path);
// Whether the path lies in a folder that the lookups found missing in every
// spelling, and that still is (one look at the time of the deepest folder
// above it that is there): no file can be there. A file read for every
// alarm of an object that has no folder of its own (its information) is
// not first looked for as spelled.
bool InFolderKnownMissing(const std::string& path);

// Where to create or replace a file: the existing file when one matches
// ignoring case, else the given name inside the existing spelling of its
// folders (the folders that do not exist keep the given spelling).
std::string ResolvePathForWrite(const std::string& path);
// The same, telling also whether the returned path exists (false: a new
// file goes there).
std::string ResolvePathForWrite(const std::string& path, bool& exists);

// What the station knows of a name from its kept listing of the name's
// folder (its last look at the folder, with its own changes since), without
// looking at the disk: whether the name is there in any spelling. Unknown
// when no listing of the folder as spelled is kept, or the kept one was not
// read or brought up to date at the station's own last change in the folder
// (a lookup then reads it again). Another program's change
// since the last look is not seen: a caller that trusts the answer must be
// refused when it is wrong (a new file never replaces one that is there) and
// then renew the listing with ForgetFolderListing.
enum class ListedName { Listed, NotListed, Unknown };
ListedName CachedListingOf(const std::string& path);
// Reads and keeps the listing of Folder (a path ending in '/', as the
// lookups of the names in it ask for it) now, where a lookup would read it
// at its first miss: for a large folder whose first lookup would otherwise
// fall on work that must not wait (the first alarm after a start).
void ReadFolderListing(const std::string& Folder);
// The names of a folder read a few at a time, for a folder too large to
// list in one turn of the event loop (Data/Events holds a file per alarm):
// the one reader of a listing in parts. Its listing is made as they are
// read and kept once all are, as ReadFolderListing would keep it had it
// read the folder when this reading began (a change the station makes in
// the folder afterwards is folded in as usual; after one it makes while it
// is read, nothing is kept, and after another's the listing kept is out of
// date). A name the deleting thread removed while it read
// (DeletesHandedBack) is neither kept nor taken. Read within a tick of
// another's change to the folder, the listing is kept but not trusted as
// complete: the lookups look at the disk for their name until it is read
// again (ReadFolderListingInParts), never at the whole folder.
class FolderListingInSteps {
public:
    // Folder as the lookups name it (ending in '/').
    explicit FolderListingInSteps(const std::string& Folder);
    ~FolderListingInSteps();
    FolderListingInSteps(const FolderListingInSteps&) = delete;
    FolderListingInSteps& operator=(const FolderListingInSteps&) = delete;

    // Reads up to Count names more; TakeFile gets each name ListFiles would
    // list (Windows-1252; no folder, no hidden name), in the order the file
    // system keeps them, TakeHidden (when given) each hidden name that is no
    // folder, and TakeFolder (when given) each name that is not hidden and
    // is a folder or leads to one. True once the folder is read to its end
    // (or could not be read).
    bool Read(size_t Count, const std::function<void(std::string Name)>& TakeFile,
              const std::function<void(std::string Name)>& TakeHidden = {},
              const std::function<void(std::string Name)>& TakeFolder = {});

private:
    struct Reading;
    std::unique_ptr<Reading> m_reading;
};
// The same a part at a time, for a large folder read again where a turn of
// the loop must stay short (the alarm files' folder back after it was away,
// a listing not trusted as complete): names until Spent() says the turn's
// share is used up. True once the kept listing is current and trusted (read
// here, or kept already), and when it cannot be read in parts (the folder
// is not there, or it changed while it was read: the next lookup reads it
// whole, as it would have), and at once for a listing read within a tick of
// another's change while that change is still that recent (it would come
// out the same; it is read again by a call once the change is older); false
// while more is to read.
bool ReadFolderListingInParts(const std::string& Folder, const std::function<bool()>& Spent);
// Whether the kept listing of the folder is one read within a tick of
// another's change, not trusted as complete until it is read again.
bool FolderListingToBeReadAgain(const std::string& Folder);
// Lets the kept listing of the folder (as spelled, ending in "/") go: the
// next lookup in it reads it again.
void ForgetFolderListing(const std::string& folder);

// Files deleted by another thread: HandOverDeletes counts their folders as
// they are handed over, and from then on takes a changed time of such a
// folder for the station's own (another program's change to it meanwhile
// goes unseen, as one within the tick of an own change does). Their names
// stay in the kept listings until DeletesHandedBack, once the other thread
// is done with them (or has ended): a name still on the disk is never
// chosen for a new file meanwhile. StillThere: the paths among them whose
// removal failed, whose names stay listed. Loop thread only.
void HandOverDeletes(const std::vector<std::string>& paths);
void DeletesHandedBack(const std::vector<std::string>& paths, const std::vector<std::string>& StillThere = {});

// Keeps the cached folder listings behind FindPathNoCase current across a
// change this layer makes to an entry: construct it before creating,
// replacing, renaming or deleting `path` (and `secondPath`, when it lies in
// the same folder), and let it go out of scope after.
class FolderChange {
public:
    explicit FolderChange(const std::string& path, const std::string& secondPath = {});
    // A change that only adds a name not there before (a new file): it is
    // not counted as a change of what a file holds (OwnFileChanges).
    struct NewName {};
    FolderChange(const std::string& path, NewName);
    ~FolderChange();
    FolderChange(const FolderChange&) = delete;
    FolderChange& operator=(const FolderChange&) = delete;

    // One more name of the same folder that the change touches (a path in
    // another folder is ignored).
    void Add(const std::string& path);
    // How the change left a name given before: when told, the name is not
    // looked at again after the change.
    void Outcome(const std::string& path, bool existsNow);
    // The change did not happen: the folder's listing is left as it is.
    void Cancel();
    // Whether the folder holds the name of `path` in another spelling, as
    // its listing tells; a listing found out of date is read again first.
    bool TakenInAnotherSpelling(const std::string& path) const;

private:
    enum State { Unknown, Exists, Missing };
    struct Name {
        QString name;
        State state = Unknown;
    };
    std::string m_folderBytes;
    QString m_folder;
    std::vector<Name> m_names;
    struct timespec m_before {};
    bool m_known = false;
    // A listing being read in parts takes the change in (FolderListings).
    bool m_folding = false;

    FolderChange(const std::string& path, const std::string& secondPath, bool counted);
};

// These look the path up with FindPathNoCase.
bool FileExists(const std::string& path);
bool DirExists(const std::string& path);
// Creates the folder with its parents; true when it exists afterwards.
bool MakeDir(const std::string& path);

// Names (not paths) of the plain files in the folder matching the wildcard
// (see MatchWildcard), sorted by name ignoring case (capitalised bytes), like
// the listing of a case-ignoring file system. Names starting with "." (hidden
// files, the temporary files of atomic writes) are left out.
std::vector<std::string> ListFiles(const std::string& folder, std::string_view wildcard);
// Puts names in the order ListFiles gives them.
void SortAsListed(std::vector<std::string>& Names);
// Same for sub-folders ("." and ".." left out).
std::vector<std::string> ListDirs(const std::string& folder, std::string_view wildcard);
// Case-insensitive match of one name as the file system of the stored
// folders does it: "*" any run, "?" one character or nothing at the end of
// the name, a trailing ".*" also matches a name without a dot ("*.*" matches
// every name). An empty wildcard matches nothing.
bool MatchWildcard(std::string_view name, std::string_view wildcard);

// How many changes the station has made to files and folders through this
// layer so far (writes, appends, deletions, renames). What the station keeps
// of a file's content may be trusted without looking at the file again while
// the count stays the same, within a span that other programs' changes may
// fall outside of (one event taken in). A new file and a line added to a
// read-only day file do not count: neither changes a file whose content
// the station keeps.
uint64_t OwnFileChanges();
void NoteOwnFileChange();
// How many folder listings the lookups have read whole, each in one call,
// so far: what a listing kept or read in parts spares a turn of the loop.
uint64_t FolderListingsReadWhole();

// A folder is never deleted; a symbolic link is deleted as the link.
bool DeleteFile(const std::string& path);
// Deletes the files in the order given (each as DeleteFile does); returns
// how many were deleted. Refused, when given, gets each path (as given)
// whose file is there and could not be removed, with errno's value: any
// failure but "no such file".
size_t DeleteFiles(const std::vector<std::string>& paths,
                   std::vector<std::pair<std::string, int>>* Refused = nullptr);
// Replaces an existing target.
bool RenameFile(const std::string& from, const std::string& to);
// Replaces an existing target.
bool CopyFile(const std::string& from, const std::string& to);
// -1 when the file does not exist.
int64_t FileSize(const std::string& path);
// The same, 0 when there is nothing at the name in any spelling; -1 only
// when it cannot be told (or a folder is there).
int64_t FileSizeOrNone(const std::string& path);
// Invalid QDateTime when the file does not exist.
QDateTime FileModified(const std::string& path);

// "a/b/c.txt" -> "c.txt"; "a/b/c.txt" -> "a/b/" (ends in "/", empty when there
// is no folder). Both "/" and "\" separate.
std::string FileNameOf(std::string_view path);
std::string FolderOf(std::string_view path);

} // namespace orvane
