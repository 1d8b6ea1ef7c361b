#pragma once
// The station's shared text files as the editors reach them: on a
// stand-alone station or a server the files below the data folder, on a
// network client the server's files through the station network (read,
// write and file-time requests). The station network installs its client
// implementation with SetStationFiles; until it does, a network client
// reaches no file at all, so nothing it edits can be saved over the server's
// file by mistake.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class StationFiles {
public:
    virtual ~StationFiles() = default;
    // The text of a file (a path relative to the data folder; "\" and "/"
    // both separate), every line followed by CR LF. "" for a file that does
    // not exist or is empty. nullopt when the text could not be had: no
    // answer from the server, or a file that exists but cannot be read.
    virtual std::optional<std::string> ReadTextFile(const std::string& RelativePath) = 0;
    // Replaces the file with Text followed by one CR LF. False when it could
    // not be written (or, on a client, not sent).
    virtual bool WriteTextFile(const std::string& RelativePath, std::string_view Text) = 0;
    // Last-modified time of the file as a Date; 0 when there is no such
    // file; nullopt when it could not be asked.
    virtual std::optional<double> FileTime(const std::string& RelativePath) = 0;
    // Names of the plain files matching a path whose last part is a wildcard
    // ("Maps\T\*.*"), in listing order; nullopt when it could not be asked.
    virtual std::optional<std::vector<std::string>> ScanForFiles(const std::string& Pattern) = 0;
};

// The files below the current station's data folder.
class LocalStationFiles : public StationFiles {
public:
    std::optional<std::string> ReadTextFile(const std::string& RelativePath) override;
    bool WriteTextFile(const std::string& RelativePath, std::string_view Text) override;
    std::optional<double> FileTime(const std::string& RelativePath) override;
    std::optional<std::vector<std::string>> ScanForFiles(const std::string& Pattern) override;
};

// The installed implementation; without one the local files on a
// stand-alone station or server, and on a network client one that answers
// every request as unanswered.
StationFiles& stationFiles();
// nullptr goes back to the default above.
void SetStationFiles(std::shared_ptr<StationFiles> Files);

// Text as a text file holds it: every line (split at CR LF or LF) followed
// by CR LF.
std::string TextWithCrLfLines(std::string_view Bytes);

} // namespace orvane
