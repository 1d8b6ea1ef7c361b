#pragma once
// The users of client stations: Settings/Users.INI on the server, section
// [Users], one entry per user: key = the user name (letter case ignored),
// value = name, initials, password and user level separated by ",".
//
// The password field holds either the password itself (an older file) or a
// salted slow hash of it:
//     $pbkdf2-sha256$<iterations>$<salt, Base64>$<key, Base64>
// (PBKDF2 with HMAC-SHA256, 32-byte key, Base64 without "=" padding; the
// field holds no ","). Passwords compare without regard to letter case, so
// the hash is taken of the password in capitals. A plain entry keeps the
// rule of the older file that only the first 127 characters of the value
// count; a hashed entry needs the room and uses the whole value.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Iterations of a new hash. Each login costs one derivation (about 150 ms at
// this count on a current PC); the server runs it off the station's thread.
constexpr int32_t PasswordHashIterations = 100000;
// A hash that asks for more iterations than this was not written by the
// station: it counts as damaged and is never derived, since one derivation
// at its count could keep the login worker, and a stop waiting for it, busy
// for minutes.
constexpr int32_t MaxPasswordHashIterations = 10 * PasswordHashIterations;

// A user's entry as a login reads it.
struct UserEntry {
    std::string Password;        // field 2: a hash or the password itself; "" opens nothing
    int32_t Level = 0;           // the leading number of field 3, rounded; never below 0
    std::string Name;            // field 0
    std::string Initials;        // field 1
    bool PlainPassword = false;  // a password that is not hashed
    bool HashAsksTooMuch = false;  // a hash of more than MaxPasswordHashIterations: it opens nothing
};

// The entry of a user name (letter case ignored); an empty one when the
// file or the name is missing.
UserEntry ReadUserEntry(const std::string& UsersFile, std::string_view UserName);

// Whether Password opens the entry. It costs one derivation at
// PasswordHashIterations (or at the entry's own count) whatever the entry
// holds: an unknown user, an empty field, a plain password and a damaged
// hash cost as much as a hashed one, so the time of an answer tells nothing
// about the user. It touches no file and no shared state, so it may run on a
// worker thread.
bool PasswordOpens(const UserEntry& Entry, std::string_view Password);

struct LoginCheck {
    bool Accepted = false;
    int32_t Level = 0;      // the leading number of field 3, rounded; never below 0
    std::string Name;       // field 0
    std::string Initials;   // field 1
    bool PlainPassword = false;  // the entry's password is not hashed
};

// Checks a user name and password against the users file. Refused: no
// entry, an empty password field, a wrong password, a hash field that
// cannot be read.
LoginCheck CheckLogin(const std::string& UsersFile, std::string_view UserName, std::string_view Password);

// A new hash field for a password (salt from the system's random source).
std::string HashPassword(std::string_view Password);
bool IsPasswordHash(std::string_view Field);
// The password against a hash field, compared in constant time.
bool VerifyPasswordHash(std::string_view Field, std::string_view Password);

// Rewrites every plain password of the users file as a hash; the rest of
// the file stays as it is.
struct HashFileResult {
    bool Ok = false;        // the file was read (and, when needed, written)
    int Converted = 0;      // entries whose password became a hash
    int AlreadyHashed = 0;
    std::string Error;
};
HashFileResult HashPlainPasswords(const std::string& UsersFile);

} // namespace orvane
