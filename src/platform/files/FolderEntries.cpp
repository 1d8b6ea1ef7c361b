/*
 * Walks a folder through one directory stream, which the constructor opens, Next advances and
 * closes at the end, and the destructor closes if the walk stopped early. Followed and PlainItself
 * trust the kind Next gave and ask the system only where it leaves the answer open. They look
 * names up relative to the open stream, so call them before Next returns null.
 */
#include "platform/files/FolderEntries.h"

#include "platform/Cp1252.h"
#include "platform/SystemCalls.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace orvane {

FolderEntries::FolderEntries(int At, const char* Native)
{
    const int fd = sys::openat(At, *Native ? Native : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_failed = true;
        return;
    }
    // On success the stream owns fd and closedir closes it; only a failed fdopendir leaves it to
    // be closed here.
    m_dir = ::fdopendir(fd);
    if (!m_dir) {
        sys::close(fd);
        m_failed = true;
    }
}

FolderEntries::~FolderEntries()
{
    if (m_dir)
        ::closedir(m_dir);
}

namespace {
// Counted wherever a folder is read, on any thread.
std::atomic<uint64_t> g_entriesRead{0};
} // namespace

uint64_t FolderEntriesRead()
{
    return g_entriesRead.load(std::memory_order_relaxed);
}

const char* FolderEntries::Next(unsigned char& Type)
{
    while (m_dir) {
        // readdir returns null at the end and on an error alike; errno, cleared first, tells them
        // apart.
        errno = 0;
        const dirent* entry = ::readdir(m_dir);
        if (!entry) {
            m_failed = errno != 0;
            ::closedir(m_dir);
            m_dir = nullptr;
            return nullptr;
        }
        const char* name = entry->d_name;
        // Skips exactly "." and ".."; hidden names such as ".a" or "..a" are handed over.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        Type = entry->d_type;
        g_entriesRead.fetch_add(1, std::memory_order_relaxed);
        return name;
    }
    return nullptr;
}

unsigned char FolderEntries::Followed(const char* Name, unsigned char Type) const
{
    if (Type != DT_LNK && Type != DT_UNKNOWN)
        return Type;
    struct stat st {};
    if (!m_dir || sys::fstatat(::dirfd(m_dir), Name, &st, 0) != 0)
        return DT_UNKNOWN;
    return S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
}

bool FolderEntries::PlainItself(const char* Name, unsigned char Type) const
{
    if (Type != DT_UNKNOWN)
        return Type == DT_REG;
    struct stat st {};
    return m_dir && sys::fstatat(::dirfd(m_dir), Name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool IsAsciiName(const char* Name)
{
    for (; *Name; ++Name)
        if (static_cast<unsigned char>(*Name) >= 0x80)
            return false;
    return true;
}

std::string CoreNameOf(const char* Name)
{
    return IsAsciiName(Name) ? std::string(Name) : toCp1252(QFile::decodeName(Name));
}

} // namespace orvane
