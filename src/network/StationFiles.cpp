/*
 * Reads, writes, times and lists files below DataPath, and holds the one StationFiles object that
 * callers reach through stationFiles(). Text reads find the file with LocalPath, load it whole and
 * pass its bytes through CrLfLines, which evens out the line ends; writes and new folders resolve
 * their path under DataPath themselves. Two free functions judge a path or name without opening
 * the file: the login level a write needs, and where a copy of a server's file may go.
 */
#include "network/StationFiles.h"

#include "alarms/translation/ObjectTexts.h"
#include "foundation/ChangeLevels.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "network/RemoteFiles.h"
#include "network/PagingLink.h"
#include "platform/Cp1252.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <algorithm>

namespace orvane {

namespace {

// Built on first use and never null, because SetStationFiles puts a local object in place of
// nullptr; stationFiles() therefore dereferences it unchecked.
std::shared_ptr<StationFiles>& installed()
{
    static std::shared_ptr<StationFiles> files = std::make_shared<LocalStationFiles>();
    return files;
}

} // namespace

void CrLfLines::Add(std::string_view Bytes, std::string* Out)
{
    size_t at = 0;
    // A CR LF pair may be split between pieces: "a\r" then "\nb" gives "a\r\n" and "b", not an
    // extra empty line. An empty piece leaves the flag set for the next one.
    if (m_afterCr && !Bytes.empty()) {
        m_afterCr = false;
        if (Bytes[0] == '\n')
            at = 1;
    }
    while (at < Bytes.size()) {
        const size_t cr = Bytes.find('\r', at);
        const size_t end = cr == std::string_view::npos ? Bytes.size() : cr;
        if (end > at) {
            if (Out)
                Out->append(Bytes.substr(at, end - at));
            m_made += end - at;
            m_inLine = true;
        }
        if (cr == std::string_view::npos)
            break;
        if (Out)
            Out->append("\r\n");
        m_made += 2;
        m_inLine = false;
        at = cr + 1;
        if (at == Bytes.size())
            m_afterCr = true;
        else if (Bytes[at] == '\n')
            ++at;
    }
}

void CrLfLines::End(std::string* Out)
{
    // Only an unfinished line gets an ending, so "a" and "a\r\n" both give "a\r\n", and an empty
    // file stays empty.
    if (m_inLine) {
        if (Out)
            Out->append("\r\n");
        m_made += 2;
        m_inLine = false;
    }
    m_afterCr = false;
}

std::string TextWithCrLfLines(std::string_view Bytes)
{
    std::string text;
    text.reserve(Bytes.size() + 2);
    CrLfLines lines;
    lines.Add(Bytes, &text);
    lines.End(&text);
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
    // A missing file counts as empty text, so an editor can start a new one; only a failed read
    // gives nullopt.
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
    // Added even when Text already ends in CR LF: "a\r\n" is stored as "a\r\n\r\n".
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
    // Any difference counts, an older time too. With Stamp 0, a file created since loading counts
    // as changed.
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
    // The qualifier is needed: a plain MakeDir would find this method and call itself.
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
    // "Information\2\Pump\17.TXT" has three separators and needs Operator;
    // "Information\2\Pump.TXT" has two and needs Editor.
    return equalsNoCase(first, "Information") && separators == 3 ? ChangeLevel::Operator : ChangeLevel::Editor;
}

std::string ClientTempCopyPath(std::string_view Name)
{
    if (Name.empty() || !IsSafeObjectNameComponent(Name)) {
        WriteLog("A file name the server station sent was not used for a copy in Settings/Temp: '" + LogSafe(Name) +
                     "'",
                 LogWarning, LogKind::Outside);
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
    // The replaced object is destroyed here unless someone else shares it, so don't keep a
    // reference from stationFiles() across this call.
    installed() = Files ? std::move(Files) : std::make_shared<LocalStationFiles>();
}

} // namespace orvane
