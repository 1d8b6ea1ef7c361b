/*
 * Checks logins against the [Users] section of an INI file and turns plain passwords there into
 * salted hashes. A login reads one entry, then tests the typed password either by deriving a key
 * with the stored salt and count or by comparing the plain text. The conversion takes values
 * through the same cut and derives keys with the same function, so a password that opened an entry
 * before still opens it afterwards. Nothing is kept between calls but a constant salt; the INI
 * file is the only lasting state, and only the conversion writes it.
 */
#include "network/UsersFile.h"

#include "foundation/Helpers.h"
#include "platform/Cp1252.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace orvane {

namespace {

constexpr std::string_view kHashTag = "$pbkdf2-sha256$";
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// What the older file format used of a value: a 128-character buffer.
constexpr size_t kPlainValueLength = 127;

// Runs over the longer of the two lengths and gathers differences in diff instead of leaving at
// the first one. The shorter side reads as zeros past its end, so the length test has to seed
// diff: otherwise "ab" would equal "ab" followed by a zero byte.
bool equalInConstantTime(std::string_view a, std::string_view b)
{
    const size_t n = std::max(a.size(), b.size());
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= unsigned(x ^ y);
    }
    return diff == 0;
}

QByteArray bytesOf(std::string_view s) { return QByteArray(s.data(), qsizetype(s.size())); }

std::string base64(const QByteArray& b)
{
    return b.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals).toStdString();
}

// PBKDF2 with HMAC-SHA-256 (RFC 8018), its result the same as
// QPasswordDigestor::deriveKeyPbkdf2's. The two hash objects are made once
// and every iteration works in their own fixed buffers: the library's
// function makes and frees objects at each of the 100,000 iterations, which
// cost far more than the hashing in a build whose allocations are checked
// (half a second a login there, seconds on a loaded machine). The key is
// one digest long, so one block of the derivation makes it.
QByteArray derive(std::string_view password, const QByteArray& salt, int iterations)
{
    constexpr qsizetype Block = 64;  // SHA-256's block
    constexpr qsizetype Digest = 32;
    static_assert(kKeyBytes == Digest);
    // Capitals are taken here, inside the derivation, so hashing and checking cannot disagree:
    // "Secret" and "SECRET" give the same key.
    QByteArray key = bytesOf(toUpperCp1252(password));
    // HMAC's key rule: more than 64 bytes are first hashed to 32, then whatever is there is filled
    // with zeros to exactly one block. The pads below index all 64 bytes.
    if (key.size() > Block)
        key = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
    key.resize(Block, '\0');
    std::array<char, Block> innerPad{};
    std::array<char, Block> outerPad{};
    for (qsizetype i = 0; i < Block; ++i) {
        innerPad[size_t(i)] = char(key[i] ^ 0x36);
        outerPad[size_t(i)] = char(key[i] ^ 0x5c);
    }
    QCryptographicHash inner(QCryptographicHash::Sha256);
    QCryptographicHash outer(QCryptographicHash::Sha256);
    std::array<char, Digest> u{};
    // One HMAC over first followed by second, left in u. The argument may be u itself, as in the
    // loop below, because inner has taken it in before the copy overwrites it.
    const auto hmac = [&](QByteArrayView first, QByteArrayView second) {
        inner.reset();
        inner.addData(QByteArrayView(innerPad.data(), Block));
        inner.addData(first);
        inner.addData(second);
        outer.reset();
        outer.addData(QByteArrayView(outerPad.data(), Block));
        outer.addData(inner.resultView());
        const QByteArrayView r = outer.resultView();
        std::copy(r.begin(), r.end(), u.begin());
    };
    // The length is given explicitly since the literal starts with zero bytes and would otherwise
    // read as empty.
    hmac(salt, QByteArrayView("\0\0\0\1", 4));  // the first block's number
    std::array<char, Digest> t = u;
    // Starts at 1 because the call above was the first iteration; with a count of 1 the key is
    // that first result unchanged.
    for (int n = 1; n < iterations; ++n) {
        hmac(QByteArrayView(u.data(), Digest), {});
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = char(t[i] ^ u[i]);
    }
    return QByteArray(t.data(), Digest);
}

struct ParsedHash {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

// Splits what follows the tag into count, salt and key, which takes exactly two "$". When it
// returns false, out may be partly filled and must not be used.
bool parseHash(std::string_view field, ParsedHash& out)
{
    if (field.substr(0, kHashTag.size()) != kHashTag)
        return false;
    const std::string rest(field.substr(kHashTag.size()));
    const std::string iterations = GetField(rest, 0, "$");
    const std::string salt = GetField(rest, 1, "$");
    const std::string key = GetField(rest, 2, "$");
    // At most 8 digits, so the largest number reaching stoi is 99999999, which fits an int; the
    // real bound is tested after it.
    if (iterations.empty() || iterations.size() > 8 || !std::all_of(iterations.begin(), iterations.end(),
                                                                      [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    out.iterations = std::stoi(iterations);
    if (out.iterations < 1 || out.iterations > MaxPasswordHashIterations ||
        std::count(rest.begin(), rest.end(), '$') != 2)
        return false;
    const auto decode = [](const std::string& text, QByteArray& into) {
        auto r = QByteArray::fromBase64Encoding(bytesOf(text), QByteArray::Base64Encoding |
                                                                  QByteArray::AbortOnBase64DecodingErrors);
        if (!r)
            return false;
        into = *r;
        return true;
    };
    return decode(salt, out.salt) && decode(key, out.key) && !out.salt.isEmpty() && out.key.size() == kKeyBytes;
}

bool opens(const ParsedHash& h, std::string_view password)
{
    const QByteArray key = derive(password, h.salt, h.iterations);
    return equalInConstantTime(std::string_view(key.constData(), size_t(key.size())),
                               std::string_view(h.key.constData(), size_t(h.key.size())));
}

// The part of an entry's value that counts.
std::string usedValue(std::string value)
{
    // The cut must spare hashes: a new hash field is 88 characters (15 tag, 6 count, 22 salt, 43
    // key, 2 separators), so name and initials of more than 37 characters together would push the
    // key's end past 127.
    if (!IsPasswordHash(GetField(value, 2, ",")) && value.size() > kPlainValueLength)
        value.resize(kPlainValueLength);
    return value;
}

} // namespace

// Looks at the tag alone, so a damaged hash still counts as a hash: it is neither compared as a
// plain password nor hashed again.
bool IsPasswordHash(std::string_view Field) { return Field.substr(0, kHashTag.size()) == kHashTag; }

std::string HashPassword(std::string_view Password)
{
    QByteArray salt(kSaltBytes, '\0');
    // Filled as four 32-bit numbers, so kSaltBytes has to stay a multiple of 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kSaltBytes / 4);
    return std::string(kHashTag) + std::to_string(PasswordHashIterations) + "$" + base64(salt) + "$" +
           base64(derive(Password, salt, PasswordHashIterations));
}

bool VerifyPasswordHash(std::string_view Field, std::string_view Password)
{
    ParsedHash h;
    return parseHash(Field, h) && opens(h, Password);
}

UserEntry ReadUserEntry(const std::string& UsersFile, std::string_view UserName)
{
    UserEntry e;
    const std::string value = usedValue(GetPrivateProfileString("Users", UserName, "", UsersFile));
    e.Password = GetField(value, 2, ",");
    // Without a password the whole entry stays empty, even if the line has a name and a level.
    if (e.Password.empty())
        return e;
    e.PlainPassword = !IsPasswordHash(e.Password);
    if (!e.PlainPassword) {
        // Digits only; counting stops once past the bound.
        int64_t asked = 0;
        for (const char c : GetField(std::string_view(e.Password).substr(kHashTag.size()), 0, "$")) {
            if (c < '0' || c > '9') {
                asked = 0;
                break;
            }
            // Stops growing past 1000000, so a digit string of any length leaves asked at 10000009
            // or less and cannot overflow.
            if (asked <= MaxPasswordHashIterations)
                asked = asked * 10 + (c - '0');
        }
        e.HashAsksTooMuch = asked > MaxPasswordHashIterations;
    }
    e.Level = std::max<int32_t>(0, CLng(Val(GetField(value, 3, ","))));
    e.Name = GetField(value, 0, ",");
    e.Initials = GetField(value, 1, ",");
    return e;
}

bool PasswordOpens(const UserEntry& Entry, std::string_view Password)
{
    ParsedHash h;
    if (parseHash(Entry.Password, h))
        return opens(h, Password);
    // No hash to check (no entry, a plain password, a damaged hash): the
    // same work as for a hash, so that the answer comes as late.
    static const QByteArray decoySalt(kSaltBytes, '\x5A');
    // Derived before the plain comparison and whatever its outcome. The result is 32 bytes, so the
    // isEmpty test below never changes the answer; it only makes use of the derived key.
    const QByteArray spent = derive(Password, decoySalt, PasswordHashIterations);
    // A damaged hash opens nothing, not even when typed as it stands.
    const bool plain = !Entry.Password.empty() && !IsPasswordHash(Entry.Password) &&
                       equalInConstantTime(toUpperCp1252(Entry.Password), toUpperCp1252(Password));
    return plain && !spent.isEmpty();
}

LoginCheck CheckLogin(const std::string& UsersFile, std::string_view UserName, std::string_view Password)
{
    const UserEntry e = ReadUserEntry(UsersFile, UserName);
    LoginCheck r;
    // Set before the password is checked, so a refused login reports it too, while level, name and
    // initials keep their defaults.
    r.PlainPassword = e.PlainPassword;
    r.Accepted = PasswordOpens(e, Password);
    if (!r.Accepted)
        return r;
    r.Level = e.Level;
    r.Name = e.Name;
    r.Initials = e.Initials;
    return r;
}

HashFileResult HashPlainPasswords(const std::string& UsersFile)
{
    HashFileResult r;
    const std::string file = FindPathNoCase(UsersFile);
    std::string text;
    if (!ReadWholeFile(file, text)) {
        r.Error = "cannot read " + file;
        return r;
    }
    std::set<std::string> seen;
    for (const std::string& line : IniTextGetSection(text, "Users")) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = TrimSpaces(std::string_view(line).substr(0, eq));
        // The first entry of a name is the one a login reads.
        if (!seen.insert(toUpperCp1252(key)).second)
            continue;
        // Read from the text as rewritten so far and cut as for a login, so the hash covers just
        // the characters a login would have compared.
        const std::string value = usedValue(IniTextGetString(text, "Users", key, ""));
        const std::string password = GetField(value, 2, ",");
        if (IsPasswordHash(password)) {
            ++r.AlreadyHashed;
            continue;
        }
        if (password.empty())
            continue;
        // A non-empty field 2 means both commas exist. In "Bob,B,secret,3" second is 5 and third
        // 12: "Bob,B," is kept, the hash replaces "secret", and ",3" follows.
        const size_t second = value.find(',', value.find(',') + 1);
        const size_t third = value.find(',', second + 1);
        const std::string rebuilt = value.substr(0, second + 1) + HashPassword(password) +
                                    (third == std::string::npos ? std::string() : value.substr(third));
        text = IniTextWriteString(text, "Users", key, rebuilt);
        ++r.Converted;
    }
    // All entries are changed in memory and written once; with nothing converted the file is not
    // touched. After a failed write Converted still holds its count, so Ok decides whether it
    // means anything.
    if (r.Converted > 0 && !WriteFileAtomic(file, text, true)) {
        r.Error = "cannot write " + file;
        return r;
    }
    r.Ok = true;
    return r;
}

} // namespace orvane
