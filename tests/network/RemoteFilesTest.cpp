// The server's file services on a real data folder: which paths a client may
// name, what it reads and writes there, and the byte rules of the replies.
#include "alarms/AlarmsFixture.h"
#include "alarms/translation/cTranslate.h"
#include "foundation/Log.h"
#include "network/RemoteFiles.h"
#include "network/StationProtocol.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/OleDate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

namespace orvane::test {
namespace {

// Gives each test a data folder with a users file and a main settings file, and one loaded
// translation, "Shops", holding one object, 4711. The loaded translation decides much of what
// follows: paths below Comments, Information and the code tables in Settings are accepted for
// "Shops" and refused for "Banks", which nothing here loads. Tests go through two steps: an
// OpenRemote function judges a path and returns a RemoteTarget, and a ForClient function then acts
// on that target, not on the path.
class RemoteFiles : public AlarmsFixture {
protected:
    void SetUp() override
    {
        // The base comes first: the translation list and the data folder used below belong to it.
        AlarmsFixture::SetUp();
        auto t = std::make_shared<cTranslate>();
        t->m_FileName = "Shops";
        auto o = std::make_shared<cIDCode>();
        o->m_IdCode = "4711";
        // The drive letter matters: the read case AbsoluteMapOfALoadedObject asks for this very
        // path and expects a refusal, although a loaded object names it.
        o->m_MapName = "C:\\Maps\\Town.bmp/10/20";
        t->m_IdCodes.push_back(o);
        s().TranslationCollection.push_back(t);
        dir.write("Settings/Users.INI", "[Users]\r\nanna=Anna,AB,secret,2\r\n");
        dir.write("Settings/Orvane.INI", "[General]\r\n");
    }
};

// ---- which paths ---------------------------------------------------------------------

struct PathCase {
    // Becomes the last part of the test's name in googletest, so it may hold only letters and
    // digits and must be unique within its suite. The same holds for the other case tables here.
    const char* name;
    const char* path;
    bool allowed;
};
// Googletest finds this by argument-dependent lookup and prints the case's name in a failure;
// without it the struct would appear as raw bytes. It must stay in the namespace of its type.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// Derives from no data folder fixture: the split is judged from the text of the path alone.
class RemotePathSplit : public ::testing::TestWithParam<PathCase> {};

TEST_P(RemotePathSplit, NamesAPlaceBelowTheDataFolderOrIsRefused)
{
    std::vector<std::string> parts;
    // Only the verdict is compared; the components left in parts are not looked at. The path is
    // added to the message because the case name alone does not show it.
    EXPECT_EQ(SplitRemotePath(GetParam().path, parts), GetParam().allowed) << GetParam().path;
}

// Both separators count, and a wildcard is an ordinary component here, since scans use the same
// paths. An empty component is refused wherever it stands: "Settings\\Users.INI" with a doubled
// separator has one in the middle, "Comments\Shops\" one at the end, and a rooted or UNC path
// begins with one. A colon is refused in any position, which covers drive letters too.
INSTANTIATE_TEST_SUITE_P(
    RemoteFiles, RemotePathSplit,
    ::testing::Values(PathCase{"SettingsFile", "Settings\\Orvane.ini", true},
                      PathCase{"ForwardSlashes", "Maps/Shops/Town.bmp", true},
                      PathCase{"Pattern", "Maps\\Shops\\*.*", true},
                      PathCase{"DotDot", "Maps\\..\\..\\etc\\passwd", false},
                      PathCase{"DotDotAtTheEnd", "Maps\\..", false},
                      PathCase{"SingleDot", "Settings\\.\\Users.INI", false},
                      PathCase{"EmptyComponent", "Settings\\\\Users.INI", false},
                      PathCase{"TrailingSeparator", "Comments\\Shops\\", false},
                      PathCase{"DriveLetter", "C:\\Temp\\x.txt", false},
                      PathCase{"ColonInside", "Maps\\a:b", false},
                      PathCase{"UncPath", "\\\\server\\share\\x.txt", false},
                      PathCase{"RootedBackslash", "\\etc\\passwd", false},
                      PathCase{"AbsoluteSlash", "/etc/passwd", false},
                      PathCase{"ControlCharacter", "Comments\\Shops\\a\nb.TXT", false},
                      PathCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* name;
    const char* path;
    // True means that the path is accepted, not that a file is there: a missing file on the list
    // is accepted and reads as empty.
    bool served;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class RemoteReads : public RemoteFiles, public ::testing::WithParamInterface<ReadCase> {
protected:
    // The copies, the port settings and the log really exist, so their refusals in the table
    // cannot come from a file that is merely absent.
    void SetUp() override
    {
        RemoteFiles::SetUp();
        // Copies of the users file and of a port settings file lie beside
        // them, as editors and administrators leave them.
        for (const char* copy : {"Settings/Users.INI.bak", "Settings/Users_old.INI", "Settings/Users.ini~"})
            dir.write(copy, "[Users]\r\nanna=Anna,AB,secret,2\r\n");
        // Its counterpart in the table, PortMissing.ini, is never written; both are refused, so
        // the verdict does not depend on whether such a file exists.
        dir.write("Settings/PortGsm.ini", "[General]\r\nPIN=1234\r\n");
        dir.write("Settings/PortGsm.ini~", "[General]\r\nPIN=1234\r\n");
        dir.write("LogFiles/2024-03-15.LOG", "2;24-03-15;10:00:00 ;started\r\n");
        dir.write("Maps/Shops/Town.bmp", "BM");
    }
};

// Clients read what their windows and editors read, whatever else the data
// folder holds; a missing file on the list reads as empty.
TEST_P(RemoteReads, OnlyWhatClientStationsRead)
{
    // An empty reason means accepted. The reason is also the failure message, so a path refused by
    // mistake shows why.
    const std::string refused = OpenRemoteRead(GetParam().path).Refused;
    EXPECT_EQ(refused.empty(), GetParam().served) << refused;
}

// The accepted names form a closed list, compared without regard to case. Shops.IdCode passes
// because that translation is loaded and Banks.IdCode does not; 4711.TXT passes below Information
// and 4711.exe does not. Near misses of the users file, such as Users_old.INI, are refused because
// they are not on the list, so a new kind of file that clients need must be added there before it
// can be read.
INSTANTIATE_TEST_SUITE_P(
    RemoteFiles, RemoteReads,
    ::testing::Values(ReadCase{"MainSettings", "Settings\\Orvane.ini", true},
                      ReadCase{"MainSettingsIgnoringCase", "SETTINGS/orvane.INI", true},
                      ReadCase{"PagingReceivers", "Settings\\NimbusReceivers.INI", true},
                      ReadCase{"IdCodeTable", "Settings\\Shops.IdCode", true},
                      ReadCase{"TypeCodeTable", "Settings\\Shops.TypeCode", true},
                      ReadCase{"DataCodeTable", "settings\\shops.DATACODE", true},
                      ReadCase{"Comment", "Comments\\Shops\\4711.TXT", true},
                      ReadCase{"ObjectInformation", "Information\\Shops\\4711.TXT", true},
                      ReadCase{"TypeCodeInformation", "Information\\Shops\\4711\\001.TXT", true},
                      ReadCase{"MapOfATranslation", "maps\\shops\\town.BMP", true},
                      ReadCase{"MapInTheMapsFolder", "Maps\\Town.bmp", true},
                      ReadCase{"MissingMapReadsEmpty", "Maps\\Shops\\none.bmp", true},
                      ReadCase{"UsersFile", "Settings\\Users.INI", false},
                      ReadCase{"UsersFileIgnoringCase", "SETTINGS/users.ini", false},
                      ReadCase{"CopyOfTheUsersFile", "Settings\\Users.INI.bak", false},
                      ReadCase{"OlderUsersFile", "Settings\\Users_old.INI", false},
                      ReadCase{"EditorsBackupOfTheUsersFile", "Settings\\Users.ini~", false},
                      ReadCase{"PortSettings", "Settings\\PortGsm.ini", false},
                      ReadCase{"MissingPortSettings", "Settings\\PortMissing.ini", false},
                      ReadCase{"BackupOfPortSettings", "Settings\\PortGsm.ini~", false},
                      ReadCase{"SystemLog", "LogFiles\\2024-03-15.LOG", false},
                      ReadCase{"AlarmFile", "Data\\Events\\A0000001.eve", false},
                      ReadCase{"SettingsTemplate", "Settings\\Templates\\Orvane_General_001.tpl", false},
                      ReadCase{"TableOfAnUnloadedTranslation", "Settings\\Banks.IdCode", false},
                      ReadCase{"CommentOfAnUnloadedTranslation", "Comments\\Banks\\1.TXT", false},
                      ReadCase{"InformationThatIsNoText", "Information\\Shops\\4711.exe", false},
                      ReadCase{"TheMapsFolderItself", "Maps", false},
                      // A loaded object's map named by a drive letter names
                      // no file on this host.
                      ReadCase{"AbsoluteMapOfALoadedObject", "C:\\Maps\\Town.bmp", false},
                      ReadCase{"ClimbingOut", "Maps\\..\\Settings\\Users.INI", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two kinds of link need two kinds of check. A symbolic link has a target whose path can be held
// against the list. A hard link has none: Maps/copy.bmp is a plain file with an accepted name, and
// only its being the same file as a secret one gives it away.
TEST_F(RemoteFiles, AFileOnTheListThatLeadsToAnotherIsJudgedByWhereItLeads)
{
    dir.write("Settings/PortGsm.ini", "[General]\r\nPortType=RS232\r\nPIN=1234\r\n");
    // Neither kind of link creates its parent folder, so Maps has to exist first.
    MakeDir(dir.path() + "Maps");
    // A link to a file off the list.
    ASSERT_TRUE(QFile::link(QString::fromStdString(dir.path() + "Settings/PortGsm.ini"),
                            QString::fromStdString(dir.path() + "Maps/plan.bmp")));
    // The name itself would pass as a map; the refusal comes from the target, and the exact text
    // tells this check apart from the one for second names below.
    EXPECT_EQ(OpenRemoteRead("Maps\\plan.bmp").Refused, "leads to a file client stations do not read");
    // A second name of the users file or of a port settings file.
    for (const char* secret : {"Settings/Users.INI", "Settings/PortGsm.ini"}) {
        SCOPED_TRACE(secret);
        ASSERT_EQ(::link((dir.path() + secret).c_str(), (dir.path() + "Maps/copy.bmp").c_str()), 0);
        EXPECT_EQ(OpenRemoteRead("Maps\\copy.bmp").Refused, "another name of the users file or a port settings file");
        // The next round links under the same name, and link() fails where a name already exists.
        ASSERT_EQ(::unlink((dir.path() + "Maps/copy.bmp").c_str()), 0);
    }
    // A second name of a file clients read is no secret.
    ASSERT_EQ(::link((dir.path() + "Settings/Orvane.INI").c_str(), (dir.path() + "Maps/main.bmp").c_str()), 0);
    EXPECT_EQ(OpenRemoteRead("Maps\\main.bmp").Refused, "");
}

// The users and port settings files are looked up again once the settings
// folder has changed: a secret file put there after the last look is known
// under a second name as well, in a read and in a list.
TEST_F(RemoteFiles, ASecretFilePutInPlaceAfterTheLastLookIsKnownUnderASecondName)
{
    // An ordinary map that must stay readable and listed throughout, so that a refusal of copy.bmp
    // cannot come from everything being refused.
    dir.write("Maps/Town.bmp", "a");
    struct Change {
        const char* name;
        const char* file;
    };
    // The first case adds a secret file that did not exist at the last look. The second replaces a
    // known one: the rename puts a different file under the old name, so an identity remembered
    // from before no longer matches it.
    for (const Change& change : {Change{"NewPortSettingsFile", "Settings/PortNew.ini"},
                                 Change{"UsersFileReplaced", "Settings/Users.INI"}}) {
        SCOPED_TRACE(change.name);
        // An old settings folder, whose look is kept.
        dir.backDate("Settings");
        // This read and the scan after it make the look that is kept. Without them the calls after
        // the change would be the first look, and the test would pass even if a kept look were
        // never renewed.
        EXPECT_EQ(OpenRemoteRead("Maps\\Town.bmp").Refused, "");
        EXPECT_EQ(ScanForFilesForClient(OpenRemoteScan("Maps\\*.*")), "Town.bmp|");
        // Written whole under a temporary name and renamed into place.
        ASSERT_TRUE(WriteFileAtomic(dir.path() + change.file, "[General]\r\nPIN=1234\r\n"));
        // Linked only after the rename, so that copy.bmp is a second name of the new file and not
        // of the one it replaced.
        ASSERT_EQ(::link((dir.path() + change.file).c_str(), (dir.path() + "Maps/copy.bmp").c_str()), 0);
        EXPECT_EQ(OpenRemoteRead("Maps\\copy.bmp").Refused, "another name of the users file or a port settings file");
        EXPECT_EQ(ScanForFilesForClient(OpenRemoteScan("Maps\\*.*")), "Town.bmp|");
        // The next round begins by expecting a list with Town.bmp alone.
        ASSERT_EQ(::unlink((dir.path() + "Maps/copy.bmp").c_str()), 0);
    }
}

TEST_F(RemoteFiles, LinksThatLeadOutOfTheDataFolderAreRefused)
{
    // A second temporary folder beside the data folder; whatever appears in it came through a
    // link.
    TempFolder outside;
    outside.write("secret.txt", "top secret");
    MakeDir(dir.path() + "Maps");
    ASSERT_TRUE(QFile::link(QString::fromStdString(outside.path() + "secret.txt"),
                            QString::fromStdString(dir.path() + "Maps/leak.txt")));
    ASSERT_TRUE(QFile::link(QString::fromStdString(outside.path()), QString::fromStdString(dir.path() + "Maps/out")));
    // Unlike the two links above, this one stays inside the data folder and is refused because it
    // leads to the users file.
    ASSERT_TRUE(QFile::link(QString::fromStdString(dir.path() + "Settings/Users.INI"),
                            QString::fromStdString(dir.path() + "Maps/users.bmp")));
    EXPECT_NE(OpenRemoteRead("Maps\\leak.txt").Refused, "");
    EXPECT_NE(OpenRemoteRead("Maps\\out\\secret.txt").Refused, "");
    EXPECT_NE(OpenRemoteRead("Maps\\users.bmp").Refused, "");
    EXPECT_NE(OpenRemoteScan("Maps\\out\\*.*").Refused, "");
    MakeDir(dir.path() + "Comments");
    // Comments is a real folder and only Shops below it is the link, so the link stands in the
    // middle of the path and not at its last name.
    ASSERT_TRUE(QFile::link(QString::fromStdString(outside.path()), QString::fromStdString(dir.path() + "Comments/Shops")));
    EXPECT_NE(OpenRemoteWrite("Comments\\Shops\\4711.TXT").Refused, "");
    EXPECT_NE(OpenRemoteMakeDir("Comments\\Shops\\sub").Refused, "");
    // The services are called with refused targets on purpose: they have to report failure
    // themselves, even if a caller did not look at Refused. The checks that follow show that
    // nothing was created on the other side of the link.
    EXPECT_FALSE(WriteTextFileForClient(OpenRemoteWrite("Comments\\Shops\\4711.TXT"), "X"));
    EXPECT_FALSE(MakeDirForClient(OpenRemoteMakeDir("Comments\\Shops\\sub")));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(outside.path() + "4711.TXT")));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(outside.path() + "sub")));
    // A link that stays inside is fine.
    ASSERT_TRUE(QFile::link(QString::fromStdString(dir.path() + "Settings/Orvane.INI"),
                            QString::fromStdString(dir.path() + "Maps/main.ini")));
    EXPECT_EQ(OpenRemoteRead("Maps\\main.ini").Refused, "");
}

// A folder link that stays inside the data folder is judged by where it
// leads, for writes and new folders as for reads.
TEST_F(RemoteFiles, WritesAndNewFoldersAreJudgedByWhereAFolderLinkLeads)
{
    // Real folders on both sides; the links evil and info are then placed among the comments of a
    // loaded translation, where the path as written would be accepted.
    MakeDir(dir.path() + "Comments/Shops");
    MakeDir(dir.path() + "Information/Shops");
    ASSERT_TRUE(QFile::link(QString::fromStdString(dir.path() + "Settings"),
                            QString::fromStdString(dir.path() + "Comments/Shops/evil")));
    ASSERT_TRUE(QFile::link(QString::fromStdString(dir.path() + "Information/Shops"),
                            QString::fromStdString(dir.path() + "Comments/Shops/info")));
    // As written this is a comment text of "Shops", but it resolves to Settings/EvilOP1.TXT, which
    // is on no list of writable files.
    const RemoteTarget settings = OpenRemoteWrite("Comments\\Shops\\evil\\EvilOP1.TXT");
    EXPECT_EQ(settings.Refused, "leads to a file client stations do not write");
    EXPECT_FALSE(WriteTextFileForClient(settings, "X"));
    EXPECT_FALSE(dir.exists("Settings/EvilOP1.TXT"));
    const RemoteTarget folder = OpenRemoteMakeDir("Comments\\Shops\\evil\\Sub");
    EXPECT_EQ(folder.Refused, "leads to a folder outside Comments and Information");
    EXPECT_FALSE(MakeDirForClient(folder));
    EXPECT_FALSE(dir.exists("Settings/Sub"));
    // A comment path that leads to object information needs the level an
    // information text needs.
    const RemoteTarget info = OpenRemoteWrite("Comments\\Shops\\info\\4711.TXT");
    EXPECT_EQ(info.Refused, "");
    // The path as written would need level 1, as a comment does. It resolves to
    // Information/Shops/4711.TXT, an object information text, which needs 2, so the level has to
    // be taken from the resolved place.
    EXPECT_EQ(info.LevelNeeded, 2);
    // A link at the last name is not written through, and not replaced.
    dir.write("Comments/Shops/4712.TXT", "old\r\n");
    ASSERT_TRUE(QFile::link(QString::fromStdString(dir.path() + "Comments/Shops/4712.TXT"),
                            QString::fromStdString(dir.path() + "Comments/Shops/4711.TXT")));
    // Both names are comments a client may write, so only the link itself is the reason for the
    // refusal.
    const RemoteTarget linked = OpenRemoteWrite("Comments\\Shops\\4711.TXT");
    EXPECT_EQ(linked.Refused, "a link (only plain files are replaced)");
    EXPECT_FALSE(WriteTextFileForClient(linked, "X"));
    EXPECT_EQ(dir.read("Comments/Shops/4712.TXT"), "old\r\n");
    // A write that renames a new file into place would leave the other text alone but turn this
    // link into a plain file; the check above would not notice that.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dir.path() + "Comments/Shops/4711.TXT")).isSymLink());
}

// What was judged is what is read or written: a name swapped for a link
// after the request was judged leads nowhere.
TEST_F(RemoteFiles, ANameSwappedAfterTheJudgementChangesNothing)
{
    TempFolder outside;
    dir.write("Maps/race.png", "PNG");
    // From here on the target stands for the file that was judged, not for its name. Looking the
    // name up again at the read would return the users file after the swap below.
    const RemoteTarget served = OpenRemoteRead("Maps\\race.png");
    ASSERT_EQ(served.Refused, "");
    ASSERT_EQ(::rename((dir.path() + "Maps/race.png").c_str(), (dir.path() + "Maps/race.old").c_str()), 0);
    ASSERT_TRUE(QFile::link(QString::fromStdString(dir.path() + "Settings/Users.INI"),
                            QString::fromStdString(dir.path() + "Maps/race.png")));
    EXPECT_EQ(ReadBinaryFileForClient(served), "PNG");
    // The same target serves a second read from the beginning, so the binary read before it has
    // not used it up. The text form adds the line end.
    EXPECT_EQ(ReadTextFileForClient(served), "PNG\r\n");
    // The other way round: judged while it was the link, refused for good.
    const RemoteTarget refused = OpenRemoteRead("Maps\\race.png");
    EXPECT_EQ(refused.Refused, "leads to a file client stations do not read");
    ASSERT_EQ(::unlink((dir.path() + "Maps/race.png").c_str()), 0);
    ASSERT_EQ(::rename((dir.path() + "Maps/race.old").c_str(), (dir.path() + "Maps/race.png").c_str()), 0);
    // The name now belongs to the plain picture again, but the verdict stays with the target: it
    // reads as empty and has the time 0, the same answers a missing file gets.
    EXPECT_EQ(ReadBinaryFileForClient(refused), "");
    EXPECT_EQ(FileTimeForClient(refused), 0);

    // A folder judged for a write stays the folder written to.
    MakeDir(dir.path() + "Comments/Shops/Sub");
    const RemoteTarget write = OpenRemoteWrite("Comments\\Shops\\Sub\\4711.TXT");
    ASSERT_EQ(write.Refused, "");
    // The judged folder moves away and a link to the outside takes its name. The text must follow
    // the folder to Sub.old; a write by path would land in the other folder.
    ASSERT_EQ(::rename((dir.path() + "Comments/Shops/Sub").c_str(), (dir.path() + "Comments/Shops/Sub.old").c_str()), 0);
    ASSERT_TRUE(QFile::link(QString::fromStdString(outside.path()), QString::fromStdString(dir.path() + "Comments/Shops/Sub")));
    EXPECT_TRUE(WriteTextFileForClient(write, "X"));
    EXPECT_EQ(dir.read("Comments/Shops/Sub.old/4711.TXT"), "X\r\n");
    EXPECT_FALSE(outside.exists("4711.TXT"));
}

struct WriteCase {
    const char* name;
    const char* path;
    int32_t level;  // -1 = refused whatever the level
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class RemoteWrites : public RemoteFiles, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(RemoteWrites, OnlyTheFilesClientsWriteAtTheirLevel)
{
    const RemoteTarget target = OpenRemoteWrite(GetParam().path);
    // For a refused path only the presence of a reason is checked; its LevelNeeded has no meaning
    // here.
    if (GetParam().level < 0) {
        EXPECT_NE(target.Refused, "");
    } else {
        EXPECT_EQ(target.Refused, "");
        EXPECT_EQ(target.LevelNeeded, GetParam().level);
    }
}

// The level depends on the depth below Information: 4711.TXT directly under the translation needs
// 2, a text directly in the object's folder, such as 4711\001.TXT, needs 1, and one a folder
// deeper, 4711\x\001.TXT, needs 2 again. Main settings and maps can be read but not written.
// Comments\Shops.TXT is refused because it lies beside the translation's folder and not in it.
INSTANTIATE_TEST_SUITE_P(
    RemoteFiles, RemoteWrites,
    ::testing::Values(WriteCase{"Comment", "Comments\\Shops\\4711.TXT", 1},
                      WriteCase{"CommentIgnoringCase", "comments\\SHOPS\\4711.txt", 1},
                      WriteCase{"ObjectTextOfAnEventCode", "Information\\Shops\\4711\\001.TXT", 1},
                      WriteCase{"ObjectTextOfAnEventCodeWithSlashes", "Information/Shops/4711/E130.TXT", 1},
                      WriteCase{"TextBelowAnObjectsEventCodeTexts", "Information\\Shops\\4711\\x\\001.TXT", 2},
                      WriteCase{"ObjectInformation", "Information\\Shops\\4711.TXT", 2},
                      WriteCase{"IdCodeTable", "Settings\\Shops.IdCode", 2},
                      WriteCase{"TypeCodeTable", "Settings\\shops.TYPECODE", 2},
                      WriteCase{"DataCodeTable", "Settings\\Shops.DataCode", 2},
                      WriteCase{"TableOfAnUnloadedTranslation", "Settings\\Banks.IdCode", -1},
                      WriteCase{"CommentOfAnUnloadedTranslation", "Comments\\Banks\\1.TXT", -1},
                      WriteCase{"CommentThatIsNoText", "Comments\\Shops\\4711.exe", -1},
                      WriteCase{"CommentFolderItself", "Comments\\Shops.TXT", -1},
                      WriteCase{"MainSettings", "Settings\\Orvane.INI", -1},
                      WriteCase{"UsersFile", "Settings\\Users.INI", -1},
                      WriteCase{"PortSettings", "Settings\\PortTCP.ini", -1},
                      WriteCase{"Map", "Maps\\Shops\\Town.bmp", -1},
                      WriteCase{"ClimbingOut", "Comments\\Shops\\..\\..\\x.TXT", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteFiles, FoldersAreMadeOnlyBelowCommentsAndInformation)
{
    // Judging does not need the folder's parent to exist: Comments is not there yet and the path
    // is still accepted. Making the folder is what fails, further down.
    EXPECT_EQ(OpenRemoteMakeDir("Comments\\Shops").Refused, "");
    EXPECT_EQ(OpenRemoteMakeDir("Comments\\Shops").LevelNeeded, 1);
    EXPECT_EQ(OpenRemoteMakeDir("Information\\Shops\\4711").Refused, "");
    EXPECT_EQ(OpenRemoteMakeDir("Information\\Shops\\4711").LevelNeeded, 1);
    EXPECT_NE(OpenRemoteMakeDir("Comments").Refused, "");
    EXPECT_NE(OpenRemoteMakeDir("Settings\\Temp").Refused, "");
    EXPECT_NE(OpenRemoteMakeDir("Data\\Events\\x").Refused, "");

    ASSERT_EQ(OpenRemoteMakeDir("Comments\\Shops").Refused, "");
    EXPECT_FALSE(MakeDirForClient(OpenRemoteMakeDir("Comments\\Shops")));
    EXPECT_TRUE(DirExists(dir.path() + "Comments/Shops") == false);  // the parent is missing: nothing made
    MakeDir(dir.path() + "Comments");
    EXPECT_TRUE(MakeDirForClient(OpenRemoteMakeDir("Comments\\Shops")));
    // The result is false both for a missing parent and for a folder that is already there, so it
    // tells only whether a folder was made. The name is matched without regard to case, which is
    // why no second folder appears on a case-sensitive file system.
    EXPECT_FALSE(MakeDirForClient(OpenRemoteMakeDir("comments\\SHOPS")));  // an existing folder is no error
    EXPECT_TRUE(DirExists(dir.path() + "Comments/Shops"));
    EXPECT_FALSE(dir.exists("comments/SHOPS"));
}

// ---- what the services do ----------------------------------------------------------------

struct TextCase {
    const char* name;
    // A std::string and not a char pointer, because one case holds a zero byte and needs its
    // length kept.
    std::string file;
    std::string reply;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class RemoteTextRead : public RemoteFiles, public ::testing::WithParamInterface<TextCase> {};

TEST_P(RemoteTextRead, EndsEveryLineWithCrLf)
{
    dir.write("Comments/Shops/x.TXT", GetParam().file);
    EXPECT_EQ(ReadTextFileForClient(OpenRemoteRead("Comments\\Shops\\x.TXT")), GetParam().reply);
}

// A line ends at CR LF or at a lone CR, never at a lone LF. So "A\rB\r" is two lines and becomes
// "A\r\nB\r\n", while "A\nB" is one line that only gains an end. An empty file has no line and
// gains nothing. The explicit lengths keep the zero byte: 3 bytes in, 5 out.
INSTANTIATE_TEST_SUITE_P(RemoteFiles, RemoteTextRead,
                         ::testing::Values(TextCase{"LastLineGetsItsLineEnd", "A\r\nB", "A\r\nB\r\n"},
                                           TextCase{"LoneLineFeedStaysInTheLine", "A\nB", "A\nB\r\n"},
                                           TextCase{"LoneCarriageReturnEndsALine", "A\rB\r", "A\r\nB\r\n"},
                                           TextCase{"EndedFileKeepsItsLines", "A\r\n\r\n", "A\r\n\r\n"},
                                           TextCase{"EmptyFile", "", ""},
                                           TextCase{"EveryByteValuePasses", std::string("\x00\xFF\x80", 3),
                                                    std::string("\x00\xFF\x80\r\n", 5)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteFiles, MissingFilesAndFoldersReadAsEmpty)
{
    EXPECT_EQ(ReadTextFileForClient(OpenRemoteRead("Comments\\Shops\\none.TXT")), "");
    dir.write("Maps/Shops/Town.bmp", "BM");
    // A folder below Maps is accepted and reads as empty, whereas Maps itself is refused in the
    // read table.
    EXPECT_EQ(OpenRemoteRead("Maps\\Shops").Refused, "");
    EXPECT_EQ(ReadTextFileForClient(OpenRemoteRead("Maps\\Shops")), "");
    EXPECT_EQ(ReadBinaryFileForClient(OpenRemoteRead("Maps\\Shops")), "");
    // Bytes a text mode would change or stop at: zero, CR LF and 0x1A. All 6 come back and no line
    // end is added, unlike in a text read.
    dir.write("Maps/Town.bmp", std::string("BM\x00\r\n\x1A", 6));
    EXPECT_EQ(ReadBinaryFileForClient(OpenRemoteRead("maps\\town.BMP")), std::string("BM\x00\r\n\x1A", 6));
}

TEST_F(RemoteFiles, WrittenTextEndsWithCrLf)
{
    MakeDir(dir.path() + "Comments/Shops");
    EXPECT_TRUE(WriteTextFileForClient(OpenRemoteWrite("Comments\\Shops\\4711.TXT"), "X"));
    EXPECT_EQ(dir.read("Comments/Shops/4711.TXT"), "X\r\n");
    // Spelled in another case, the path must find the existing file and replace its text rather
    // than create a second file beside it.
    EXPECT_TRUE(WriteTextFileForClient(OpenRemoteWrite("COMMENTS\\shops\\4711.txt"), "Y"));
    EXPECT_EQ(dir.read("Comments/Shops/4711.TXT"), "Y\r\n");
    EXPECT_FALSE(dir.exists("Comments/Shops/4711.txt"));
    EXPECT_FALSE(WriteTextFileForClient(OpenRemoteWrite("Comments\\Shops\\Missing\\4711.TXT"), "X"));
}

// Sets access and modification time alike, in whole seconds. The QDateTime values passed in are
// local times. The ASSERT returns only from this helper: a failure marks the test as failed but
// the caller goes on.
void setFileTime(const std::string& path, const QDateTime& t)
{
    utimbuf times{time_t(t.toSecsSinceEpoch()), time_t(t.toSecsSinceEpoch())};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST_F(RemoteFiles, FileTimeIsLocalSecondsSince1970LessAnHour)
{
    const std::string file = dir.path() + "Comments/Shops/a.TXT";
    // Opens the path anew at each call, so that each value belongs to the file time set just
    // before it.
    const auto time = [] { return FileTimeForClient(OpenRemoteRead("Comments\\Shops\\a.TXT")); };
    dir.write("Comments/Shops/a.TXT", "a");
    setFileTime(file, QDateTime(QDate(1970, 1, 2), QTime(0, 0, 0)));
    // Local midnight of 2 January is 86400 s after local midnight of the 1st; less 3600 s that is
    // 82800, whatever the time zone of the host.
    EXPECT_EQ(time(), 82800);
    EXPECT_EQ(FileTimeForClient(OpenRemoteRead("Comments\\Shops\\missing.TXT")), 0);
    // Before 1970-01-01 01:00 the value would be 0 or less, which means "no
    // file": an existing file says 1.
    setFileTime(file, QDateTime(QDate(1970, 1, 1), QTime(0, 30, 0)));
    // 00:30 gives 1800 - 3600 = -1800, which is raised to 1.
    EXPECT_EQ(time(), 1);
    setFileTime(file, QDateTime(QDate(1969, 6, 1), QTime(0, 0, 0)));
    EXPECT_EQ(time(), 1);
    setFileTime(file, QDateTime(QDate(2040, 1, 1), QTime(0, 0, 0)));
    // 2040 lies beyond what a signed 32-bit number of seconds can hold, so the value stops at the
    // largest one instead of wrapping to a negative.
    EXPECT_EQ(time(), 2147483647);
}

// Hidden files and folders are left out, and the last name has its bar too. A folder that does not
// exist is accepted and gives an empty list, not a refusal.
TEST_F(RemoteFiles, ScanListsThePlainFilesEachFollowedByABar)
{
    dir.write("Maps/Shops/a.bmp", "a");
    dir.write("Maps/Shops/b.bmp", "b");
    dir.write("Maps/Shops/.hidden.bmp", "h");
    MakeDir(dir.path() + "Maps/Shops/Sub");
    ASSERT_EQ(OpenRemoteScan("Maps\\Shops\\*.*").Refused, "");
    EXPECT_EQ(ScanForFilesForClient(OpenRemoteScan("Maps\\Shops\\*.*")), "a.bmp|b.bmp|");
    ASSERT_EQ(OpenRemoteScan("maps\\shops\\b*").Refused, "");
    EXPECT_EQ(ScanForFilesForClient(OpenRemoteScan("maps\\shops\\b*")), "b.bmp|");
    ASSERT_EQ(OpenRemoteScan("Maps\\None\\*.*").Refused, "");
    EXPECT_EQ(ScanForFilesForClient(OpenRemoteScan("Maps\\None\\*.*")), "");
}

TEST_F(RemoteFiles, ScanListsOnlyMapsAReadWouldServe)
{
    dir.write("Maps/Town.bmp", "a");
    ASSERT_TRUE(QFile::link(QString::fromStdString(dir.path() + "Settings/Users.INI"),
                            QString::fromStdString(dir.path() + "Maps/linked.bmp")));
    // A hard link beside the symbolic one: both lead to the users file and carry a map's name, and
    // a listing that went by names alone would show them.
    ASSERT_EQ(::link((dir.path() + "Settings/Users.INI").c_str(), (dir.path() + "Maps/second.bmp").c_str()), 0);
    ASSERT_EQ(OpenRemoteScan("Maps\\*.*").Refused, "");
    EXPECT_EQ(ScanForFilesForClient(OpenRemoteScan("Maps\\*.*")), "Town.bmp|");
    // Clients look for nothing but maps.
    EXPECT_EQ(OpenRemoteScan("Settings\\Users*").Refused, "files are listed only below Maps");
    EXPECT_EQ(OpenRemoteScan("LogFiles\\*.*").Refused, "files are listed only below Maps");
    EXPECT_EQ(OpenRemoteScan("*.*").Refused, "files are listed only below Maps");
}

TEST_F(RemoteFiles, ScanListLongerThanAString16EndsAfterAWholeName)
{
    const std::string name(200, 'n');
    // Starting at 1000 keeps each number at four digits, so all names are equally long: 190 + 4 +
    // 4 = 198 characters.
    for (int i = 0; i < 200; ++i)
        dir.write("Maps/Many/" + name.substr(0, 190) + std::to_string(1000 + i) + ".bmp", "x");
    ASSERT_EQ(OpenRemoteScan("Maps\\Many\\*.bmp").Refused, "");
    const std::string list = ScanForFilesForClient(OpenRemoteScan("Maps\\Many\\*.bmp"));
    EXPECT_LE(list.size(), 32767u);
    EXPECT_EQ(list.back(), '|');
    // With its bar a name takes 199 characters. All 200 would need 39800, over the limit of 32767;
    // at most 164 whole names fit, which makes 32636. A cut inside a name would leave a remainder
    // here.
    EXPECT_EQ(list.size() % 199, 0u);  // whole names of 198 characters and their bars
    EXPECT_NE(logText().find("was cut from 200 to " + std::to_string(list.size() / 199) + " names"), std::string::npos)
        << logText();
}

TEST_F(RemoteFiles, LogSafeQuotesNoLineBreaksAndAtMostTheLimit)
{
    // CR and LF each turn into their own question mark. Left as they are, they would let the rest
    // of the quoted text stand in the log as a line of its own.
    EXPECT_EQ(LogSafe("ok\r\n1;24-01-01;fake"), "ok??1;24-01-01;fake");
    EXPECT_EQ(LogSafe(std::string(LogQuoteLimit, 'a')), std::string(LogQuoteLimit, 'a'));
    // The length is counted before the cut and includes the line feed: 32000 + 1. A text of
    // exactly the limit, as above, is quoted whole and without a note.
    EXPECT_EQ(LogSafe(std::string(32000, 'a') + "\n"), std::string(LogQuoteLimit, 'a') + "... (32001 characters)");
}

} // namespace
} // namespace orvane::test
