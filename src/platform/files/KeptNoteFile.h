#pragma once
// A small note file kept open between two pieces of work.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// A small file of the station's own that names work under way, so that
// the next start can finish what a kill interrupted: kept open between two
// pieces of work, each noted by one write into the emptied file and emptied
// again by one cut once it is done (where writing a new file each time would
// cost a dozen calls). The note goes in whole or not at all. Before each
// note the name is looked at: a file removed, renamed or replaced meanwhile
// is opened (or made) again under it, so the note is always where the next
// start looks. Between two pieces of work the file is there and empty;
// Close (and the end of this object) closes it and removes it when empty.
class KeptNoteFile {
public:
    KeptNoteFile() = default;
    ~KeptNoteFile();
    KeptNoteFile(const KeptNoteFile&) = delete;
    KeptNoteFile& operator=(const KeptNoteFile&) = delete;
    // The file at Path (found ignoring case, made when missing) holds these
    // whole lines and nothing else; false, with the file empty or as it
    // was, when they could not be written.
    bool Note(const std::string& Path, std::string_view Lines);
    // The work noted is done: the file is emptied (removed when it cannot be).
    void Clear();
    // Closes the file, removed when it holds no note.
    void Close();

private:
    std::string m_asked;  // the path Note was given
    std::string m_real;   // the file as opened
    std::string m_native;  // the same in native bytes
    int m_fd = -1;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    bool m_empty = false;  // known to hold nothing
};

} // namespace orvane
