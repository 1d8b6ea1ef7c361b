#include "platform/files/FolderListings.h"

#include "platform/files/BeforeNameChange.h"

#include "platform/Cp1252.h"
#include "platform/PathText.h"
#include "platform/Paths.h"

#include <algorithm>

namespace orvane {

using namespace listings;

namespace {

// The name leaves the listing as spelled.
void forgetName(FolderListing& listing, const QString& name)
{
    const QString key = FoldedName(name);
    if (const QString* was = listing.byFoldedName.find(key); was && *was == name)
        listing.byFoldedName.erase(key);
}

} // namespace

void HandOverDeletes(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        BeforeNameChange(NativePathBytes(path));
        ++deletesElsewhere()[q(FolderOf(path))];
    }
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
        if (removed) {
            const QString name = q(FileNameOf(path));
            for (ListingRead* read : listingReads())
                if (read->folder == folder) {
                    forgetName(read->listing, name);
                    read->removedMeanwhile.insert(name);
                }
            if (it != listings.end())
                forgetName(*it, name);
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

} // namespace orvane
