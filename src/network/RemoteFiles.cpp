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

#include <QFileInfo>

#include <algorithm>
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

// Whether the opened file or folder lies in the data folder or is the data
// folder itself.
bool liesInDataFolder(const FileDescriptor& opened)
{
    const QString data = canonicalDataFolder();
    const QString real = q(RealPathOf(opened));
    return !data.isEmpty() && !real.isEmpty() && (real == data || real.startsWith(data + '/'));
}

// Why a path that opens nothing (nothing to read, nowhere to write) is
// refused still: when the nearest folder above it that is there lies
// outside the data folder. "" when it lies inside.
std::string refusalOfMissing(std::string path)
{
    for (;;) {
        const size_t cut = path.find_last_of('/');
        if (cut == std::string::npos || cut == 0)
            return "leads outside the data folder";
        path.resize(cut);
        const FileDescriptor folder = OpenToLookAt(path, true);
        if (folder.Valid())
            return liesInDataFolder(folder) ? std::string() : "leads outside the data folder";
    }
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

// Whether the opened file is the users file or a port settings file, under
// whatever name it was opened (a link, a second name): the same device and
// inode.
bool isSecretFile(const FileDescriptor& opened)
{
    FileStamp file;
    bool plain = false;
    if (!StampOfDescriptor(opened, file, plain) || !plain)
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

// The components of where the opened file or folder lies below the data
// folder; false when it lies outside (or is the data folder itself).
bool componentsBelowDataFolder(const FileDescriptor& opened, std::vector<std::string>& c)
{
    const QString data = canonicalDataFolder();
    const QString real = q(RealPathOf(opened));
    c.clear();
    if (data.isEmpty() || !real.startsWith(data + '/'))
        return false;
    for (const QString& part : real.mid(data.size() + 1).split('/', Qt::SkipEmptyParts))
        c.push_back(toCp1252(part));
    return !c.empty();
}

// Whether an opened file may be handed out: its real location is itself a
// file clients read, and it is not the users file or a port settings file
// under another name.
std::string servedForReading(const FileDescriptor& file)
{
    std::vector<std::string> real;
    if (!componentsBelowDataFolder(file, real))
        return "leads outside the data folder";
    if (!clientsRead(real))
        return "leads to a file client stations do not read";
    if (isSecretFile(file))
        return "another name of the users file or a port settings file";
    return {};
}

// The folder that holds the last component of a local path, opened; the
// refusal when it cannot be opened and lies outside the data folder.
void openFolderOf(const std::string& local, RemoteTarget& target)
{
    const std::string folder = FolderOf(local);
    target.ListedAs = local;
    target.Name = FileNameOf(local);
    target.Opened = OpenToLookAt(folder.substr(0, folder.size() - 1), true);
    if (!target.Opened.Valid())
        target.Refused = refusalOfMissing(local);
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

namespace {

RemoteTarget refusedTarget(std::string why)
{
    RemoteTarget target;
    target.Refused = std::move(why);
    return target;
}

const char* const kNoPlaceBelow = "not a path below the data folder";

} // namespace

RemoteTarget OpenRemoteRead(std::string_view Path)
{
    std::vector<std::string> c;
    if (!SplitRemotePath(Path, c))
        return refusedTarget(kNoPlaceBelow);
    if (!clientsRead(c))
        return refusedTarget("not a file client stations read");
    RemoteTarget target;
    target.ListedAs = FindPathNoCase(station().DataPath + joined(c, c.size()));
    target.Opened = OpenToLookAt(target.ListedAs, false);
    // A missing file reads as empty.
    target.Refused = target.Opened.Valid() ? servedForReading(target.Opened) : refusalOfMissing(target.ListedAs);
    return target;
}

RemoteTarget OpenRemoteScan(std::string_view Pattern)
{
    // Matching a name costs its length times the wildcard's.
    if (Pattern.size() > MaxScanPatternLength)
        return refusedTarget("the pattern is longer than a path may be");
    std::vector<std::string> c;
    if (!SplitRemotePath(Pattern, c))
        return refusedTarget(kNoPlaceBelow);
    // Clients look for map files only.
    if (c.size() < 2 || !equalsNoCase(c[0], "Maps"))
        return refusedTarget("files are listed only below Maps");
    RemoteTarget target;
    openFolderOf(FindPathNoCase(station().DataPath + joined(c, c.size() - 1)) + "/" + c.back(), target);
    if (target.Opened.Valid() && !liesInDataFolder(target.Opened))
        target.Refused = "leads outside the data folder";
    return target;
}

RemoteTarget OpenRemoteWrite(std::string_view Path)
{
    std::vector<std::string> c;
    if (!SplitRemotePath(Path, c))
        return refusedTarget(kNoPlaceBelow);
    if (!isObjectText(c) && !isTranslationTable(c))
        return refusedTarget("not a file client stations write");
    RemoteTarget target;
    target.LevelNeeded = LevelToWrite(Path);
    openFolderOf(ResolvePathForWrite(station().DataPath + joined(c, c.size())), target);
    if (!target.Opened.Valid())
        return target;
    // Judged by where the folder lies, links resolved.
    std::vector<std::string> real;
    if (!componentsBelowDataFolder(target.Opened, real)) {
        target.Refused = "leads outside the data folder";
        return target;
    }
    real.push_back(target.Name);
    if (!isObjectText(real) && !isTranslationTable(real)) {
        target.Refused = "leads to a file client stations do not write";
        return target;
    }
    if (IsLinkIn(target.Opened, target.Name)) {
        target.Refused = "a link (only plain files are replaced)";
        return target;
    }
    target.LevelNeeded = std::max<int32_t>(target.LevelNeeded, LevelToWrite(joined(real, real.size())));
    return target;
}

RemoteTarget OpenRemoteMakeDir(std::string_view Path)
{
    std::vector<std::string> c;
    if (!SplitRemotePath(Path, c))
        return refusedTarget(kNoPlaceBelow);
    if (c.size() < 2 || !(equalsNoCase(c[0], "Comments") || equalsNoCase(c[0], "Information")))
        return refusedTarget("folders are made only below Comments and Information");
    RemoteTarget target;
    // The comment window of a level-1 operator makes both folders.
    target.LevelNeeded = ChangeLevel::Operator;
    openFolderOf(ResolvePathForWrite(station().DataPath + joined(c, c.size())), target);
    if (!target.Opened.Valid())
        return target;
    std::vector<std::string> real;
    if (!componentsBelowDataFolder(target.Opened, real))
        target.Refused = "leads outside the data folder";
    else if (!(equalsNoCase(real[0], "Comments") || equalsNoCase(real[0], "Information")))
        target.Refused = "leads to a folder outside Comments and Information";
    return target;
}

namespace {

// The opened plain file's bytes; false when it is none or cannot be read.
bool readServed(const RemoteTarget& file, std::string& bytes)
{
    FileStamp stamp;
    bool plain = false;
    bytes.clear();
    return file.Refused.empty() && StampOfDescriptor(file.Opened, stamp, plain) && plain &&
           ReadWholeFile(PathOfDescriptor(file.Opened), bytes);
}

} // namespace

std::string ReadTextFileForClient(const RemoteTarget& File)
{
    std::string bytes;
    return readServed(File, bytes) ? TextWithCrLfLines(bytes) : std::string();
}

std::string ReadBinaryFileForClient(const RemoteTarget& File)
{
    std::string bytes;
    return readServed(File, bytes) ? bytes : std::string();
}

bool WriteTextFileForClient(const RemoteTarget& File, std::string_view Text)
{
    if (!File.Refused.empty() || !File.Opened.Valid())
        return false;
    std::string bytes;
    bytes.reserve(Text.size() + 2);
    bytes.append(Text);
    bytes += "\r\n";
    return WriteFileAtomicIn(File.Opened, File.Name, bytes, true, File.ListedAs);
}

int32_t FileTimeForClient(const RemoteTarget& File)
{
    FileStamp stamp;
    bool plain = false;
    if (!File.Refused.empty() || !StampOfDescriptor(File.Opened, stamp, plain))
        return 0;
    const QDateTime modified =
        QDateTime::fromMSecsSinceEpoch(stamp.modifiedSeconds * 1000 + stamp.modifiedNanoseconds / 1000000);
    const int64_t seconds = DateToUnixTime(ToVbDate(modified.toLocalTime()));
    if (seconds < 1)
        return 1;
    return seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds);
}

std::string ScanForFilesForClient(const RemoteTarget& Folder)
{
    std::string list;
    if (!Folder.Refused.empty() || !Folder.Opened.Valid())
        return list;
    size_t names = 0, sent = 0;
    for (const std::string& name : ListFiles(PathOfDescriptor(Folder.Opened), Folder.Name)) {
        // Only what a read would hand out.
        const FileDescriptor file = OpenToLookAt(Folder.Opened, name);
        if (!file.Valid() || !servedForReading(file).empty())
            continue;
        ++names;
        if (sent == names - 1 && list.size() + name.size() + 1 <= MaxString16Length) {
            list += name;
            list += '|';
            ++sent;
        }
    }
    if (sent < names)
        ReportCutList("The list of files " + LogSafe(Folder.Name) + " in " + FolderOf(Folder.ListedAs) +
                      " was cut from " + std::to_string(names) + " to " + std::to_string(sent) +
                      " names to fit a message to a client station");
    return list;
}

bool MakeDirForClient(const RemoteTarget& Folder)
{
    return Folder.Refused.empty() && MakeDirIn(Folder.Opened, Folder.Name, Folder.ListedAs);
}

} // namespace orvane
