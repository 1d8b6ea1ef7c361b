#pragma once
// The listings of folders that the case-ignoring lookups keep (Paths.h), and
// what the platform's files that read, change and hand back names in them
// share of it. For the platform layer only: the layers above ask Paths.h.
#include "platform/PathText.h"
#include "platform/files/FolderEntries.h"
#include "platform/SteppedHashMap.h"
#include "platform/SystemCalls.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>

namespace orvane::listings {

QString q(const std::string& path);
// The folder of a path as the listings are filed by.
const QString& folderKeyOf(std::string_view path);
bool existsExactly(const QString& path);
// The same for a path in Windows-1252, without a detour through QString for
// the plain-ASCII paths the station almost always has.
bool existsExactly(const std::string& path);
QString nameOnDisk(const char* name);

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
    FolderEntries entries(AT_FDCWD, QFile::encodeName(folder).constData());
    const bool files = (kinds & QDir::Files) != 0;
    const bool dirs = (kinds & QDir::Dirs) != 0;
    unsigned char type = 0;
    while (const char* name = entries.Next(type)) {
        type = entries.Followed(name, type);
        if ((type == DT_DIR && !dirs) || (type == DT_REG && !files))
            continue;
        take(name);
    }
}

// Entries of a folder, hidden ones included, "." and ".." left out.
QStringList entriesOf(const QString& folder, QDir::Filters kinds);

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
    // Read within a tick of another's change to the folder (WhenFresh::ReadAgain):
    // not trusted as complete, to be read again.
    bool readAgain = false;

    QString spellingOf(const QString& name) const
    {
        const QString* found = byFoldedName.find(FoldedName(name));
        return found ? *found : QString();
    }
};

// The kept listings, by folder as spelled.
QHash<QString, FolderListing>& folderListings();
// Folders in which files handed to another thread are still being deleted
// (HandOverDeletes), by how many handings-over.
QHash<QString, int>& deletesElsewhere();
// While another thread deletes names handed to it (they leave the folder's
// listing when they come back), the folder's time moves without the loop's
// doing: a new time is taken for the station's own.
bool deletingElsewhere(const QString& folder);
bool folderMtime(const QString& folder, struct timespec& out);
bool sameTime(const struct timespec& a, const struct timespec& b);
// The file system stamps folders with a coarse clock: a change made within
// the same tick as a listing would leave the time as it is. Whether the
// folder's time Now is that recent.
bool freshlyChanged(const struct timespec& now);
// Whether the folder's time Now is within a tick of the clock, as
// freshlyChanged, and not ahead of it: a listing read now would come out
// the same as one read a moment ago.
bool changedWithinTick(const struct timespec& now);
// What becomes of a listing read within a tick of another's change to the
// folder (freshlyChanged): UseOnce, it answers the lookup that read it and
// is read again by the next (a lookup reads a small folder whole in one
// go); ReadAgain, it is kept as one not trusted as complete until read again
// a part at a time (ReadFolderListingInParts), the lookups meanwhile looking
// at the disk for the name they ask about.
enum class WhenFresh { UseOnce, ReadAgain };
// Keeps a listing read of the folder, whose time was Now before the read
// (Fresh: that time was within a tick of the read, freshlyChanged).
QHash<QString, FolderListing>::iterator keepListing(const QString& folder, FolderListing&& listing,
                                                   const struct timespec& now, bool fresh, WhenFresh whenFresh);
// The station has just made the folder (it was not there in any spelling):
// its listing is kept as empty and trusted, the making an own change, so
// that a start on an empty data folder does not look each new file's name
// up on the disk for the whole run.
void keepListingOfMadeFolder(const std::string& folder);
// The real spelling of `want` in `folder`, ignoring case; empty when absent
// (folderExists tells whether the folder itself is there, as spelled).
QString findInFolderNoCase(const QString& folder, const QString& want, bool* folderExists = nullptr);

// A listing being read a part at a time (FolderListingInSteps): what the
// station changes in the folder meanwhile is folded into it (FolderChange),
// as into a kept listing. Spoilt: the station changed the folder after
// another had (the other's change is not in what was read).
struct ListingRead {
    QString folder;
    bool spoilt = false;
    // The folder's time before a name was read, moved on by each change of
    // the station's own folded in.
    struct timespec before {};
    FolderListing listing;
    // The deleting thread's removals handed back while the read went on:
    // the system may still hand the read their names (it reads a folder
    // ahead), and they are not taken.
    QSet<QString> removedMeanwhile;
};
// The listings being read in parts now.
std::vector<ListingRead*>& listingReads();
// The listing the held files' write-back reads in parts (ReadFolderListingInParts)
// let go when the folder is.
void dropListingInPartsOf(const QString& folder);

} // namespace orvane::listings
