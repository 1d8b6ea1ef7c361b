#pragma once
// The files and the paging link that the detail windows (comment, map,
// object-information windows, the maps menu) read, write and send through.
// On a stand-alone station or a server they are the station's own files
// under DataPath and its own paging link; a network client installs an
// implementation that asks its server instead (READTEXTFILE, WRITETEXTFILE,
// FILEDATETIMESTAMP, READBINARYFILE, SCANFORFILES, NETWORK_MAKEDIR,
// SENDTONIMBUS), so the windows never tell the two apart.
//
// Paths are relative to the data folder and may use "\" or "/"; a map file
// that holds ":" is an absolute path and is read as it stands.
#include "platform/OleDate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class StationFiles {
public:
    virtual ~StationFiles() = default;

    // The text of a file line by line, every line (the last one too)
    // followed by CR LF; a line ends at CR LF or at a lone CR. "" when the
    // file is missing, empty or cannot be read.
    virtual std::string ReadTextFile(const std::string& Path) = 0;
    // As ReadTextFile, but nothing when the text could not be had: no answer
    // from the server, or a file that exists and cannot be read. An editor
    // opens nothing then, so a failed fetch is never saved over the file.
    virtual std::optional<std::string> FetchTextFile(const std::string& Path) { return ReadTextFile(Path); }
    // Replaces the file with Text followed by one CR LF. False when it could
    // not be written (the caller's Parts do not report it).
    virtual bool WriteTextFile(const std::string& Path, std::string_view Text) = 0;
    // The file's last-modified date and time; 0 (the zero date) when there
    // is no such file.
    virtual VbDate FileTime(const std::string& Path) = 0;
    // As FileTime, but nothing when the time could not be had (the server
    // did not answer). A window that saves over a file remembers the time it
    // read, so it opens only when it has one.
    virtual std::optional<VbDate> FetchFileTime(const std::string& Path) { return FileTime(Path); }
    // Whether a file loaded at Stamp must be asked about before it is
    // replaced: locally only a file that exists now with another time (a
    // file deleted since is written without a question); on a client every
    // other time the server reports.
    virtual bool ChangedSince(const std::string& Path, VbDate Stamp) = 0;
    // The whole file as bytes; "" when missing.
    virtual std::string ReadBinaryFile(const std::string& Path) = 0;
    // Creates the folder (with its parents); errors are ignored.
    virtual void MakeDir(const std::string& Path) = 0;
    // The plain files matching a pattern "folder\wildcard", each name
    // trimmed and followed by "|"; "" when none or the folder is missing.
    virtual std::string ScanForFiles(const std::string& Pattern) = 0;
    // A manual line for the paging link. False when it did not go out.
    virtual bool SendToNimbus(std::string_view Line) = 0;
    // True when the files live on another station (a client's server).
    virtual bool IsRemote() const = 0;
};

// The station's own data folder and paging link.
class LocalStationFiles : public StationFiles {
public:
    std::string ReadTextFile(const std::string& Path) override;
    std::optional<std::string> FetchTextFile(const std::string& Path) override;
    bool WriteTextFile(const std::string& Path, std::string_view Text) override;
    VbDate FileTime(const std::string& Path) override;
    bool ChangedSince(const std::string& Path, VbDate Stamp) override;
    std::string ReadBinaryFile(const std::string& Path) override;
    void MakeDir(const std::string& Path) override;
    std::string ScanForFiles(const std::string& Pattern) override;
    bool SendToNimbus(std::string_view Line) override;
    bool IsRemote() const override { return false; }

    // The full local path of a data-folder path (or of an absolute map path).
    static std::string LocalPath(std::string_view Path);
};

// Where a client keeps its copy of a file the server named (a map picture):
// DataPath + "Settings/Temp/" + Name. The name comes from the server and
// must be one plain file name, by the rules the server applies to the paths
// of its clients; otherwise "" and a log line, and the caller writes
// nothing.
std::string ClientTempCopyPath(std::string_view Name);

// The user level a client station's login needs for writing a file of the
// server (a path relative to its data folder): comment texts below
// Comments\ and an object's texts per event code
// (Information\<translation>\<object>\<code>.TXT, offered to every operator)
// need an operator's level, every other file (an object's information text,
// translation tables) an editor's. The server applies the same rule.
int16_t LevelToWrite(std::string_view Path);

// A file's text as ReadTextFile gives it: lines cut at CR LF or a lone CR,
// each followed by CR LF.
std::string TextWithCrLfLines(std::string_view Bytes);
// The same made a piece at a time, as the file's bytes come: Add each piece
// in order, then End. Out may be null to count the bytes only.
class CrLfLines {
public:
    void Add(std::string_view Bytes, std::string* Out);
    void End(std::string* Out);
    // Bytes of the text made so far.
    uint64_t Made() const { return m_made; }

private:
    // The last byte was a CR (a LF right after it belongs to it).
    bool m_afterCr = false;
    // Bytes have come since the last line end.
    bool m_inLine = false;
    uint64_t m_made = 0;
};

// The installed implementation; the local one when none is installed.
StationFiles& stationFiles();
// A network client installs its server's; nullptr goes back to the local one.
void SetStationFiles(std::shared_ptr<StationFiles> Files);

} // namespace orvane
