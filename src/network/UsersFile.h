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

// Iterations of a new hash. Each login costs one derivation on the station's
// only thread (about 150 ms at this count on a current PC).
constexpr int32_t PasswordHashIterations = 100000;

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
