#pragma once
// The server's file services for its client stations: reading and writing
// text files, file times, file lists, whole files as bytes and new folders,
// all below the server's data folder.
//
// A path from a client is split at "\" and "/" and must name a place below
// the data folder: empty, "." and ".." components, drive letters and other
// ":", absolute and UNC paths and control characters are refused. The path
// is then found ignoring case, and its real location (links followed) must
// still lie inside the data folder. Settings/Users.INI and the port settings
// files Settings/Port*.ini (modem PIN, mail and XML passwords) are never
// handed out.
// Clients write only the files they have a reason to write: the comment and
// object-information texts of a loaded translation (Comments/<translation>/
// ... .TXT, Information/<translation>/ ... .TXT) and its two tables
// (Settings/<translation>.IdCode and .TypeCode); they create folders only
// below Comments/ and Information/. The one read outside the data folder
// is the map file of a loaded object whose map name holds an absolute path,
// and only that exact path.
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
std::string CheckRemoteScan(std::string_view Pattern, std::string& Folder, std::string& Wildcard);
// WRITETEXTFILE. LevelNeeded: the user level the request needs (1 for a
// comment, 2 for object information and tables).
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
// Every plain file of the folder matching the wildcard, each name followed
// by "|"; a list longer than a String16 carries ends after the last whole
// name that fits.
std::string ScanForFilesForClient(const std::string& Folder, std::string_view Wildcard);
// Creates that one folder; errors are ignored.
void MakeDirForClient(const std::string& LocalPath);

} // namespace orvane
