// A file that holds a secret (the users' password hashes) is readable and
// writable by the station's user only from its first byte, whichever way the
// file layer writes it: a new one is made owner-only, one written over goes
// into a new file (someone who held the old one open never reads what is
// written from now on), also where a key would fit in place, and one found
// readable by others is written anew.
#include "common/TestSupport.h"
#include "platform/IniFile.h"
#include "platform/files/SecretFiles.h"
#include "platform/files/WriteFileAtomic.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::test {
namespace {

const std::string Users = "[Users]\r\nanna=Anna Berg,AB,$pbkdf2-sha256$100000$aaaa$bbbb,2\r\n";

struct Wrote {
    const char* name;
    // Writes the file anew with anna's hash changed (same length).
    bool (*write)(const std::string& path);
};
void PrintTo(const Wrote& w, std::ostream* os) { *os << w.name; }

class SecretFileWritten : public ::testing::TestWithParam<Wrote> {
protected:
    void SetUp() override { SetSecretFileNames({"Users.INI"}); }
    void TearDown() override { SetSecretFileNames({}); }
    static struct stat stateOf(const std::string& path)
    {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st;
    }
    TempFolder dir;
};

TEST_P(SecretFileWritten, GoesIntoANewOwnerOnlyFileThatNoEarlierReaderSees)
{
    const std::string path = dir.path() + "Users.INI";
    // An older file, readable by all, and held open by someone who read it.
    dir.write("Users.INI", Users);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const ino_t before = stateOf(path).st_ino;
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    ASSERT_TRUE(GetParam().write(path));
    const struct stat now = stateOf(path);
    EXPECT_EQ(now.st_mode & 07777, mode_t(0600));
    EXPECT_NE(now.st_ino, before);
    EXPECT_NE(dir.read("Users.INI").find("$cccc$dddd"), std::string::npos) << dir.read("Users.INI");
    std::string seen(Users.size() + 64, '\0');
    const ssize_t got = ::pread(reader, seen.data(), seen.size(), 0);
    ::close(reader);
    seen.resize(got > 0 ? size_t(got) : 0);
    EXPECT_EQ(seen, Users) << "the earlier reader sees what was there before only";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SecretFileWritten,
    ::testing::Values(Wrote{"WrittenWhole",
                            [](const std::string& p) {
                                std::string text = Users;
                                text.replace(text.find("$aaaa$bbbb"), 10, "$cccc$dddd");
                                return WriteFileAtomic(p, text, true);
                            }},
                      Wrote{"AKeyThatFitsInPlace",
                            [](const std::string& p) {
                                return WritePrivateProfileString("Users", "anna",
                                                                 "Anna Berg,AB,$pbkdf2-sha256$100000$cccc$dddd,2", p);
                            }}),
    [](const ::testing::TestParamInfo<Wrote>& info) { return std::string(info.param.name); });

TEST(SecretFiles, ANewOneIsOwnerOnlyFromItsFirstByte)
{
    SetSecretFileNames({"Users.INI"});
    TempFolder dir;
    const mode_t mask = ::umask(022);
    EXPECT_TRUE(WriteFileAtomic(dir.path() + "users.ini", Users));
    EXPECT_TRUE(WriteFileAtomic(dir.path() + "Other.INI", Users));
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() + "users.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600)) << "its name in any case";
    ASSERT_EQ(::stat((dir.path() + "Other.INI").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0644)) << "any other file as before";
    SetSecretFileNames({});
}

// At the start: a users file others could read is made owner-only itself
// (every name of it so), one owned by another user is written anew as the
// station's own, a second name is said; one that is the station's alone is
// left as it is.
TEST(SecretFiles, OneFoundSeenByOthersIsKeptToTheStationsUserAndSaid)
{
    SetSecretFileNames({"Users.INI"});
    TempFolder dir;
    const std::string path = dir.path() + "Users.INI";
    dir.write("Users.INI", Users);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const ino_t own = st.st_ino;
    std::string found;
    EXPECT_TRUE(KeepSecretFileToOwner(path, found));
    EXPECT_EQ(found, "");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, own) << "left as it is";

    const std::string second = dir.path() + "Maps/users.bmp";
    dir.write("Maps/x", "");
    ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    EXPECT_TRUE(KeepSecretFileToOwner(path, found));
    EXPECT_EQ(found, "readable or writable by others (mode 0640), with 2 names");
    ASSERT_EQ(::stat(second.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, own) << "the same file under both names, so a name that is not its own is known for it";
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600)) << "every name of it owner-only";

    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(KeepSecretFileToOwner(path, found));
        EXPECT_EQ(found, "owned by user 65534, with 2 names");
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_NE(st.st_ino, own) << "the station's own file now";
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
        EXPECT_EQ(dir.read("Users.INI"), Users);
    }
    SetSecretFileNames({});
}

} // namespace
} // namespace orvane::test
