#include "network/RemoteFiles.h"

#include "alarms/cTranslate.h"
#include "foundation/Station.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "network/StationFiles.h"
#include "network/StationProtocol.h"
#include "platform/Cp1252.h"
#include "platform/FileIo.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

#include <climits>

namespace orvane {

namespace {

QString q(const std::string& path) { return fromCp1252(path); }

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string joined(const std::vector<std::string>& components, size_t count)
{
    std::string path;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            path += '/';
        path += components[i];
    }
    return path;
}

QString canonicalDataFolder() { return QFileInfo(q(station().DataPath)).canonicalFilePath(); }

// True when the real location of path (links followed), or of its nearest
// existing ancestor when it does not exist yet, lies inside the data folder.
bool staysInsideDataFolder(const std::string& path)
{
    const QString data = canonicalDataFolder();
    if (data.isEmpty())
        return false;
    QString probe = q(path);
    while (!probe.isEmpty()) {
        const QFileInfo info(probe);
        if (info.exists() || info.isSymLink()) {
            const QString real = info.canonicalFilePath();
            if (real.isEmpty())  // a link that leads nowhere
                return false;
            return real == data || real.startsWith(data + '/');
        }
        const int cut = probe.lastIndexOf('/');
        if (cut <= 0)
            return false;
        probe.truncate(cut);
    }
    return false;
}

bool isUsersFile(const std::vector<std::string>& c, const std::string& local)
{
    if (c.size() == 2 && equalsNoCase(c[0], "Settings") && equalsNoCase(c[1], "Users.INI"))
        return true;
    const QString users = QFileInfo(q(FindPathNoCase(station().DataPath + "Settings/Users.INI"))).canonicalFilePath();
    return !users.isEmpty() && QFileInfo(q(local)).canonicalFilePath() == users;
}

bool startsWithNoCase(std::string_view text, std::string_view head)
{
    return text.size() >= head.size() && equalsNoCase(text.substr(0, head.size()), head);
}

bool endsWithNoCase(std::string_view text, std::string_view tail);

// A port settings file (Settings/Port*.ini) holds the modem PIN and the
// passwords of mail and XML receivers; no client station reads one.
bool isPortSettingsName(std::string_view name)
{
    return name.size() >= 8 && startsWithNoCase(name, "Port") && endsWithNoCase(name, ".ini");
}

bool isPortSettingsFile(const std::vector<std::string>& c, const std::string& local)
{
    if (c.size() == 2 && equalsNoCase(c[0], "Settings") && isPortSettingsName(c[1]))
        return true;
    // Also under another name, through a link.
    const QFileInfo real(QFileInfo(q(local)).canonicalFilePath());
    const QString settings = QFileInfo(q(FindPathNoCase(station().DataPath + "Settings"))).canonicalFilePath();
    return !settings.isEmpty() && real.exists() && real.absolutePath() == settings &&
           isPortSettingsName(toCp1252(real.fileName()));
}

bool isLoadedTranslation(std::string_view name)
{
    for (const auto& t : station().TranslationCollection)
        if (t && equalsNoCase(t->m_FileName, name))
            return true;
    return false;
}

bool endsWithNoCase(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && equalsNoCase(text.substr(text.size() - tail.size()), tail);
}

// The map file of a loaded object whose map name is an absolute path (it
// holds ":"), equal to path ignoring case.
bool isAbsoluteMapFile(std::string_view path)
{
    for (const auto& t : station().TranslationCollection) {
        if (!t)
            continue;
        for (const auto& o : t->m_IdCodes) {
            if (!o || o->m_MapName.find(':') == std::string::npos)
                continue;
            const std::string file = GetField(o->m_MapName, 0, "/");
            if (file.find(':') != std::string::npos && equalsNoCase(file, path))
                return true;
        }
    }
    return false;
}

// Components resolved below the data folder for reading; "" or the reason.
std::string confinedForReading(std::string_view path, std::string& local)
{
    std::vector<std::string> c;
    if (!SplitRemotePath(path, c))
        return "not a path below the data folder";
    local = FindPathNoCase(station().DataPath + joined(c, c.size()));
    if (isUsersFile(c, local))
        return "the users file is not served";
    if (isPortSettingsFile(c, local))
        return "port settings files are not served";
    if (!staysInsideDataFolder(local))
        return "leads outside the data folder";
    return {};
}

} // namespace

bool SplitRemotePath(std::string_view Path, std::vector<std::string>& Components)
{
    Components.clear();
    if (Path.empty() || Path.front() == '\\' || Path.front() == '/')
        return false;
    std::string part;
    for (size_t i = 0; i <= Path.size(); ++i) {
        if (i == Path.size() || Path[i] == '\\' || Path[i] == '/') {
            if (part.empty() || part == "." || part == "..")
                return false;
            Components.push_back(std::move(part));
            part.clear();
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(Path[i]);
        if (isControl(c) || c == ':')
            return false;
        part.push_back(static_cast<char>(c));
    }
    return !Components.empty();
}

std::string CheckRemoteRead(std::string_view Path, std::string& LocalPath)
{
    if (Path.find(':') != std::string_view::npos) {
        if (!isAbsoluteMapFile(Path))
            return "an absolute path that names no map of a loaded object";
        LocalPath = FindPathNoCase(NativePath(Path));
        return {};
    }
    return confinedForReading(Path, LocalPath);
}

std::string CheckRemoteFileTime(std::string_view Path, std::string& LocalPath)
{
    return confinedForReading(Path, LocalPath);
}

std::string CheckRemoteScan(std::string_view Pattern, std::string& Folder, std::string& Wildcard)
{
    std::vector<std::string> c;
    if (!SplitRemotePath(Pattern, c))
        return "not a path below the data folder";
    Wildcard = c.back();
    Folder = FindPathNoCase(station().DataPath + joined(c, c.size() - 1));
    if (!staysInsideDataFolder(Folder))
        return "leads outside the data folder";
    return {};
}

std::string CheckRemoteWrite(std::string_view Path, std::string& LocalPath, int32_t& LevelNeeded)
{
    std::vector<std::string> c;
    if (!SplitRemotePath(Path, c))
        return "not a path below the data folder";
    const bool text = c.size() >= 3 && (equalsNoCase(c[0], "Comments") || equalsNoCase(c[0], "Information")) &&
                      isLoadedTranslation(c[1]) && endsWithNoCase(c.back(), ".TXT");
    bool table = false;
    if (c.size() == 2 && equalsNoCase(c[0], "Settings")) {
        for (std::string_view ext : {".IdCode", ".TypeCode"})
            if (endsWithNoCase(c[1], ext) && isLoadedTranslation(std::string_view(c[1]).substr(0, c[1].size() - ext.size())))
                table = true;
    }
    if (!text && !table)
        return "not a file client stations write";
    LevelNeeded = text && equalsNoCase(c[0], "Comments") ? 1 : 2;
    LocalPath = ResolvePathForWrite(station().DataPath + joined(c, c.size()));
    if (!staysInsideDataFolder(LocalPath))
        return "leads outside the data folder";
    return {};
}

std::string CheckRemoteMakeDir(std::string_view Path, std::string& LocalPath, int32_t& LevelNeeded)
{
    std::vector<std::string> c;
    if (!SplitRemotePath(Path, c))
        return "not a path below the data folder";
    if (c.size() < 2 || !(equalsNoCase(c[0], "Comments") || equalsNoCase(c[0], "Information")))
        return "folders are made only below Comments and Information";
    // The comment window of a level-1 operator makes both folders.
    LevelNeeded = 1;
    LocalPath = ResolvePathForWrite(station().DataPath + joined(c, c.size()));
    if (!staysInsideDataFolder(LocalPath))
        return "leads outside the data folder";
    return {};
}

std::string ReadTextFileForClient(const std::string& LocalPath)
{
    std::string bytes;
    if (!QFileInfo(q(FindPathNoCase(LocalPath))).isFile() || !ReadWholeFile(LocalPath, bytes))
        return {};
    return TextWithCrLfLines(bytes);
}

std::string ReadBinaryFileForClient(const std::string& LocalPath)
{
    std::string bytes;
    if (!QFileInfo(q(FindPathNoCase(LocalPath))).isFile() || !ReadWholeFile(LocalPath, bytes))
        return {};
    return bytes;
}

bool WriteTextFileForClient(const std::string& LocalPath, std::string_view Text)
{
    std::string bytes;
    bytes.reserve(Text.size() + 2);
    bytes.append(Text);
    bytes += "\r\n";
    return WriteFileAtomic(LocalPath, bytes, true);
}

int32_t FileTimeForClient(const std::string& LocalPath)
{
    const QDateTime modified = FileModified(LocalPath);
    if (!modified.isValid())
        return 0;
    const int64_t seconds = DateToUnixTime(ToVbDate(modified.toLocalTime()));
    if (seconds < 1)
        return 1;
    return seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds);
}

std::string ScanForFilesForClient(const std::string& Folder, std::string_view Wildcard)
{
    std::string list;
    size_t names = 0, sent = 0;
    for (const std::string& name : ListFiles(FindPathNoCase(Folder), Wildcard)) {
        ++names;
        if (sent == names - 1 && list.size() + name.size() + 1 <= MaxString16Length) {
            list += name;
            list += '|';
            ++sent;
        }
    }
    if (sent < names)
        ReportCutList("The list of files " + LogSafe(Wildcard) + " in " + Folder + " was cut from " +
                      std::to_string(names) + " to " + std::to_string(sent) +
                      " names to fit a message to a client station");
    return list;
}

void MakeDirForClient(const std::string& LocalPath) { QDir().mkdir(q(LocalPath)); }

} // namespace orvane
