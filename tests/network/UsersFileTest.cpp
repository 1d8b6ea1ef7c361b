// Logins against a real Users.INI: plain and hashed entries, the level rule,
// and the conversion of a plain file to hashes.
#include "common/TestSupport.h"
#include "network/UsersFile.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <gtest/gtest.h>

namespace orvane::test {
namespace {

struct LoginCase {
    const char* name;
    std::string entry;  // the value of key "anna"; "" = no entry
    std::string password;
    bool accepted;
    int32_t level;
};
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class Login : public ::testing::TestWithParam<LoginCase> {
protected:
    TempFolder dir;
};

TEST_P(Login, FollowsTheEntry)
{
    const LoginCase& c = GetParam();
    // The key is written "Anna" and looked up as "ANNA", so each accepted row also shows that the
    // user's letter case does not matter. An empty entry writes no line for her, leaving only
    // bert.
    dir.write("Settings/Users.INI", "[Users]\r\nbert=Bert,BB,other,1\r\n" + (c.entry.empty() ? "" : "Anna=" + c.entry + "\r\n"));
    const LoginCheck r = CheckLogin(dir.path() + "Settings/Users.INI", "ANNA", c.password);
    EXPECT_EQ(r.Accepted, c.accepted);
    // A refused row is judged by Accepted alone; the level 0 in its table row is not compared.
    if (c.accepted) {
        EXPECT_EQ(r.Level, c.level);
        EXPECT_EQ(r.Name, "Anna Berg");
        EXPECT_EQ(r.Initials, "AB");
    }
}

// "Secret" hashed with 1000 iterations and the salt 00 01 .. 0F, made with
// another PBKDF2 implementation (Python's hashlib), so the field format is
// checked against an outside reference.
const std::string hashed = "$pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw$k2OSvB82MPbvvV63xMslG4sy/FPhDYFF7RwBaXViDH0";

// A value with a plain password counts only up to 127 characters. "Anna Berg,AB,secret," has 20,
// so after 120 blanks the 2 is character 141 and is lost: level 0. With 110 blanks in the name,
// the password starts at character 124 and only "secr" is left. A hashed value is read whole: 13
// characters, the hash of 86, a comma and 60 blanks put the 3 at character 161, and it still
// counts. A damaged hash is not taken as a plain password either, even when typed exactly.
INSTANTIATE_TEST_SUITE_P(
    UsersFile, Login,
    ::testing::Values(
        LoginCase{"PlainMatches", "Anna Berg,AB,secret,2", "secret", true, 2},
        LoginCase{"PlainIgnoresLetterCase", "Anna Berg,AB,secret,2", "SeCrEt", true, 2},
        LoginCase{"PlainTrailingBlankIsWrong", "Anna Berg,AB,secret,2", "secret ", false, 0},
        LoginCase{"PlainWrong", "Anna Berg,AB,secret,2", "secrets", false, 0},
        LoginCase{"EmptyPasswordFieldRefusesEvenEmpty", "Anna Berg,AB,,2", "", false, 0},
        LoginCase{"NoEntry", "", "secret", false, 0},
        LoginCase{"NoLevelIsZero", "Anna Berg,AB,secret", "secret", true, 0},
        LoginCase{"NegativeLevelIsZero", "Anna Berg,AB,secret,-3", "secret", true, 0},
        LoginCase{"HalfRoundsToEvenDown", "Anna Berg,AB,secret,2.5", "secret", true, 2},
        LoginCase{"HalfRoundsToEvenUp", "Anna Berg,AB,secret,3.5", "secret", true, 4},
        LoginCase{"LevelIsTheLeadingNumber", "Anna Berg,AB,secret, 2 operators", "secret", true, 2},
        LoginCase{"PlainValueIsCutAt127", "Anna Berg,AB,secret," + std::string(120, ' ') + "2", "secret", true, 0},
        LoginCase{"PasswordBeyond127IsCut", "Anna Berg" + std::string(110, ' ') + ",AB,secret,2", "secret", false, 0},
        LoginCase{"HashedMatches", "Anna Berg,AB," + hashed + ",3", "Secret", true, 3},
        LoginCase{"HashedIgnoresLetterCase", "Anna Berg,AB," + hashed + ",3", "sECRET", true, 3},
        LoginCase{"HashedWrong", "Anna Berg,AB," + hashed + ",3", "Secret ", false, 0},
        LoginCase{"HashedUsesTheWholeValue", "Anna Berg,AB," + hashed + "," + std::string(60, ' ') + "3", "secret",
                  true, 3},
        LoginCase{"DamagedHashNeverMatches", "Anna Berg,AB," + hashed.substr(0, hashed.size() - 3) + ",3", "Secret",
                  false, 0},
        LoginCase{"DamagedHashTypedAsItStandsIsRefused", "Anna Berg,AB," + hashed.substr(0, hashed.size() - 3) + ",3",
                  hashed.substr(0, hashed.size() - 3), false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsersFile, HashIsSaltedSelfDescribingAndHoldsNoComma)
{
    const std::string a = HashPassword("Secret");
    const std::string b = HashPassword("Secret");
    EXPECT_NE(a, b);  // salted
    // rfind with position 0 looks only at the start of the text, so this checks the prefix: scheme
    // and iteration count stand in the hash itself.
    EXPECT_EQ(a.rfind("$pbkdf2-sha256$100000$", 0), 0u) << a;
    // Users.INI separates its fields by commas; one inside the hash would push the level out of
    // its place.
    EXPECT_EQ(a.find(','), std::string::npos);
    EXPECT_TRUE(IsPasswordHash(a));
    EXPECT_TRUE(VerifyPasswordHash(a, "SECRET"));
    EXPECT_TRUE(VerifyPasswordHash(b, "secret"));
    EXPECT_FALSE(VerifyPasswordHash(a, "Secre"));
    // Zero iterations are refused, although both base64 fields can be decoded.
    EXPECT_FALSE(VerifyPasswordHash("$pbkdf2-sha256$0$AAAA$AAAA", ""));
}

// A hash field of a password as typed in capitals, made by Qt's PBKDF2.
std::string hashOf(const QByteArray& password, const QByteArray& salt, int32_t iterations)
{
    // The password goes in unchanged, so callers must pass capitals: VerifyPasswordHash accepts
    // any letter case, and a key made from "Secret" as typed would not match.
    const QByteArray key =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt, iterations, 32);
    const auto base64 = [](const QByteArray& b) {
        // The fields carry no "=" padding: a salt of 16 bytes takes 22 characters, the key of 32
        // bytes takes 43.
        return b.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals).toStdString();
    };
    return "$pbkdf2-sha256$" + std::to_string(iterations) + "$" + base64(salt) + "$" + base64(key);
}

// A hash of "Secret" made right, at the given number of iterations.
std::string hashOfSecret(int32_t iterations) { return hashOf("SECRET", QByteArray(16, '\x01'), iterations); }

// The key derivation against two outside references: hashes made by
// Python's hashlib, and Qt's own PBKDF2 over passwords shorter than, as long
// as and longer than a SHA-256 block (a longer one is hashed first), with
// 8-bit letters, salts of several lengths and several iteration counts.
TEST(UsersFile, TheKeyIsTheOneOtherImplementationsDerive)
{
    struct Outside {
        std::string typed;
        std::string hash;
    };
    std::string long100;  // "LONG" 25 times
    for (int i = 0; i < 25; ++i)
        long100 += "LONG";
    // The second password has 100 bytes, more than the 64 of a SHA-256 block; the third has three
    // 8-bit letters and 61 X, exactly 64. The X added below makes it 65 and so takes it past the
    // block.
    const std::vector<Outside> outside = {
        {"Secret", hashed},
        {long100, "$pbkdf2-sha256$3$AAECAwQFBgcICQoLDA0ODw$Im4HmisCWac4EAcF/Py89sjGRwZnJMqhX1TdfLiWF2s"},
        {"\xc4\xd6\xdc" + std::string(61, 'X'),
         "$pbkdf2-sha256$2$AAECAwQFBgcICQoLDA0ODw$sRwAjJGDm4MzcdC0zApFifpuVJkdeUMit6VCmwzdRQI"},
    };
    for (const Outside& o : outside) {
        SCOPED_TRACE(o.hash);
        EXPECT_TRUE(VerifyPasswordHash(o.hash, o.typed));
        EXPECT_FALSE(VerifyPasswordHash(o.hash, o.typed + "X"));
    }

    for (const size_t length : {0u, 1u, 31u, 32u, 63u, 64u, 65u, 128u, 300u})
        for (const int iterations : {1, 2, 3, 1000})
            for (const int saltLength : {1, 16, 61, 100}) {
                // The text has 12 characters, so i % 12 never reaches its closing zero. Its
                // letters are all capitals, as hashOf needs.
                std::string password;
                for (size_t i = 0; i < length; ++i)
                    password += char("ABCXYZ019\xc4\xd6\xdc"[i % 12]);
                // PBKDF2 appends a block number of four bytes to the salt, so 61 bytes become 65,
                // one more than a SHA-256 block, and 100 go well beyond it.
                QByteArray salt;
                for (int i = 0; i < saltLength; ++i)
                    salt += char(i * 37 + length);
                const std::string hash = hashOf(QByteArray::fromStdString(password), salt, iterations);
                SCOPED_TRACE(hash);
                EXPECT_TRUE(VerifyPasswordHash(hash, password));
                // An empty password has no shorter one to try, and length - 1 would wrap around to
                // a huge number.
                if (length > 0) {
                    EXPECT_FALSE(VerifyPasswordHash(hash, password.substr(0, length - 1)));
                }
            }
}

TEST(UsersFile, AHashOfFarMoreIterationsThanTheStationWritesOpensNothing)
{
    TempFolder dir;
    // Both hashes are right for "secret". Ten times the station's own count is the highest still
    // accepted; one iteration more is refused, which bounds the work that a number in the file can
    // cause at a login.
    dir.write("Settings/Users.INI", "[Users]\r\nanna=Anna Berg,AB," + hashOfSecret(10 * PasswordHashIterations) +
                                        ",2\r\nolga=Olga Lind,OL," + hashOfSecret(10 * PasswordHashIterations + 1) +
                                        ",2\r\n");
    EXPECT_TRUE(CheckLogin(dir.path() + "Settings/Users.INI", "anna", "secret").Accepted);
    EXPECT_FALSE(CheckLogin(dir.path() + "Settings/Users.INI", "olga", "secret").Accepted);
}

TEST(UsersFile, ConversionHashesPlainPasswordsAndKeepsTheRest)
{
    TempFolder dir;
    const std::string already = HashPassword("kept");
    // One line for each case: a plain password, a hash, an empty password, a second entry for the
    // same user in other letter case, and the same key in another section.
    const std::string before = "; operators of the monitoring room\r\n"
                               "[Users]\r\n"
                               "anna=Anna Berg,AB,secret,2\r\n"
                               "bert=Bert Carlsson,BC," + already + ",1\r\n"
                               "cleo=Cleo,CL,,1\r\n"
                               "ANNA=Anna Again,AA,other,5\r\n"
                               "[Other]\r\n"
                               "anna=not a user\r\n";
    dir.write("Settings/Users.INI", before);
    // The path is given in small letters, yet the file Settings/Users.INI is found and rewritten.
    const HashFileResult r = HashPlainPasswords(dir.path() + "settings/users.ini");
    ASSERT_TRUE(r.Ok) << r.Error;
    // Only the first anna counts. The empty password of cleo stays empty, which refuses every
    // login, and the second ANNA is left alone, since the key already has an entry.
    EXPECT_EQ(r.Converted, 1);
    EXPECT_EQ(r.AlreadyHashed, 1);

    const std::string after = dir.read("Settings/Users.INI");
    EXPECT_EQ(after.find("secret"), std::string::npos) << after;
    // The search stops after the scheme because the salt, and with it the rest of the hash,
    // differs on each run.
    EXPECT_NE(after.find("; operators of the monitoring room\r\n[Users]\r\nanna=Anna Berg,AB,$pbkdf2-sha256$"),
              std::string::npos)
        << after;
    EXPECT_NE(after.find("bert=Bert Carlsson,BC," + already + ",1\r\n"), std::string::npos);
    EXPECT_NE(after.find("cleo=Cleo,CL,,1\r\n"), std::string::npos);
    EXPECT_NE(after.find("ANNA=Anna Again,AA,other,5\r\n[Other]\r\nanna=not a user\r\n"), std::string::npos);

    // Typed in capitals, the old password still opens the converted entry, now by its hash, and
    // level and initials are as before.
    const LoginCheck anna = CheckLogin(dir.path() + "Settings/Users.INI", "anna", "SECRET");
    EXPECT_TRUE(anna.Accepted);
    EXPECT_FALSE(anna.PlainPassword);
    EXPECT_EQ(anna.Level, 2);
    EXPECT_EQ(anna.Initials, "AB");

    // Converting again changes nothing.
    const HashFileResult again = HashPlainPasswords(dir.path() + "Settings/Users.INI");
    EXPECT_TRUE(again.Ok);
    EXPECT_EQ(again.Converted, 0);
    // The same bytes as before: a hash already there is neither hashed again nor given a new salt.
    EXPECT_EQ(dir.read("Settings/Users.INI"), after);

    // A missing file is reported as a failure, not as a conversion with nothing to do.
    EXPECT_FALSE(HashPlainPasswords(dir.path() + "Settings/Missing.INI").Ok);
}

} // namespace
} // namespace orvane::test
