#pragma once
// The names in a folder one at a time, for work that goes through a
// folder of any size in slices rather than listing it whole in one turn of
// the event loop (a folder of ten thousand maps takes milliseconds to list
// and sort).
#include "platform/files/FileStamp.h"
#include "platform/files/FolderEntries.h"
#include "platform/files/OpenedFiles.h"

#include <memory>
#include <string>

namespace orvane {

// Name (one component) in the opened folder, opened only to look at, as
// OpenToLookAt does, but a link is opened as the link itself: what it is
// (StampOfDescriptor, IsLinkStamp) is then what the folder holds under that
// name.
FileDescriptor OpenEntryToLookAt(const FileDescriptor& Folder, const std::string& Name);
// Whether the stamp (StampOfDescriptor) is that of a symbolic link.
bool IsLinkStamp(const FileStamp& Stamp);

class FolderReader {
public:
    // The folder opened (OpenToLookAt with Folder): the names are read
    // through a descriptor of its own, so it is that folder whatever its
    // name leads to now.
    explicit FolderReader(const FileDescriptor& Folder);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // False when the folder could not be opened for reading.
    bool Valid() const { return m_entries && m_entries->Valid(); }
    // The next name (Windows-1252, as ListFiles gives names; "." and ".."
    // left out, in the order the file system keeps them) and whether it is
    // known to be a folder (a link is not: it is told by what it leads to).
    // False at the end of the folder or on an error; the folder is then
    // closed.
    bool Next(std::string& Name, bool& IsFolder);

private:
    std::unique_ptr<FolderEntries> m_entries;
};

} // namespace orvane
