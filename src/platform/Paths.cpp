#include "platform/Paths.h"
#include "platform/PathText.h"
#include "platform/SystemCalls.h"

#include "platform/Cp1252.h"
#include "platform/SteppedHashMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

QString q(const std::string& path) { return fromCp1252(path); }

// The folder of a path as the listings are filed by. The station asks for
// the same few folders again and again (Data/Events for every alarm), so
// the last one is kept converted.
const QString& folderKeyOf(std::string_view path)
{
    static std::string lastBytes;
    static QString last;
    const std::string_view folder = FolderView(path);
    if (folder != lastBytes) {
        lastBytes.assign(folder);
        last = fromCp1252(folder);
    }
    return last;
}

bool existsExactly(const QString& path)
{
    return !path.isEmpty() && sys::access(NativeBytes(path).constData(), F_OK) == 0;
}

// The same for a path in Windows-1252, without a detour through QString for
// the plain-ASCII paths the station almost always has.
bool existsExactly(const std::string& path)
{
    return !path.empty() && sys::access(NativePathBytes(path).c_str(), F_OK) == 0;
}

// Calls Take with the name (as on the disk) of each entry of the folder of
// the kinds asked (QDir::Files, QDir::Dirs), hidden ones included, "." and
// ".." left out, in the order the file system keeps them. As a QDir listing
// with QDir::System: a link counts as what it leads to, and what is neither
// a file nor a folder (a socket, a link that leads nowhere) is always there.
// Read straight from the folder: a QFileInfo made for each of hundreds of
// thousands of alarm files was most of the time of a start on a large store.
template <typename Take>
void forEachEntry(const QString& folder, QDir::Filters kinds, Take&& take)
{
    const QByteArray native = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    const int fd = sys::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        sys::close(fd);
        return;
    }
    const bool files = (kinds & QDir::Files) != 0;
    const bool dirs = (kinds & QDir::Dirs) != 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat st {};
            type = DT_UNKNOWN;
            if (sys::fstatat(::dirfd(dir), name, &st, 0) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if ((type == DT_DIR && !dirs) || (type == DT_REG && !files))
            continue;
        take(name);
    }
    ::closedir(dir);
}

bool isAscii(const char* name)
{
    for (; *name; ++name)
        if (static_cast<unsigned char>(*name) >= 0x80)
            return false;
    return true;
}

// Entries of a folder, hidden ones included, "." and ".." left out.
QStringList entriesOf(const QString& folder, QDir::Filters kinds)
{
    QStringList names;
    forEachEntry(folder, kinds, [&names](const char* name) {
        names.push_back(isAscii(name) ? QString::fromLatin1(name) : QFile::decodeName(name));
    });
    return names;
}

// Listings of folders, kept so that a name that is not there with its own
// spelling does not cost a walk over a large folder (Data/Events holds one
// file per alarm) every time. A listing is trusted while the folder's
// modification time is unchanged; changes this layer makes itself are folded
// into the listing by FolderChange, so its own writes do not force a relist.
struct FolderListing {
    struct timespec mtime {};
    // The folder's time right after the last change this layer made in it.
    struct timespec ownChange {};
    // By the case-folded name. Grows in steps: a folder of a million alarm
    // files does not make one alarm's file wait while all names are filed
    // again.
    SteppedHashMap<QString, QString> byFoldedName;

    QString spellingOf(const QString& name) const
    {
        const QString* found = byFoldedName.find(FoldedName(name));
        return found ? *found : QString();
    }
};

// Never destroyed: at the program's end the listing of a folder of a
// million alarm files goes back to the system with the process, at once,
// instead of being freed a name at a time (seconds). It stays reachable
// until then, so a leak check does not count it.
QHash<QString, FolderListing>& folderListings()
{
    static auto* listings = new QHash<QString, FolderListing>();
    return *listings;
}

// Folders in which files handed to another thread are still being deleted
// (HandOverDeletes), by how many handings-over. Kept apart from the
// listings, which may be let go meanwhile.
QHash<QString, int>& deletesElsewhere()
{
    static QHash<QString, int> folders;
    return folders;
}

// While another thread deletes names handed to it (they leave the folder's
// listing when they come back), the folder's time moves without the loop's
// doing: a new time is taken for the station's own.
bool deletingElsewhere(const QString& folder)
{
    return deletesElsewhere().value(folder) > 0;
}

bool folderMtime(const QString& folder, struct timespec& out)
{
    struct stat st {};
    const QByteArray native = NativeBytes(folder.isEmpty() ? QStringLiteral(".") : folder);
    if (sys::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    out = st.st_mtim;
    return true;
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The file system stamps folders with a coarse clock: a change made within
// the same tick as a listing would leave the time as it is. Whether the
// folder's time Now is that recent.
bool freshlyChanged(const struct timespec& now)
{
    struct timespec wall {};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    return (int64_t(wall.tv_sec) - now.tv_sec) * 1000 + (wall.tv_nsec - now.tv_nsec) / 1000000 < 50;
}

// Keeps a listing read of the folder, whose time was Now before the read
// (Fresh: that time was within a tick of the read, freshlyChanged).
QHash<QString, FolderListing>::iterator keepListing(const QString& folder, FolderListing&& listing,
                                                   const struct timespec& now, bool fresh)
{
    auto& listings = folderListings();
    struct timespec ownChange {};
    if (const auto it = listings.constFind(folder); it != listings.cend())
        ownChange = it->ownChange;
    if (listings.size() > 256)
        listings.clear();
    listing.mtime = now;
    listing.ownChange = ownChange;
    // A listing of a folder changed moments ago is used once, not kept,
    // unless that change was this layer's own: a change by another program
    // within the tick of an own change goes unseen in any case (FolderChange
    // trusts the time after its change the same way), and a folder that the
    // station writes to for every alarm is always fresh, so it would
    // otherwise be read again for every alarm.
    if (fresh && !sameTime(now, ownChange))
        listing.mtime = {};
    // Moved in, not copied: QHash::insert takes its value by const
    // reference, which would copy every name of a large folder and then free
    // the original's names one by one.
    return listings.emplace(folder, std::move(listing));
}

// A listing read a part at a time (ReadFolderListingInParts), one folder at
// a time: the folder open where the last part ended, its time before the
// read began. Spoilt: the station itself changed the folder meanwhile (its
// change is not in what was read).
struct ListingInParts {
    QString folder;
    DIR* dir = nullptr;
    struct timespec before {};
    bool fresh = false;
    bool spoilt = false;
    FolderListing listing;
    // The deleting thread's removals handed back while the read went on:
    // the system may still hand the read their names (it reads a folder
    // ahead), and they are not taken.
    QSet<QString> removedMeanwhile;
};

// Never destroyed, as the kept listings.
std::optional<ListingInParts>& listingInParts()
{
    static auto* part = new std::optional<ListingInParts>();
    return *part;
}

void dropListingInParts()
{
    auto& part = listingInParts();
    if (part && part->dir)
        ::closedir(part->dir);
    part.reset();
}

// The listing being read in parts of this folder; none when another is.
ListingInParts* listingInPartsOf(const QString& folder)
{
    auto& part = listingInParts();
    return part && part->folder == folder ? &*part : nullptr;
}

QString nameOnDisk(const char* name) { return isAscii(name) ? QString::fromLatin1(name) : QFile::decodeName(name); }

// The real spelling of `want` in `folder`, ignoring case; empty when absent
// (folderExists tells whether the folder itself is there, as spelled).
QString findInFolderNoCase(const QString& folder, const QString& want, bool* folderExists = nullptr)
{
    struct timespec now {};
    const bool there = folderMtime(folder, now);
    if (folderExists)
        *folderExists = there;
    if (!there)
        return {};
    auto& listings = folderListings();
    auto it = listings.find(folder);
    if (it != listings.end() && !sameTime(it->mtime, now) && deletingElsewhere(folder)) {
        it->mtime = now;
        it->ownChange = now;
    }
    if (it == listings.end() || !sameTime(it->mtime, now)) {
        FolderListing listing;
        const QStringList names = entriesOf(folder, QDir::AllEntries);
        listing.byFoldedName.reserve(names.size());
        for (const QString& name : names)
            listing.byFoldedName.try_emplace(name.toCaseFolded(), name);
        it = keepListing(folder, std::move(listing), now, freshlyChanged(now));
    }
    return it->spellingOf(want);
}

bool sameLetter(char a, char b)
{
    return upperCp1252(static_cast<unsigned char>(a)) == upperCp1252(static_cast<unsigned char>(b));
}

// The match of MatchWildcard, taken column by column from the end of the
// wildcard: after the step for wildcard position j, matches[i] tells whether
// name[i..] matches wildcard[j..]. Every cell costs the same small work,
// so a name costs (name length + 1) x (wildcard length + 1) steps whatever
// the wildcard holds; trying each split of the name for each "*" in turn
// would cost a number of steps that doubles with every further "*?".
bool matchWildcard(std::string_view n, std::string_view w)
{
    const size_t N = n.size();
    // "name.*" and "name." match "name": what is left of the wildcard once
    // the name is used up.
    const auto dotTail = [&](size_t j) { return w.substr(j) == ".*" || w.substr(j) == "."; };
    std::vector<char> matches(N + 1, 0), next(N + 1, 0);
    matches[N] = 1;  // an empty wildcard matches the end of the name
    for (size_t j = w.size(); j-- > 0;) {
        next.swap(matches);  // next: the column of wildcard position j + 1
        const char c = w[j];
        if (c == '*') {
            size_t after = j;
            while (after < w.size() && w[after] == '*')
                ++after;
            // A run of "*" at the end, or before a final ".*", takes the rest.
            const bool rest = after == w.size() || w.substr(after) == ".*";
            // Otherwise it stands for any run: name[i..] matches when some
            // name[k..] with k >= i matches what follows the "*".
            char any = 0;
            for (size_t i = N + 1; i-- > 0;) {
                any = char(any | next[i]);
                matches[i] = char(rest || any);
            }
        } else if (c == '?') {
            // One character, or nothing at the end of the name.
            for (size_t i = 0; i < N; ++i)
                matches[i] = next[i + 1];
            matches[N] = next[N];
        } else {
            for (size_t i = 0; i < N; ++i)
                matches[i] = char(sameLetter(c, n[i]) && next[i + 1]);
            matches[N] = char(dotTail(j));
        }
    }
    return matches[0] != 0;
}

std::vector<std::string> listMatching(const std::string& folder, std::string_view wildcard, QDir::Filters kind)
{
    // Ordered as a directory listing of a case-ignoring file system is: by
    // the capitalised bytes, ties by the bytes themselves (each name's
    // capitalised bytes made once, not at every comparison).
    std::vector<std::pair<std::string, std::string>> found;
    const QString dir = q(FindPathNoCase(folder));
    forEachEntry(dir, kind, [&](const char* name) {
        if (name[0] == '.')
            return; // hidden files, and the temporary files of atomic writes
        std::string n = isAscii(name) ? std::string(name) : toCp1252(QFile::decodeName(name));
        if (MatchWildcard(n, wildcard)) {
            std::string upper = toUpperCp1252(n);
            found.emplace_back(std::move(upper), std::move(n));
        }
    });
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    out.reserve(found.size());
    for (auto& [upper, name] : found)
        out.push_back(std::move(name));
    return out;
}

} // namespace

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
    const QFileInfo fi(q(found.path));
    return fi.exists() && !fi.isDir();
}

bool DirExists(const std::string& path)
{
    return QFileInfo(q(FindPathNoCase(path))).isDir();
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
    QDir().mkpath(q(ResolvePathForWrite(path)));
    return DirExists(path);
}

bool MatchWildcard(std::string_view name, std::string_view wildcard)
{
    if (wildcard.empty())
        return false;
    return matchWildcard(name, wildcard);
}

std::vector<std::string> ListFiles(const std::string& folder, std::string_view wildcard)
{
    return listMatching(folder, wildcard, QDir::Files);
}

std::vector<std::string> ListDirs(const std::string& folder, std::string_view wildcard)
{
    return listMatching(folder, wildcard, QDir::Dirs);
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
    if (!QFileInfo::exists(q(src)))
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
    return std::rename(a.constData(), b.constData()) == 0;
}

bool CopyFile(const std::string& from, const std::string& to)
{
    const std::string src = FindPathNoCase(from);
    const QFileInfo fi(q(src));
    if (!fi.exists() || fi.isDir())
        return false;
    const std::string dst = ResolvePathForWrite(to);
    FolderChange arriving(dst);
    if (QFileInfo::exists(q(dst)) && !QFile::remove(q(dst)))
        return false;
    return QFile::copy(q(src), q(dst));
}

int64_t FileSize(const std::string& path)
{
    // The name as given first: one look when it is there.
    struct stat st {};
    if (sys::stat(NativePathBytes(path).c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return -1;
        const std::string real = errno == ENOENT ? FindPathNoCaseAfterMiss(path) : FindPathNoCase(path);
        if (real == path || sys::stat(NativePathBytes(real).c_str(), &st) != 0)
            return -1;
    }
    return S_ISDIR(st.st_mode) ? -1 : int64_t(st.st_size);
}

QDateTime FileModified(const std::string& path)
{
    const QFileInfo fi(q(FindPathNoCase(path)));
    if (!fi.exists())
        return {};
    return fi.lastModified();
}

namespace {
uint64_t g_ownFileChanges = 0;
}

uint64_t OwnFileChanges()
{
    return g_ownFileChanges;
}

void NoteOwnFileChange()
{
    ++g_ownFileChanges;
}

struct FolderListingInSteps::Reading {
    QString folder;  // as spelled, the listing's key
    struct timespec time {};
    bool recent = false;
    bool there = false;
    DIR* dir = nullptr;
    FolderListing listing;
};

FolderListingInSteps::FolderListingInSteps(const std::string& Folder) : m_reading(std::make_unique<Reading>())
{
    Reading& r = *m_reading;
    r.folder = q(Folder);
    // Its time before a name is read: a change made while it is read makes
    // the listing one to read again.
    r.there = folderMtime(r.folder, r.time);
    r.recent = r.there && freshlyChanged(r.time);
    const QByteArray native = QFile::encodeName(q(FindPathNoCase(Folder)));
    const int fd = sys::open(native.isEmpty() ? "." : native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    r.dir = ::fdopendir(fd);
    if (!r.dir)
        sys::close(fd);
}

FolderListingInSteps::~FolderListingInSteps()
{
    if (m_reading && m_reading->dir)
        ::closedir(m_reading->dir);
}

bool FolderListingInSteps::Read(size_t Count, const std::function<void(std::string Name)>& TakeFile,
                                const std::function<void(std::string Name)>& TakeHidden)
{
    Reading& r = *m_reading;
    if (!r.dir)
        return true;
    for (size_t n = 0; n < Count; ++n) {
        errno = 0;
        const dirent* entry = ::readdir(r.dir);
        if (!entry) {
            const bool whole = errno == 0;
            ::closedir(r.dir);
            r.dir = nullptr;
            // Kept as a lookup that read the folder when this reading began
            // would have kept it; a listing cut short by an error is not.
            if (whole && r.there)
                keepListing(r.folder, std::move(r.listing), r.time, r.recent);
            r.listing = FolderListing();
            return true;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        const QString onDisk = nameOnDisk(name);
        r.listing.byFoldedName.try_emplace(onDisk.toCaseFolded(), onDisk);
        // The files as ListFiles takes them: no folder, nothing hidden (the
        // temporary files of whole-file writes among them), a link by what
        // it leads to.
        if (name[0] == '.') {
            // A hidden plain file, not a link to one.
            struct stat st {};
            if (TakeHidden && (entry->d_type == DT_REG ||
                               (entry->d_type == DT_UNKNOWN &&
                                sys::fstatat(::dirfd(r.dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                S_ISREG(st.st_mode))))
                TakeHidden(isAscii(name) ? std::string(name) : toCp1252(onDisk));
            continue;
        }
        unsigned char type = entry->d_type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat st {};
            type = DT_UNKNOWN;
            if (sys::fstatat(::dirfd(r.dir), name, &st, 0) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type != DT_DIR)
            TakeFile(isAscii(name) ? std::string(name) : toCp1252(onDisk));
    }
    return false;
}

FolderChange::FolderChange(const std::string& path, const std::string& secondPath)
    : FolderChange(path, secondPath, true)
{
}

FolderChange::FolderChange(const std::string& path, NewName) : FolderChange(path, std::string(), false) {}

FolderChange::FolderChange(const std::string& path, const std::string& secondPath, bool counted)
{
    if (counted)
        NoteOwnFileChange();
    m_folderBytes = FolderOf(path);
    m_folder = folderKeyOf(path);
    m_names.push_back({fromCp1252(NameView(path)), Unknown});
    if (!secondPath.empty() && FolderOf(secondPath) == m_folderBytes)
        m_names.push_back({q(FileNameOf(secondPath)), Unknown});
    m_known = folderListings().contains(m_folder) && folderMtime(m_folder, m_before);
    if (ListingInParts* part = listingInPartsOf(m_folder))
        part->spoilt = true;
}

bool FolderChange::TakenInAnotherSpelling(const std::string& path) const
{
    const QString name = fromCp1252(NameView(path));
    QString found;
    const auto& listings = folderListings();
    // The look at the folder's time made before the change tells whether
    // the listing is current: then it answers without another look.
    if (const auto it = listings.constFind(m_folder);
        m_known && it != listings.cend() && (sameTime(it->mtime, m_before) || deletingElsewhere(m_folder)))
        found = it->spellingOf(name);
    else
        found = findInFolderNoCase(m_folder, name);
    return !found.isEmpty() && found != name;
}

ListedName KeptListingOf(const std::string& path)
{
    const auto& listings = folderListings();
    const auto it = listings.constFind(folderKeyOf(path));
    // Trusted only while it stands as the station's own last change left
    // the folder: a listing read after another program's change, or one
    // that missed an own change, is read again by a lookup first.
    if (it == listings.cend())
        return ListedName::Unknown;
    if ((it->mtime.tv_sec == 0 || !sameTime(it->mtime, it->ownChange)) && !deletingElsewhere(it.key()))
        return ListedName::Unknown;
    return it->byFoldedName.contains(FoldedName(fromCp1252(NameView(path)))) ? ListedName::Listed : ListedName::NotListed;
}

void ReadFolderListing(const std::string& Folder)
{
    (void)findInFolderNoCase(q(Folder), QString());
}

bool ReadFolderListingInParts(const std::string& Folder, const std::function<bool()>& Spent)
{
    const QString folder = q(Folder);
    if (!listingInPartsOf(folder))
        dropListingInParts();
    struct timespec now {};
    if (!folderMtime(folder, now)) {
        dropListingInParts();
        return true;
    }
    // Current already (a lookup may have read it whole meanwhile).
    const auto& listings = folderListings();
    if (const auto it = listings.constFind(folder);
        it != listings.cend() && (sameTime(it->mtime, now) || deletingElsewhere(folder))) {
        dropListingInParts();
        return true;
    }
    auto& part = listingInParts();
    if (!part) {
        const QByteArray native = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
        const int fd = sys::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return true;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            sys::close(fd);
            return true;
        }
        part.emplace();
        part->folder = folder;
        part->dir = dir;
        part->before = now;
        part->fresh = freshlyChanged(now);
    }
    // Every entry but "." and "..", as a whole read with QDir::AllEntries.
    for (int n = 0;; ++n) {
        if (n % 32 == 0 && Spent())
            return false;
        errno = 0;
        const dirent* entry = ::readdir(part->dir);
        if (!entry) {
            if (errno != 0) {
                dropListingInParts();
                return true;
            }
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        const QString spelled = isAscii(name) ? QString::fromLatin1(name) : QFile::decodeName(name);
        if (!part->removedMeanwhile.contains(spelled))
            part->listing.byFoldedName.try_emplace(spelled.toCaseFolded(), spelled);
    }
    // Kept only as a whole read at the time before it would be: a folder
    // that another program (or the station itself) changed meanwhile is read
    // whole by the next lookup. The deleting thread's removals are taken out
    // as they come back, as from a kept listing.
    struct timespec after {};
    if (!part->spoilt && folderMtime(folder, after) && (sameTime(after, part->before) || deletingElsewhere(folder)))
        keepListing(folder, std::move(part->listing), after, part->fresh);
    dropListingInParts();
    return true;
}

void ForgetFolderListing(const std::string& folder)
{
    folderListings().remove(q(folder));
    if (listingInPartsOf(q(folder)))
        dropListingInParts();
}

void HandOverDeletes(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        ++deletesElsewhere()[q(FolderOf(path))];
}

void DeletesHandedBack(const std::vector<std::string>& paths, const std::vector<std::string>& StillThere)
{
    auto& counts = deletesElsewhere();
    auto& listings = folderListings();
    for (const std::string& path : paths) {
        const QString folder = q(FolderOf(path));
        const auto it = listings.find(folder);
        // Only the name as spelled: a file under the name in other letters
        // is not what the other thread deleted, and stays listed for the
        // lookup that finds it. A file the other thread could not remove
        // stays listed too.
        const bool removed = std::find(StillThere.begin(), StillThere.end(), path) == StillThere.end();
        if (ListingInParts* part = listingInPartsOf(folder); part && removed) {
            const QString name = q(FileNameOf(path));
            const QString key = FoldedName(name);
            if (const QString* was = part->listing.byFoldedName.find(key); was && *was == name)
                part->listing.byFoldedName.erase(key);
            part->removedMeanwhile.insert(name);
        }
        if (it != listings.end() && removed) {
            const QString name = q(FileNameOf(path));
            const QString key = FoldedName(name);
            if (const QString* was = it->byFoldedName.find(key); was && *was == name)
                it->byFoldedName.erase(key);
        }
        const auto count = counts.find(folder);
        if (count == counts.end() || --*count > 0)
            continue;
        counts.erase(count);
        // The folder's time now is the end of the other thread's work.
        struct timespec now {};
        if (it != listings.end()) {
            if (folderMtime(folder, now)) {
                it->mtime = now;
                it->ownChange = now;
            } else {
                listings.erase(it);
            }
        }
    }
}

void FolderChange::Cancel()
{
    m_known = false;
}

void FolderChange::Add(const std::string& path)
{
    if (m_known && FolderOf(path) == m_folderBytes)
        m_names.push_back({q(FileNameOf(path)), Unknown});
}

void FolderChange::Outcome(const std::string& path, bool existsNow)
{
    if (!m_known || FolderView(path) != m_folderBytes)
        return;
    const QString name = fromCp1252(NameView(path));
    // The name told about is almost always the one given last.
    for (auto n = m_names.rbegin(); n != m_names.rend(); ++n)
        if (n->name == name) {
            n->state = existsNow ? Exists : Missing;
            return;
        }
}

FolderChange::~FolderChange()
{
    if (!m_known)
        return;
    auto& listings = folderListings();
    auto it = listings.find(m_folder);
    if (it == listings.end())
        return;
    struct timespec after {};
    if (!folderMtime(m_folder, after)) {
        listings.erase(it);
        return;
    }
    it->ownChange = after;
    // A listing that was already out of date is read again on the next
    // lookup; it only learns that the folder's present time is an own one.
    if (!sameTime(it->mtime, m_before) && !deletingElsewhere(m_folder))
        return;
    for (const Name& n : m_names) {
        const QString key = FoldedName(n.name);
        const bool exists = n.state == Unknown ? existsExactly(m_folder + n.name) : n.state == Exists;
        if (exists)
            it->byFoldedName.insert_or_assign(key, n.name);
        else if (const QString* was = it->byFoldedName.find(key); was && *was == n.name)
            it->byFoldedName.erase(key);
    }
    it->mtime = after;
}

} // namespace orvane
