#pragma once
// A small note file kept open between two pieces of work.
#include "platform/files/FolderNotices.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace orvane {

// A small file of the station's own that names work under way, so that
// the next start can finish what a kill interrupted: kept open between two
// pieces of work, each noted by one write into the emptied file and emptied
// again by one cut once it is done (where writing a new file each time would
// cost a dozen calls). The note goes in whole or not at all. Each note goes
// to the file while its name still leads to it (looked at, or vouched for by
// the system's notices, FolderNotices.h): a file removed, renamed or replaced
// meanwhile is opened (or made) again under it, so the note is always where
// the next start looks. Between two pieces of work the file is there and empty;
// Close (and the end of this object) closes it and removes it when empty.
class OpenNoteFile {
public:
    OpenNoteFile() = default;
    ~OpenNoteFile();
    OpenNoteFile(const OpenNoteFile&) = delete;
    OpenNoteFile& operator=(const OpenNoteFile&) = delete;
    // The file at Path (found ignoring case, made when missing) holds these
    // whole lines and nothing else; false, with the file empty or as it
    // was, when they could not be written.
    bool Note(const std::string& Path, std::string_view Lines);
    // These whole lines go after the note the file holds, for work noted in
    // parts that may still be under way together (each part's lines go in
    // whole or not at all); Clear empties the file once all are done. False,
    // with the file as it was, when they could not be written. A file
    // removed or replaced since the last note is made again with these lines
    // only.
    bool Add(const std::string& Path, std::string_view Lines);
    // The lines Note or Add wrote last leave the file again (the work they
    // named did not happen); false when the file could not be cut back.
    bool TakeBack(std::string_view Lines);
    // The file at Path holds these bytes in place of the note it held, for a
    // note that changes with every piece of work (how far a file has been
    // read): a note of the same length as the one the kept file holds is
    // written over it in place, one write within the file's first disk
    // sector (at most 512 bytes), which lands whole or not at all; any other
    // is written as a whole new file (WriteFileAtomic) and kept open. Either
    // way the file holds the old note or the new one, never a part or none.
    // False, with the file as it was, when the note could not be written.
    // An object keeps its file either for Note and Clear or for Replace.
    bool Replace(const std::string& Path, std::string_view Bytes);
    // The work noted is done: the file is emptied (removed when it cannot be).
    void Clear();
    // Closes the file, removed when it holds no note.
    void Close();

private:
    // The kept file, when it is still the one under Path's name (Now: what
    // it holds now, when Fresh asks for it); else it is closed.
    bool stillOpen(const std::string& Path, struct stat& Now, bool Fresh);
    // Note (Emptied) or Add.
    bool write(const std::string& Path, std::string_view Lines, bool Emptied);
    // Opens the file at Path (found ignoring case; Flags beside writing) and
    // keeps it; false when it cannot be.
    bool keep(const std::string& Path, int Flags);

    std::string m_asked;  // the path Note was given
    std::string m_real;   // the file as opened
    std::string m_native;  // the same in native bytes
    int m_fd = -1;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    bool m_empty = false;  // known to hold nothing
    int64_t m_size = -1;   // what a Replace left in it (-1: not known)
    NoticedName m_noticed;
};

} // namespace orvane
