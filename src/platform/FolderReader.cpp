#include "platform/FolderReader.h"

#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "platform/SystemCalls.h"

#include <QFile>

#include <cstring>
#include <dirent.h>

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
    if (!Folder.Valid())
        return;
    // A descriptor of its own that reads (the one given may only look), with
    // its own place in the folder.
    const int fd = sys::openat(Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    m_dir = ::fdopendir(fd);
    if (!m_dir)
        sys::close(fd);
}

FolderReader::~FolderReader() { close(); }

void FolderReader::close()
{
    if (m_dir)
        ::closedir(m_dir);
    m_dir = nullptr;
}

bool FolderReader::Next(std::string& Name, bool& IsFolder)
{
    while (m_dir) {
        const dirent* entry = ::readdir(m_dir);
        if (!entry) {
            close();
            return false;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        IsFolder = entry->d_type == DT_DIR;
        // Names on the disk are UTF-8; plain ASCII ones are the same bytes.
        bool ascii = true;
        for (const char* c = name; *c && ascii; ++c)
            ascii = static_cast<unsigned char>(*c) < 0x80;
        Name = ascii ? std::string(name) : toCp1252(QFile::decodeName(name));
        return true;
    }
    return false;
}

} // namespace orvane
