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

void keepListingOfMadeFolder(const std::string& folder)
{
    const QString key = q(folder.empty() || folder.back() == '/' ? folder : folder + "/");
    struct timespec now {};
    if (!folderMtime(key, now))
        return;
    // Made just now, so fresh: as after any own change, another program's
    // change within the same tick would go unseen in any case.
    const auto it = keepListing(key, FolderListing(), now, false, WhenFresh::UseOnce);
    it->ownChange = now;
}

QString nameOnDisk(const char* name) { return IsAsciiName(name) ? QString::fromLatin1(name) : QFile::decodeName(name); }

namespace {

// A folder whose last listing held this many names or more is never read
// whole again by a lookup: a turn would read them all (a second at a million
// alarm files).
constexpr qsizetype LargeFolderNames = 4096;

// The names a lookup reads of a large folder's listing read again in parts,
// each time it looks at the folder: the listing comes back whole over the
// lookups that follow, none of them reading more than this.
constexpr size_t NamesALookupReads = 512;

// The listing of the folder being read a part at a time now (the start's,
// the held files' write-back's), if any.
const ListingRead* readingOf(const QString& folder)
{
    for (const ListingRead* read : listingReads())
        if (read->folder == folder)
            return read;
    return nullptr;
}

// The answer of a folder whose listing is not trusted as complete: the
// spelling a listing has (the kept one, the one being read) once the disk
// shows it there, or else the name as asked if the disk has it. (A name
// another program made in another spelling than asked is seen once the
// listing is whole again.)
QString spellingOnDisk(const QString& folder, const QString& want, const FolderListing* kept,
                       const ListingRead* reading)
{
    for (const FolderListing* listing : {kept, reading ? &reading->listing : nullptr}) {
        if (!listing)
            continue;
        const QString listed = listing->spellingOf(want);
        if (!listed.isEmpty() && listed != want && existsExactly(folder + listed))
            return listed;
    }
    if (!want.isEmpty() && existsExactly(folder + want))
        return want;
    return {};
}

} // namespace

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
    bool current = it != listings.end() && sameTime(it->mtime, now);
    // A large folder changed by another program: its listing is read again
    // a part at a time, a few hundred names by each lookup, and until it is
    // whole the lookups look at the disk for their names.
    const bool large = it != listings.end() && it->byFoldedName.size() >= LargeFolderNames;
    if (large && !current) {
        it->mtime = now;
        it->readAgain = true;
        current = true;
    }
    // Being read a part at a time, and not yet whole (the start's listing, a
    // waiting record asking for a file number meanwhile), or not trusted as
    // complete: a lookup does not read it all in one turn meanwhile.
    const ListingRead* reading = !current || it->readAgain ? readingOf(folder) : nullptr;
    if (reading || (current && it->readAgain)) {
        const QString answer = spellingOnDisk(folder, want, current ? &*it : nullptr, reading);
        if (current && it->readAgain && large) {
            size_t parts = 0;
            ReadFolderListingInParts(toCp1252(folder), [&parts] { return parts++ * 32 >= NamesALookupReads; });
        }
        return answer;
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
    bool reading = false;
    for (const ListingRead* read : listingReads())
        reading = reading || read->folder == m_folder;
    const bool listed = folderListings().contains(m_folder);
    const bool timed = (listed || reading) && folderMtime(m_folder, m_before);
    m_known = listed && timed;
    // A read under way takes the change in as a kept listing does, as long
    // as no other program changed the folder since the read began.
    for (ListingRead* read : listingReads())
        if (read->folder == m_folder && !read->spoilt) {
            if (timed && (sameTime(read->before, m_before) || deletingElsewhere(m_folder)))
                m_folding = true;
            else
                read->spoilt = true;
        }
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

ListedName CachedListingOf(const std::string& path)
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
    m_folding = false;
}

void FolderChange::Add(const std::string& path)
{
    if ((m_known || m_folding) && FolderOf(path) == m_folderBytes)
        m_names.push_back({q(FileNameOf(path)), Unknown});
}

void FolderChange::Outcome(const std::string& path, bool existsNow)
{
    if ((!m_known && !m_folding) || FolderView(path) != m_folderBytes)
        return;
    const QString name = fromCp1252(NameView(path));
    // The name told about is almost always the one given last.
    for (auto n = m_names.rbegin(); n != m_names.rend(); ++n)
        if (n->name == name) {
            n->state = existsNow ? Exists : Missing;
            return;
        }
}

namespace {

// The names a change of the station's own touched, as they stand now, into
// a listing.
void foldInto(FolderListing& listing, const QString& name, bool exists)
{
    const QString key = FoldedName(name);
    if (exists)
        listing.byFoldedName.insert_or_assign(key, name);
    else if (const QString* was = listing.byFoldedName.find(key); was && *was == name)
        listing.byFoldedName.erase(key);
}

} // namespace

FolderChange::~FolderChange()
{
    if (!m_known && !m_folding)
        return;
    struct timespec after {};
    const bool there = folderMtime(m_folder, after);
    // Each name looked at once at most, and only when a listing takes it.
    std::vector<signed char> looked(m_names.size(), -1);
    const auto existsNow = [&](size_t i) {
        if (looked[i] < 0)
            looked[i] = m_names[i].state == Unknown ? existsExactly(m_folder + m_names[i].name)
                                                    : m_names[i].state == Exists;
        return looked[i] > 0;
    };
    if (m_folding)
        for (ListingRead* read : listingReads()) {
            if (read->folder != m_folder || read->spoilt)
                continue;
            if (!there) {
                read->spoilt = true;
                continue;
            }
            for (size_t i = 0; i < m_names.size(); ++i) {
                const bool exists = existsNow(i);
                foldInto(read->listing, m_names[i].name, exists);
                // The system may still hand the read a name removed now.
                if (exists)
                    read->removedMeanwhile.remove(m_names[i].name);
                else
                    read->removedMeanwhile.insert(m_names[i].name);
            }
            read->before = after;
        }
    if (!m_known)
        return;
    auto& listings = folderListings();
    auto it = listings.find(m_folder);
    if (it == listings.end())
        return;
    if (!there) {
        listings.erase(it);
        return;
    }
    it->ownChange = after;
    // A listing that was already out of date is read again on the next
    // lookup; it only learns that the folder's present time is an own one.
    if (!sameTime(it->mtime, m_before) && !deletingElsewhere(m_folder))
        return;
    for (size_t i = 0; i < m_names.size(); ++i)
        foldInto(*it, m_names[i].name, existsNow(i));
    it->mtime = after;
}

} // namespace orvane
