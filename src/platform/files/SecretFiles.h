#pragma once
// Files that hold a secret (a key, the hashes of passwords): readable and
// writable by the station's user only, from their first byte. Such a file is
// made owner-only in the call that makes it, and a file written whole is
// written into a new file of that mode (never into one that someone else
// may hold open); its mode is never widened. A file found readable or
// writable by others, owned by another user or with a second name is taken
// as seen by others (SeenByOthers).
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace orvane {

// The file names that hold secrets wherever they lie (letter case ignored),
// set once at the start: every whole-file write and in-place rewrite of the
// file layer follows them.
void SetSecretFileNames(std::vector<std::string> Names);
// Whether the file at Path (by its last name) holds a secret.
bool HoldsSecret(std::string_view Path);
// The mode a new file gets: owner-only for a secret, else Usual.
mode_t ModeForNewFile(std::string_view Path, mode_t Usual);

// What lets others than this process's user at the file St describes, in
// words ("readable or writable by others (mode 0644)", "owned by user 1000",
// "with 2 names"); "" when nothing does.
std::string SeenByOthers(const struct stat& St);

// A secret file at Path found seen by others is kept to the station's user:
// one others may read or write is made owner-only (the file itself, so every
// name of it is), one owned by another user is written anew as the
// station's own (a new file, holding what it held). A second name is only
// said: the file under it is the same file, owner-only with it. Found gets
// what was found ("" when the file was fine or is missing); false when it
// could not be kept so.
bool KeepSecretFileToOwner(const std::string& Path, std::string& Found);
// Takes the rights of everyone but the owner away from the open file Fd
// (St its state), on the file itself: true when none are left; false when
// it is another user's (EPERM) or the call failed (errno says).
bool NarrowToOwner(int Fd, const struct stat& St);

} // namespace orvane
