#pragma once
// Files read whole or a piece at a time, bytes as they are.
#include "platform/files/FileStamp.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane {

// What a file read whole may hold at most: each kind of file has its own
// largest size, generous for what the station writes there, so that a file
// an outsider or a damaged disk made huge (a sparse file of gigabytes) is
// never read into memory. A file larger than its bound is said once in the
// system log and taken as damaged: the read fails with errno EFBIG.
// Any file read whole that has no bound of its own.
constexpr size_t MostWholeFileBytes = size_t(64) << 20;
// A settings file (an INI file): a few hundred sections of lines.
constexpr size_t MostSettingsFileBytes = size_t(16) << 20;
// The running marks: a line for each program of the station.
constexpr size_t MostRunningMarksBytes = size_t(1) << 20;
// An alarm file: its record and the comments put to it.
constexpr size_t MostAlarmFileBytes = size_t(16) << 20;

// The path is found ignoring case. False (out emptied) when it cannot be
// read or holds more than Most bytes.
bool ReadWholeFile(const std::string& path, std::string& out, size_t Most = MostWholeFileBytes);

// As ReadWholeFile; also gives the stamp of the file that was read and
// whether it was found under the name as given.
bool ReadWholeFile(const std::string& path, std::string& out, FileStamp& stamp, bool& foundAsGiven,
                   size_t Most = MostWholeFileBytes);

// As that, for a file read again and again (the main settings file, read
// for every alarm): a file found under the name as given stays open between
// reads and is read again through its descriptor while the name still leads
// to it (OpenDescriptors.h), so a read costs a look at the name and the
// read; a file replaced, renamed or removed under the name is let go and
// the name opened again. Read, when given, names this read of the kept file
// (0 when the file was not read through a descriptor kept and looked at
// before).
bool ReadOpenFileWhole(const std::string& path, std::string& out, FileStamp& stamp, bool& foundAsGiven,
                       size_t Most = MostWholeFileBytes, uint64_t* Read = nullptr);
// Whether the file ReadOpenFileWhole read as Read still holds the bytes that
// read gave, told by the system's notices alone (FolderNotices.h: neither
// its name nor its bytes changed since): no look at the name and no read.
// Stamp is then the file's stamp. False whenever the file is to be read
// again: any notice of a change (a write, a truncation, a file renamed over
// it), no notices had, or a later read.
bool OpenFileUnchangedSinceRead(const std::string& path, uint64_t Read, FileStamp& stamp);

// A long file read a piece at a time, over several turns of the event loop
// rather than whole in one: at most `most` bytes from `offset` on (an
// offset at or past the end gives none). The path is found ignoring case.
// False (out emptied) when the file cannot be read.
bool ReadFilePiece(const std::string& path, int64_t offset, size_t most, std::string& out);

// The files of one folder read whole one after the other, for a walk over
// thousands of small files: the folder is opened once and each name is
// opened within it (no walk of the whole path for each file), into the
// caller's buffer, which keeps its memory from file to file.
class FolderFileReader {
public:
    // The folder is found ignoring case; a file holding more than Most
    // bytes is not read.
    explicit FolderFileReader(const std::string& folder, size_t Most = MostWholeFileBytes);
    ~FolderFileReader();
    FolderFileReader(const FolderFileReader&) = delete;
    FolderFileReader& operator=(const FolderFileReader&) = delete;

    // The bytes of the file Name in the folder (a name as ListFiles gives
    // it; one not there with its own spelling is found ignoring case). False
    // (out emptied) when it cannot be read or is a folder.
    bool ReadWhole(const std::string& name, std::string& out);

private:
    std::string m_folder;
    std::string m_native;  // the folder as opened, native bytes
    size_t m_most = MostWholeFileBytes;
    int m_fd = -1;
};

} // namespace orvane
