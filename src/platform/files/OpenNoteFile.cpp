/*
 * Writes, extends and empties one small file through a descriptor held from call to call. Note,
 * Add and Replace first ask stillOpen whether the path still leads to the device and inode held;
 * if not, the descriptor is closed, and the file is opened again by keep or written whole.
 * TakeBack, Clear and Close take no path and act on the descriptor held, doing nothing without
 * one. m_empty and m_size carry what is known of the contents between calls, so a change to the
 * file has to update both.
 */
#include "platform/files/OpenNoteFile.h"

#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/OpenDescriptors.h"
#include "platform/files/PlainFileOpen.h"
#include "platform/files/SharedSteps.h"
#include "platform/files/WriteFileAtomic.h"

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

OpenNoteFile::~OpenNoteFile()
{
    Close();
}

// With Fresh unset and the name vouched for, St is left untouched, so a caller that needs the size
// has to ask for Fresh. A different path closes the descriptor too, as one object holds one file.
bool OpenNoteFile::stillOpen(const std::string& Path, struct stat& St, bool Fresh)
{
    if (m_fd < 0)
        return false;
    // Still the file under its name: a note elsewhere would not be found.
    if (Path == m_asked) {
        if (m_noticed.Trusted()) {
            if (!Fresh || sys::fstat(m_fd, &St) == 0)
                return true;
        } else if (NameLeadsTo(m_native, m_device, m_inode, St)) {
            m_noticed.Vouch();
            return true;
        }
    }
    sys::close(m_fd);
    m_fd = -1;
    m_noticed.Forget();
    return false;
}

bool OpenNoteFile::keep(const std::string& Path, int Flags)
{
    bool exists = false;
    m_asked = Path;
    m_real = ResolvePathForWrite(Path, exists);
    m_native = NativePathBytes(m_real);
    // Declared outside the if so that it lives past the open that makes the file.
    std::optional<FolderChange> change;
    if (!exists && (Flags & O_CREAT))
        change.emplace(m_real);
    m_fd = OpenPlainFile(m_native, Flags | O_WRONLY, 0666);
    struct stat st {};
    if (m_fd >= 0 && (sys::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        sys::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0)
        return false;
    m_device = uint64_t(st.st_dev);
    m_inode = uint64_t(st.st_ino);
    m_noticed.Watch(m_native);
    m_empty = st.st_size == 0;
    m_size = int64_t(st.st_size);
    return true;
}

bool OpenNoteFile::Note(const std::string& Path, std::string_view Lines)
{
    return write(Path, Lines, true);
}

bool OpenNoteFile::Add(const std::string& Path, std::string_view Lines)
{
    return write(Path, Lines, false);
}

bool OpenNoteFile::write(const std::string& Path, std::string_view Lines, bool Emptied)
{
    NoteOwnFileChange();
    struct stat now {};
    if (!stillOpen(Path, now, false) && !keep(Path, O_APPEND | O_CREAT))
        return false;
    // Keeps a later Replace from writing in place: this method opens with O_APPEND, and on Linux
    // pwrite through such a descriptor adds at the end whatever the offset.
    m_size = -1;
    if (Emptied && !m_empty) {
        if (sys::ftruncate(m_fd, 0) != 0)
            return false;
        m_empty = true;
    }
    if (Lines.empty())
        return true;
    // Cut back to what it held when they do not go in whole.
    if (filesteps::appendWhole(m_fd, Lines) != AppendResult::Written)
        return false;
    m_empty = false;
    return true;
}

bool OpenNoteFile::TakeBack(std::string_view Lines)
{
    if (m_fd < 0 || Lines.empty())
        return true;
    NoteOwnFileChange();
    m_size = -1;
    struct stat st {};
    if (sys::fstat(m_fd, &st) != 0 || st.st_size < off_t(Lines.size()))
        return false;
    // Only the length counts, not the bytes: with 50 bytes in the file and Lines of 20, the cut is
    // at 30.
    const off_t rest = st.st_size - off_t(Lines.size());
    if (sys::ftruncate(m_fd, rest) != 0)
        return false;
    m_empty = rest == 0;
    return true;
}

bool OpenNoteFile::Replace(const std::string& Path, std::string_view Bytes)
{
    constexpr size_t kSector = 512;
    NoteOwnFileChange();
    struct stat now {};
    if (stillOpen(Path, now, true)) {
        // The recorded, present and new sizes must agree: 10 bytes written over 12 would leave two
        // old ones at the end.
        if (m_size >= 0 && int64_t(now.st_size) == m_size && size_t(m_size) == Bytes.size() &&
            Bytes.size() <= kSector && sys::pwrite(m_fd, Bytes.data(), Bytes.size(), 0) == ssize_t(Bytes.size()))
            return true;
        // Not written in place: written whole below.
        sys::close(m_fd);
        m_fd = -1;
        m_noticed.Forget();
    }
    m_size = -1;
    if (!WriteFileAtomic(Path, Bytes))
        return false;
    // Kept open for the next note, if it can be: the note is written in any
    // case.
    keep(Path, 0);
    return true;
}

void OpenNoteFile::Clear()
{
    if (m_fd < 0 || m_empty)
        return;
    NoteOwnFileChange();
    m_size = -1;
    if (sys::ftruncate(m_fd, 0) == 0) {
        m_empty = true;
        return;
    }
    // A note left would name work that is done: the file goes instead.
    sys::close(m_fd);
    m_fd = -1;
    m_noticed.Forget();
    DeleteFile(m_real);
}

void OpenNoteFile::Close()
{
    if (m_fd < 0)
        return;
    NoteOwnFileChange();
    struct stat st {};
    // Asked while the descriptor is open; the name is looked at again after the close, so a file
    // put there meanwhile is not deleted.
    const bool removable = sys::fstat(m_fd, &st) == 0 && st.st_size == 0 &&
                           uint64_t(st.st_dev) == m_device && uint64_t(st.st_ino) == m_inode;
    sys::close(m_fd);
    m_fd = -1;
    m_noticed.Forget();
    // Only the empty file this object made or kept, under its name still.
    struct stat now {};
    if (removable && NameLeadsTo(m_native, m_device, m_inode, now) && now.st_size == 0)
        DeleteFile(m_real);
}

} // namespace orvane
