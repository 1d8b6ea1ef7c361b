#include "platform/files/FolderListings.h"

#include "platform/Cp1252.h"
#include "platform/PathText.h"
#include "platform/Paths.h"

#include <QFile>

#include <cerrno>
#include <memory>
#include <optional>

namespace orvane {

namespace listings {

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

} // namespace listings

using namespace listings;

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

} // namespace orvane
