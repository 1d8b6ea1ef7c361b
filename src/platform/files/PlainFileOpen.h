#pragma once
// The one way the file layer opens a file by its name, to read or to write.
//
// Inside the data folder a name is the station's own: what a power cut or an
// outsider may leave there in place of a file (a link, wherever it leads, a
// pipe, a device, a folder) is never opened, read or written through. The
// last name is never followed when it is a link (O_NOFOLLOW), the open never
// waits (O_NONBLOCK, cleared again once the file is known to be a plain
// one), and anything but a plain file is set aside under the name + ".aside"
// + a number, unread, and said once in the system log; the name is then
// opened again as it now is (missing, or made when the caller makes it).
// Outside the data folder (the program's own files, which an install may
// link) a link is followed; only a plain file is opened there either.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace orvane {

// The data folder (a path ending in '/', Windows-1252); "" (the default):
// none, and only the plain-file check applies. The folder is held from now
// on (DataFolderWalk.h): Current says it is the process's current folder,
// entered at the start, else it is opened by its path now.
void SetDataFolderOfOpens(const std::string& Folder, bool Current = false);
// A native name as the notices say it: a line of its own, whatever bytes it
// holds.
std::string NameAsSaid(const std::string& Native);

// Who writes what the file layer has to say of a file it set aside or would
// not read whole (one line of text, Windows-1252). Each thing is said once
// per name. The lines are handed over from the event loop's next turn, never
// from within an open (the system log's own file may be the one set aside).
void SetFileNoticeTeller(std::function<void(const std::string& Text)> Tell);
// The lines said but not handed over yet (for a start that ends before its
// event loop runs, and for tests); they are handed over no more.
std::string TakeFileNotices();

// Opens Native (the native bytes of a path, as NativePathBytes gives them)
// with Flags (O_RDONLY, O_WRONLY or O_RDWR, with O_APPEND, O_CREAT, O_TRUNC
// as needed; O_CLOEXEC is always added) as a plain file only. -1 with errno
// set when it cannot be: ELOOP for a link not set aside, EISDIR for a
// folder, ENXIO for a pipe or a device, ENOENT for a name that holds
// nothing (any more).
int OpenPlainFile(const std::string& Native, int Flags, mode_t Mode = 0666);
// The same for Name (native bytes) within the open folder At; Native is the
// whole path, for the folder's rule and for what is said.
int OpenPlainFileAt(int At, const std::string& Name, const std::string& Native, int Flags, mode_t Mode = 0666);
// The plain-file open alone, within the open folder At (no link at the last
// name followed, never waiting, a plain file or -1 with errno set), setting
// nothing aside: for a folder held that is no longer at its path, where
// nothing may be touched by a path.
int OpenPlainFileOnlyAt(int At, const std::string& Name, int Flags, mode_t Mode = 0666);
// Opens a file that is read-only between writes (a day file) to append to
// it where its mode refuses the station's user: the plain file at the name
// is made writable through a descriptor of its own (never through a link),
// then opened to append. SetAside: what is there and is no plain file is
// set aside as OpenPlainFileAt does (else refused, as OpenPlainFileOnlyAt).
int OpenMadeWritableAt(int At, const std::string& Name, const std::string& Native, bool SetAside);

// Looks at Path (Windows-1252, found as it is written) the way every open
// does, without reading it: what is there and is no plain file of the data
// folder is set aside and said as an open would. False when no plain file is
// at the name afterwards (so a caller that makes a missing file makes it).
bool PlainFileIsAt(const std::string& Path);

// A file larger than what it may hold is said once and taken as damaged
// (the file layer's readers give errno EFBIG for it).
void TellFileTooLarge(const std::string& Native, int64_t Size, size_t Most);
// Says Text once for Key, as the notices above are.
void SayFileNotice(const std::string& Key, const std::string& Text);
// Hands what was said over to the teller now (a start that ends before its
// event loop turns).
void HandOverFileNotices();

} // namespace orvane
