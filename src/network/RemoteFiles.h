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
// Each request is judged on what was opened, not on a name looked up again:
// Open* opens the file (reads) or the folder that holds or lists it (writes,
// new folders, scans) once, and judges where that lies, links resolved, by
// the rules above; the operations after them read, list or write through
// that same descriptor. A link swapped in between the two leads nowhere,
// and a write or new folder through a folder link is judged by where the
// link leads, as a read is. A write does not go through a link at its last
// name: only plain files are replaced.
#include "network/ClientOutput.h"
#include "network/StationFiles.h"
#include "platform/files/OpenedFiles.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

class SliceBudget;

// The components of a client's path, or false when the path cannot name a
// place below the data folder (the rules above).
bool SplitRemotePath(std::string_view Path, std::vector<std::string>& Components);

// A request's file or folder, opened and judged.
struct RemoteTarget {
    // "" when the request may be served, else why it is refused.
    std::string Refused;
    // The user level the request needs (writes and new folders).
    int32_t LevelNeeded = 0;
    // The file (reads, file times), or the folder that holds Name (writes,
    // new folders) or is listed (scans); not valid when there is none (a
    // missing file reads as empty, a write into a missing folder fails).
    FileDescriptor Opened;
    // The name in that folder (writes, new folders) or the wildcard (scans).
    std::string Name;
    // The path as the case-ignoring lookups know it.
    std::string ListedAs;
};

// READTEXTFILE, READBINARYFILE and FILEDATETIMESTAMP.
RemoteTarget OpenRemoteRead(std::string_view Path);
// SCANFORFILES: the folder of the pattern and its last component.
// A pattern longer than a path may be is refused: MaxScanPatternLength is
// the path limit of the Windows file systems the stations' data folders come
// from, and the patterns clients send ("Maps\<translation>\*.*", a
// translation name being a file name) stay within it.
constexpr size_t MaxScanPatternLength = 260;
RemoteTarget OpenRemoteScan(std::string_view Pattern);
// WRITETEXTFILE: level 1 for a comment, 2 for object information and the
// tables (judged by the path asked for and by where it leads).
RemoteTarget OpenRemoteWrite(std::string_view Path);
// NETWORK_MAKEDIR (level 1: a comment window makes both folders).
RemoteTarget OpenRemoteMakeDir(std::string_view Path);

// The operations give the empty answer (or false) for a refused target.
// The text of a file line by line: a line ends at CR LF or at a lone CR (a
// lone LF stays inside the line), and every line, the last one too, is
// followed by CR LF. "" for a file that cannot be read or is empty.
std::string ReadTextFileForClient(const RemoteTarget& File);
// The whole file; "" when it is no plain file or cannot be read.
std::string ReadBinaryFileForClient(const RemoteTarget& File);

// The READTEXTFILE or READBINARYFILE frame for a client, read from the
// opened file as it goes out, a piece at a time, so that a file of any size
// neither holds the station nor waits whole in its memory. A refused target
// or a file that cannot be read gives the frame with the empty text. The
// frame announces its length first: a binary file's is its size when the
// answer was made; a text's (the text of ReadTextFileForClient) is known
// once Measure has gone through the whole file, a slice at a time. A file
// that ends sooner when its bytes go out than it did before fails the
// answer (Why() tells which file); one that has grown gives what was
// announced.
class RemoteFileAnswer : public OutgoingAnswer {
public:
    RemoteFileAnswer(int MsgType, const RemoteTarget& File);
    ~RemoteFileAnswer() override;
    // True once the frame's length is known.
    bool Measure(SliceBudget& Budget);
    Step Next(std::string_view& Piece, size_t Max) override;
    std::string Why() const override { return m_why; }

private:
    Step failed(const std::string& what);

    int m_type;
    bool m_text;
    std::string m_listedAs;
    std::unique_ptr<FileReader> m_reader;
    uint64_t m_size = 0;
    // The text's length, and whether it is known.
    uint64_t m_length = 0;
    bool m_measured = false;
    // Where the file is read next (the raw bytes of a text).
    uint64_t m_readAt = 0;
    CrLfLines m_counting;
    CrLfLines m_lines;
    bool m_headerGiven = false;
    uint64_t m_given = 0;
    std::string m_piece;
    std::string m_why;
};

// Writes the text followed by CR LF, replacing the file (through a
// temporary file in the same folder, so a failed write leaves the old one).
// False when it could not be written, for example when its folder is
// missing.
bool WriteTextFileForClient(const RemoteTarget& File, std::string_view Text);
// The file's modification time as a NetworkFileTime: 0 when there is no such
// file; a time before 1970-01-01 01:00 gives 1 (the file exists) and one past
// the Long range 2147483647.
int32_t FileTimeForClient(const RemoteTarget& File);

// SCANFORFILES a slice at a time: every plain file of the folder matching
// the wildcard that a read would serve, each name followed by "|", in the
// order of a case-ignoring file system's listing (capitalised names); a list
// longer than a String16 carries ends after the last whole name that fits.
// The folder is read a name at a time, each name matched and judged as it
// comes; what is kept is only what can still be listed (at most a String16's
// worth of names, ordered by a key made once per name).
class RemoteSecretFiles;
class FolderReader;
class RemoteFileScan {
public:
    explicit RemoteFileScan(RemoteTarget Folder);
    ~RemoteFileScan();
    // Looks at names until the budget is spent; true once the list is
    // complete.
    bool Step(SliceBudget& Budget);
    const std::string& List() const { return m_list; }

private:
    // One name of the folder, read, matched, judged and kept when it may
    // be listed.
    void take(const std::string& name, bool isFolder);
    void finish();

    RemoteTarget m_folder;
    bool m_started = false;
    bool m_done = false;
    std::unique_ptr<FolderReader> m_reader;
    // Looked up at the start of the scan, for every name of it.
    std::shared_ptr<const RemoteSecretFiles> m_secrets;
    // Where the folder lies below the data folder, and whether it does.
    std::vector<std::string> m_folderReal;
    bool m_folderLies = false;
    // The names that may still be listed, by their capitalised form (then
    // by their bytes), and the room they take in the list.
    std::set<std::pair<std::string, std::string>> m_kept;
    size_t m_keptLength = 0;
    std::string m_list;
    size_t m_found = 0;
};
// The whole list at once.
std::string ScanForFilesForClient(RemoteTarget Folder);
// Creates that one folder; false when it was not made (it exists, its
// parent is missing).
bool MakeDirForClient(const RemoteTarget& Folder);

} // namespace orvane
