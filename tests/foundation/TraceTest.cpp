/*
 * Drives the debug trace from a chunk of port bytes to a list row or a line of the day's debug
 * file, and checks the masking of secrets on the way. The fixture builds a station in a temporary
 * folder with a fixed clock, one ticked and one unticked filter, so rows and file names can be
 * compared literally. The mask tests call the masking directly, first on whole texts, then on
 * texts cut into chunks that share one state. That state must be passed to the chunks in stream
 * order, and a new stream needs a fresh one.
 */
#include "app/Station.h"
#include "common/TestSupport.h"
#include "foundation/Trace.h"
#include "lists/DebugListModel.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

class TraceTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    // Declared after the folder, because it is built from the folder's path and must be destroyed
    // before it.
    ScopedStation st{folder.path()};

    void SetUp() override
    {
        MakeDir(st->DataPath + "LogFiles");
        setNow(QDateTime(QDate(2024, 3, 5), QTime(8, 7, 6)));
        st->DebugShown = true;
        // The port column is one blank plus this width, so "0000 08:07:06 PORT1  <- " takes 5 + 8
        // + 7 + 4 = 24 characters.
        st->LongestPortNameLength = 6;
        list().filters()[0] = {"PORT1", true};
        list().filters()[1] = {"Nimbus", false};
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the file is closed while
        // the station and its folder still exist. The clock is set outside the station and would
        // otherwise stay fixed for later tests.
        CloseContinuousDebugFile();
        ClearClockForTests();
    }
    void setNow(const QDateTime& dt)
    {
        // Captured by value: the clock is asked long after this call has returned, and stands
        // still until it is set again.
        SetClockForTests([dt] { return dt; });
    }
    DebugListModel& list() { return *st->DebugList; }
    std::vector<std::string> rows()
    {
        std::vector<std::string> r;
        for (int i = 0; i < list().count(); ++i)
            r.push_back(list().row(i));
        return r;
    }
};

TEST_F(TraceTest, ReceivedChunkRowInTextAndHexForm)
{
    DebugTrace("AB\r", 1, "PORT1");
    // The form is chosen when a row is made; the row already listed keeps its text form.
    list().hexCode = true;
    DebugTrace("AB\r", 1, "PORT1");
    EXPECT_EQ(rows(), (std::vector<std::string>{"0000 08:07:06 PORT1  <- AB<13>",
                                                "0001 08:07:06 PORT1  <- 41 42 0D "}));
}

TEST_F(TraceTest, DataTextForms)
{
    // Lengths are given because a NUL in the literal would otherwise end the string.
    const struct { const char* name; std::string data; bool hex; const char* expected; } cases[] = {
        {"DEL printed, 128 as its code", std::string("\x7F\x80", 2), false, "\x7F<128>"},
        {"NUL as its code, space and tilde printed", std::string("\0 ~", 3), false, "<0> ~"},
        {"255 and 31 as their codes", std::string("\xFF\x1F", 2), false, "<255><31>"},
        {"hexadecimal pairs", std::string("\0\xFF\x0A", 3), true, "00 FF 0A "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        // The cast keeps bytes from 128 up positive where char is signed: \xFF goes in as 255, not
        // -1.
        for (char ch : c.data)
            AppendDebugByte(out, static_cast<unsigned char>(ch), c.hex);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(TraceTest, PortColumnAndDirection)
{
    // A blank, then the name padded or cut to the width: PORT1 gains one blank at 6, LONGNAME
    // loses four letters at 4, and width 0 leaves the blank alone.
    EXPECT_EQ(DebugPortColumn("PORT1", 6), " PORT1 ");
    EXPECT_EQ(DebugPortColumn("LONGNAME", 4), " LONG");
    EXPECT_EQ(DebugPortColumn("X", 0), " ");
    EXPECT_STREQ(DebugDirectionText(2), " -> ");
    EXPECT_STREQ(DebugDirectionText(1), " <- ");
    EXPECT_STREQ(DebugDirectionText(0), " <- ");
    DebugTrace("x", 2, "port1");  // filter labels match ignoring case
    EXPECT_EQ(rows(), (std::vector<std::string>{"0000 08:07:06 port1  -> x"}));
}

TEST_F(TraceTest, LongChunksSpreadOverRowsOfTheListWidth)
{
    // 60 characters across, prefix "0000 08:07:06 PORT1   <- " of 25: rows take 35.
    st->LongestPortNameLength = 7;
    list().charactersAcross = 60;
    DebugTrace(std::string(100, 'a'), 1, "PORT1");
    const std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), 3u);
    // A row is closed only once its data exceeds 35, so it ends at 36 characters: 100 = 36 + 36 +
    // 28.
    EXPECT_EQ(r[0].size(), 25u + 36u);
    EXPECT_EQ(r[1].size(), 25u + 36u);
    EXPECT_EQ(r[2].size(), 25u + 28u);

    list().clear();
    // A group is not split between rows. Seven groups make exactly 35, which is not yet over, so
    // an eighth is taken.
    DebugTrace(std::string(40, '\xFF'), 1, "PORT1");  // five-character groups
    for (const std::string& row : rows())
        EXPECT_LE(row.size() - 25, 40u);
    EXPECT_EQ(rows().front().size() - 25, 40u);  // 8 groups = 40 > 35

    list().clear();
    list().hexCode = true;
    DebugTrace(std::string(20, 'a'), 1, "PORT1");
    EXPECT_EQ(rows().front().size() - 25, 36u);  // 12 pairs = 36 > 35

    // A very narrow list still takes 20 characters per row.
    list().clear();
    list().hexCode = false;
    // 10 across less the prefix of 25 would be negative, so the lower bound of 20 applies. Rows
    // close at 21, and 42 bytes fill two of them with no empty third.
    list().charactersAcross = 10;
    DebugTrace(std::string(42, 'b'), 1, "PORT1");
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows().front().size() - 25, 21u);
}

// Bytes nothing shows are not masked, yet a secret they begin is masked in
// the chunk that is shown.
TEST_F(TraceTest, SecretBegunWhileNothingShowedIsMaskedOnceShown)
{
    st->DebugShown = false;
    // The opening tag and the start of the secret stand at the end of a chunk that adds no row, so
    // the mask state has to advance even then.
    DebugTrace(std::string(100000, '7') + "\r\n<Losen>hem", 1, "PORT1");
    EXPECT_TRUE(rows().empty());
    st->DebugShown = true;
    DebugTrace("ligt</Losen>", 1, "PORT1");
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].find("ligt"), std::string::npos) << rows()[0];
    EXPECT_NE(rows()[0].find("****</Losen>"), std::string::npos) << rows()[0];
}

TEST_F(TraceTest, RowNumberWrapsAfter9999)
{
    // Sets the number the next row takes, not the last one used.
    list().setRowNumberForTests(9999);
    DebugTrace("a", 1, "PORT1");
    DebugTrace("b", 1, "PORT1");
    EXPECT_EQ(rows()[0].substr(0, 5), "9999 ");
    EXPECT_EQ(rows()[1].substr(0, 5), "0000 ");
}

TEST_F(TraceTest, FiltersAndDebugShownDecideWhatIsListed)
{
    DebugTrace("a", 1, "Nimbus");  // box not ticked
    DebugTrace("a", 1, "PORT9");   // no box
    DebugTrace("", 1, "PORT1");    // empty chunk adds no row
    EXPECT_EQ(list().count(), 0);
    // PORT1 is ticked, so only this switch keeps the next chunk out.
    st->DebugShown = false;
    DebugTrace("a", 1, "PORT1");
    EXPECT_EQ(list().count(), 0);
}

TEST_F(TraceTest, ListKeepsAtMostDebugViewSizeRowsAndFollowsTheLastRow)
{
    st->DebugViewSize = 3;
    int follow = 0;
    QObject::connect(&list(), &DebugListModel::selectLastRowRequested, [&follow] { ++follow; });
    for (int i = 0; i < 5; ++i)
        DebugTrace(std::to_string(i), 1, "PORT1");
    // Rows 0 and 1 were dropped from the top; the others keep the numbers they were given, so the
    // first now reads 0002.
    ASSERT_EQ(list().count(), 3);
    EXPECT_EQ(list().row(0), "0002 08:07:06 PORT1  <- 2");
    EXPECT_EQ(follow, 0);
    list().showLastRow = true;
    DebugTrace("5", 1, "PORT1");
    EXPECT_EQ(follow, 1);
}

TEST_F(TraceTest, DebugFileLinesStayInTheFileOfTheDayItWasOpened)
{
    st->ContinousDebugToFile = true;
    DebugTrace("AB\r", 1, "Nimbus");  // not listed, but written
    EXPECT_EQ(list().count(), 0);
    EXPECT_NE(st->ContinuousDebugFileNumber, 0);
    // Past midnight with the file still open: the line carries the new time but goes to the file
    // of the 5th.
    setNow(QDateTime(QDate(2024, 3, 6), QTime(0, 0, 5)));
    DebugTrace("C", 2, "PORT1");
    // Read before the file is closed, so each line must already have been written out. File lines
    // have no row number and end in CR LF.
    EXPECT_EQ(folder.read("LogFiles/2024-03-05.DBG"), "08:07:06 Nimbus <- AB<13>\r\n00:00:05 PORT1  -> C\r\n");

    CloseContinuousDebugFile();
    EXPECT_EQ(st->ContinuousDebugFileNumber, 0);
    // The file has its own switch for the hexadecimal form, apart from the list's hexCode.
    st->ContinousDebugFormatAsHex = true;
    DebugTrace("C\n", 1, "PORT1");
    CloseContinuousDebugFile();
    // Closing let the next chunk open a file named after the clock's present day.
    EXPECT_EQ(folder.read("LogFiles/2024-03-06.DBG"), "00:00:05 PORT1  <- 43 0A \r\n");
}

TEST_F(TraceTest, ClientKeepsNoDebugFile)
{
    st->IsNetworkClient = true;
    st->ContinousDebugToFile = true;
    DebugTrace("x", 1, "PORT1");
    EXPECT_EQ(st->ContinuousDebugFileNumber, 0);
    EXPECT_TRUE(ListFiles(st->DataPath + "LogFiles/", "*.DBG").empty());
    // The client's list still gets its row; only the file is left out.
    EXPECT_EQ(list().count(), 1);
}

TEST(MaskTraceSecrets, Table)
{
    // The mask is four stars whatever the secret's length. A PASS argument runs to the end of its
    // line, so "x y" becomes one mask, while a pass value in a URL ends at "&" or a blank. Keys
    // must match whole: bypass and passive are left alone.
    const struct { const char* name; std::string in; std::string out; } cases[] = {
        {"pop3 password", "PASS s3cr3t\r\n", "PASS ****\r\n"},
        {"pop3 password any case", "pass s3cr3t\r\n", "pass ****\r\n"},
        {"after another command", "USER anna\r\nPASS x y\r\n", "USER anna\r\nPASS ****\r\n"},
        {"not at line start", "+OK PASS word\r\n", "+OK PASS word\r\n"},
        {"empty argument", "PASS \r\n", "PASS \r\n"},
        {"sim pin", "AT+CPIN=\"1234\"\r", "AT+CPIN=****\r"},
        {"sim pin unquoted lower case", "at+cpin=1234", "at+cpin=****"},
        {"pin query kept", "AT+CPIN?\r", "AT+CPIN?\r"},
        {"modem answer kept", "+CPIN: READY\r\n", "+CPIN: READY\r\n"},
        {"url pass value", "GET /q?csid=1&event=0&pass=abcdef0123 HTTP/1.1\r\n",
         "GET /q?csid=1&event=0&pass=**** HTTP/1.1\r\n"},
        {"url pass first", "http://h/q?pass=abc&csid=1", "http://h/q?pass=****&csid=1"},
        {"other keys kept", "?bypass=1&passive=2", "?bypass=1&passive=2"},
        {"several secrets", "PASS a\r\nAT+CPIN=1\r\n?pass=b", "PASS ****\r\nAT+CPIN=****\r\n?pass=****"},
        {"binary kept", std::string("\x02PASS\0\x03", 7), std::string("\x02PASS\0\x03", 7)},
        {"xml login", "<Larm><Losen>hemligt</Losen><Kod>1</Kod>", "<Larm><Losen>****</Losen><Kod>1</Kod>"},
        {"xml authentication any case", "<authentication>pw 1</authentication>",
         "<authentication>****</authentication>"},
        {"xml empty authentication", "<Authentication></Authentication>", "<Authentication></Authentication>"},
        {"xml other element kept", "<AuthenticationType>x</AuthenticationType>",
         "<AuthenticationType>x</AuthenticationType>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskTraceSecrets(c.in), c.out) << c.name;
}

TEST_F(TraceTest, SecretsNeverReachTheListOrTheFile)
{
    st->ContinousDebugToFile = true;
    DebugTrace("PASS hunter2\r\n", 2, "PORT1");
    CloseContinuousDebugFile();
    // The line's end is not part of the secret and still shows as <13><10>.
    EXPECT_EQ(rows(), (std::vector<std::string>{"0000 08:07:06 PORT1  -> PASS ****<13><10>"}));
    const std::string file = folder.read("LogFiles/2024-03-05.DBG");
    EXPECT_NE(file.find("PASS ****"), std::string::npos) << file;  // the line is there, masked
    EXPECT_EQ(file.find("hunter2"), std::string::npos) << file;
}

} // namespace

// A secret split between chunks of one stream is masked in every chunk.
TEST(MaskTraceSecrets, StreamSplitsAnywhere)
{
    const std::string message = "<Larm><Losen>hemligt</Losen><Kod>1</Kod><Authentication>pw</Authentication></Larm>";
    for (size_t cut1 = 1; cut1 < message.size(); ++cut1) {
        // Starts at cut1, so the first middle chunk is empty, which must not disturb the state.
        for (size_t cut2 = cut1; cut2 < message.size(); cut2 += 7) {
            SCOPED_TRACE("cuts " + std::to_string(cut1) + "," + std::to_string(cut2));
            TraceMaskState state;
            std::string out = MaskTraceSecrets(message.substr(0, cut1), state);
            out += MaskTraceSecrets(message.substr(cut1, cut2 - cut1), state);
            out += MaskTraceSecrets(message.substr(cut2), state);
            EXPECT_EQ(out.find("hemligt"), std::string::npos) << out;
            // Looks for an inner piece, since a secret cut in two could leak in part without the
            // whole word appearing.
            EXPECT_EQ(out.find("emli"), std::string::npos) << out;
            EXPECT_EQ(out.find("pw<"), std::string::npos) << out;
            // Masking must stop at the closing tag, and a cut must not lose or alter the plain
            // text behind it.
            EXPECT_NE(out.find("<Kod>1</Kod>"), std::string::npos) << out;
        }
    }
    // Text after a closed secret stays as it is.
    TraceMaskState state;
    // Each chunk holding part of the secret gets its own four stars, so the joined output can have
    // eight. That is why the loop above searches for pieces instead of comparing whole texts.
    EXPECT_EQ(MaskTraceSecrets("<Losen>ab", state), "<Losen>****");
    EXPECT_EQ(MaskTraceSecrets("cd</Losen><Kod>7</Kod>", state), "****</Losen><Kod>7</Kod>");
    EXPECT_EQ(MaskTraceSecrets("<Kod>8</Kod>", state), "<Kod>8</Kod>");
}

// A modem echoing the PIN command, or a POP3 login, split over serial or
// socket chunks is masked too.
TEST(MaskTraceSecrets, LineSecretsSplitBetweenChunks)
{
    // The PIN ends at the first CR. The answer and the login follow in the same stream, so one
    // state has to enter and leave two secrets.
    const std::string echo = "AT+CPIN=\"1234\"\r\r\nOK\r\nPASS geheim\r\n";
    for (size_t cut = 1; cut < echo.size(); ++cut) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        TraceMaskState state;
        std::string out = MaskTraceSecrets(echo.substr(0, cut), state);
        out += MaskTraceSecrets(echo.substr(cut), state);
        EXPECT_EQ(out.find("1234"), std::string::npos) << out;
        EXPECT_EQ(out.find("23"), std::string::npos) << out;
        EXPECT_EQ(out.find("geheim"), std::string::npos) << out;
        EXPECT_EQ(out.find("heim"), std::string::npos) << out;
        // The modem's answer must survive: a mask that ran on past the end of the PIN's line would
        // swallow it.
        EXPECT_NE(out.find("OK\r\n"), std::string::npos) << out;
    }
}
