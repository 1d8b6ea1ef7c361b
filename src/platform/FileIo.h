#pragma once
// Whole-file reads and writes, bytes as they are.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The path is found ignoring case. False (out emptied) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);

// What tells one state of a file from another without reading it: the file
// (device and inode), its size and its modification and change times to the
// nanosecond. A change leaves the stamp as it was only when it keeps the
// size and the file system gives it the time of the change before it (file
// systems that stamp with the clock tick do so within one tick).
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;
    uint32_t mode = 0;  // type and permission bits
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the plain file under the name as given (no case-ignoring
// lookup); false when there is none.
bool StampOfFile(const std::string& path, FileStamp& out);

// As ReadWholeFile; also gives the stamp of the file that was read and
// whether it was found under the name as given.
bool ReadWholeFile(const std::string& path, std::string& out, FileStamp& stamp, bool& foundAsGiven);

// A long file read a piece at a time, over several turns of the event loop
// rather than whole in one: at most `most` bytes from `offset` on (an
// offset at or past the end gives none). The path is found ignoring case.
// False (out emptied) when the file cannot be read.
bool ReadFilePiece(const std::string& path, int64_t offset, size_t most, std::string& out);

// Writes through a temporary file in the same folder and a rename, so a crash
// never leaves a half-written file. An existing file found ignoring case is
// replaced under its own name, with its permissions. With flushToDisk the
// content is on the disk before the rename, so a power cut cannot leave the
// file empty (for settings; alarm files are not flushed one by one).
bool WriteFileAtomic(const std::string& path, std::string_view bytes, bool flushToDisk = false);
// A whole file written a piece at a time and put in place at the end as
// WriteFileAtomic puts a file in place (a temporary file in the same folder,
// then a rename): for a file too large to write in one turn of the event
// loop. Dropped when it is not put in place; a kill leaves a temporary file
// that RemoveInterruptedWrites finds.
class PiecewiseFileWriter {
public:
    explicit PiecewiseFileWriter(const std::string& path);
    ~PiecewiseFileWriter();
    PiecewiseFileWriter(const PiecewiseFileWriter&) = delete;
    PiecewiseFileWriter& operator=(const PiecewiseFileWriter&) = delete;
    // False once anything has failed (the file will not be put in place).
    bool Append(std::string_view bytes);
    // Puts the file in place; false when anything failed.
    bool Finish();

private:
    void drop();

    std::string m_real;       // the path to put the file at
    std::string m_temporary;  // the temporary file's path
    int m_fd = -1;
};

// As WriteFileAtomic, for a file that the caller has just found missing in
// every spelling (FileExists): it is made under the name as given without
// looking for it again. A name that has been taken meanwhile is never
// replaced: false with errno EEXIST, the file there left as it is (a caller
// that chose the name, such as an alarm's number, chooses another).
bool WriteNewFileAtomic(const std::string& path, std::string_view bytes);

// The temporary files that WriteFileAtomic leaves when the program dies
// before the rename: ".<name>.writing-XXXXXX" in Folder or any folder below
// it (symbolic links are not followed), and ".<name>.XXXXXX", as earlier
// versions named them, in the folders they wrote whole files to (the data
// folder itself, Settings, Data, Data/Events and each message queue). Each
// one found is deleted; the result names those that were, relative to
// Folder. Also "<name>.XXXXXX" in Folder itself for each of
// SavedByQtInFolder, files that Qt's own saver writes through such a name.
// Only for a data folder that no running program writes to.
std::vector<std::string> RemoveInterruptedWrites(const std::string& Folder,
                                                 const std::vector<std::string>& SavedByQtInFolder = {});

// Turns a file that holds `before` into `after`. When both have the same
// length and the bytes that differ lie within one 512-byte disk sector, only
// those bytes are overwritten in place (a sector is written whole or not at
// all, so the file is never seen half-changed); otherwise, or when the file
// no longer holds `before`, the whole file is replaced as by WriteFileAtomic
// (flushed to disk unless told otherwise: settings files are, alarm files
// are not). False for a read-only file, as WriteFileAtomic.
bool RewriteFileBytes(const std::string& path, std::string_view before, std::string_view after,
                      bool flushToDisk = true);

// The in-place part of RewriteFileBytes alone. Written gives the stamp the
// file has after the change; NotInPlace (lengths differ, the change spans
// two sectors, or the file cannot be opened for writing) and NotAsExpected
// (the file no longer holds `before`) leave the file as it was.
enum class InPlaceRewrite { Written, Unchanged, NotInPlace, NotAsExpected, ReadOnly };
InPlaceRewrite RewriteFileBytesInPlace(const std::string& path, std::string_view before, std::string_view after,
                                       FileStamp& stamp);
// The same for a file that the caller has just looked at: Seen is the stamp
// it found under the name as given, and `before` what the file held then. A
// few such files stay open between their rewrites (a counter stepped for
// every alarm), so a rewrite costs the read of the bytes it replaces, their
// write and the look at the stamp it leaves; a file no longer the one seen
// is opened again by its name.
InPlaceRewrite RewriteSeenFileBytesInPlace(const std::string& path, const FileStamp& seen, std::string_view before,
                                           std::string_view after, FileStamp& stamp);

// What became of an append: written whole; not written for want of room
// (a full disk, a user's quota: the same bytes go in once room is made);
// not written for any other reason (a missing folder, a read-only file).
enum class AppendResult { Written, NoRoom, Failed };

// Appends whole lines (or whole records) to the file, created when missing:
// opens, appends, closes. They go in whole or not at all: what a write that
// the disk cuts short put in is cut off again, so no part of a line stays
// for the next one to run into.
AppendResult AppendWholeLines(const std::string& path, std::string_view bytes);
// AppendWholeLines; true when written.
bool AppendToFile(const std::string& path, std::string_view bytes);
// The same for a file that is read-only between writes (the day files): it
// is made writable for the append and read-only again after it. A station
// whose user may write a read-only file (root) appends to it as it is.
// The file is kept open for the next line (one per folder, a few folders):
// each line first looks whether the name still leads to the file kept open,
// and opens it again when it was removed, renamed or replaced meanwhile.
AppendResult AppendToReadOnlyFile(const std::string& path, std::string_view bytes);
// AppendWholeLines for a file appended to often (the archive): the file is
// kept open for the next bytes, and each append first looks whether the name
// still leads to it (one look), opening (or making) the name again when the
// file was removed, renamed or replaced meanwhile. Before, when given, runs
// after that look with the size the file holds, before the bytes go in; when
// it returns false nothing is written (Failed).
AppendResult AppendToKeptFile(const std::string& path, std::string_view bytes,
                              const std::function<bool(int64_t SizeBefore)>& Before = {});
// Closes the files AppendToReadOnlyFile, AppendToKeptFile,
// AppendAfterKnownEnd and RewriteSeenFileBytesInPlace keep open (at the stop).
void CloseKeptAppendFiles();

// A file kept open for appending (the continuous debug file): its
// descriptor, never 0 (a caller may keep 0 for "closed"); -1 when it cannot
// be opened. Created when missing.
int OpenForAppending(const std::string& path);
// Appends to a descriptor of OpenForAppending as AppendWholeLines does.
AppendResult AppendToDescriptor(int fd, std::string_view bytes);
// Closes a descriptor of OpenForAppending.
void CloseDescriptor(int fd);

// A small file of the station's own that names work under way, so that
// the next start can finish what a kill interrupted: kept open between two
// pieces of work, each noted by one write into the emptied file and emptied
// again by one cut once it is done (where writing a new file each time would
// cost a dozen calls). The note goes in whole or not at all. Before each
// note the name is looked at: a file removed, renamed or replaced meanwhile
// is opened (or made) again under it, so the note is always where the next
// start looks. Between two pieces of work the file is there and empty;
// Close (and the end of this object) closes it and removes it when empty.
class KeptNoteFile {
public:
    KeptNoteFile() = default;
    ~KeptNoteFile();
    KeptNoteFile(const KeptNoteFile&) = delete;
    KeptNoteFile& operator=(const KeptNoteFile&) = delete;
    // The file at Path (found ignoring case, made when missing) holds these
    // whole lines and nothing else; false, with the file empty or as it
    // was, when they could not be written.
    bool Note(const std::string& Path, std::string_view Lines);
    // The work noted is done: the file is emptied (removed when it cannot be).
    void Clear();
    // Closes the file, removed when it holds no note.
    void Close();

private:
    std::string m_asked;  // the path Note was given
    std::string m_real;   // the file as opened
    std::string m_native;  // the same in native bytes
    int m_fd = -1;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    bool m_empty = false;  // known to hold nothing
};

// Appends to a file whose end the caller keeps (a journal): the bytes go at
// End, or at the end of a file that has become shorter (cut or replaced);
// what lies past End (the start of a line a power cut left half written) is
// cut off first. End moves past the bytes. Created when missing; a
// read-only file stays as it is (false); a write cut short leaves End where
// it was and the file cut back to it. The file is kept open for the next
// bytes (a few journals) and opened again once its name leads elsewhere.
bool AppendAfterKnownEnd(const std::string& path, int64_t& End, std::string_view bytes);

// Writes the bytes at Offset of an existing file (one write: within one
// disk sector it lands whole or not at all).
bool WriteAtOffset(const std::string& path, int64_t Offset, std::string_view bytes);
// Cuts the file to Size bytes.
bool CutFile(const std::string& path, int64_t Size);
// Makes the file when missing and gives it room on the disk for Size bytes
// (filled with zeros), so that writes within them need no further room. A
// larger file keeps its size. False, with the file as it was, when the room
// cannot be had.
bool PreallocateFile(const std::string& path, int64_t Size);

// A plain file (not a folder, pipe or device) is at the path as given,
// links followed.
bool IsPlainFile(const std::string& path);
// Anything at all is at the path as given (a link that leads nowhere too).
bool EntryExists(const std::string& path);
// Renames without ever replacing what is at `to`, in any spelling (false
// with errno EEXIST then).
bool RenameNoReplace(const std::string& from, const std::string& to);
// Whether some process holds the file open for writing: a read lease is
// refused while one does. CannotTell where leases are not available (another
// owner, the file system) or the file cannot be opened.
enum class WriterCheck { NoWriter, Writer, CannotTell };
WriterCheck FileHasWriter(const std::string& path);
// Takes every permission of group and others from the plain file (a file
// holding a secret); true when it had some and now has none.
bool KeepFileToOwner(const std::string& path);

// Writes all bytes to an open file descriptor, going on after partial
// writes and interrupted calls; false on the first error.
bool WriteAllToDescriptor(int fd, std::string_view bytes);

// Clears (true) or sets (false) the write permission bits.
bool SetReadOnly(const std::string& path, bool readOnly);

// ---- files and folders as opened ------------------------------------------------
// What a path led to when it was opened stays what it is, whatever its names
// lead to afterwards: a file judged by its descriptor and then read or
// written through it cannot be swapped for another in between.

// A file descriptor, closed when this goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int Fd) : m_fd(Fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& Other) noexcept : m_fd(Other.m_fd) { Other.m_fd = -1; }
    FileDescriptor& operator=(FileDescriptor&& Other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Opens the path (as given, links followed) only to look at, read through
// or work in what it names: no data is read, so a device or a pipe is not
// touched. With Folder only a folder opens. Invalid when it cannot be opened.
FileDescriptor OpenToLookAt(const std::string& Path, bool Folder);
// The same for Name (one component, links followed) in an opened folder.
FileDescriptor OpenToLookAt(const FileDescriptor& Folder, const std::string& Name);
// Whether Name in the opened folder is itself a symbolic link.
bool IsLinkIn(const FileDescriptor& Folder, const std::string& Name);
// A path that names the opened file or folder itself, for calls that take
// a path (reading the file, listing the folder).
std::string PathOfDescriptor(const FileDescriptor& Opened);
// Where the opened file or folder lies now, every link resolved: the
// system's own record of what was opened, not a name looked up again. ""
// when that cannot be told.
std::string RealPathOf(const FileDescriptor& Opened);
// The stamp of the opened file or folder; PlainFile tells which it is.
bool StampOfDescriptor(const FileDescriptor& Opened, FileStamp& Out, bool& PlainFile);
// Reads the opened file (OpenToLookAt) a piece at a time, through a
// descriptor of its own: the same file, whatever its name leads to now. For
// a file too large to read in one turn of the event loop.
class FileReader {
public:
    explicit FileReader(const FileDescriptor& Opened);
    // False when the file could not be opened for reading (or is a folder).
    bool Valid() const { return m_fd.Valid(); }
    // Up to Max bytes from Offset into Out (replacing what it held); Out is
    // empty at the end of the file. False on an error.
    bool ReadAt(int64_t Offset, size_t Max, std::string& Out) const;

private:
    FileDescriptor m_fd;
};
// WriteFileAtomic for Name (as spelled, one component) in the opened
// folder, with the temporary file in that folder too. ListedAs is the path
// by which the case-ignoring lookups know the file.
bool WriteFileAtomicIn(const FileDescriptor& Folder, const std::string& Name, std::string_view Bytes,
                       bool FlushToDisk, const std::string& ListedAs);
// Makes the folder Name (as spelled, one component) in the opened folder;
// false when it was not made (it exists already, no access).
bool MakeDirIn(const FileDescriptor& Folder, const std::string& Name, const std::string& ListedAs);

// The line that starts at pos: up to its LF (a CR before the LF is not part
// of it) or the end of the text; pos moves to where the next line starts.
std::string_view NextLine(std::string_view text, size_t& pos);
// Splits at CR LF or LF (a lone CR is kept in the line). A final line ending
// does not give an empty last line; "" gives no lines.
std::vector<std::string> SplitLines(std::string_view text);

// How many system calls the file layer has made so far in this process (for
// benchmarks that count the calls a piece of work costs).
uint64_t FileSystemCallsMade();

} // namespace orvane
