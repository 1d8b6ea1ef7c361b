#include "network/RemoteFiles.h"

#include "alarms/cTranslate.h"
#include "foundation/ChangeLevels.h"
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

bool startsWithNoCase(std::string_view text, std::string_view head)
{
    return text.size() >= head.size() && equalsNoCase(text.substr(0, head.size()), head);
}

bool endsWithNoCase(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && equalsNoCase(text.substr(text.size() - tail.size()), tail);
}

bool isLoadedTranslation(std::string_view name)
{
    for (const auto& t : station().TranslationCollection)
        if (t && equalsNoCase(t->m_FileName, name))
            return true;
    return false;
}

// The three tables of a loaded translation: Settings/<name>.IdCode,
// .TypeCode or .DataCode.
bool isTranslationTable(const std::vector<std::string>& c)
{
    if (c.size() != 2 || !equalsNoCase(c[0], "Settings"))
        return false;
    for (std::string_view ext : {".IdCode", ".TypeCode", ".DataCode"})
        if (endsWithNoCase(c[1], ext) && isLoadedTranslation(std::string_view(c[1]).substr(0, c[1].size() - ext.size())))
            return true;
    return false;
}

// A comment or information text of a loaded translation's object.
bool isObjectText(const std::vector<std::string>& c)
{
    return c.size() >= 3 && (equalsNoCase(c[0], "Comments") || equalsNoCase(c[0], "Information")) &&
           isLoadedTranslation(c[1]) && endsWithNoCase(c.back(), ".TXT");
}

// What a client station's windows and editors read of the server's files.
bool clientsRead(const std::vector<std::string>& c)
{
    if (c.size() >= 2 && equalsNoCase(c[0], "Maps"))
        return true;
    if (c.size() == 2 && equalsNoCase(c[0], "Settings") &&
        (equalsNoCase(c[1], "Orvane.INI") || equalsNoCase(c[1], "NimbusReceivers.INI")))
        return true;
    return isTranslationTable(c) || isObjectText(c);
}

// A port settings file (Settings/Port*.ini) holds the modem PIN and the
// passwords of mail and XML receivers.
bool isPortSettingsName(std::string_view name)
{
    return name.size() >= 8 && startsWithNoCase(name, "Port") && endsWithNoCase(name, ".ini");
}

// Whether the file is the users file or a port settings file under a second
// name (a hard link): the same device and inode.
bool isSecondNameOfASecretFile(const std::string& local)
{
    FileStamp file;
    if (!StampOfFile(local, file))
        return false;
    const std::string settings = FindPathNoCase(station().DataPath + "Settings");
    std::vector<std::string> secrets{FindPathNoCase(settings + "/Users.INI")};
    for (const std::string& name : ListFiles(settings, "Port*.ini"))
        if (isPortSettingsName(name))
            secrets.push_back(settings + "/" + name);
    for (const std::string& secret : secrets) {
        FileStamp other;
        if (StampOfFile(secret, other) && other.device == file.device && other.inode == file.inode)
            return true;
    }
    return false;
}

// The components of a real location below the data folder; false when it
// lies outside.
bool componentsBelowDataFolder(const QString& real, std::vector<std::string>& c)
{
    const QString data = canonicalDataFolder();
    c.clear();
    if (data.isEmpty() || !real.startsWith(data + '/'))
        return false;
    for (const QString& part : real.mid(data.size() + 1).split('/', Qt::SkipEmptyParts))
        c.push_back(toCp1252(part));
    return !c.empty();
}

// Whether a file found for a client may be handed out: a missing one (it
// reads as empty) whose folder lies inside the data folder, or one whose
// real location is itself a file clients read and is no second name of the
// users file or a port settings file.
std::string servedForReading(const std::string& local)
{
    const QFileInfo info(q(local));
    if (!info.exists() && !info.isSymLink())
        return staysInsideDataFolder(local) ? std::string() : "leads outside the data folder";
    std::vector<std::string> real;
    if (!componentsBelowDataFolder(info.canonicalFilePath(), real))
        return "leads outside the data folder";
    if (!clientsRead(real))
        return "leads to a file client stations do not read";
    if (isSecondNameOfASecretFile(local))
        return "another name of the users file or a port settings file";
    return {};
}

// A client's path to a file clients read, resolved below the data folder;
// "" or the reason it is refused.
std::string confinedForReading(std::string_view path, std::string& local)
{
    std::vector<std::string> c;
    if (!SplitRemotePath(path, c))
        return "not a path below the data folder";
    if (!clientsRead(c))
        return "not a file client stations read";
    local = FindPathNoCase(station().DataPath + joined(c, c.size()));
    return servedForReading(local);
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
    return confinedForReading(Path, LocalPath);
}

std::string CheckRemoteFileTime(std::string_view Path, std::string& LocalPath)
{
    return confinedForReading(Path, LocalPath);
}

std::string CheckRemoteScan(std::string_view Pattern, std::string& Folder, std::string& Wildcard)
{
    // Matching a name costs its length times the wildcard's.
    if (Pattern.size() > MaxScanPatternLength)
        return "the pattern is longer than a path may be";
    std::vector<std::string> c;
    if (!SplitRemotePath(Pattern, c))
        return "not a path below the data folder";
    // Clients look for map files only.
    if (c.size() < 2 || !equalsNoCase(c[0], "Maps"))
        return "files are listed only below Maps";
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
    const bool text = isObjectText(c);
    const bool table = isTranslationTable(c);
    if (!text && !table)
        return "not a file client stations write";
    LevelNeeded = LevelToWrite(Path);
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
    LevelNeeded = ChangeLevel::Operator;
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
    const std::string folder = FindPathNoCase(Folder);
    for (const std::string& name : ListFiles(folder, Wildcard)) {
        // Only what a read would hand out.
        if (!servedForReading(folder + "/" + name).empty())
            continue;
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

bool MakeDirForClient(const std::string& LocalPath) { return QDir().mkdir(q(LocalPath)); }

} // namespace orvane
