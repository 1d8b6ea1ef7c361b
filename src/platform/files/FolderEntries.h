#pragma once
// The entries of a folder as the system keeps them, one at a time: the one
// loop over the system's folder reading that every listing of the station
// goes through (the case-ignoring lookups' listings, the wildcard listings,
// the listings read a part at a time, the station server's folder reader).
#include <dirent.h>

#include <cstdint>
#include <string>

namespace orvane {

class FolderEntries {
public:
    // The folder named by the bytes the system takes (relative to At, a
    // folder's descriptor or AT_FDCWD; "" is the current folder), opened with
    // a descriptor of its own that reads, with its own place in the folder.
    FolderEntries(int At, const char* Native);
    ~FolderEntries();
    FolderEntries(const FolderEntries&) = delete;
    FolderEntries& operator=(const FolderEntries&) = delete;

    // False when the folder could not be opened for reading.
    bool Valid() const { return m_dir != nullptr; }
    // The next entry's name as on the disk ("." and ".." left out) and its
    // kind as the folder tells it (a DT_ value); null at the end of the
    // folder or on an error (Failed tells which). The name lasts until the
    // next call.
    const char* Next(unsigned char& Type);
    // Whether the reading ended on an error rather than at the folder's end.
    bool Failed() const { return m_failed; }
    // What an entry counts as where a link is taken by what it leads to:
    // DT_DIR, DT_REG, or DT_UNKNOWN for anything else (a socket, a link that
    // leads nowhere).
    unsigned char Followed(const char* Name, unsigned char Type) const;
    // Whether the entry is a plain file itself, not a link to one.
    bool PlainItself(const char* Name, unsigned char Type) const;

private:
    DIR* m_dir = nullptr;
    bool m_failed = false;
};

// The entries all folder readings have handed over so far (tests: what a
// lookup read of a folder).
uint64_t FolderEntriesRead();

// Whether a name on the disk is plain ASCII (the same bytes in Windows-1252).
bool IsAsciiName(const char* Name);
// A name on the disk (UTF-8) as the core's text (Windows-1252).
std::string CoreNameOf(const char* Name);

} // namespace orvane
