#include "network/RemoteFiles.h"

#include "alarms/translation/cTranslate.h"
#include "foundation/ChangeLevels.h"
#include "foundation/Station.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "network/StationFiles.h"
#include "network/StationProtocol.h"
#include "platform/Cp1252.h"
#include "platform/files/FileStamp.h"
#include "platform/files/OpenedFiles.h"
#include "platform/FolderReader.h"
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

} // namespace

// The users file and the port settings files as files (device and inode),
// so that another name of one (a link, a second name) is known for what it
// is.
class RemoteSecretFiles {
public:
    explicit RemoteSecretFiles(const std::string& settings)
    {
        std::vector<std::string> names{FindPathNoCase(settings + "/Users.INI")};
        for (const std::string& name : ListFiles(settings, "Port*.ini"))
            if (isPortSettingsName(name))
                names.push_back(settings + "/" + name);
        for (const std::string& name : names) {
            FileStamp stamp;
            if (StampOfFile(name, stamp))
                m_files.emplace_back(stamp.device, stamp.inode);
        }
    }
    // Whether the opened file is one of them, under whatever name it was
    // opened.
    bool Holds(const FileDescriptor& opened) const
    {
        FileStamp file;
        bool plain = false;
        return StampOfDescriptor(opened, file, plain) && plain && Holds(file);
    }
    bool Holds(const FileStamp& file) const
    {
        return std::find(m_files.begin(), m_files.end(), std::make_pair(file.device, file.inode)) != m_files.end();
    }

private:
    std::vector<std::pair<uint64_t, uint64_t>> m_files;
};

namespace {

// The secret files as they are now. Every read, file time and scan asks;
// listing the settings folder each time would cost a walk over every table
// of every translation, so the list is kept until the folder changes (a new
// users file or port settings file is put in place by a rename, which
// changes the folder's time). A folder changed within the last second may
// change again within the same tick of the file system's clock, unseen: its
// list is not kept.
std::shared_ptr<const RemoteSecretFiles> currentSecretFiles()
{
    struct Kept {
        std::string folder;
        FileStamp stamp;
        std::shared_ptr<const RemoteSecretFiles> files;
    };
    static Kept kept;
    const std::string settings = FindPathNoCase(station().DataPath + "Settings");
    FileStamp stamp;
    bool plain = false;
    const FileDescriptor folder = OpenToLookAt(settings, true);
    const bool stamped = StampOfDescriptor(folder, stamp, plain);
    if (stamped && kept.files && kept.folder == settings && kept.stamp == stamp)
        return kept.files;
    auto files = std::make_shared<const RemoteSecretFiles>(settings);
    const int64_t age = int64_t(QDateTime::currentSecsSinceEpoch()) - stamp.modifiedSeconds;
    if (stamped && age > 1)
        kept = Kept{settings, stamp, files};
    else
        kept = Kept();
    return files;
}

} // namespace

namespace {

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
std::string servedForReading(const FileDescriptor& file, const RemoteSecretFiles& secrets = *currentSecretFiles())
{
    std::vector<std::string> real;
    if (!componentsBelowDataFolder(file, real))
        return "leads outside the data folder";
    if (!clientsRead(real))
        return "leads to a file client stations do not read";
    if (secrets.Holds(file))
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

// ---- answers a piece at a time -------------------------------------------------

namespace {

// A file as the log names it: below the data folder, as clients name it.
std::string shownPath(const std::string& listedAs)
{
    const std::string& data = station().DataPath;
    const bool below = !data.empty() && listedAs.size() > data.size() && listedAs.compare(0, data.size(), data) == 0;
    return LogSafe(NativePath(below ? listedAs.substr(data.size()) : listedAs));
}

// What is read of a file at a time: the length pass of a text reads this
// much per item of its slice.
constexpr size_t kReadPiece = size_t(256) << 10;
// The most a String32 of a frame may carry.
constexpr uint64_t kMaxAnswerText = uint64_t(INT32_MAX) - 4;

} // namespace

RemoteFileAnswer::RemoteFileAnswer(int MsgType, const RemoteTarget& File)
    : m_type(MsgType), m_text(MsgType == StationMessage::READTEXTFILE), m_listedAs(File.ListedAs)
{
    FileStamp stamp;
    bool plain = false;
    // Nothing to read gives the empty text, whose length is known.
    m_measured = true;
    if (!File.Refused.empty() || !StampOfDescriptor(File.Opened, stamp, plain) || !plain)
        return;
    auto reader = std::make_unique<FileReader>(File.Opened);
    if (!reader->Valid())
        return;
    m_reader = std::move(reader);
    m_size = stamp.size > 0 ? uint64_t(stamp.size) : 0;
    // A binary file's length is its size; a text's is known once measured.
    m_length = m_text ? 0 : m_size;
    m_measured = !m_text;
}

RemoteFileAnswer::~RemoteFileAnswer() = default;

bool RemoteFileAnswer::Measure(SliceBudget& Budget)
{
    if (m_measured || !m_reader) {
        m_measured = true;
        return true;
    }
    std::string piece;
    while (!Budget.Spent()) {
        if (!m_reader->ReadAt(int64_t(m_readAt), kReadPiece, piece)) {
            // What cannot be read reads as nothing, as a file that cannot be
            // opened.
            m_reader.reset();
            break;
        }
        if (piece.empty()) {
            m_counting.End(nullptr);
            m_length = m_counting.Made();
            m_measured = true;
            break;
        }
        m_readAt += piece.size();
        m_counting.Add(piece, nullptr);
    }
    if (!m_reader) {
        m_length = 0;
        m_measured = true;
    }
    if (m_measured && m_length > kMaxAnswerText) {
        WriteLog("The text file " + shownPath(m_listedAs) + " is too large for a message to a client "
                 "station and was answered as empty",
                 LogWarning, LogKind::Outside);
        m_reader.reset();
        m_length = 0;
    }
    if (m_measured)
        m_readAt = 0;
    return m_measured;
}

OutgoingAnswer::Step RemoteFileAnswer::Next(std::string_view& Piece, size_t Max)
{
    if (!m_measured)
        return Step::Wait;
    if (!m_headerGiven) {
        m_headerGiven = true;
        m_piece.clear();
        AppendByte(m_piece, m_type);
        AppendLong(m_piece, int32_t(m_length + 4));
        AppendLong(m_piece, int32_t(m_length));
        Piece = m_piece;
        return Step::Piece;
    }
    if (m_given >= m_length)
        return Step::Done;
    m_piece.clear();
    const size_t want = size_t(std::min<uint64_t>(Max, m_length - m_given));
    if (!m_text) {
        if (!m_reader->ReadAt(int64_t(m_given), want, m_piece))
            return failed("could not be read to its end");
        if (m_piece.empty())
            return failed("became shorter while it was sent");
    } else {
        std::string raw;
        if (!m_reader->ReadAt(int64_t(m_readAt), want, raw))
            return failed("could not be read to its end");
        m_readAt += raw.size();
        if (raw.empty())
            m_lines.End(&m_piece);
        else
            m_lines.Add(raw, &m_piece);
        if (m_piece.empty() && raw.empty())
            return failed("became shorter while it was sent");
        // A file that grew meanwhile gives what was announced.
        if (m_piece.size() > m_length - m_given)
            m_piece.resize(size_t(m_length - m_given));
    }
    m_given += m_piece.size();
    Piece = m_piece;
    return Step::Piece;
}

OutgoingAnswer::Step RemoteFileAnswer::failed(const std::string& what)
{
    m_why = "the file " + shownPath(m_listedAs) + " " + what;
    return Step::Failed;
}

namespace {

// The bytes of the whole answer, for a caller that takes it at once.
std::string wholeText(RemoteFileAnswer& answer)
{
    SliceBudget all = SliceBudget::Unlimited();
    answer.Measure(all);
    std::string frame;
    std::string_view piece;
    for (;;) {
        const OutgoingAnswer::Step step = answer.Next(piece, size_t(1) << 20);
        if (step != OutgoingAnswer::Step::Piece)
            break;
        frame.append(piece);
    }
    // Without the frame's header and the text's length.
    return frame.size() > FrameHeaderSize + 4 ? frame.substr(FrameHeaderSize + 4) : std::string();
}

} // namespace

std::string ReadTextFileForClient(const RemoteTarget& File)
{
    RemoteFileAnswer answer(StationMessage::READTEXTFILE, File);
    return wholeText(answer);
}

std::string ReadBinaryFileForClient(const RemoteTarget& File)
{
    RemoteFileAnswer answer(StationMessage::READBINARYFILE, File);
    return wholeText(answer);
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

RemoteFileScan::RemoteFileScan(RemoteTarget Folder) : m_folder(std::move(Folder)) {}

RemoteFileScan::~RemoteFileScan() = default;

bool RemoteFileScan::Step(SliceBudget& Budget)
{
    if (m_done)
        return true;
    if (!m_folder.Refused.empty() || !m_folder.Opened.Valid()) {
        m_done = true;
        return true;
    }
    if (!m_started) {
        m_started = true;
        m_reader = std::make_unique<FolderReader>(m_folder.Opened);
        m_secrets = currentSecretFiles();
        // Where the folder lies, once: a file that is no link lies there too.
        m_folderLies = componentsBelowDataFolder(m_folder.Opened, m_folderReal);
    }
    std::string name;
    bool isFolder = false;
    for (;;) {
        if (Budget.Spent())
            return false;
        if (!m_reader->Next(name, isFolder))
            break;
        take(name, isFolder);
    }
    finish();
    return true;
}

void RemoteFileScan::take(const std::string& name, bool isFolder)
{
    // Hidden files and the temporary files of atomic writes are not listed.
    if (isFolder || name.empty() || name.front() == '.' || !MatchWildcard(name, m_folder.Name))
        return;
    // Only plain files, and only what a read would hand out: a file in the
    // folder is judged by where the folder lies, a link by where it leads.
    FileDescriptor file = OpenEntryToLookAt(m_folder.Opened, name);
    FileStamp stamp;
    bool plain = false;
    if (!StampOfDescriptor(file, stamp, plain))
        return;
    if (IsLinkStamp(stamp)) {
        file = OpenToLookAt(m_folder.Opened, name);
        if (!StampOfDescriptor(file, stamp, plain) || !plain || !servedForReading(file, *m_secrets).empty())
            return;
    } else {
        if (!plain || !m_folderLies)
            return;
        m_folderReal.push_back(name);
        const bool read = clientsRead(m_folderReal);
        m_folderReal.pop_back();
        if (!read || m_secrets->Holds(stamp))
            return;
    }
    ++m_found;
    m_kept.emplace(toUpperCp1252(name), name);
    m_keptLength += name.size() + 1;
    // A name after the ones that fill the list is never listed, whatever
    // comes later: names that come later and sort before it only push it
    // further back.
    while (m_keptLength > MaxString16Length) {
        const auto last = std::prev(m_kept.end());
        m_keptLength -= last->second.size() + 1;
        m_kept.erase(last);
    }
}

void RemoteFileScan::finish()
{
    m_done = true;
    m_reader.reset();
    m_list.reserve(m_keptLength);
    for (const auto& kept : m_kept) {
        m_list += kept.second;
        m_list += '|';
    }
    const size_t listed = m_kept.size();
    m_kept.clear();
    if (listed < m_found)
        ReportCutList("The list of files " + LogSafe(m_folder.Name) + " in " + LogSafe(FolderOf(m_folder.ListedAs)) +
                      " was cut from " + std::to_string(m_found) + " to " + std::to_string(listed) +
                      " names to fit a message to a client station");
}

std::string ScanForFilesForClient(RemoteTarget Folder)
{
    RemoteFileScan scan(std::move(Folder));
    SliceBudget all = SliceBudget::Unlimited();
    scan.Step(all);
    return scan.List();
}

bool MakeDirForClient(const RemoteTarget& Folder)
{
    return Folder.Refused.empty() && MakeDirIn(Folder.Opened, Folder.Name, Folder.ListedAs);
}

} // namespace orvane
