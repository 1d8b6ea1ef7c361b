#include "platform/files/FolderListings.h"

#include "platform/Cp1252.h"
#include "platform/PathText.h"
#include "platform/Paths.h"

#include <QFile>

#include <utility>

namespace orvane {

namespace listings {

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

// Entries of a folder, hidden ones included, "." and ".." left out.
QStringList entriesOf(const QString& folder, QDir::Filters kinds)
{
    QStringList names;
    forEachEntry(folder, kinds, [&names](const char* name) {
        names.push_back(IsAsciiName(name) ? QString::fromLatin1(name) : QFile::decodeName(name));
    });
    return names;
}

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

bool changedWithinTick(const struct timespec& now)
{
    struct timespec wall {};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    const int64_t ms = (int64_t(wall.tv_sec) - now.tv_sec) * 1000 + (wall.tv_nsec - now.tv_nsec) / 1000000;
    return ms >= 0 && ms < 50;
}

// Keeps a listing read of the folder, whose time was Now before the read
// (Fresh: that time was within a tick of the read, freshlyChanged).
QHash<QString, FolderListing>::iterator keepListing(const QString& folder, FolderListing&& listing,
                                                   const struct timespec& now, bool fresh, WhenFresh whenFresh)
{
    auto& listings = folderListings();
    struct timespec ownChange {};
    if (const auto it = listings.constFind(folder); it != listings.cend())
        ownChange = it->ownChange;
    if (listings.size() > 256)
        listings.clear();
    listing.mtime = now;
    listing.ownChange = ownChange;
    // A listing of a folder changed moments ago is never trusted as
    // complete, unless that change was this layer's own: a change by another
    // program within the tick of an own change goes unseen in any case
    // (FolderChange trusts the time after its change the same way), and a
    // folder that the station writes to for every alarm is always fresh, so
    // it would otherwise be read again for every alarm.
    listing.readAgain = false;
    if (fresh && !sameTime(now, ownChange)) {
        if (whenFresh == WhenFresh::UseOnce)
            listing.mtime = {};
        else
            listing.readAgain = true;
    }
    // Moved in, not copied: QHash::insert takes its value by const
    // reference, which would copy every name of a large folder and then free
    // the original's names one by one.
    return listings.emplace(folder, std::move(listing));
}

namespace {
uint64_t g_wholeReads = 0;
} // namespace

QString nameOnDisk(const char* name) { return IsAsciiName(name) ? QString::fromLatin1(name) : QFile::decodeName(name); }

// The real spelling of `want` in `folder`, ignoring case; empty when absent
// (folderExists tells whether the folder itself is there, as spelled).
QString findInFolderNoCase(const QString& folder, const QString& want, bool* folderExists)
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
    if (it != listings.end() && sameTime(it->mtime, now) && it->readAgain) {
        // Not trusted as complete: the spelling it lists, or else the name
        // as asked, answers once the disk shows it there. (A name another
        // program made within the tick of its read, in another spelling
        // than asked, is seen once it is read again.)
        const QString listed = it->spellingOf(want);
        if (!listed.isEmpty() && existsExactly(folder + listed))
            return listed;
        if (!want.isEmpty() && listed != want && existsExactly(folder + want))
            return want;
        return {};
    }
    if (it == listings.end() || !sameTime(it->mtime, now)) {
        ++g_wholeReads;
        FolderListing listing;
        const QStringList names = entriesOf(folder, QDir::AllEntries);
        listing.byFoldedName.reserve(names.size());
        for (const QString& name : names)
            listing.byFoldedName.try_emplace(name.toCaseFolded(), name);
        it = keepListing(folder, std::move(listing), now, freshlyChanged(now), WhenFresh::UseOnce);
    }
    return it->spellingOf(want);
}

} // namespace listings

using namespace listings;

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

uint64_t FolderListingsReadWhole()
{
    return g_wholeReads;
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
    for (ListingRead* read : listingReads())
        if (read->folder == m_folder)
            read->spoilt = true;
}

bool FolderChange::TakenInAnotherSpelling(const std::string& path) const
{
    const QString name = fromCp1252(NameView(path));
    QString found;
    const auto& listings = folderListings();
    // The look at the folder's time made before the change tells whether
    // the listing is current: then it answers without another look.
    if (const auto it = listings.constFind(m_folder);
        m_known && it != listings.cend() && !it->readAgain &&
        (sameTime(it->mtime, m_before) || deletingElsewhere(m_folder)))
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
    if (it == listings.cend() || it->readAgain)
        return ListedName::Unknown;
    if ((it->mtime.tv_sec == 0 || !sameTime(it->mtime, it->ownChange)) && !deletingElsewhere(it.key()))
        return ListedName::Unknown;
    return it->byFoldedName.contains(FoldedName(fromCp1252(NameView(path)))) ? ListedName::Listed : ListedName::NotListed;
}

void ReadFolderListing(const std::string& Folder)
{
    (void)findInFolderNoCase(q(Folder), QString());
}

void ForgetFolderListing(const std::string& folder)
{
    folderListings().remove(q(folder));
    dropListingInPartsOf(q(folder));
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
