#pragma once
// Every path inside the data folder is reached from the folder the station
// entered at its start, never through the path: a name is walked a folder
// at a time from a descriptor of that folder (openat with O_NOFOLLOW and
// O_DIRECTORY), so that no link inside the folder is ever followed and a
// folder moved away from its path still takes the station's writes while a
// new folder made at the path takes none. The last name is left to the call
// that uses it (an open never follows it either, PlainFileOpen.h).
//
// A folder on the way that is something else (a link, wherever it leads or
// if it leads nowhere, a pipe, a plain file, a device) is set aside as the
// files are, under its name + ".aside" + a number, said once in the system
// log, and a fresh folder made in its place. Only the thread that named the
// data folder changes anything so; another thread's walk stops there.
//
// The folders walked to are kept open for the thread that named the data
// folder, each used only while its name still leads to it (one look at the
// name instead of an open and a close a call).
//
// The file layer's system calls (SystemCalls.h) take their paths through
// this walk; the path given on the command line is followed once, when the
// folder is entered and held.
#include <fcntl.h>
#include <sys/types.h>
#include <string>
#include <string_view>

namespace orvane {

// The data folder (native bytes, ending in '/') and a descriptor of it:
// Current says the folder is the process's current folder (entered at the
// start), which is then the one held; else it is opened by its path now.
// "" lets the folder go: every path is then taken as it is.
void HoldDataFolder(const std::string& Native, bool Current);
// The descriptor of the data folder held for the walks (-1: none).
int DataFolderDescriptor();
// Whether the native path lies inside the data folder (or is the folder).
bool InsideDataFolder(const std::string& Native);
// The path inside the data folder (without the folder's own); false when
// the path is not inside it.
bool RestInsideDataFolder(std::string_view Native, std::string& Rest);
// Whether the calling thread is the one that holds the data folder (and
// one is held).
bool OnDataFolderThread();
// What the name in the open folder At (AT_FDCWD: a path) holds in words,
// looked at without following it, when it is no plain file and no folder:
// "a link to '...'", "a pipe (FIFO)", "a device", "a socket"; "a folder" for
// a folder; "" for a plain file or nothing.
std::string WhatIsAt(int At, const char* Name);

// Opens the native path inside the data folder in one call when no link
// stands anywhere on its way (openat2); NotOpenedAtOnce when the path is not
// inside it, or something on the way needs the walk below (a link, a name
// that is no folder, a folder to make), which then decides. Else the
// descriptor, or -1 with errno set (ENOENT: nothing at the name, opened
// without O_CREAT).
constexpr int NotOpenedAtOnce = -2;
int OpenInsideAtOnce(const char* Native, int Flags, mode_t Mode);

// What a walk may do on its way: only look, set aside what is no folder
// (a fresh folder then made), or also make the folders that are missing.
enum class WalkFor { Look, Use, Make };

// Where a native path is reached for the *at calls: At and Name. Outside
// the data folder (or with none held) the path as it is (AT_FDCWD); inside
// it the folder walked to and the last name. With LastToo the last name is
// a folder walked as well: Folder() is then its descriptor and Name() ".".
class FolderPlace {
public:
    FolderPlace(const char* Native, WalkFor For, bool LastToo = false);
    // A path given relative to the open folder At (not AT_FDCWD) is taken as
    // it is: the folder was reached already.
    FolderPlace(int At, const char* Path, WalkFor For, bool LastToo = false);
    ~FolderPlace();
    FolderPlace(const FolderPlace&) = delete;
    FolderPlace& operator=(const FolderPlace&) = delete;

    // False when the way could not be walked (errno tells why, as the walk
    // left it: ENOENT for a folder missing, ENOTDIR for one that is not a
    // folder and was not set aside).
    bool Reached() const { return m_error == 0; }
    int Error() const { return m_error; }
    int At() const { return m_at; }
    const char* Name() const { return m_name; }
    // The descriptor walked to, handed to the caller (-1 when the path was
    // taken as it is or not reached).
    int TakeFolder();
    // The call made at the place changed its last name (renamed, removed,
    // linked): what the notices of its folder vouch for is read again.
    void NameChanged() const;

private:
    int m_at = AT_FDCWD;
    int m_owned = -1;
    const char* m_name = nullptr;
    std::string m_last;
    int m_error = 0;
    bool m_counted = false;  // among the places that may use a kept folder
    // Where the folder reached lies: inside the data folder (m_folderRest
    // then names it), outside it, or not known (given as a descriptor).
    enum class Where { Outside, Inside, NotKnown } m_where = Where::Outside;
    std::string m_folderRest;
};

} // namespace orvane
