#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace orvane;
using orvane::test::TempFolder;

TEST(Paths, NativePathTurnsBackslashes)
{
    EXPECT_EQ(NativePath("Settings\\Orvane.INI"), "Settings/Orvane.INI");
    EXPECT_EQ(NativePath("C:\\a\\\\b/"), "C:/a//b/");
    EXPECT_EQ(NativePath(""), "");
}

TEST(Paths, FileNameAndFolder)
{
    EXPECT_EQ(FileNameOf("a/b/c.txt"), "c.txt");
    EXPECT_EQ(FolderOf("a/b/c.txt"), "a/b/");
    EXPECT_EQ(FileNameOf("a\\b\\c.txt"), "c.txt");
    EXPECT_EQ(FolderOf("a\\b\\c.txt"), "a\\b\\");
    EXPECT_EQ(FileNameOf("c.txt"), "c.txt");
    EXPECT_EQ(FolderOf("c.txt"), "");
    EXPECT_EQ(FileNameOf("a/b/"), "");
    EXPECT_EQ(FolderOf("/x"), "/");
}

TEST(Paths, FindsEachComponentIgnoringCase)
{
    TempFolder dir;
    dir.write("Settings/Orvane.INI", "x");
    dir.write("Data/Events/A0000001.eve", "y");
    const std::string base = dir.path();

    EXPECT_EQ(FindPathNoCase(base + "SETTINGS/orvane.ini"), base + "Settings/Orvane.INI");
    EXPECT_EQ(FindPathNoCase(base + "data/EVENTS/a0000001.EVE"), base + "Data/Events/A0000001.eve");
    EXPECT_EQ(FindPathNoCase(base + "data/events/"), base + "Data/Events/");
    EXPECT_EQ(FindPathNoCase(base + "Settings/./orvane.ini"), base + "Settings/./Orvane.INI");
    // only the last name differs, in a folder spelled as it is
    EXPECT_EQ(FindPathNoCase(base + "Data/Events/a0000001.EVE"), base + "Data/Events/A0000001.eve");
    EXPECT_EQ(FindPathNoCase(base + "Data/Events/A0000002.eve"), base + "Data/Events/A0000002.eve");
    EXPECT_EQ(FindPathNoCase(base + "Data/events/.."), base + "Data/Events/..");
    // exact spelling is returned as it is
    EXPECT_EQ(FindPathNoCase(base + "Settings/Orvane.INI"), base + "Settings/Orvane.INI");
    // nothing matches: the input comes back
    EXPECT_EQ(FindPathNoCase(base + "settings/missing.ini"), base + "settings/missing.ini");
    EXPECT_EQ(FindPathNoCase(base + "nofolder/orvane.ini"), base + "nofolder/orvane.ini");

    EXPECT_TRUE(FileExists(base + "settings/ORVANE.ini"));
    EXPECT_FALSE(FileExists(base + "settings"));
    EXPECT_TRUE(DirExists(base + "SETTINGS"));
    EXPECT_FALSE(DirExists(base + "settings/orvane.ini"));
    EXPECT_EQ(FileSize(base + "DATA/events/A0000001.EVE"), 1);
    EXPECT_EQ(FileSize(base + "nothing"), -1);
    EXPECT_TRUE(FileModified(base + "settings/orvane.ini").isValid());
    EXPECT_FALSE(FileModified(base + "nothing").isValid());
}

TEST(Paths, ExactSpellingWinsOverOtherCase)
{
    TempFolder dir;
    dir.write("Port.ini", "upper");
    dir.write("port.ini", "lower");
    std::string text;
    ASSERT_TRUE(ReadWholeFile(dir.path() + "port.ini", text));
    EXPECT_EQ(text, "lower");
    ASSERT_TRUE(ReadWholeFile(dir.path() + "Port.ini", text));
    EXPECT_EQ(text, "upper");
}

TEST(Paths, Windows1252NamesMeetUnicodeNamesOnDisk)
{
    TempFolder dir;
    dir.write("\xC3\x85sa.txt", "x"); // "Åsa.txt" as the file system stores it
    EXPECT_TRUE(FileExists(dir.path() + "\xC5sa.txt"));  // "Åsa.txt" in Windows-1252
    EXPECT_TRUE(FileExists(dir.path() + "\xE5SA.TXT"));  // "åSA.TXT"
    EXPECT_EQ(ListFiles(dir.path(), "*.txt"), std::vector<std::string>{"\xC5sa.txt"});
}

TEST(Paths, ListFilesMatchesAndSortsLikeADirectoryListing)
{
    TempFolder dir;
    for (const char* name : {"port2.ini", "Port10.INI", "PortA.ini", "Port1.ini", "Orvane.INI", "Port1.ini.bak",
                             "OX_Lang.001", "OX_Lang.044", "OX_Lang.txt1", "Report.ini", ".Port9.ini"})
        dir.write(name, "x");
    QDir().mkpath(QString::fromStdString(dir.path() + "PortDir.ini"));

    EXPECT_EQ(ListFiles(dir.path(), "Port*.ini"),
              (std::vector<std::string>{"Port1.ini", "Port10.INI", "port2.ini", "PortA.ini"}));
    EXPECT_EQ(ListFiles(dir.path(), "ox_lang.???"), (std::vector<std::string>{"OX_Lang.001", "OX_Lang.044"}));
    EXPECT_EQ(ListFiles(dir.path(), "*.bak"), std::vector<std::string>{"Port1.ini.bak"});
    EXPECT_EQ(ListFiles(dir.path(), "nothing*"), std::vector<std::string>{});
    EXPECT_EQ(ListFiles(dir.path() + "missing/", "*"), std::vector<std::string>{});
    EXPECT_EQ(ListFiles(dir.path(), "*.*").size(), 10u); // folders and hidden files are left out
    EXPECT_EQ(ListDirs(dir.path(), "port*"), std::vector<std::string>{"PortDir.ini"});
}

// What a folder entry counts as: a link as what it leads to; what is neither
// a file nor a folder (a link that leads nowhere, a pipe) is listed both as a
// file and as a folder, as the listings always gave it.
TEST(Paths, ListingsTellEachKindOfEntry)
{
    TempFolder dir;
    const std::string p = dir.path();
    dir.write("file.x", "x");
    QDir().mkpath(QString::fromStdString(p + "folder.x"));
    ASSERT_EQ(::symlink("file.x", (p + "tofile.x").c_str()), 0);
    ASSERT_EQ(::symlink("folder.x", (p + "tofolder.x").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (p + "broken.x").c_str()), 0);
    ASSERT_EQ(::mkfifo((p + "pipe.x").c_str(), 0600), 0);
    dir.write(".hidden.x", "x");

    EXPECT_EQ(ListFiles(p, "*.x"), (std::vector<std::string>{"broken.x", "file.x", "pipe.x", "tofile.x"}));
    EXPECT_EQ(ListDirs(p, "*.x"), (std::vector<std::string>{"broken.x", "folder.x", "pipe.x", "tofolder.x"}));
    for (const char* name : {"FILE.X", "Folder.x", "ToFile.x", "TOFOLDER.X", "Broken.X", "PIPE.x", ".HIDDEN.X"})
        EXPECT_NE(FindPathNoCase(p + name), p + name) << name;  // found with its own spelling
    EXPECT_EQ(FindPathNoCase(p + "FILE.X"), p + "file.x");
}

std::string repeated(std::string_view part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

TEST(Paths, WildcardMatch)
{
    struct Case { std::string name, pattern; bool match; };
    // A map name of 38 characters.
    const std::string map = "Lindgarden care home, wing B, fl 2.bmp";
    ASSERT_EQ(map.size(), 38u);
    const Case cases[] = {
        {"Port1.ini", "Port*.ini", true},   {"PORT1.INI", "port*.ini", true}, {"Port.ini", "Port*.ini", true},
        {"Port1.ini.x", "Port*.ini", false}, {"OX_Lang.001", "OX_Lang.???", true},
        {"OX_Lang.01", "OX_Lang.???", true}, // a "?" may stand for nothing at the end
        {"OX_Lang.0001", "OX_Lang.???", false}, {"README", "*.*", true}, {"a.b.c", "*.*", true},
        {"abc", "abc.*", true}, {"x", "*", true}, {"", "*", true}, {"abab", "*b", true},
        {"a", "", false}, {"A0000001.eve", "a???????.EVE", true},
        // A "*" tries every run, a "?" stands for nothing only at the end.
        {"mississippi", "m*iss*ppi", true}, {"mississippi", "m*iss*x", false}, {"abc", "a*b*c*", true},
        {"ab", "a?b", false}, {"ab", "ab??", true}, {"aXb", "a*?b", true}, {"ab", "a*?b", false},
        {"", "*?", true}, {"plan", "plan.", true}, {"plan.bmp", "*.*?", true}, {"xbc", "a*.*", false},
        // Patterns that made the matcher try the splits of the name one by
        // one: every "*?" doubled the work.
        {map, repeated("*?", 19) + "X", false},
        {map, repeated("*?", 19) + "P", true},
        {map, repeated("*?", 37) + "p", true},
        {map, repeated("*?", 38) + "p", false},
        {map, repeated("*?", 60) + ".*", true},
        {std::string(38, 'a'), repeated("*a", 30) + "*b", false},
        {std::string(38, 'a'), repeated("*a", 30) + "*", true},
        {map, repeated("*", 5000) + "?X", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(Paths, MakeDirReusesExistingSpelling)
{
    TempFolder dir;
    ASSERT_TRUE(MakeDir(dir.path() + "LogFiles"));
    ASSERT_TRUE(MakeDir(dir.path() + "logfiles/Client/Sub"));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dir.path() + "LogFiles/Client/Sub")).isDir());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.path() + "logfiles")));
    EXPECT_TRUE(MakeDir(dir.path() + "LOGFILES")); // already there
}

TEST(Paths, DeleteRenameCopy)
{
    TempFolder dir;
    dir.write("Data/Events.DAT", "old");
    dir.write("Data/Target.txt", "target");
    const std::string d = dir.path() + "data/";

    EXPECT_TRUE(CopyFile(d + "events.dat", d + "Copy.dat"));
    EXPECT_EQ(dir.read("Data/Copy.dat"), "old");
    EXPECT_TRUE(CopyFile(d + "events.dat", d + "TARGET.TXT")); // replaces under its own name
    EXPECT_EQ(dir.read("Data/Target.txt"), "old");
    EXPECT_FALSE(dir.exists("Data/TARGET.TXT"));

    EXPECT_TRUE(RenameFile(d + "EVENTS.DAT", d + "Events.OLD"));
    EXPECT_FALSE(dir.exists("Data/Events.DAT"));
    EXPECT_EQ(dir.read("Data/Events.OLD"), "old");
    EXPECT_FALSE(RenameFile(d + "EVENTS.DAT", d + "x"));

    EXPECT_TRUE(DeleteFile(d + "events.old"));
    EXPECT_FALSE(dir.exists("Data/Events.OLD"));
    EXPECT_FALSE(DeleteFile(d + "events.old"));
    EXPECT_FALSE(DeleteFile(dir.path() + "Data")); // not a file
}

// The lookup keeps folder listings; they must follow both the station's own
// writes and changes made by other programs.
TEST(Paths, CachedListingFollowsOwnAndOutsideChanges)
{
    TempFolder dir;
    const std::string folder = dir.path() + "Events/";
    dir.write("Events/A0000001.eve", "x");
    dir.backDate("Events");
    EXPECT_EQ(FindPathNoCase(folder + "a0000001.EVE"), folder + "A0000001.eve");

    // Own writes, renames and deletes are seen at once.
    ASSERT_TRUE(WriteFileAtomic(folder + "A0000002.eve", "y"));
    EXPECT_EQ(FindPathNoCase(folder + "a0000002.eve"), folder + "A0000002.eve");
    ASSERT_TRUE(RenameFile(folder + "A0000002.eve", folder + "B0000002.eve"));
    EXPECT_EQ(FindPathNoCase(folder + "a0000002.eve"), folder + "a0000002.eve");
    EXPECT_EQ(FindPathNoCase(folder + "b0000002.EVE"), folder + "B0000002.eve");
    ASSERT_TRUE(DeleteFile(folder + "b0000002.eve"));
    EXPECT_FALSE(FileExists(folder + "B0000002.eve"));
    EXPECT_EQ(FindPathNoCase(folder + "b0000002.eve"), folder + "b0000002.eve");

    // Another program adds a file: the folder's time moves and the listing is read again.
    dir.backDate("Events");
    EXPECT_EQ(FindPathNoCase(folder + "c.txt"), folder + "c.txt");
    dir.write("Events/C.TXT", "z");
    EXPECT_EQ(FindPathNoCase(folder + "c.txt"), folder + "C.TXT");
}

// A rename whose target spells the same folder otherwise (a doubled "/", a
// "." step, a link to it) is still seen at once in the kept listing.
TEST(Paths, RenameIntoTheSameFolderSpelledOtherwiseIsSeen)
{
    struct Case {
        const char* name;
        const char* target;  // the folder of the new name, below the temporary folder
    } cases[] = {
        {"doubled slash", "Settings//"},
        {"dot step", "Settings/./"},
        {"link", "Link/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        dir.write("Settings/Old.ini", "kept");
        const std::string folder = dir.path() + "Settings/";
        ASSERT_EQ(::symlink(folder.c_str(), (dir.path() + "Link").c_str()), 0);
        dir.backDate("Settings");
        EXPECT_FALSE(FileExists(folder + "New.ini"));

        ASSERT_TRUE(RenameFile(folder + "Old.ini", dir.path() + c.target + "New.ini"));
        EXPECT_TRUE(FileExists(folder + "NEW.INI"));
        EXPECT_EQ(FindPathNoCase(folder + "new.ini"), folder + "New.ini");
        EXPECT_FALSE(FileExists(folder + "old.ini"));
    }
}

// Trimming deletes dozens of alarm files at once: each goes as DeleteFile
// would take it (any case, missing ones fine, never a folder) and the kept
// listing of the folder knows at once which are gone.
TEST(Paths, DeleteFilesTakesEachAsDeleteFileAndKeepsTheListingRight)
{
    TempFolder dir;
    for (const char* f : {"Events/A1.eve", "Events/A2.EVE", "Events/A3.eve", "Other/B.eve"})
        dir.write(f, "x");
    MakeDir(dir.path() + "Events/Sub");
    const std::string e = dir.path() + "Events/";
    EXPECT_EQ(FindPathNoCase(e + "a3.EVE"), e + "A3.eve");  // the listing is kept now

    EXPECT_EQ(DeleteFiles({e + "A1.eve", e + "a2.eve", e + "A9.eve", e + "Sub", dir.path() + "other/b.eve"}), 3u);
    EXPECT_FALSE(dir.exists("Events/A1.eve"));
    EXPECT_FALSE(dir.exists("Events/A2.EVE"));
    EXPECT_FALSE(dir.exists("Other/B.eve"));
    EXPECT_TRUE(dir.exists("Events/A3.eve"));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(e + "Sub")).isDir());
    EXPECT_FALSE(FileExists(e + "a1.EVE"));
    EXPECT_FALSE(FileExists(e + "A2.eve"));
    EXPECT_TRUE(FileExists(e + "a3.EVE"));
    EXPECT_EQ(DeleteFiles({}), 0u);
}

// A file looked up again and again under a folder that is not there (an
// object without an information folder, with every alarm of it) is found as
// soon as another program makes the folder and the file, in any spelling.
TEST(Paths, FileUnderAMissingFolderIsFoundOnceTheFolderComes)
{
    TempFolder dir;
    dir.write("Information/readme.txt", "x");
    const std::string wanted = dir.path() + "Information/Bench/Sub/000123.TXT";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FindPathNoCase(wanted), wanted);
        EXPECT_FALSE(FileExists(wanted));
        std::string text;
        EXPECT_FALSE(ReadWholeFile(wanted, text));
    }
    dir.write("Information/BENCH/sub/000123.txt", "object");
    EXPECT_EQ(FindPathNoCase(wanted), dir.path() + "Information/BENCH/sub/000123.txt");
    std::string text;
    EXPECT_TRUE(ReadWholeFile(wanted, text));
    EXPECT_EQ(text, "object");

    // Gone again, and back under yet another spelling.
    QDir(QString::fromStdString(dir.path() + "Information/BENCH")).removeRecursively();
    EXPECT_FALSE(FileExists(wanted));
    dir.write("Information/bench/SUB/000123.Txt", "again");
    EXPECT_TRUE(ReadWholeFile(wanted, text));
    EXPECT_EQ(text, "again");

    // Gone once more, looked for while gone, and back as spelled.
    QDir(QString::fromStdString(dir.path() + "Information/bench")).removeRecursively();
    EXPECT_FALSE(ReadWholeFile(wanted, text));
    EXPECT_FALSE(ReadWholeFile(wanted, text));
    dir.write("Information/Bench/Sub/000123.TXT", "as spelled");
    EXPECT_TRUE(ReadWholeFile(wanted, text));
    EXPECT_EQ(text, "as spelled");
}

// The names of a folder read a few at a time: the files as ListFiles takes
// them (no folder, nothing hidden), and the listing kept afterwards as a
// lookup would keep it, so that a later own change leaves it trusted.
TEST(Paths, ListingReadInStepsIsKeptAsALookupWouldKeepIt)
{
    TempFolder dir;
    const std::string folder = dir.path() + "Events/";
    for (const char* name : {"A0000001.eve", "A0000002.eve", "A0000003.eve", ".hidden"})
        dir.write(std::string("Events/") + name, "x");
    ASSERT_TRUE(MakeDir(folder + "Sub"));
    dir.backDate("Events");

    FolderListingInSteps steps(folder);
    std::vector<std::string> files;
    int reads = 0;
    while (!steps.Read(1, [&](std::string name) { files.push_back(std::move(name)); }))
        ++reads;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"A0000001.eve", "A0000002.eve", "A0000003.eve"}));
    EXPECT_GE(reads, 5) << "a name a read";

    // The station's own change is folded into the kept listing, which then
    // answers without a look at the disk.
    ASSERT_TRUE(DeleteFile(folder + "A0000001.eve"));
    EXPECT_EQ(CachedListingOf(folder + "a0000002.EVE"), ListedName::Listed);
    EXPECT_EQ(CachedListingOf(folder + ".hidden"), ListedName::Listed);
    EXPECT_EQ(CachedListingOf(folder + "sub"), ListedName::Listed);
    EXPECT_EQ(CachedListingOf(folder + "A0000001.eve"), ListedName::NotListed);
    EXPECT_EQ(CachedListingOf(folder + "A0000009.eve"), ListedName::NotListed);
}

// A file another program makes while the names are read may be missing
// from them: the listing is not trusted then, whatever the station changes
// in the folder afterwards.
TEST(Paths, ListingReadInStepsWhileAnotherProgramChangesTheFolderIsNotTrusted)
{
    TempFolder dir;
    const std::string folder = dir.path() + "Events/";
    for (const char* name : {"A0000001.eve", "A0000002.eve", "A0000003.eve"})
        dir.write(std::string("Events/") + name, "x");
    dir.backDate("Events");

    FolderListingInSteps steps(folder);
    ASSERT_FALSE(steps.Read(1, [](std::string) {}));
    const int fd = ::open((folder + "A0000004.eve").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    while (!steps.Read(1, [](std::string) {})) {
    }

    ASSERT_TRUE(DeleteFile(folder + "A0000001.eve"));
    EXPECT_NE(CachedListingOf(folder + "A0000004.eve"), ListedName::NotListed);
    EXPECT_EQ(FindPathNoCase(folder + "a0000004.EVE"), folder + "A0000004.eve");
}
