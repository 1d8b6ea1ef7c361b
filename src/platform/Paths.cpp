#include "platform/Paths.h"
#include "platform/PathText.h"
#include "platform/SystemCalls.h"

#include "platform/Cp1252.h"
#include "platform/files/DataFolderWalk.h"
#include "platform/files/FolderListings.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

using namespace listings;


NamedFolder EnterNamedFolder(const std::string& utf8, std::string& path, std::string& reason)
{
    const QString named = QString::fromUtf8(utf8);
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(named));
    const char* const outside = "holds characters outside Windows-1252, the character set the station names its files in";
    if (!toCp1252Exactly(absolute, path)) {
        reason = QDir::isRelativePath(named) ? "its path " + absolute.toStdString() + " " + outside
                                             : std::string("its name ") + outside;
        return NamedFolder::NotCarried;
    }
    // Where the name leads is looked at before anything is made: the folder
    // itself when it is there, else the folder that would take it (a link on
    // the way may lead to a folder that the core cannot name).
    const QFileInfo folder(absolute);
    const QString leadsTo = folder.exists() ? folder.canonicalFilePath() : QFileInfo(folder.path()).canonicalFilePath();
    if (!leadsTo.isEmpty() && !toCp1252Exactly(leadsTo, path)) {
        reason = "it leads to " + (folder.exists() ? leadsTo : leadsTo + "/" + folder.fileName()).toStdString() +
                 ", whose name " + outside;
        return NamedFolder::NotCarried;
    }
    QDir().mkdir(named);
    if (::chdir(QFile::encodeName(named).constData()) != 0) {
        reason = std::strerror(errno);
        return NamedFolder::NotEntered;
    }
    // A link may lead to a folder that the core cannot name.
    const QString current = QDir::currentPath();
    if (!toCp1252Exactly(current, path)) {
        reason = "it leads to " + current.toStdString() + ", whose name " + outside;
        return NamedFolder::NotCarried;
    }
    return NamedFolder::Entered;
}

namespace {

// What a case-ignoring lookup found: the path to use, whether that path
// exists, and whether the given path's folder exists as spelled while the
// path itself does not (then the given path is where a new file goes).
struct Lookup {
    std::string path;
    bool exists = false;
    bool newInSpelledFolder = false;
};

// Folders found missing in every spelling: the folder as spelled (with its
// trailing "/") -> the deepest folder above it that is there and the name
// below that which has no spelling in it. Such a folder stays missing while
// that name has none, which the kept listing of the folder above tells for
// one look at its time. (An object without an information folder is looked
// up with every alarm of it.)
struct MissingFolder {
    QString above;
    QString name;
};

QHash<QByteArray, MissingFolder>& missingFolders()
{
    static QHash<QByteArray, MissingFolder> missing;
    return missing;
}

// Whether the folder (as spelled, with its "/") is one found missing in
// every spelling, and still is.
bool stillMissing(std::string_view folder)
{
    auto& missing = missingFolders();
    if (missing.isEmpty())
        return false;
    const auto m = missing.constFind(QByteArray::fromRawData(folder.data(), qsizetype(folder.size())));
    if (m == missing.cend())
        return false;
    bool aboveThere = false;
    if (findInFolderNoCase(m->above, m->name, &aboveThere).isEmpty() && aboveThere)
        return true;
    missing.erase(m);
    return false;
}

// knownMissing: the caller has just found that the path does not exist as
// spelled (an open that failed), so that is not asked again.
Lookup lookUpNoCase(const std::string& path, bool knownMissing = false)
{
    Lookup r;
    r.path = path;
    if (path.empty())
        return r;
    if (!knownMissing && existsExactly(path)) {
        r.exists = true;
        return r;
    }

    // Most misses are a file not written yet, or spelled otherwise, in a
    // folder that is there as spelled: then only the last name needs the
    // folder's listing. (Every folder on the way exists as spelled too, so
    // the walk below would give the same.) The look at the folder's time
    // that the listing needs also tells whether the folder is there.
    size_t knownMissingFrom = std::string::npos;
    const size_t cut = path.find_last_of('/');
    if (cut != std::string::npos && cut + 1 < path.size()) {
        const std::string last = path.substr(cut + 1);
        const std::string parent = path.substr(0, cut + 1);
        if (last != "." && last != "..") {
            if (stillMissing(parent))
                return r;
            bool parentThere = false;
            const QString found = findInFolderNoCase(q(parent), q(last), &parentThere);
            if (parentThere) {
                if (found.isEmpty()) {
                    r.newInSpelledFolder = last.find('\\') == std::string::npos;
                    return r;
                }
                r.path = parent + toCp1252(found);
                r.exists = true;
                return r;
            }
            knownMissingFrom = cut;
        }
    }

    // Walk the components, keeping the real spelling of each folder found.
    // The walk starts below the deepest folder that exists as spelled: every
    // folder above it exists as spelled too, and the walk takes a name as
    // spelled whenever it exists, so starting higher would find the same.
    QString resolved;
    size_t i = 0;
    if (path[0] == '/') {
        resolved = QStringLiteral("/");
        i = 1;
    }
    // The folder of the last name is already known to be missing as spelled.
    bool belowSpelledFolder = false;
    for (size_t cut = path.find_last_of('/', path.size() - 2); cut != std::string::npos && cut + 1 > i;
         cut = cut == 0 ? std::string::npos : path.find_last_of('/', cut - 1)) {
        if (cut == knownMissingFrom)
            continue;
        const std::string prefix = path.substr(0, cut + 1);
        if (existsExactly(prefix)) {
            resolved = q(prefix);
            i = cut + 1;
            belowSpelledFolder = true;
            break;
        }
    }
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string comp = path.substr(i, slash - i);
        const bool last = slash >= path.size();
        if (comp.empty() || comp == "." || comp == "..") {
            resolved += q(comp);
        } else {
            const QString want = q(comp);
            const QString here = resolved.isEmpty() ? QString() : resolved;
            QString found;
            // Right below the deepest folder that exists as spelled, a
            // folder of this spelling would have been that folder: only the
            // last name can still exist as spelled (as a file).
            const bool spelledCannotBeThere = belowSpelledFolder && !last;
            belowSpelledFolder = false;
            if (!spelledCannotBeThere && existsExactly((here.isEmpty() ? QString() : here) + want))
                found = want;
            else
                found = findInFolderNoCase(here, want);
            if (found.isEmpty()) {
                if (!last && knownMissingFrom != std::string::npos && !here.isEmpty()) {
                    auto& missing = missingFolders();
                    if (missing.size() >= 1024)
                        missing.clear();
                    missing.insert(QByteArray::fromStdString(path.substr(0, knownMissingFrom + 1)), {here, want});
                }
                return r;
            }
            resolved += found;
        }
        if (!last)
            resolved += QLatin1Char('/');
        i = slash + 1;
    }
    r.path = toCp1252(resolved);
    r.exists = true;
    return r;
}

} // namespace

std::string FindPathNoCase(const std::string& path)
{
    return lookUpNoCase(path).path;
}

bool InFolderKnownMissing(const std::string& path)
{
    const std::string_view name = NameView(path);
    return !name.empty() && name != "." && name != ".." && stillMissing(FolderView(path));
}

std::string FindPathNoCaseAfterMiss(const std::string& path)
{
    return lookUpNoCase(path, true).path;
}

bool FileExists(const std::string& path)
{
    const Lookup found = lookUpNoCase(path);
    if (!found.exists)
        return false;
    struct stat st {};
    return sys::stat(NativePathBytes(found.path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirExists(const std::string& path)
{
    struct stat st {};
    return sys::stat(NativePathBytes(FindPathNoCase(path)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ResolvePathForWrite(const std::string& path)
{
    bool exists = false;
    return ResolvePathForWrite(path, exists);
}

std::string ResolvePathForWrite(const std::string& path, bool& exists)
{
    const Lookup found = lookUpNoCase(path);
    exists = found.exists;
    // A new name in a folder that exists as spelled stays as it is, which
    // is what resolving the folder below would give.
    if (found.exists || found.newInSpelledFolder)
        return found.path;
    const std::string& real = found.path;
    if (real != path || existsExactly(path)) {
        exists = true;
        return real;
    }
    std::string p = path;
    const bool trailing = p.size() > 1 && p.back() == '/';
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::string folder = FolderOf(p);
    if (folder.empty() || folder == "/")
        return path;
    const std::string parent = ResolvePathForWrite(folder.substr(0, folder.size() - 1));
    exists = false;
    return parent + "/" + FileNameOf(p) + (trailing ? "/" : "");
}

bool MakeDir(const std::string& path)
{
    if (DirExists(path))
        return true;
    const std::string native = NativePathBytes(ResolvePathForWrite(path));
    if (InsideDataFolder(native))
        // Made a folder at a time from the held folder, never through a link.
        FolderPlace(native.c_str(), WalkFor::Make, true);
    else
        QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(native)));
    if (!DirExists(path))
        return false;
    keepListingOfMadeFolder(path);
    return true;
}

bool DeleteFile(const std::string& path)
{
    return DeleteFiles({path}) == 1;
}

size_t DeleteFiles(const std::vector<std::string>& paths, std::vector<std::pair<std::string, int>>* Refused)
{
    size_t deleted = 0;
    // One guard for a run of files in one folder: the folder is looked at
    // once before and once after the run, not around every file.
    std::optional<FolderChange> change;
    std::string changeFolder;
    bool changed = false;
    // The folder of the run, opened once: each name is then removed from it
    // without walking the whole path again.
    int folderFd = -1;
    auto finishRun = [&] {
        if (change && !changed)
            change->Cancel();
        change.reset();
        changed = false;
        if (folderFd >= 0)
            sys::close(folderFd);
        folderFd = -1;
    };
    // Removes the name from its folder within the run of that folder;
    // unlink never removes a folder.
    auto remove = [&](const std::string& real) {
        const std::string folder = FolderOf(real);
        if (!change || folder != changeFolder) {
            finishRun();
            change.emplace(real);
            changeFolder = folder;
            if (!folder.empty())
                folderFd = sys::open(NativePathBytes(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        } else {
            change->Add(real);
        }
        const int gone = folderFd >= 0 ? sys::unlinkat(folderFd, NativePathBytes(FileNameOf(real)).c_str(), 0)
                                       : sys::unlink(NativePathBytes(real).c_str());
        if (gone == 0) {
            change->Outcome(real, false);
            changed = true;
            ++deleted;
            return true;
        }
        const int error = errno;
        change->Outcome(real, error != ENOENT && error != ENOTDIR);
        errno = error;
        return false;
    };
    for (const std::string& path : paths) {
        // The name as spelled first: when it is there, it is the one the
        // case-ignoring lookup gives.
        if (remove(path))
            continue;
        if (errno != ENOENT && errno != ENOTDIR) {
            if (Refused)
                Refused->emplace_back(path, errno);
            continue;
        }
        const Lookup found = lookUpNoCase(path, errno == ENOENT);
        if (found.exists && found.path != path && !remove(found.path) && errno != ENOENT && errno != ENOTDIR &&
            Refused)
            Refused->emplace_back(path, errno);
    }
    finishRun();
    return deleted;
}

namespace {
// Whether two spellings of folders ("Settings/" and "Settings//", or a link
// and its target) name one folder.
bool sameFolder(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return sys::stat(NativePathBytes(a.empty() ? "." : a).c_str(), &sa) == 0 &&
           sys::stat(NativePathBytes(b.empty() ? "." : b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}
} // namespace

bool RenameFile(const std::string& from, const std::string& to)
{
    const std::string src = FindPathNoCase(from);
    if (sys::access(NativePathBytes(src).c_str(), F_OK) != 0)
        return false;
    std::string dst = ResolvePathForWrite(to);
    // A rename within one folder that the target spells otherwise is still
    // one change of that folder's kept listing: told as two, the listing
    // would take the folder's new time without the new name and miss the
    // renamed file from then on.
    if (FolderOf(src) != FolderOf(dst) && sameFolder(FolderOf(src), FolderOf(dst)))
        dst = FolderOf(src) + FileNameOf(dst);
    const QByteArray a = QFile::encodeName(q(src));
    const QByteArray b = QFile::encodeName(q(dst));
    // One guard per folder: a rename within one folder changes it once.
    FolderChange leaving(src, dst);
    std::optional<FolderChange> arriving;
    if (FolderOf(src) != FolderOf(dst))
        arriving.emplace(dst);
    return sys::rename(a.constData(), b.constData()) == 0;
}

bool CopyFile(const std::string& from, const std::string& to)
{
    const std::string src = FindPathNoCase(from);
    std::string bytes;
    if (!ReadWholeFile(src, bytes))
        return false;
    // Written as every file of the station is: never through a link.
    return WriteFileAtomic(ResolvePathForWrite(to), bytes);
}

namespace {

// The size at the path, found ignoring case; Missing tells a name that
// holds nothing in any spelling.
int64_t sizeAt(const std::string& path, bool& missing)
{
    missing = false;
    // The name as given first: one look when it is there.
    struct stat st {};
    if (sys::stat(NativePathBytes(path).c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return -1;
        const std::string real = errno == ENOENT ? FindPathNoCaseAfterMiss(path) : FindPathNoCase(path);
        if (real == path || sys::stat(NativePathBytes(real).c_str(), &st) != 0) {
            missing = real == path || errno == ENOENT || errno == ENOTDIR;
            return -1;
        }
    }
    return S_ISDIR(st.st_mode) ? -1 : int64_t(st.st_size);
}

} // namespace

int64_t FileSize(const std::string& path)
{
    bool missing = false;
    return sizeAt(path, missing);
}

int64_t FileSizeOrNone(const std::string& path)
{
    bool missing = false;
    const int64_t size = sizeAt(path, missing);
    return missing ? 0 : size;
}

QDateTime FileModified(const std::string& path)
{
    struct stat st {};
    if (sys::stat(NativePathBytes(FindPathNoCase(path)).c_str(), &st) != 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

} // namespace orvane
