/*
 * Editors read, write, date and list the station's text files through one StationFiles object,
 * which stationFiles() picks anew at each call. An installed implementation wins; otherwise
 * IsNetworkClient decides between one that refuses everything and one that works on the local
 * disk. The local one puts DataPath before each relative path and hands the work to the platform's
 * file functions.
 */
#include "foundation/StationFiles.h"

#include "app/Station.h"
#include "platform/FileIo.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

namespace orvane {

namespace {

std::string localPath(const std::string& relative)
{
    return station().DataPath + NativePath(relative);
}

// A network client whose station network has not installed its files:
// every request goes unanswered.
class UnansweredStationFiles : public StationFiles {
public:
    std::optional<std::string> ReadTextFile(const std::string&) override { return std::nullopt; }
    bool WriteTextFile(const std::string&, std::string_view) override { return false; }
    std::optional<double> FileTime(const std::string&) override { return std::nullopt; }
    std::optional<std::vector<std::string>> ScanForFiles(const std::string&) override { return std::nullopt; }
};

std::shared_ptr<StationFiles>& installed()
{
    // Built at the first call, so installing works even during static initialisation.
    static std::shared_ptr<StationFiles> files;
    return files;
}

} // namespace

std::string TextWithCrLfLines(std::string_view Bytes)
{
    std::string text;
    // The spare 1/32 covers the added CRs when lines average 32 bytes or more: 3200 bytes reserve
    // 3300.
    text.reserve(Bytes.size() + Bytes.size() / 32);
    for (const std::string& line : SplitLines(Bytes)) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::optional<std::string> LocalStationFiles::ReadTextFile(const std::string& RelativePath)
{
    const std::string path = localPath(RelativePath);
    // Tested first so that a missing file gives "" while a failed read gives nullopt; callers can
    // then start a new file without mistaking an unreadable one for empty.
    if (!FileExists(path))
        return std::string();
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return std::nullopt;
    return TextWithCrLfLines(bytes);
}

bool LocalStationFiles::WriteTextFile(const std::string& RelativePath, std::string_view Text)
{
    std::string bytes(Text);
    // Added even if Text already ends in CR LF: "a" is stored as one line, but "a\r\n", as
    // ReadTextFile returns it, gains an empty line.
    bytes += "\r\n";
    return WriteFileAtomic(ResolvePathForWrite(localPath(RelativePath)), bytes, true);
}

std::optional<double> LocalStationFiles::FileTime(const std::string& RelativePath)
{
    const QDateTime modified = FileModified(localPath(RelativePath));
    return modified.isValid() ? ToVbDate(modified) : 0.0;
}

std::optional<std::vector<std::string>> LocalStationFiles::ScanForFiles(const std::string& Pattern)
{
    const std::string native = NativePath(Pattern);
    return ListFiles(station().DataPath + FolderOf(native), FileNameOf(native));
}

StationFiles& stationFiles()
{
    // The reference is valid only while the installed object lives, so don't keep it across
    // SetStationFiles.
    if (installed())
        return *installed();
    static LocalStationFiles local;
    static UnansweredStationFiles unanswered;
    if (station().IsNetworkClient)
        return unanswered;
    return local;
}

void SetStationFiles(std::shared_ptr<StationFiles> Files)
{
    installed() = std::move(Files);
}

} // namespace orvane
