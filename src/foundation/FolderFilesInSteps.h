#pragma once
// A folder's files taken one at a time, a slice at a time: the folder is
// listed by the one sliced listing reader (FolderListingInSteps), the names
// that match a wildcard are put in the order ListFiles gives them, and each
// is then handed on as a budget's item. For the records a start reads back
// from a folder of their own (held reset events, waiting SIA records),
// however many wait there.
#include "foundation/SlicedJob.h"
#include "platform/Paths.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class FolderFilesInSteps {
public:
    // Folder as the lookups name it (ending in '/').
    FolderFilesInSteps(std::string Folder, std::string Wildcard);

    // Lists while the budget lasts, then hands each name (no folder) to
    // Take, a file a budget's item. Listed, when given, is called once, in
    // the turn the listing ends, before the first file is taken. True once
    // every file is taken.
    bool Step(SliceBudget& Budget, const std::function<void(const std::string& Name)>& Take,
              const std::function<void()>& Listed = {});

private:
    std::string m_wildcard;
    std::unique_ptr<FolderListingInSteps> m_listing;
    std::vector<std::string> m_names;
    size_t m_next = 0;
};

} // namespace orvane
