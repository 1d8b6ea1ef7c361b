#pragma once
// The temporary files of whole-file writes that a kill interrupted.
#include <string>
#include <vector>

namespace orvane {

// The temporary files that WriteFileAtomic leaves when the program dies
// before the rename: ".<name>.writing-XXXXXX" in Folder or any folder below
// it (symbolic links are not followed), and ".<name>.XXXXXX", as earlier
// versions named them, in the folders they wrote whole files to (the data
// folder itself, Settings, Data, Data/Events and each message queue). Each
// one found is deleted; the result names those that were, relative to
// Folder. Also "<name>.XXXXXX" in Folder itself for each of
// SavedByQtInFolder, files that Qt's own saver writes through such a name.
// Only for a data folder that no running program writes to.
std::vector<std::string> RemoveInterruptedWrites(const std::string& Folder,
                                                 const std::vector<std::string>& SavedByQtInFolder = {});

} // namespace orvane
