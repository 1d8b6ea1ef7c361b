#pragma once
// The files the file layer keeps open between one append or rewrite and the
// next, so that a line costs its write and one look at its name instead of
// an open and a close as well: the day files, the journals, the archive and
// the settings files rewritten in place, and the settings files read again
// for every alarm.
//
// One rule for every kept file: it is used only while its name still leads
// to it, the plain file of the device and inode it had when it was opened.
// A file removed, renamed or replaced under the station is closed, and the
// next use opens (or makes) its name again, so nothing goes to a file that
// is no longer there under its name. Inside the data folder the look at
// the name is left out while the system's notices vouch that nothing on
// its way changed since the last look (FolderNotices.h).
#include "platform/files/FileStamp.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace orvane {

// Closes the files AppendToReadOnlyFile, AppendToOpenFile,
// AppendAfterKnownEnd, RewriteSeenFileBytesInPlace and ReadOpenFileWhole keep
// open (at the stop).
void CloseOpenDescriptors();

// What a file is kept open for. Each kind keeps at most its own number of
// files (MostOpenFiles), the oldest of the kind closed first when one more
// is kept; keeping a file never closes one of another kind, so a station
// writing to many journals does not reopen its day file and its archive
// for every line.
enum class OpenFor {
    DayFile,          // AppendToReadOnlyFile: one per folder, a few folders
    Journal,          // AppendAfterKnownEnd
    Archive,          // AppendToOpenFile
    SettingsRewrite,  // RewriteSeenFileBytesInPlace
    SettingsRead,     // ReadOpenFileWhole
};

// The most files of the kind kept open at once.
size_t MostOpenFiles(OpenFor Kind);

// Whether the name (native bytes; a link at its last name not followed) holds
// the plain file of that device and inode; St is what it holds now (st_mode
// 0 when nothing).
bool NameLeadsTo(const std::string& Native, uint64_t Device, uint64_t Inode, struct stat& St);

// The kept files themselves: for the sources of this folder.
namespace openfiles {

// The descriptor kept of the kind for Name (native bytes, as the caller
// asks for it) when the name still leads to the file kept; else -1, and a
// file kept under the name is closed. Now is what the name leads to now:
// what the last look found, while the notices vouch for the name and its
// kind's notices (the day files' mode, the settings files' bytes) tell of
// no change of it; taken from the descriptor when Fresh asks for its size
// as it is now.
int Find(OpenFor Kind, const std::string& Name, struct stat& Now, bool Fresh = false);
// The same where the caller has just looked at the name itself: Seen is the
// stamp it found there.
int FindSeen(OpenFor Kind, const std::string& Name, const FileStamp& Seen);
// Keeps Fd, the file St describes, open for Name (as Find is asked for it);
// Opened is the name it was opened under when that is another spelling. The
// oldest file of the kind is closed when the kind holds its most, and a day
// file closes the one kept from the same folder (the day before's).
void Keep(OpenFor Kind, const std::string& Name, int Fd, const struct stat& St, const std::string& Opened = {});
// Closes the kept descriptor Fd of the kind; the next use opens its name again.
void Forget(OpenFor Kind, int Fd);

// For a kept file read whole again and again (the settings read): a number
// naming the read of Fd's whole bytes just made, after Find found it. The
// read came after the look (or the notices' vouching) Find relied on, so
// while the notices go on vouching, the file still holds what was read.
uint64_t NoteWholeRead(OpenFor Kind, int Fd);
// True when the file kept of the kind for Name is the one read as Read and
// the notices, of its name and of its bytes, have vouched without a break
// since: the bytes that read gave are still the file's, no look and no read
// needed. Now is then what the last look at the name found. False when it
// is to be read again (a notice of a change, no notices had, another read
// since, nothing kept, or a file that had more than one name at the last
// look).
bool UnchangedSinceRead(OpenFor Kind, const std::string& Name, uint64_t Read, struct stat& Now);

} // namespace openfiles

} // namespace orvane
