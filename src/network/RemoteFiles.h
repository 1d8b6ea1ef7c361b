#pragma once
// The server's file services for its client stations: reading and writing
// text files, file times, file lists, whole files as bytes and new folders,
// all below the server's data folder.
//
// A path from a client is split at "\" and "/" and must name a place below
// the data folder: empty, "." and ".." components, drive letters and other
// ":", absolute and UNC paths and control characters are refused. The path
// is then found ignoring case, and its real location (links followed) must
// still lie inside the data folder.
//
// Clients read only what their windows and editors read (the list below);
// any other file (the users file, the port settings files with the modem
// PIN and the mail and XML passwords, the logs, copies of any of them) gets
// the empty answer. A file on the list that is in truth a link to a file off
// the list is refused as well, and so is a second name (hard link) of the
// users file or of a port settings file.
//   read (READTEXTFILE, READBINARYFILE, FILEDATETIMESTAMP), any level:
//     Settings/Orvane.INI, Settings/NimbusReceivers.INI,
//     Settings/<translation>.IdCode, .TypeCode and .DataCode,
//     Comments/<translation>/...*.TXT, Information/<translation>/...*.TXT,
//     every file below Maps/ (SCANFORFILES lists only there, and only what
//     a read would serve);
//   write (WRITETEXTFILE): the comment texts (level 1), the object and
//     code information texts and the three tables (level 2);
//   make a folder (NETWORK_MAKEDIR, level 1): below Comments/ and
//     Information/.
// <translation> is the name of a loaded translation. A map name that holds
// a drive letter names no file on this host and is refused like any path
// with ":".
//
// Each Check* gives "" when the request may be served (with the local path
// to act on) or the reason it is refused; the operations after them do the
// file work and report failures only by what they return.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The components of a client's path, or false when the path cannot name a
// place below the data folder (the rules above).
bool SplitRemotePath(std::string_view Path, std::vector<std::string>& Components);

// READTEXTFILE and READBINARYFILE.
std::string CheckRemoteRead(std::string_view Path, std::string& LocalPath);
// FILEDATETIMESTAMP.
std::string CheckRemoteFileTime(std::string_view Path, std::string& LocalPath);
// SCANFORFILES: the folder to list and the wildcard of the last component.
// A pattern longer than a path may be is refused: MaxScanPatternLength is
// the path limit of the Windows file systems the stations' data folders come
// from, and the patterns clients send ("Maps\<translation>\*.*", a
// translation name being a file name) stay within it.
constexpr size_t MaxScanPatternLength = 260;
std::string CheckRemoteScan(std::string_view Pattern, std::string& Folder, std::string& Wildcard);
// WRITETEXTFILE. LevelNeeded: the user level the request needs (1 for a
// comment, 2 for object information and the tables).
std::string CheckRemoteWrite(std::string_view Path, std::string& LocalPath, int32_t& LevelNeeded);
// NETWORK_MAKEDIR (level 1: a comment window makes both folders).
std::string CheckRemoteMakeDir(std::string_view Path, std::string& LocalPath, int32_t& LevelNeeded);

// The text of a file line by line: a line ends at CR LF or at a lone CR (a
// lone LF stays inside the line), and every line, the last one too, is
// followed by CR LF. "" for a file that cannot be opened or is empty.
std::string ReadTextFileForClient(const std::string& LocalPath);
// The whole file; "" when it is no plain file or cannot be read.
std::string ReadBinaryFileForClient(const std::string& LocalPath);
// Writes the text followed by CR LF, replacing the file (through a
// temporary file, so a failed write leaves the old one). False when it could
// not be written, for example when its folder is missing.
bool WriteTextFileForClient(const std::string& LocalPath, std::string_view Text);
// The file's modification time as a NetworkFileTime: 0 when there is no such
// file; a time before 1970-01-01 01:00 gives 1 (the file exists) and one past
// the Long range 2147483647.
int32_t FileTimeForClient(const std::string& LocalPath);
// Every plain file of the folder matching the wildcard that a read would
// serve, each name followed by "|"; a list longer than a String16 carries
// ends after the last whole name that fits.
std::string ScanForFilesForClient(const std::string& Folder, std::string_view Wildcard);
// Creates that one folder; false when it was not made (it exists, its
// parent is missing).
bool MakeDirForClient(const std::string& LocalPath);

} // namespace orvane
