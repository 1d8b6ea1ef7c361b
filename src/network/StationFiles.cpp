#include "network/StationFiles.h"

#include "alarms/ObjectTexts.h"
#include "foundation/ChangeLevels.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "network/RemoteFiles.h"
#include "network/PagingLink.h"
#include "platform/Cp1252.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"

#include <algorithm>

namespace orvane {

namespace {

std::shared_ptr<StationFiles>& installed()
{
    static std::shared_ptr<StationFiles> files = std::make_shared<LocalStationFiles>();
    return files;
}

} // namespace

std::string TextWithCrLfLines(std::string_view Bytes)
{
    std::string text;
    text.reserve(Bytes.size() + 2);
    size_t start = 0;
    for (size_t i = 0; i < Bytes.size(); ++i) {
        if (Bytes[i] != '\r')
            continue;
        text.append(Bytes.substr(start, i - start));
        text += "\r\n";
        if (i + 1 < Bytes.size() && Bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < Bytes.size()) {
        text.append(Bytes.substr(start));
        text += "\r\n";
    }
    return text;
}

std::string LocalStationFiles::LocalPath(std::string_view Path)
{
    if (Path.find(':') != std::string_view::npos)
        return FindPathNoCase(NativePath(Path));
    return FindPathNoCase(station().DataPath + NativePath(Path));
}

std::string LocalStationFiles::ReadTextFile(const std::string& Path)
{
    std::string bytes;
    if (!ReadWholeFile(LocalPath(Path), bytes))
        return {};
    return TextWithCrLfLines(bytes);
}

std::optional<std::string> LocalStationFiles::FetchTextFile(const std::string& Path)
{
    const std::string local = LocalPath(Path);
    if (!FileExists(local))
        return std::string();
    std::string bytes;
    if (!ReadWholeFile(local, bytes))
        return std::nullopt;
    return TextWithCrLfLines(bytes);
}

bool LocalStationFiles::WriteTextFile(const std::string& Path, std::string_view Text)
{
    std::string bytes(Text);
    bytes += "\r\n";
    return WriteFileAtomic(ResolvePathForWrite(station().DataPath + NativePath(Path)), bytes);
}

VbDate LocalStationFiles::FileTime(const std::string& Path)
{
    const QDateTime t = FileModified(LocalPath(Path));
    return t.isValid() ? ToVbDate(t) : 0.0;
}

bool LocalStationFiles::ChangedSince(const std::string& Path, VbDate Stamp)
{
    const std::string local = LocalPath(Path);
    if (!FileExists(local))
        return false;
    return FileTime(Path) != Stamp;
}

std::string LocalStationFiles::ReadBinaryFile(const std::string& Path)
{
    std::string bytes;
    ReadWholeFile(LocalPath(Path), bytes);
    return bytes;
}

void LocalStationFiles::MakeDir(const std::string& Path)
{
    orvane::MakeDir(ResolvePathForWrite(station().DataPath + NativePath(Path)));
}

std::string LocalStationFiles::ScanForFiles(const std::string& Pattern)
{
    const std::string native = NativePath(Pattern);
    const size_t cut = native.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string() : native.substr(0, cut + 1);
    const std::string wildcard = cut == std::string::npos ? native : native.substr(cut + 1);
    std::string list;
    for (const std::string& name : ListFiles(FindPathNoCase(station().DataPath + folder), wildcard)) {
        const std::string trimmed = TrimSpaces(name);
        if (!trimmed.empty())
            list += trimmed + "|";
    }
    return list;
}

bool LocalStationFiles::SendToNimbus(std::string_view Line)
{
    return orvane::SendToNimbus(Line);
}

int16_t LevelToWrite(std::string_view Path)
{
    const size_t cut = Path.find_first_of("\\/");
    const std::string_view first = Path.substr(0, cut);
    if (equalsNoCase(first, "Comments"))
        return ChangeLevel::Operator;
    // Information\<translation>\<object>\<code>.TXT: three separators.
    const auto separators = std::count_if(Path.begin(), Path.end(), [](char c) { return c == '\\' || c == '/'; });
    return equalsNoCase(first, "Information") && separators == 3 ? ChangeLevel::Operator : ChangeLevel::Editor;
}

std::string ClientTempCopyPath(std::string_view Name)
{
    if (Name.empty() || !IsSafeObjectNameComponent(Name)) {
        WriteLog("A file name the server station sent was not used for a copy in Settings/Temp: '" + LogSafe(Name) +
                     "'",
                 LogWarning);
        return {};
    }
    return station().DataPath + "Settings/Temp/" + std::string(Name);
}

StationFiles& stationFiles()
{
    return *installed();
}

void SetStationFiles(std::shared_ptr<StationFiles> Files)
{
    installed() = Files ? std::move(Files) : std::make_shared<LocalStationFiles>();
}

} // namespace orvane
