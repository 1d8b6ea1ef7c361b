/*
 * Hands out the matching files of a folder over several calls. Step first collects and sorts the
 * names, then passes them on from a saved position, so a call that returned false is simply
 * repeated to go on where it stopped.
 */
#include "foundation/FolderFilesInSteps.h"

#include <utility>

namespace orvane {

FolderFilesInSteps::FolderFilesInSteps(std::string Folder, std::string Wildcard)
    : m_wildcard(std::move(Wildcard)), m_listing(std::make_unique<FolderListingInSteps>(Folder))
{
}

bool FolderFilesInSteps::Step(SliceBudget& Budget, const std::function<void(const std::string& Name)>& Take,
                              const std::function<void()>& Listed)
{
    // A name costs a few hundred nanoseconds: a budget's item is many.
    constexpr size_t NamesAnItem = 256;
    while (m_listing) {
        if (Budget.Spent())
            return false;
        if (m_listing->Read(NamesAnItem, [this](std::string Name) {
                if (MatchWildcard(Name, m_wildcard))
                    m_names.push_back(std::move(Name));
            })) {
            // Dropping the reader marks the listing as done: this loop ends, and later calls go
            // straight to the names.
            m_listing.reset();
            SortAsListed(m_names);
            if (Listed)
                Listed();
        }
    }
    // A file a budget's item.
    for (; m_next < m_names.size(); ++m_next) {
        if (Budget.Spent())
            return false;
        Take(m_names[m_next]);
    }
    m_names = {};
    return true;
}

} // namespace orvane
