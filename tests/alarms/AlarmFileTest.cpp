// The alarm file byte for byte, the archive line and the store operations
// of one alarm.
#include "AlarmsFixture.h"

#include "alarms/AlarmFiles.h"
#include "alarms/cAlarm.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/OleDate.h"

#include <cstring>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// Checks one alarm's stored record, archive line and store operations against values built by
// hand. The small helpers below encode numbers and texts as the record holds them, and FullAlarm
// supplies an alarm whose fields are filled, so a test can compare whole byte strings or read a
// record back field by field. Most tests go through UpdateToDisk, which writes, replaces or
// removes the file named by m_FilePointer; others call WriteToDisk and ReadFromDisk on a buffer in
// memory. The settings reached through s() choose the role (client, server or neither), the
// comment width and the archive template, and must be set before the call they are to affect.
std::string Int16(int16_t v) { return std::string{char(uint16_t(v) & 0xFF), char(uint16_t(v) >> 8)}; }
// Low byte first, like Int16: 4711 is 0x1267 and gives the bytes 67 12 00 00.
std::string Int32(int32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(char((uint32_t(v) >> (8 * i)) & 0xFF));
    return s;
}
// The eight bytes are copied unrounded, so a stored time must match to the last bit.
std::string Double(double d)
{
    std::string s(8, '\0');
    std::memcpy(s.data(), &d, 8);  // the test machine is little-endian
    return s;
}
// A text is its length in bytes as a 16-bit number, then the bytes with no terminator: "AC" gives
// 02 00 41 43, and an empty text still takes two bytes.
std::string Text(const std::string& t) { return Int16(int16_t(t.size())) + t; }
// Copies the bytes because the offset need not be aligned for a 32-bit number. There is no range
// check: the caller makes sure that off + 4 lies within the string.
int32_t LongAt(const std::string& b, size_t off)
{
    int32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

// An alarm with a distinct value in every stored field.
cAlarm FullAlarm()
{
    cAlarm a;
    a.m_Status = Closed;
    a.m_Repeated = -1;
    a.m_SentToNimbus = -1;
    // The three times differ from one another, so a record or reader that swaps two of them is
    // noticed.
    a.m_TimeStamp = At(2024, 3, 1, 12, 30, 15);
    a.m_AckedTime = At(2024, 3, 1, 13, 0, 0);
    a.m_ArrivedTime = At(2024, 3, 1, 12, 30, 16);
    a.m_AlarmCodeToStore = "ACTS";
    a.m_AlarmCode = "AC";
    a.m_ExtraText = "EXTRA";
    a.m_ProtocolType = "Robofon";
    a.m_TranslatedPrio = "3";
    a.m_TranslatedTypeCode = "Fire";
    a.m_TranslatedIDCode = "Office";
    a.m_TranslatedMapName = "map/1/2";
    a.m_TranslationFile = "Trans";
    a.m_ResetTypeCode = "RT";
    a.m_Prio = "P";
    a.m_TypeCode = "T";
    a.m_IdCode = "1234";
    a.m_SIAStatus = "SS";
    a.m_SIAAddress = "SA";
    a.m_SIAModifier = "SM";
    a.m_SmallComment = "note";
    a.m_Originator = "0701";
    // Already three characters wide, the width to which a client brings the user's initials.
    a.m_User = "AB ";
    a.m_PortDescription = "Port one";
    a.m_Customer = "Cust";
    a.m_LineCardNumber = "LC";
    a.m_AlarmId = 4711;
    a.m_ResetIdCode = "RID";
    // The last three characters are single bytes above 0x7F. The stored length counts bytes, here
    // 8, so any conversion to a multi-byte encoding would change the record.
    a.m_ObjectInformation = "info \xE5\xE4\xF6";
    a.m_RawAlarmCode = "RAW";
    a.m_URL = "http://x";
    return a;
}

} // namespace

class AlarmFileTest : public AlarmsFixture {};

TEST_F(AlarmFileTest, FileNameCarriesSevenDigits)
{
    // The number is padded with zeros on the left; 9999999 is the largest that fits in the seven
    // digits.
    EXPECT_EQ(EventFileName(42), "A0000042.eve");
    EXPECT_EQ(EventFileName(9999999), "A9999999.eve");
    EXPECT_EQ(EventFilePath(0), dir.path() + "Data/Events/A0000000.eve");
}

TEST_F(AlarmFileTest, EmptyAlarmGivesNinetyBytesAndLeadingLong91)
{
    cAlarm a;
    a.m_User.clear();  // every one of the 26 strings empty
    a.m_FilePointer = 42;
    ASSERT_TRUE(a.UpdateToDisk(OLDEVENT));
    const std::string b = dir.read("Data/Events/A0000042.eve");
    // 4 bytes for the leading number, 2 + 2 for status and repeat flag, 24 for three times, 2 for
    // m_SentToNimbus, 4 for m_AlarmId and 26 x 2 for the empty texts make 90. The assertion stops
    // the test here on a wrong size, before LongAt reads from the string.
    ASSERT_EQ(b.size(), 90u);
    // The leading number is the record's full length, its own four bytes included, plus one.
    EXPECT_EQ(LongAt(b, 0), 91);
    EXPECT_TRUE(a.m_IsStored);
}

TEST_F(AlarmFileTest, RecordHoldsTheFieldsInFileOrder)
{
    s().SmallCommentSize = 6;
    cAlarm a = FullAlarm();
    // The file order is not the order of assignment in FullAlarm: the protocol type follows the ID
    // code, and m_SentToNimbus sits between the user and the small comment. "note" is filled to
    // the six characters set above.
    std::string expected = Int16(5) + Int16(-1) + Double(a.m_TimeStamp) + Double(a.m_AckedTime)
                           + Double(a.m_ArrivedTime) + Text("ACTS") + Text("AC") + Text("EXTRA")
                           + Text("3") + Text("Fire") + Text("Office") + Text("map/1/2") + Text("Trans")
                           + Text("RT") + Text("P") + Text("T") + Text("1234") + Text("Robofon")
                           + Text("SS") + Text("SA") + Text("SM") + Text("AB ") + Int16(-1)
                           + Text("note  ") + Text("0701") + Text("Port one") + Text("Cust") + Text("LC")
                           + Text("RID") + Int32(4711) + Text("info \xE5\xE4\xF6") + Text("RAW")
                           + Text("http://x");
    // At this point expected lacks the leading number, so 5 stands for its 4 bytes plus the extra
    // one: a body of 86 bytes would give 91.
    expected = Int32(int32_t(5 + expected.size())) + expected;

    std::string bytes;
    // The return value is the same number that the record starts with.
    EXPECT_EQ(a.WriteToDisk(bytes, 0), int32_t(expected.size() + 1));
    EXPECT_EQ(bytes, expected);
    // The fixed part: status, repeat flag and the three times at offsets 4..31.
    EXPECT_EQ(bytes.substr(4, 2), Int16(5));
    // Offset 24 is 4 for the leading number, 2 + 2 for the flags and 8 + 8 for the two earlier
    // times; the first text follows at 32.
    EXPECT_EQ(bytes.substr(24, 8), Double(a.m_ArrivedTime));
    EXPECT_EQ(bytes.substr(32, 6), Text("ACTS"));
}

TEST_F(AlarmFileTest, ReadBackGivesEveryStoredField)
{
    cAlarm a = FullAlarm();
    a.m_FilePointer = 7;
    ASSERT_TRUE(a.UpdateToDisk(OLDEVENT));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(EventFilePath(7), bytes));

    cAlarm r;
    r.m_TranslationIsOk = true;  // not stored: must keep its value
    r.m_ZeroTrim = 3;
    EXPECT_EQ(r.ReadFromDisk(bytes, 1), int32_t(bytes.size() + 1));
    // The file number comes from the second argument, not from the bytes: this alarm was saved as
    // number 7.
    EXPECT_EQ(r.m_FilePointer, 1);
    EXPECT_EQ(r.m_Status, 5);
    EXPECT_EQ(r.m_Repeated, -1);
    EXPECT_EQ(r.m_SentToNimbus, -1);
    EXPECT_EQ(r.m_TimeStamp, a.m_TimeStamp);
    EXPECT_EQ(r.m_AckedTime, a.m_AckedTime);
    EXPECT_EQ(r.m_ArrivedTime, a.m_ArrivedTime);
    EXPECT_EQ(r.m_AlarmCodeToStore, "ACTS");
    EXPECT_EQ(r.m_AlarmCode, "AC");
    EXPECT_EQ(r.m_ExtraText, "EXTRA");
    EXPECT_EQ(r.m_ProtocolType, "Robofon");
    EXPECT_EQ(r.m_TranslatedPrio, "3");
    EXPECT_EQ(r.m_TranslatedTypeCode, "Fire");
    EXPECT_EQ(r.m_TranslatedIDCode, "Office");
    EXPECT_EQ(r.m_TranslatedMapName, "map/1/2");
    EXPECT_EQ(r.m_TranslationFile, "Trans");
    EXPECT_EQ(r.m_ResetTypeCode, "RT");
    EXPECT_EQ(r.m_Prio, "P");
    EXPECT_EQ(r.m_TypeCode, "T");
    EXPECT_EQ(r.m_IdCode, "1234");
    EXPECT_EQ(r.m_SIAStatus, "SS");
    EXPECT_EQ(r.m_SIAAddress, "SA");
    EXPECT_EQ(r.m_SIAModifier, "SM");
    EXPECT_EQ(r.m_SmallComment, "");  // SmallCommentSize 0: never stored
    EXPECT_EQ(r.m_Originator, "0701");
    EXPECT_EQ(r.m_User, "AB ");
    EXPECT_EQ(r.m_PortDescription, "Port one");
    EXPECT_EQ(r.m_Customer, "Cust");
    EXPECT_EQ(r.m_LineCardNumber, "LC");
    EXPECT_EQ(r.m_AlarmId, 4711);
    EXPECT_EQ(r.m_ResetIdCode, "RID");
    EXPECT_EQ(r.m_ObjectInformation, "info \xE5\xE4\xF6");
    EXPECT_EQ(r.m_RawAlarmCode, "RAW");
    EXPECT_EQ(r.m_URL, "http://x");
    EXPECT_TRUE(r.m_TranslationIsOk);
    EXPECT_EQ(r.m_ZeroTrim, 3);
    // Reading alone does not mark the alarm as stored, whereas a successful UpdateToDisk does.
    EXPECT_FALSE(r.m_IsStored);
}

TEST_F(AlarmFileTest, SmallCommentIsPaddedOrCutToItsWidth)
{
    // With a width of 10, "  hello" (7 characters) gets three blanks behind it, while 12
    // characters lose the last two. Reading strips the blanks at both ends, so leading blanks in a
    // comment do not survive the round trip.
    s().SmallCommentSize = 10;
    struct Case {
        std::string comment, stored, readBack;
    } cases[] = {
        {"  hello", "  hello   ", "hello"},
        {"123456789012", "1234567890", "1234567890"},
        {"", "          ", ""},
    };
    for (const Case& c : cases) {
        cAlarm a;
        a.m_SmallComment = c.comment;
        std::string bytes;
        a.WriteToDisk(bytes, 0);
        // Text puts the length in front, so the search also proves that the stored width is 10,
        // even for the empty comment.
        EXPECT_NE(bytes.find(Text(c.stored)), std::string::npos) << c.comment;
        cAlarm r;
        r.ReadFromDisk(bytes, 1);
        EXPECT_EQ(r.m_SmallComment, c.readBack) << c.comment;
    }
}

TEST_F(AlarmFileTest, RewrittenShorterRecordReadsExactlyTheNewRecord)
{
    cAlarm a = FullAlarm();
    a.m_FilePointer = 99;
    // Makes the first record about 500 bytes longer than the second, so that leftovers of the
    // first would show.
    a.m_ExtraText = std::string(500, 'x');
    ASSERT_TRUE(a.UpdateToDisk(OLDEVENT));
    a.m_ExtraText = "short";
    a.m_Status = Commented;
    ASSERT_TRUE(a.UpdateToDisk(OLDEVENT));

    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(EventFilePath(99), bytes));
    cAlarm r;
    const int32_t lead = r.ReadFromDisk(bytes, 1);
    // A failed read returns 0, and 0 - 1 as a size_t is the largest value, so this fails for a
    // failed read too.
    EXPECT_LE(size_t(lead - 1), bytes.size());
    EXPECT_EQ(r.m_ExtraText, "short");
    EXPECT_EQ(r.m_Status, Commented);
    EXPECT_EQ(r.m_URL, "http://x");
}

TEST_F(AlarmFileTest, StaleBytesAfterTheRecordAreIgnored)
{
    cAlarm a = FullAlarm();
    std::string bytes;
    const int32_t lead = a.WriteToDisk(bytes, 0);
    // A file rewritten in place by an earlier version keeps the old tail.
    const std::string withTail = bytes + std::string(300, '\x7F');
    cAlarm r;
    // The result comes from the record's own leading number, not from the buffer's length, which
    // is 300 bytes more.
    EXPECT_EQ(r.ReadFromDisk(withTail, 1), lead);
    EXPECT_EQ(r.m_URL, "http://x");
    EXPECT_EQ(r.m_AlarmId, 4711);
    // Writing over a longer buffer keeps the tail, as the in-place rewrite did.
    std::string longer = withTail;
    // Takes five bytes out of the record, so the new one ends before the old one did, and the old
    // record's last bytes now belong to the tail.
    a.m_ExtraText = "";
    const int32_t shorter = a.WriteToDisk(longer, 0);
    EXPECT_EQ(longer.size(), withTail.size());
    cAlarm r2;
    EXPECT_EQ(r2.ReadFromDisk(longer, 1), shorter);
    EXPECT_EQ(r2.m_ExtraText, "");
}

TEST_F(AlarmFileTest, RecordCutShortLoadsNothing)
{
    cAlarm a = FullAlarm();
    std::string bytes;
    a.WriteToDisk(bytes, 0);
    // The cuts fall before any byte, inside the leading number, inside the acknowledged time
    // (bytes 16 to 23), in the middle, and one byte before the end.
    for (size_t cut : {size_t(0), size_t(3), size_t(20), bytes.size() / 2, bytes.size() - 1}) {
        cAlarm r;
        r.m_ExtraText = "kept";
        EXPECT_EQ(r.ReadFromDisk(std::string_view(bytes).substr(0, cut), 1), 0) << cut;
        // The reader must know that the record is complete before it assigns anything; a partly
        // loaded alarm would show here or in the file number, which stays 0 instead of becoming 1.
        EXPECT_EQ(r.m_ExtraText, "kept") << cut;
        EXPECT_EQ(r.m_FilePointer, 0) << cut;
    }
}

TEST_F(AlarmFileTest, DeletedAlarmRemovesItsFileAndAMissingFileIsFine)
{
    cAlarm a;
    a.m_FilePointer = 5;
    ASSERT_TRUE(a.UpdateToDisk(OLDEVENT));
    ASSERT_TRUE(dir.exists("Data/Events/A0000005.eve"));
    a.m_Status = Deleted;
    EXPECT_TRUE(a.UpdateToDisk(OLDEVENT));
    EXPECT_FALSE(dir.exists("Data/Events/A0000005.eve"));
    // The file is already gone; deleting again counts as success, so a repeated delete is harmless
    // to the caller.
    EXPECT_TRUE(a.UpdateToDisk(OLDEVENT));
}

TEST_F(AlarmFileTest, UnwritableFolderIsReportedToTheCaller)
{
    cAlarm a;
    a.m_FilePointer = 5;
    // Without its folder the file cannot be created, and UpdateToDisk has to return false instead
    // of reporting a stored alarm.
    QDir(QString::fromStdString(dir.path() + "Data/Events")).removeRecursively();
    EXPECT_FALSE(a.UpdateToDisk(OLDEVENT));
}

TEST_F(AlarmFileTest, ClientSendsTheChangeToTheServerAndWritesNoFile)
{
    s().IsNetworkClient = true;
    int sent = 0;
    // Stands in for the connection to the server; returning true reports the alarm as delivered.
    s().SendChangedAlarmToServer = [&](cAlarm&) {
        ++sent;
        return true;
    };
    struct Case {
        std::string initials, user;
    } cases[] = {{"ABCD", "ABC"}, {"AB", "AB "}, {"", "   "}};
    // The user is taken from the logged-in initials, cut or filled with blanks to three
    // characters, even when nobody's initials are set.
    for (const Case& c : cases) {
        s().LoggedInUserInitials = c.initials;
        cAlarm a;
        a.m_FilePointer = 8;
        EXPECT_TRUE(a.UpdateToDisk(NEWEVENT));
        EXPECT_EQ(a.m_User, c.user);
    }
    EXPECT_EQ(sent, 3);
    EXPECT_FALSE(dir.exists("Data/Events/A0000008.eve"));
}

TEST_F(AlarmFileTest, ServerPassesANewAlarmOnOnceItsFileIsWrittenAndAChangeBefore)
{
    s().IsNetworkServer = true;
    std::vector<std::tuple<int, int, int, bool>> calls;
    s().SendAlarmToClients = [&](int16_t mode, int16_t client, cAlarm&, int16_t type) {
        // Looks for the file at the moment of the call, which is how the test sees the order of
        // sending and writing or removing.
        calls.emplace_back(mode, client, type, dir.exists("Data/Events/A0000003.eve"));
    };
    cAlarm a;
    a.m_FilePointer = 3;
    ASSERT_TRUE(a.UpdateToDisk(NEWEVENT));
    a.m_Status = Deleted;
    a.UpdateToDisk(OLDEVENT);
    ASSERT_EQ(calls.size(), 2u);
    // The file exists in both calls: the new alarm was written before it was sent, and the
    // deletion was sent before the file was removed. The new alarm goes out with type 8, the
    // change with type 7.
    EXPECT_EQ(calls[0], std::make_tuple(2, -1, 8, true));
    EXPECT_EQ(calls[1], std::make_tuple(2, -1, 7, true));

    // A new alarm that cannot be stored is refused to its sender, who sends
    // it again: no client gets it meanwhile.
    calls.clear();
    ASSERT_TRUE(QDir(QString::fromStdString(dir.path() + "Data/Events")).removeRecursively());
    // An ordinary file takes the folder's name, so the folder cannot simply be created again and
    // the write must fail.
    dir.write("Data/Events", "not a folder");
    cAlarm b;
    b.m_FilePointer = 4;
    EXPECT_FALSE(b.UpdateToDisk(NEWEVENT));
    EXPECT_TRUE(calls.empty());
}

TEST_F(AlarmFileTest, FixedArchiveLineListsTheFieldsInArchiveOrder)
{
    cAlarm a = FullAlarm();
    // A zero time is written in the "Long Time" form, unlike the other two times, which use
    // "General Date".
    a.m_AckedTime = 0;  // never closed
    ASSERT_TRUE(a.ArchiveToFile());
    const std::string line = dir.read("Data/Archive.TXT");
    // The small comment appears as entered, without the padding or cutting of the stored record;
    // the line closes with a semicolon before its CR LF.
    const std::string expected = "5;-1;" + FormatVbDate(a.m_TimeStamp, "General Date") + ";"
                                 + FormatVbDate(0, "Long Time") + ";"
                                 + FormatVbDate(a.m_ArrivedTime, "General Date")
                                 + ";ACTS;AC;EXTRA;Robofon;3;Fire;Office;map/1/2;Trans;RT;P;T;1234;SS;SA;SM;"
                                   "AB ;-1;note;0701;Port one;Cust;LC;4711;RID;info \xE5\xE4\xF6;RAW;http://x;\r\n";
    EXPECT_EQ(line, expected);

    cAlarm b;
    b.ArchiveToFile();
    // The second alarm is appended, so cutting off the first line's length leaves its line, which
    // starts with status 0 and repeat flag 0.
    EXPECT_EQ(dir.read("Data/Archive.TXT").substr(line.size()).substr(0, 4), "0;0;");
}

TEST_F(AlarmFileTest, ArchiveTemplateOfOneSpaceGivesThatSpace)
{
    s().ArchiveLogFileTimeFormat = " ";
    cAlarm a = FullAlarm();
    ASSERT_TRUE(a.ArchiveToFile());
    // A single blank counts as a template and does not fall back to the fixed line; the line end
    // is added behind it.
    EXPECT_EQ(dir.read("Data/Archive.TXT"), " \r\n");

    s().ArchiveLogFileTimeFormat = "[AlarmCodeToStore]|[ExtraText]";
    a.ArchiveToFile();
    EXPECT_EQ(dir.read("Data/Archive.TXT"), " \r\nACTS|EXTRA\r\n");
}

// A client's comment or a sender's text may hold CR LF: the alarm's record
// stays one line, in either form, and the template's own line ends stay.
TEST_F(AlarmFileTest, ArchiveLineIsOneLineWhateverItsFieldsHold)
{
    cAlarm a = FullAlarm();
    a.m_SmallComment = "called\r\nback";
    a.m_ExtraText = "x\ny";
    ASSERT_TRUE(a.ArchiveToFile());
    const std::string fixed = dir.read("Data/Archive.TXT");
    // Each CR or LF inside a field becomes one blank, so CR LF leaves two and a lone LF leaves
    // one.
    EXPECT_NE(fixed.find(";called  back;"), std::string::npos) << Visible(fixed);
    EXPECT_NE(fixed.find(";x y;"), std::string::npos) << Visible(fixed);
    EXPECT_EQ(SplitLines(fixed).size(), 1u);

    s().ArchiveLogFileTimeFormat = "[SmallComment]|[ExtraText][13][10]";
    ASSERT_TRUE(a.ArchiveToFile());
    // The template's [13][10] gives the first CR LF and the archive's own line end the second,
    // while the breaks inside the fields are still replaced.
    EXPECT_EQ(dir.read("Data/Archive.TXT").substr(fixed.size()), "called  back|x y\r\n\r\n");
}

TEST_F(AlarmFileTest, ClientArchivesNothing)
{
    s().IsNetworkClient = true;
    cAlarm a = FullAlarm();
    // Success is returned although nothing is written, so a caller on a client does not take this
    // for a failed archive.
    EXPECT_TRUE(a.ArchiveToFile());
    EXPECT_FALSE(dir.exists("Data/Archive.TXT"));
}

// A change that keeps the record's length (an acknowledgement, a reset) is
// written into the file itself; one that changes it replaces the file. Either
// way the file holds exactly the new record, and a read-only file is left.
TEST_F(AlarmFileTest, ChangedAlarmIsWrittenInPlaceWhenItsLengthStays)
{
    cAlarm a = FullAlarm();
    a.m_FilePointer = 12;
    ASSERT_TRUE(a.UpdateToDisk(NEWEVENT));
    const std::string native = EventFilePath(12);
    struct stat first {};
    ASSERT_EQ(::stat(native.c_str(), &first), 0);

    // Status and time have a fixed width in the record, so changing them leaves its length as it
    // was.
    a.m_Status = Reset;
    a.m_AckedTime = a.m_TimeStamp + 1.0;
    ASSERT_TRUE(a.UpdateToDisk(OLDEVENT));
    std::string expected;
    // Encodes a copy, so that building the expected bytes cannot alter the alarm under test.
    cAlarm(a).WriteToDisk(expected, 0);
    EXPECT_EQ(dir.read("Data/Events/A0000012.eve"), expected);
    struct stat second {};
    ASSERT_EQ(::stat(native.c_str(), &second), 0);
    EXPECT_EQ(second.st_ino, first.st_ino);  // the same file, changed in place

    a.m_ExtraText = "a longer extra text than before";
    ASSERT_TRUE(a.UpdateToDisk(OLDEVENT));
    // The buffer still holds the previous record. The new one is 26 bytes longer (31 characters
    // instead of 5) and covers it completely; a shorter one would leave old bytes at the end.
    cAlarm(a).WriteToDisk(expected, 0);
    EXPECT_EQ(dir.read("Data/Events/A0000012.eve"), expected);

    ::chmod(native.c_str(), 0444);
    // Only the status changes, so the length stays and the update is one that writes into the
    // existing file, which is now read-only.
    a.m_Status = Closed;
    EXPECT_FALSE(a.UpdateToDisk(OLDEVENT));
    // The refused update must leave the earlier record whole, not partly overwritten.
    EXPECT_EQ(dir.read("Data/Events/A0000012.eve"), expected);
    ::chmod(native.c_str(), 0644);
}
