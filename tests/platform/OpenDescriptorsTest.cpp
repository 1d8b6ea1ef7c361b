// The file layer keeps the day files, the journals, the archive and the
// settings files it rewrites open between their writes, and the settings
// files read for every alarm between their reads, all in one set with one
// rule: each kind keeps up to its own number of files, closing its own
// oldest first, and a file is used only while its name still leads to it.
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "platform/Paths.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/FileStamp.h"
#include "platform/files/OpenFileAppends.h"
#include "platform/files/OpenDescriptors.h"
#include "platform/files/ReadFile.h"
#include "platform/files/RewriteInPlace.h"
#include "platform/files/WriteFileAtomic.h"

#include <QDir>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvane {
namespace {

using test::TempFolder;

// Whether a descriptor of this process leads to the file now under Path.
bool heldOpen(const std::string& Path)
{
    struct stat file {};
    if (::stat(Path.c_str(), &file) != 0)
        return false;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        struct stat open {};
        if (::stat(("/proc/self/fd/" + fd.toStdString()).c_str(), &open) == 0 && open.st_dev == file.st_dev &&
            open.st_ino == file.st_ino)
            return true;
    }
    return false;
}

// Flips the digit a settings file holds, in place, as a counter is stepped.
bool stepCounter(const std::string& Path)
{
    std::string before;
    FileStamp seen;
    bool asGiven = false;
    if (!ReadWholeFile(Path, before, seen, asGiven) || before.empty())
        return false;
    std::string after = before;
    after[0] = after[0] == '0' ? '1' : '0';
    FileStamp stamp;
    return RewriteSeenFileBytesInPlace(Path, seen, before, after, stamp) == InPlaceRewrite::Written;
}

// Reads a settings file through its kept descriptor; true when it gave
// the bytes the file holds.
bool readSettings(const std::string& Path)
{
    std::string bytes;
    FileStamp stamp;
    bool asGiven = false;
    return ReadOpenFileWhole(Path, bytes, stamp, asGiven) && asGiven && bytes == "r\r\n";
}

struct KindCase {
    const char* name;
    OpenFor kind;
    // The I-th file of the kind (a day file in a folder of its own: one is
    // kept per folder), made with Initial bytes before its first use.
    std::function<std::string(const TempFolder&, int I)> pathOf;
    std::function<bool(const std::string& Path)> use;
    const char* initial;
    const char* afterOneUse;   // what the file holds after one use of Initial
    const char* afterTwoUses;  // and after two
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

std::string prepared(const TempFolder& dir, const KindCase& c, int i)
{
    const std::string path = c.pathOf(dir, i);
    if (!FileExists(path))
        dir.write(path.substr(dir.path().size()), c.initial);
    return path;
}

const KindCase kKinds[] = {
    {"DayFile", OpenFor::DayFile,
     [](const TempFolder& d, int i) { return d.path() + "Days" + std::to_string(i) + "/2024-03-15.ALM"; },
     [](const std::string& p) { return AppendToReadOnlyFile(p, "x\r\n") == AppendResult::Written; },
     "", "x\r\n", "x\r\nx\r\n"},
    {"Journal", OpenFor::Journal,
     [](const TempFolder& d, int i) { return d.path() + "Journals/" + std::to_string(i) + ".journal"; },
     [](const std::string& p) {
         int64_t end = FileSize(p);
         return AppendAfterKnownEnd(p, end, "x\r\n");
     },
     "", "x\r\n", "x\r\nx\r\n"},
    {"Archive", OpenFor::Archive,
     [](const TempFolder& d, int i) { return d.path() + "Archives/" + std::to_string(i) + ".arc"; },
     [](const std::string& p) { return AppendToOpenFile(p, "x\r\n") == AppendResult::Written; },
     "", "x\r\n", "x\r\nx\r\n"},
    {"SettingsRewrite", OpenFor::SettingsRewrite,
     [](const TempFolder& d, int i) { return d.path() + "Settings/" + std::to_string(i) + ".ini"; }, stepCounter,
     "0\r\n", "1\r\n", "0\r\n"},
    {"SettingsRead", OpenFor::SettingsRead,
     [](const TempFolder& d, int i) { return d.path() + "Read/" + std::to_string(i) + ".ini"; }, readSettings,
     "r\r\n", "r\r\n", "r\r\n"},
};

class FilesLeftOpen : public ::testing::TestWithParam<KindCase> {};

// However many files of the other kinds are written, the file a kind keeps
// stays open; only files of its own kind beyond its number close it.
TEST_P(FilesLeftOpen, OneKindNeverClosesAnothers)
{
    const KindCase& c = GetParam();
    TempFolder dir;
    const std::string first = prepared(dir, c, 0);
    ASSERT_TRUE(c.use(first));
    ASSERT_TRUE(heldOpen(first));

    size_t all = 0;
    for (const KindCase& k : kKinds)
        all += MostOpenFiles(k.kind);
    for (const KindCase& other : kKinds) {
        if (other.kind == c.kind)
            continue;
        for (int i = 100; i < 100 + int(all) + 1; ++i)
            ASSERT_TRUE(other.use(prepared(dir, other, i))) << other.name << " " << i;
    }
    EXPECT_TRUE(heldOpen(first)) << "closed by files of other kinds";

    std::vector<std::string> own;
    for (int i = 1; i <= int(MostOpenFiles(c.kind)); ++i) {
        own.push_back(prepared(dir, c, i));
        ASSERT_TRUE(c.use(own.back()));
    }
    EXPECT_FALSE(heldOpen(first)) << "the oldest of its kind is closed first";
    for (const std::string& path : own)
        EXPECT_TRUE(heldOpen(path)) << path;

    // Closed: the next use opens the name again.
    ASSERT_TRUE(c.use(first));
    EXPECT_EQ(dir.read(first.substr(dir.path().size())), c.afterTwoUses);
    CloseOpenDescriptors();
    for (const std::string& path : own)
        EXPECT_FALSE(heldOpen(path)) << path;
}

// A file replaced under a kept name: the next use goes to the new file, and
// the one kept is closed (not left open on a file no name leads to).
TEST_P(FilesLeftOpen, AFileReplacedUnderItsNameIsOpenedAgain)
{
    const KindCase& c = GetParam();
    TempFolder dir;
    const std::string path = prepared(dir, c, 0);
    ASSERT_TRUE(c.use(path));
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);
    ASSERT_TRUE(WriteFileAtomic(path + ".new", c.initial));
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);

    ASSERT_TRUE(c.use(path));
    EXPECT_EQ(dir.read(path.substr(dir.path().size())), c.afterOneUse);
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        struct stat open {};
        if (::stat(("/proc/self/fd/" + fd.toStdString()).c_str(), &open) == 0) {
            EXPECT_FALSE(open.st_dev == old.st_dev && open.st_ino == old.st_ino) << "the replaced file is held open";
        }
    }
    CloseOpenDescriptors();
}

INSTANTIATE_TEST_SUITE_P(FileLayer, FilesLeftOpen, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane
