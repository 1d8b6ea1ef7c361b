// The detail windows' files on a stand-alone station: the data folder read
// and written as the server would serve it to a client.
#include "app/Station.h"
#include "common/TestSupport.h"
#include "network/StationFiles.h"
#include "platform/Paths.h"

#include <QThread>
#include <gtest/gtest.h>

namespace orvane::test {
namespace {

struct LinesCase {
    const char* name;
    std::string bytes;
    std::string text;
};
void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class TextLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(TextLinesTest, EveryLineEndsInCrLf)
{
    EXPECT_EQ(TextWithCrLfLines(GetParam().bytes), GetParam().text);
}

// A large file's text is made a piece at a time, as the file is read: the
// same text however the file's bytes are cut (a CR at the end of one piece
// and its LF at the start of the next among them), and its length known
// from counting alone.
TEST_P(TextLinesTest, TheSameTextWhereverTheBytesAreCut)
{
    const std::string& bytes = GetParam().bytes;
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        CrLfLines made, counted;
        std::string text;
        made.Add(std::string_view(bytes).substr(0, cut), &text);
        made.Add(std::string_view(bytes).substr(cut), &text);
        made.End(&text);
        counted.Add(std::string_view(bytes).substr(0, cut), nullptr);
        counted.Add(std::string_view(bytes).substr(cut), nullptr);
        counted.End(nullptr);
        EXPECT_EQ(text, GetParam().text);
        EXPECT_EQ(counted.Made(), GetParam().text.size());
    }
    // One byte at a time.
    CrLfLines made;
    std::string text;
    for (const char c : bytes)
        made.Add(std::string_view(&c, 1), &text);
    made.End(&text);
    EXPECT_EQ(text, GetParam().text);
}

const LinesCase linesCases[] = {
    {"Empty", "", ""},
    {"LastLineWithoutEnd", "a\r\nb", "a\r\nb\r\n"},
    {"LoneCrEndsALine", "a\rb\r\n", "a\r\nb\r\n"},
    {"LoneLfStaysInTheLine", "a\nb\r\n", "a\nb\r\n"},
    {"EmptyLinesKept", "\r\n\r\nx\r\n", "\r\n\r\nx\r\n"},
    {"CrCrLf", "\r\r\n", "\r\n\r\n"},
    {"LastLineEndsInALoneCr", "a\r", "a\r\n"},
    {"LastLineEndsInALoneLf", "a\n", "a\n\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Cases, TextLinesTest, ::testing::ValuesIn(linesCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LocalStationFiles, ReadsWritesAndTellsChangesLikeTheServer)
{
    TempFolder dir;
    ScopedStation st(dir.path());
    LocalStationFiles files;
    files.MakeDir("Comments\\Central");
    EXPECT_TRUE(DirExists(dir.path() + "Comments/Central"));
    EXPECT_EQ(files.FileTime("Comments\\Central\\1.TXT"), 0.0);
    EXPECT_EQ(files.ReadTextFile("Comments\\Central\\1.TXT"), "");

    ASSERT_TRUE(files.WriteTextFile("comments\\central\\1.txt", "one\r\ntwo"));
    EXPECT_EQ(dir.read("Comments/Central/1.txt"), "one\r\ntwo\r\n");
    const VbDate stamp = files.FileTime("Comments\\Central\\1.TXT");
    EXPECT_NE(stamp, 0.0);
    EXPECT_FALSE(files.ChangedSince("Comments\\Central\\1.TXT", stamp));
    QThread::msleep(20);
    dir.write("Comments/Central/1.txt", "other\r\n");
    EXPECT_TRUE(files.ChangedSince("Comments\\Central\\1.TXT", stamp));
    // A file deleted since it was loaded is written without a question.
    DeleteFile(dir.path() + "Comments/Central/1.txt");
    EXPECT_FALSE(files.ChangedSince("Comments\\Central\\1.TXT", stamp));
    // A missing folder: nothing written, reported as such.
    EXPECT_FALSE(files.WriteTextFile("Nowhere\\x.TXT", "x"));
}

TEST(LocalStationFiles, ScanListsPlainFilesTrimmed)
{
    TempFolder dir;
    ScopedStation st(dir.path());
    dir.write("Maps/Tr1/b.png", "x");
    dir.write("Maps/Tr1/ a.png ", "x");
    dir.write("Maps/Tr1/sub/c.png", "x");
    LocalStationFiles files;
    EXPECT_EQ(files.ScanForFiles("Maps\\Tr1\\*.*"), "a.png|b.png|");
    EXPECT_EQ(files.ScanForFiles("Maps\\None\\*.*"), "");
}

} // namespace
} // namespace orvane::test
