// The real program started on a data folder where a power cut or an outsider
// left something else than a folder at the name of one of the station's own
// folders (its day files' folders, its store, the alarms' own files, the
// templates): a link to a folder outside, a link that leads nowhere, a pipe,
// a plain file. The station never goes through it: it is set aside, said in
// the system log, and a fresh folder takes its place; the alarm that comes
// is answered and stored, and nothing outside the data folder is made,
// changed or read into the station's files.
#include "ExampleStation.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

namespace fs = std::filesystem;

// What a row leaves at the folder's name; Outside is a folder outside the
// data folder, with a file in it, that must stay as it is.
struct FoundCase {
    const char* name;
    void (*make)(const std::string& Path, const std::string& Outside);
};

struct SubFolderCase {
    std::string folder;  // inside the data folder
    FoundCase found;
};
void PrintTo(const SubFolderCase& c, std::ostream* os) { *os << c.folder << " as " << c.found.name; }

// Every entry below a folder with what it holds, by its path inside it.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string what = std::to_string(int(fs::symlink_status(entry.path()).type())) + ":";
        if (fs::is_regular_file(fs::symlink_status(entry.path()))) {
            std::ifstream in(entry.path(), std::ios::binary);
            what += std::string(std::istreambuf_iterator<char>(in), {});
        }
        all[fs::relative(entry.path(), folder).string()] = what;
    }
    return all;
}

// A fresh folder at Path, what was there set aside beside it, said once.
void ExpectSetAsideOnce(const std::string& Data, const std::string& Path)
{
    struct stat st {};
    ASSERT_EQ(::lstat(Path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "a fresh folder at the name";
    EXPECT_EQ(::lstat((Path + ".aside1").c_str(), &st), 0) << "what was there set aside as it was";
    const std::string log = SystemLogText(Data);
    EXPECT_EQ(occurrences(log, "The folder '" + Path + "' of the data folder was "), 1u) << log;
}

class SubFolderAsFound : public ExampleStationTest, public ::testing::WithParamInterface<SubFolderCase> {};

TEST_P(SubFolderAsFound, IsSetAsideSaidAndAFreshFolderTakesTheAlarm)
{
    const SubFolderCase& c = GetParam();
    writeStoredAlarms(2, 2000, 7);
    ASSERT_TRUE(MakeDir(data + "AlarmFiles"));
    ASSERT_TRUE(MakeDir(data + "LogFiles"));
    const std::string outside = dir.path() + "outside/";
    ASSERT_TRUE(MakeDir(outside + "folder"));
    std::ofstream(outside + "folder/keep") << "someone else's file\n";
    const auto before = Snapshot(outside);

    const std::string path = data + c.folder;
    fs::remove_all(path);
    c.found.make(path, outside + "folder");

    auto station = launch({});
    {
        QTcpSocket receiver;
        ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort)) << station->standardError();
        EXPECT_EQ(record("S011[#1234|NBA01]", receiver), std::string(1, ACK)) << "the receiver is answered";
    }
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    EXPECT_TRUE(waitForStoredRaw("NBA01")) << SystemLogText(data);
    EXPECT_EQ(station->stop(), 0) << station->standardError();

    EXPECT_EQ(Snapshot(outside), before) << "nothing outside the data folder is made or changed";
    ExpectSetAsideOnce(data, path);
}

// The same while the station runs: it has stored into its alarms' folder when
// an outsider moves that folder, or the Data folder that holds it, out of the
// data folder and leaves a link to it at its name. The next alarm goes to a
// fresh folder, never to the moved one outside.
class FolderReplacedWhileRunning : public ExampleStationTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FolderReplacedWhileRunning, IsSetAsideAndNothingOutsideChanges)
{
    const std::string moved = GetParam();
    writeStoredAlarms(2, 2000, 7);
    ASSERT_TRUE(MakeDir(data + "AlarmFiles"));
    ASSERT_TRUE(MakeDir(data + "LogFiles"));
    const std::string outside = dir.path() + "outside/";
    ASSERT_TRUE(MakeDir(outside));
    const std::string name = data + moved;

    auto station = launch({});
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort)) << station->standardError();
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    EXPECT_EQ(record("S011[#1234|NBA01]", receiver), std::string(1, ACK));
    ASSERT_TRUE(waitForStoredRaw("NBA01")) << SystemLogText(data);

    const std::string to = outside + FileNameOf(moved);
    ASSERT_EQ(::rename(name.c_str(), to.c_str()), 0);
    ASSERT_EQ(::symlink(to.c_str(), name.c_str()), 0);
    const auto before = Snapshot(outside);

    EXPECT_EQ(record("S011[#1234|NBA02]", receiver), std::string(1, ACK)) << "the receiver is answered";
    EXPECT_TRUE(waitForStoredRaw("NBA02")) << SystemLogText(data);
    EXPECT_EQ(station->stop(), 0) << station->standardError();

    EXPECT_EQ(Snapshot(outside), before) << "nothing outside the data folder is made or changed";
    ExpectSetAsideOnce(data, name);
    struct stat st {};
    ASSERT_EQ(::lstat((name + ".aside1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link set aside as it was";
}

INSTANTIATE_TEST_SUITE_P(Moved, FolderReplacedWhileRunning, ::testing::Values("Data/Events", "Data"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param) == "Data" ? std::string("Data") : std::string("Events");
                         });

const FoundCase kFound[] = {
    {"ALinkToAFolderOutside",
     [](const std::string& path, const std::string& outside) { ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0); }},
    {"ALinkThatLeadsNowhere",
     [](const std::string& path, const std::string& outside) {
         ASSERT_EQ(::symlink((outside + "/nowhere").c_str(), path.c_str()), 0);
     }},
    {"APipe", [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
    {"APlainFile",
     [](const std::string& path, const std::string&) { std::ofstream(path) << "a file where a folder belongs\n"; }},
};

std::vector<SubFolderCase> cases()
{
    std::vector<SubFolderCase> all;
    for (const char* folder : {"LogFiles", "AlarmFiles", "Data", "Data/Events", "Settings/Templates"})
        for (const FoundCase& found : kFound)
            all.push_back({folder, found});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Found, SubFolderAsFound, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<SubFolderCase>& i) {
                             std::string name = i.param.folder + "As" + i.param.found.name;
                             std::replace(name.begin(), name.end(), '/', '_');
                             return name;
                         });

} // namespace
