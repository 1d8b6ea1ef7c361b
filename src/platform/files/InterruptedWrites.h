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
// Only for a data folder that no running program writes to. LeftOut names
// folders below Folder (relative, letter case ignored) that the walk passes
// by, with what lies below them: a folder of a million alarm files is looked
// at where its names are read anyway (InterruptedWriteIn), not before the
// station answers its receivers.
std::vector<std::string> RemoveInterruptedWrites(const std::string& Folder,
                                                 const std::vector<std::string>& SavedByQtInFolder = {},
                                                 const std::vector<std::string>& LeftOut = {});

// Whether a hidden name met in a listing of Relative (a folder below the data
// folder, as RemoveInterruptedWrites names it) is the temporary file of an
// interrupted write that RemoveInterruptedWrites would remove there.
bool InterruptedWriteIn(std::string_view Relative, std::string_view Name);

// The system log's line about the leftovers removed (their names relative to
// the data folder, the first few of them).
std::string InterruptedWritesRemovedText(const std::vector<std::string>& Removed);

} // namespace orvane
