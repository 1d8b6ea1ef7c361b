#include "platform/FolderReader.h"

#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "platform/SystemCalls.h"

namespace orvane {

FileDescriptor OpenEntryToLookAt(const FileDescriptor& Folder, const std::string& Name)
{
    if (!Folder.Valid() || Name.empty() || !IsSafePathComponent(Name))
        return FileDescriptor();
    return FileDescriptor(
        sys::openat(Folder.Get(), NativePathBytes(Name).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

bool IsLinkStamp(const FileStamp& Stamp) { return S_ISLNK(Stamp.mode); }

FolderReader::FolderReader(const FileDescriptor& Folder)
{
    // A descriptor of its own that reads (the one given may only look), with
    // its own place in the folder.
    if (Folder.Valid())
        m_entries = std::make_unique<FolderEntries>(Folder.Get(), ".");
}

FolderReader::~FolderReader() = default;

bool FolderReader::Next(std::string& Name, bool& IsFolder)
{
    unsigned char type = 0;
    const char* name = m_entries ? m_entries->Next(type) : nullptr;
    if (!name)
        return false;
    IsFolder = type == DT_DIR;
    Name = CoreNameOf(name);
    return true;
}

} // namespace orvane
