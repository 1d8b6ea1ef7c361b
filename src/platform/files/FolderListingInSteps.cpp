// The one reader of a folder's listing a part at a time, for folders too
// large to list in one turn of the event loop (Data/Events holds a file per
// alarm): the start's listing, the held files' write-back, the waiting
// records' and held events' folders all read through it, under one rule for
// what it keeps.
#include "platform/files/FolderListings.h"

#include "platform/Cp1252.h"
#include "platform/PathText.h"
#include "platform/Paths.h"

#include <QFile>

#include <algorithm>
#include <memory>

namespace orvane {

namespace listings {

// Never destroyed, as the kept listings.
std::vector<ListingRead*>& listingReads()
{
    static auto* reads = new std::vector<ListingRead*>();
    return *reads;
}

namespace {

// The listing the held files' write-back reads in parts, one folder at a
// time (never destroyed, as the kept listings).
std::unique_ptr<FolderListingInSteps>& writeBackRead()
{
    static auto* read = new std::unique_ptr<FolderListingInSteps>();
    return *read;
}

QString& writeBackFolder()
{
    static auto* folder = new QString();
    return *folder;
}

} // namespace

void dropListingInPartsOf(const QString& folder)
{
    if (writeBackRead() && writeBackFolder() == folder)
        writeBackRead().reset();
}

} // namespace listings

using namespace listings;

struct FolderListingInSteps::Reading : ListingRead {
    bool fresh = false;
    bool there = false;
    std::unique_ptr<FolderEntries> entries;
};

FolderListingInSteps::FolderListingInSteps(const std::string& Folder) : m_reading(std::make_unique<Reading>())
{
    Reading& r = *m_reading;
    r.folder = q(Folder);
    // Its time before a name is read: another's change made while it is
    // read makes the listing one to read again (the station's own are folded
    // in, and move this time on).
    r.there = folderMtime(r.folder, r.before);
    r.fresh = r.there && freshlyChanged(r.before);
    r.entries = std::make_unique<FolderEntries>(AT_FDCWD, QFile::encodeName(q(FindPathNoCase(Folder))).constData());
    listingReads().push_back(&r);
}

FolderListingInSteps::~FolderListingInSteps()
{
    auto& reads = listingReads();
    reads.erase(std::remove(reads.begin(), reads.end(), m_reading.get()), reads.end());
}

bool FolderListingInSteps::Read(size_t Count, const std::function<void(std::string Name)>& TakeFile,
                                const std::function<void(std::string Name)>& TakeHidden,
                                const std::function<void(std::string Name)>& TakeFolder)
{
    Reading& r = *m_reading;
    if (!r.entries)
        return true;
    for (size_t n = 0; n < Count; ++n) {
        unsigned char type = 0;
        const char* name = r.entries->Next(type);
        if (!name) {
            // Kept as a lookup that read the folder when this reading began
            // would have kept it, unless the station changed the folder
            // meanwhile (its change is not in what was read); a listing cut
            // short by an error is not kept.
            if (!r.entries->Failed() && r.there && !r.spoilt)
                keepListing(r.folder, std::move(r.listing), r.before, r.fresh, WhenFresh::ReadAgain);
            r.entries.reset();
            r.listing = FolderListing();
            // Whole: no longer one the lookups and the changes look at.
            auto& reads = listingReads();
            reads.erase(std::remove(reads.begin(), reads.end(), &r), reads.end());
            return true;
        }
        const QString onDisk = nameOnDisk(name);
        // Removed by the deleting thread while this reading went on: the
        // system may still hand its name over (it reads a folder ahead).
        if (!r.removedMeanwhile.isEmpty() && r.removedMeanwhile.contains(onDisk))
            continue;
        r.listing.byFoldedName.try_emplace(onDisk.toCaseFolded(), onDisk);
        // The files as ListFiles takes them: no folder, nothing hidden (the
        // temporary files of whole-file writes among them), a link by what
        // it leads to.
        if (name[0] == '.') {
            if (TakeHidden && r.entries->PlainItself(name, type))
                TakeHidden(IsAsciiName(name) ? std::string(name) : toCp1252(onDisk));
            continue;
        }
        const bool folder = r.entries->Followed(name, type) == DT_DIR;
        const auto& take = folder ? TakeFolder : TakeFile;
        if (take)
            take(IsAsciiName(name) ? std::string(name) : toCp1252(onDisk));
    }
    return false;
}

bool ReadFolderListingInParts(const std::string& Folder, const std::function<bool()>& Spent)
{
    const QString folder = q(Folder);
    auto& read = writeBackRead();
    if (read && writeBackFolder() != folder)
        read.reset();
    struct timespec now {};
    if (!folderMtime(folder, now)) {
        read.reset();
        return true;
    }
    // Current already (a lookup may have read it whole meanwhile).
    const auto& listings = folderListings();
    const auto it = listings.constFind(folder);
    const bool current = it != listings.cend() && (sameTime(it->mtime, now) || deletingElsewhere(folder));
    if (current && !it->readAgain) {
        read.reset();
        return true;
    }
    if (!read) {
        // Read within a tick of another's change to the folder, and that
        // change is still that recent: left as it is (read now, it would
        // come out the same).
        // The lookups look at the disk for their names meanwhile; it is read
        // again by a call once the change is older. (After the station's own
        // change it is read now: another's within its tick goes unseen in
        // any case.)
        if (current && changedWithinTick(now) && !sameTime(now, it->ownChange))
            return true;
        read = std::make_unique<FolderListingInSteps>(Folder);
        writeBackFolder() = folder;
    }
    for (;;) {
        if (Spent())
            return false;
        if (read->Read(32, {})) {
            read.reset();
            return true;
        }
    }
}

bool FolderListingToBeReadAgain(const std::string& Folder)
{
    const auto& listings = folderListings();
    const auto it = listings.constFind(q(Folder));
    return it != listings.cend() && it->readAgain;
}

} // namespace orvane
