// What an event that comes while the stored alarms load leaves behind: its
// record (every argument back, byte for byte, and a record cut anywhere no
// record), what of its texts it keeps (the alarm presented from it is the
// alarm the whole event gives, and a text that repeats another is kept once),
// and the note driven as a start drives it: events handed to the intake while
// the load is held, a kill (the station's memory gone), the next start.
#include "ProcessingFixture.h"

#include "alarms/intake/ArrivalNote.h"
#include "alarms/intake/ArrivalRecord.h"
#include "alarms/store/FullDiskReserve.h"
#include "alarms/intake/IntakePort.h"
#include "alarms/translation/TranslationProtocol.h"
#include "alarms/translation/cTranslate.h"
#include "platform/RecordCodec.h"
#include "platform/files/FileSystemCalls.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/files/WriteInsideFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

namespace TP = TranslationProtocol;

// ---- the record -------------------------------------------------------------------

struct RecordCase {
    const char* name;
    void (*fill)(ArrivalRecord& r);
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class ArrivalRecordLayout : public ::testing::TestWithParam<RecordCase> {};

void expectSame(const ArrivalRecord& b, const ArrivalRecord& a)
{
    EXPECT_EQ(b.Sequence, a.Sequence);
    EXPECT_EQ(b.Arrived, a.Arrived);
    EXPECT_EQ(b.HasPort, a.HasPort);
    EXPECT_EQ(b.PortName, a.PortName);
    EXPECT_EQ(b.HasTranslation, a.HasTranslation);
    EXPECT_EQ(b.TranslationName, a.TranslationName);
    const AppendAlarmArgs& x = a.Args;
    const AppendAlarmArgs& y = b.Args;
    EXPECT_EQ(y.AlarmTime, x.AlarmTime);
    EXPECT_EQ(y.ProtocolType, x.ProtocolType);
    EXPECT_EQ(y.DefaultPrio, x.DefaultPrio);
    EXPECT_EQ(y.DefaultType, x.DefaultType);
    EXPECT_EQ(y.DefaultAlarmCode, x.DefaultAlarmCode);
    EXPECT_EQ(y.ExtraText, x.ExtraText);
    EXPECT_EQ(y.Originator, x.Originator);
    EXPECT_EQ(y.ObjectID, x.ObjectID);
    EXPECT_EQ(y.TranslationNumberToUse, x.TranslationNumberToUse);
    EXPECT_EQ(y.LineCardNumber, x.LineCardNumber);
    EXPECT_EQ(y.MessageIsFollowedBySpeech, x.MessageIsFollowedBySpeech);
    EXPECT_EQ(y.IsAConfirmationSMS, x.IsAConfirmationSMS);
    EXPECT_EQ(y.XMLDocument, x.XMLDocument);
    EXPECT_EQ(y.ForcedTypeCode, x.ForcedTypeCode);
    EXPECT_EQ(y.SIAModifier, x.SIAModifier);
    EXPECT_EQ(y.RawAlarmCode, x.RawAlarmCode);
    EXPECT_EQ(y.SIABlockType, x.SIABlockType);
    EXPECT_EQ(y.SIAPrefixText, x.SIAPrefixText);
    EXPECT_EQ(y.SIASuffixText, x.SIASuffixText);
    EXPECT_EQ(y.URL, x.URL);
}

TEST_P(ArrivalRecordLayout, GivesBackEveryArgumentAndACutRecordIsNone)
{
    ArrivalRecord a;
    GetParam().fill(a);
    const std::string body = EncodeArrivalBody(a);
    ArrivalRecord b;
    ASSERT_TRUE(DecodeArrivalBody(body, b));
    expectSame(b, a);

    const std::string record = NoteRecordOf(body);
    NoteRecordRead read;
    const std::string followed = record + "more";
    ASSERT_TRUE(ReadNoteRecord(followed, 0, read));
    EXPECT_EQ(read.State, NoteRecordNoted);
    EXPECT_EQ(read.Body, body);
    EXPECT_EQ(read.Next, record.size());
    EXPECT_EQ(NoteRecordLength(record), record.size());
    for (size_t cut = 0; cut < record.size(); ++cut) {
        ArrivalRecord c;
        if (cut < body.size()) {
            EXPECT_FALSE(DecodeArrivalBody(std::string_view(body).substr(0, cut), c)) << "body cut at " << cut;
        }
        EXPECT_FALSE(ReadNoteRecord(std::string_view(record).substr(0, cut), 0, read)) << "record cut at " << cut;
    }
    // A byte the kill's write left other than written.
    for (size_t at = 1; at < record.size(); ++at) {
        std::string changed = record;
        changed[at] = char(changed[at] ^ 0x20);
        EXPECT_FALSE(ReadNoteRecord(changed, 0, read)) << "byte " << at << " changed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, ArrivalRecordLayout,
    ::testing::Values(
        RecordCase{"NothingSet", [](ArrivalRecord&) {}},
        RecordCase{"ADecodersEvent",
                   [](ArrivalRecord& r) {
                       r.Sequence = 77;
                       r.Arrived = 45366.5;
                       AppendAlarmArgs& a = r.Args;
                       a.AlarmTime = 45366.41666666666;
                       a.ProtocolType = "Contact ID";
                       a.DefaultPrio = 3;
                       a.DefaultType = 12;
                       a.DefaultAlarmCode = "1234E13001";
                       r.HasPort = true;
                       r.PortName = "SurGard";
                       a.TranslationNumberToUse = 12;
                       a.LineCardNumber = "01";
                       a.MessageIsFollowedBySpeech = true;
                       a.RawAlarmCode = "5011 18123401E13001001\x14";
                   }},
        RecordCase{"TextsWithBytesOfEveryKind",
                   [](ArrivalRecord& r) {
                       r.Sequence = ~uint64_t(0);
                       AppendAlarmArgs& a = r.Args;
                       a.AlarmTime = -1.5;
                       a.ExtraText = "12:34:56\n7:x";
                       a.Originator = std::string("a\0b", 3);
                       a.ObjectID = "10:";
                       a.XMLDocument = "<a>\r\n<b x=\"1:2\"/></a>";
                       a.SIAModifier = "\xe9\xff";
                       a.SIAPrefixText = ":";
                       a.SIASuffixText = std::string(1, '\xff');
                       a.URL = "http://h:80/p?q=1";
                       a.ForcedTypeCode = "-1";
                       a.IsAConfirmationSMS = true;
                   }},
        RecordCase{"AStationEventWithItsTranslation",
                   [](ArrivalRecord& r) {
                       r.HasTranslation = true;
                       r.TranslationName = "Panels";
                       r.Args.ProtocolType = "Orvane";
                       r.Args.SIABlockType = "N";
                   }},
        RecordCase{"TextsThatRepeatEachOther",
                   [](ArrivalRecord& r) {
                       AppendAlarmArgs& a = r.Args;
                       std::string free;
                       for (int i = 0; free.size() < 300; ++i)
                           free += "door " + std::to_string(i) + " open; ";
                       a.DefaultAlarmCode = "1234";
                       a.ExtraText = free;
                       a.RawAlarmCode = "1234 " + free + free.substr(0, 40) + "!";
                       a.XMLDocument = "<a><t>" + free + "</t><u>" + free.substr(7) + "</u></a>";
                   }}),
    [](const ::testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

// A text that repeats another is kept once: a text line of a megabyte, whose
// raw telegram is the code and the free text once more, takes the bytes its
// alarm keeps of it, once.
TEST(ArrivalRecordBytes, AMegabyteLineIsKeptAsItsAlarmKeepsItAndOnce)
{
    std::string line;
    while (line.size() < (size_t(1) << 20))
        line += "a sender's text that goes on and on " + std::to_string(line.size()) + " ";
    ArrivalRecord r;
    r.Args.DefaultAlarmCode = "1234";
    r.Args.ExtraText = line;
    r.Args.RawAlarmCode = "1234 " + line;
    CutArrivalTexts(r.Args);
    const std::string body = EncodeArrivalBody(r);
    EXPECT_LT(body.size(), MaxAlarmText + 512) << "the line's kept bytes once, not twice or whole";
    ArrivalRecord back;
    ASSERT_TRUE(DecodeArrivalBody(body, back));
    EXPECT_EQ(back.Args.RawAlarmCode, r.Args.RawAlarmCode);
    EXPECT_EQ(back.Args.ExtraText, r.Args.ExtraText);
}

// ---- what the cut texts give ------------------------------------------------------

struct CutCase {
    const char* name;
    int16_t kind;
    const char* idCodes;  // the translation's file
    void (*fill)(AppendAlarmArgs& a, cPort& p);
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutTexts : public ProcessingFixture, public ::testing::WithParamInterface<CutCase> {
protected:
    // The alarm the event gives, as its file holds it (its numbers left out).
    std::string alarmOf(const AppendAlarmArgs& a)
    {
        s().AlarmCollection.clear();
        AppendAlarm(a);
        if (!last())
            return "no alarm";
        cAlarm kept = stored(*last());
        kept.m_AlarmId = 0;
        kept.m_FilePointer = 0;
        std::string bytes;
        kept.WriteToDisk(bytes, 0);
        return bytes;
    }
};

std::string longText(size_t size, const std::string& word)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += word + std::to_string(i) + " ";
    text.resize(size);
    return text;
}

TEST_P(CutTexts, GiveTheAlarmOfTheWholeEvent)
{
    const CutCase& c = GetParam();
    auto tr = translation("Site", c.idCodes, "01;3;Burglary;\r\n");
    auto p = port("Line", c.kind, {tr});
    AppendAlarmArgs whole = event("", p.get(), c.kind);
    c.fill(whole, *p);
    AppendAlarmArgs cut = whole;
    CutArrivalTexts(cut);
    size_t wholeBytes = 0, cutBytes = 0;
    for (const AppendAlarmArgs* a : {&whole, &cut})
        for (const std::string* t : {&a->DefaultAlarmCode, &a->ExtraText, &a->Originator, &a->ObjectID,
                                     &a->RawAlarmCode, &a->SIAPrefixText})
            (a == &whole ? wholeBytes : cutBytes) += t->size();
    EXPECT_LT(cutBytes, wholeBytes) << "something to cut";
    // At most what a translation's positions reach into a code (two Integers)
    // and what the alarm keeps after them, and a character more.
    for (const std::string* t : {&cut.DefaultAlarmCode, &cut.ExtraText, &cut.Originator, &cut.ObjectID,
                                 &cut.RawAlarmCode, &cut.SIAPrefixText})
        EXPECT_LE(t->size(), 2 * 32767 + MaxAlarmText + 1);
    const std::string fromWhole = alarmOf(whole);
    ASSERT_NE(fromWhole, "no alarm");
    EXPECT_EQ(alarmOf(cut), fromWhole);
}

constexpr const char* Objects = "FORMAT=1,4,0,0,6,2\r\n1234;Main Street 1;\r\n";

INSTANTIATE_TEST_SUITE_P(
    Events, CutTexts,
    ::testing::Values(
        CutCase{"AFreeTextOfAMegabyte", TP::Text, Objects,
                [](AppendAlarmArgs& a, cPort&) {
                    a.DefaultAlarmCode = "1234";
                    a.ExtraText = longText(1 << 20, "door ");
                    a.RawAlarmCode = "1234 " + a.ExtraText;
                }},
        // A line of free text only: its trimmed text is what the alarm keeps.
        CutCase{"BlanksWhereTheAlarmCutsAFreeText", TP::Text, Objects,
                [](AppendAlarmArgs& a, cPort&) {
                    a.ExtraText = std::string(MaxAlarmText - 7, 'a') + std::string(20, ' ') + longText(40000, "b");
                    a.RawAlarmCode = a.ExtraText;
                }},
        CutCase{"BlanksBeforeACodeLongerThanItsPositions", TP::Robofon, Objects,
                [](AppendAlarmArgs& a, cPort&) {
                    a.DefaultAlarmCode = std::string(70000, ' ') + longText(50000, "c");
                    a.ExtraText = "x";
                }},
        CutCase{"ACodeOfBlanksOnly", TP::Robofon, Objects,
                [](AppendAlarmArgs& a, cPort&) {
                    a.DefaultAlarmCode = std::string(100000, ' ');
                    a.ExtraText = "y";
                }},
        // Its ID code lies past what the alarm keeps of a text.
        CutCase{"AnObjectFarIntoTheCode", TP::Robofon, "FORMAT=32767,10\r\nOBJECT-FAR;Far Street 9;\r\n",
                [](AppendAlarmArgs& a, cPort&) {
                    a.DefaultAlarmCode = std::string(32766, 'z') + "OBJECT-FAR" + longText(60000, "d");
                }},
        CutCase{"ASiaTextCutInItsBlanks", TP::SIA, Objects,
                [](AppendAlarmArgs& a, cPort& p) {
                    p.m_DefaultSIAPrioN = 2;
                    a.ObjectID = "1234";
                    a.DefaultAlarmCode = "BA01";
                    a.SIABlockType = "N";
                    a.ExtraText = "  " + std::string(MaxAlarmText - 3, 'e') + std::string(10, ' ') + "f";
                    a.SIAPrefixText = "prefix";
                    a.SIASuffixText = "suffix";
                    a.RawAlarmCode = a.ExtraText;
                }},
        CutCase{"ASiaPrefixOfBlanks", TP::SIA, Objects,
                [](AppendAlarmArgs& a, cPort&) {
                    a.ObjectID = "1234";
                    a.DefaultAlarmCode = "BA01";
                    a.SIABlockType = "A";
                    a.SIAPrefixText = std::string(40000, ' ') + longText(40000, "p");
                }},
        CutCase{"AnSmsWhoseSenderIsTheObject", TP::SMS, Objects,
                [](AppendAlarmArgs& a, cPort& p) {
                    p.m_UseSenderAsIDCode = true;
                    a.Originator = "1234";
                    a.DefaultAlarmCode = longText(100000, "sms ") + "   ";
                }},
        CutCase{"AnAcknowledgementSmsOfLongFields", TP::SMS, Objects,
                [](AppendAlarmArgs& a, cPort&) {
                    a.IsAConfirmationSMS = true;
                    a.Originator = "0701";
                    a.ExtraText = longText(40000, "g") + "|GSM|3|" + longText(40000, "h") + "|House|more";
                }}),
    [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.name); });

// ---- the note through starts and kills ---------------------------------------------

class NoteThroughStarts : public ProcessingFixture {
protected:
    void SetUp() override
    {
        ProcessingFixture::SetUp();
        auto tr = translation("Site", Objects, "01;3;Burglary;\r\n");
        line = port("Line", TP::Robofon, {tr});
        SetArrivalPortFinder([this](const std::string& name) { return name == "Line" ? line.get() : nullptr; });
    }
    void TearDown() override
    {
        ResetArrivalsForTests();
        SetArrivalPortFinder({});
        CloseFullDiskReserve();
        ProcessingFixture::TearDown();
    }

    // The start holds the arrivals while its load runs.
    void start(int64_t reserveBytes = 0)
    {
        ResetArrivalsForTests();
        HoldArrivals();
        if (reserveBytes > 0) {
            ASSERT_TRUE(OpenFullDiskReserve(reserveBytes));
        }
    }
    // The memory of the run is gone; the files stay as they are.
    void kill()
    {
        ResetArrivalsForTests();
        CloseFullDiskReserve();
    }
    void receive(int i) { AppendAlarm(event("1234 0" + std::to_string(i), line.get(), TP::Robofon)); }
    // The same from a sender that gives it again when it is refused.
    IntakeAnswer receiveResent(int i)
    {
        AppendAlarmArgs e = event("1234 0" + std::to_string(i), line.get(), TP::Robofon);
        e.MayBeRefused = true;
        return AppendAlarm(e);
    }
    // The load is over: the noted events are presented, all of them.
    std::vector<std::string> play()
    {
        bool done = false;
        PlayNotedArrivals([&done] { done = true; });
        // A slice at a time, each at a turn of the loop.
        for (int turns = 0; !done && turns < 10000; ++turns)
            QCoreApplication::processEvents();
        EXPECT_TRUE(done);
        std::vector<std::string> codes;
        for (const auto& a : s().AlarmCollection)
            codes.push_back(a->m_AlarmCodeToStore);
        return codes;
    }
    static std::vector<std::string> codes(std::initializer_list<int> events)
    {
        std::vector<std::string> out;
        for (const int i : events)
            out.push_back("1234 0" + std::to_string(i));
        return out;
    }
    std::string note() const { return dir.read("Data/Arrivals.Noted"); }

    // A record of the layout of text lines an earlier version wrote.
    static std::string textRecord(char state, const std::string& code)
    {
        std::string payload;
        for (const std::string& field :
             {std::string("45366.5"), std::string("Robofon"), std::string("-1"), std::string("-1"), code,
              std::string(), std::string(), std::string(), std::string("PLine"), std::to_string(TP::Robofon),
              std::string("-"), std::string(), std::string("0"), std::string("0"), std::string(), std::string(),
              std::string(), code, std::string(), std::string(), std::string(), std::string()})
            payload += std::to_string(field.size()) + ":" + field;
        char head[16];
        std::snprintf(head, sizeof head, "%c%010zu\n", state, payload.size());
        return head + payload + "\n";
    }
    // A record of the layout the version before this one wrote (a head of
    // the state, "ARR", the length and one checksum over the head and the
    // body) for event i.
    std::string headedRecord(int i)
    {
        ArrivalRecord r;
        r.Sequence = uint64_t(i);
        r.Arrived = Now();
        r.Args = event("1234 0" + std::to_string(i), line.get(), TP::Robofon);
        r.HasPort = true;
        r.PortName = "Line";
        const std::string body = EncodeArrivalBody(r);
        std::string record;
        RecordWriter out(record);
        out.Put8(uint8_t(NoteRecordNoted));
        out.PutBytes("ARR");
        out.Put32(uint32_t(body.size()));
        out.Put32(Fnv1a32(body, Fnv1a32(std::string_view(record).substr(1))));
        out.PutBytes(body);
        return record;
    }

    std::unique_ptr<cPort> line;
};

// A kill cut the note's last record short (its event was never answered):
// the next start cuts it off, whatever byte the kill left it at, and the
// events noted then follow the whole records, so that none of them is lost
// at the start after that.
TEST_F(NoteThroughStarts, ARecordCutShortAtItsEndIsCutOffAtTheNextStart)
{
    start();
    for (int i = 1; i <= 3; ++i)
        receive(i);
    kill();
    const std::string whole = note();
    ASSERT_FALSE(whole.empty());
    size_t last = 0;
    for (NoteRecordRead r; ReadNoteRecord(whole, last, r) && r.Next < whole.size(); last = r.Next) {
    }
    ASSERT_GT(last, 0u);
    for (size_t cut = last + 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE("the third record cut after " + std::to_string(cut - last) + " bytes");
        ASSERT_TRUE(WriteFileAtomic(dir.path() + "Data/Arrivals.Noted", whole.substr(0, cut)));
        start();
        receive(4);
        kill();
        start();
        EXPECT_EQ(ArrivalsWaiting(), 3u) << "the two whole records and the event noted at the start before";
        kill();
    }
    start();
    EXPECT_EQ(play(), codes({1, 2, 4}));
    EXPECT_FALSE(FileExists(dir.path() + "Data/Arrivals.Noted"));
}

// A note an earlier version left in its layout of text lines is taken up:
// the events it had not presented are presented, in their order, before
// those that come now.
TEST_F(NoteThroughStarts, ANoteInTheEarlierLayoutIsTakenUp)
{
    dir.write("Data/Arrivals.Noted",
              textRecord('N', "1234 01") + textRecord('P', "1234 02") + textRecord('N', "1234 03"));
    start();
    receive(4);
    EXPECT_EQ(play(), codes({1, 3, 4}));
}

// A note the version before this one left, in its layout (a head of the
// state, "ARR", the length and one checksum over the head and the body), is
// read as it is: a record damaged in its middle loses its event only, and
// what comes now is presented after the rest.
TEST_F(NoteThroughStarts, ANoteOfTheLayoutBeforeIsReadPastADamagedRecord)
{
    std::string note;
    for (int i = 1; i <= 5; ++i) {
        std::string record = headedRecord(i);
        if (i == 3)
            record[20] ^= 0x01;
        note += record;
    }
    dir.write("Data/Arrivals.Noted", note);
    start();
    receive(6);
    EXPECT_EQ(play(), codes({1, 2, 4, 5, 6}));
}

// A note of an older layout whose length field is raised (yet below the
// largest body, so the head alone cannot tell): the record runs past the end
// of the note by what its length says, but records follow it. The reader
// goes on at the next whole record, as it does past a damaged head of
// today's layout: the damaged record's event only is lost, not every one
// after it, and the next start does not cut the note there.
struct RaisedCase {
    const char* name;
    bool text;      // the layout of text lines, else the 12-byte heads
    uint32_t by;    // what the length is raised by (0: to just below 4 MiB)
};
void PrintTo(const RaisedCase& c, std::ostream* os) { *os << c.name; }

class RaisedLength : public NoteThroughStarts, public ::testing::WithParamInterface<RaisedCase> {};

TEST_P(RaisedLength, OnlyTheDamagedRecordIsLost)
{
    const RaisedCase& c = GetParam();
    constexpr int Records = 9;
    constexpr int Damaged = 4;
    std::string note;
    for (int i = 1; i <= Records; ++i) {
        std::string record = c.text ? textRecord('N', "1234 0" + std::to_string(i)) : headedRecord(i);
        if (i == Damaged) {
            const size_t length = c.text ? std::stoul(record.substr(1, 10)) : RecordReader(record, 4).U32();
            const size_t raised = c.by > 0 ? length + c.by : MostNoteRecordBody - 1;
            if (c.text) {
                char digits[16];
                std::snprintf(digits, sizeof digits, "%010zu", raised);
                record.replace(1, 10, digits);
            } else {
                std::string field;
                RecordWriter(field).Put32(uint32_t(raised));
                record.replace(4, 4, field);
            }
        }
        note += record;
    }
    dir.write("Data/Arrivals.Noted", note);
    start();
    receive(Records + 1);
    EXPECT_EQ(dir.read("Data/Arrivals.Noted").substr(0, note.size()), note) << "the note is not cut at the damaged record";
    EXPECT_EQ(play(), codes({1, 2, 3, 5, 6, 7, 8, 9, 10}));
    const std::string log = logText();
    EXPECT_NE(log.find("are passed over to the next whole record"), std::string::npos) << log;
    EXPECT_EQ(log.find("cut short at the end"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Layouts, RaisedLength,
                         ::testing::Values(RaisedCase{"TextLinesRaisedPastTheEnd", true, 100000},
                                           RaisedCase{"TextLinesRaisedToJustBelow4MiB", true, 0},
                                           RaisedCase{"TwelveByteHeadsRaisedPastTheEnd", false, 100000},
                                           RaisedCase{"TwelveByteHeadsRaisedToJustBelow4MiB", false, 0}),
                         [](const ::testing::TestParamInfo<RaisedCase>& i) { return std::string(i.param.name); });

// Each event keeps the time it came: its age and a held reset event's
// time-out count from then, not from its presentation.
TEST_F(NoteThroughStarts, AnEventIsPresentedWithTheTimeItCame)
{
    start();
    const VbDate first = Now();
    receive(1);
    advance(90);
    const VbDate second = Now();
    receive(2);
    advance(600);
    ASSERT_EQ(play(), codes({1, 2}));
    EXPECT_EQ(s().AlarmCollection[0]->m_ArrivedTime, first);
    EXPECT_EQ(s().AlarmCollection[1]->m_ArrivedTime, second);
}

// Past its bound the note takes no more: a sender that gives its event again
// is refused, any other event is kept as on a full disk and presented in its
// turn; nothing of it stays in memory beyond where its record lies.
TEST_F(NoteThroughStarts, PastItsBoundASenderThatGivesAgainIsRefusedAndTheOthersAreKeptAsOnAFullDisk)
{
    start(64 * 1024);
    SetArrivalNoteBoundsForTests(2, 0);
    receive(1);
    receive(2);
    EXPECT_EQ(receiveResent(3), IntakeAnswer::Refused) << "refused: its sender gives it again";
    EXPECT_EQ(AppendAlarm(event("1234 04", line.get(), TP::Robofon)), IntakeAnswer::Kept);
    EXPECT_EQ(ReserveRecordsHeld(), 1u) << "the fourth in the reserve for a full disk";
    EXPECT_EQ(ArrivalsWaiting(), 3u);

    // Kept through a kill, in its turn.
    kill();
    start(64 * 1024);
    EXPECT_EQ(play(), codes({1, 2, 4}));
    EXPECT_EQ(ReserveRecordsHeld(), 0u);

    // The bound in bytes as well.
    s().AlarmCollection.clear();
    start(64 * 1024);
    receive(5);
    SetArrivalNoteBoundsForTests(0, FileSize(dir.path() + "Data/Arrivals.Noted") + 1);
    EXPECT_EQ(receiveResent(6), IntakeAnswer::Refused);
    EXPECT_EQ(play(), codes({5}));
}

// The disk and the reserve are full when the events kept in the reserve
// during the load are presented: their alarms are held in memory only, and
// each event's record stands for its alarm until the alarm's record or its
// file and lines take its place. A kill before then presents the events
// again at the next start; after it, nothing is presented twice.
struct HeldEnding {
    const char* name;
    bool stopFirst;  // a stop keeps the held alarms before they are written
};
void PrintTo(const HeldEnding& e, std::ostream* os) { *os << e.name; }

class EventStandingForItsHeldAlarm : public NoteThroughStarts, public ::testing::WithParamInterface<HeldEnding> {
protected:
    void forgetTheRun()
    {
        kill();
        s().AlarmCollection.clear();
        s().HeldBack.reset();
    }
    qsizetype alarmFiles() const
    {
        return QDir(QString::fromStdString(dir.path() + "Data/Events")).entryList(QDir::Files).size();
    }
};

TEST_P(EventStandingForItsHeldAlarm, NoAlarmIsLostOrPresentedTwiceThroughKills)
{
    start(8 * 1024);
    SetArrivalNoteBoundsForTests(0, 1);  // no event fits the note: each is kept in the reserve
    receive(1);
    receive(2);
    ASSERT_EQ(ReserveRecordsHeld(), 2u);
    size_t fillers = 0;
    while (PutInReserve(ReserveKind::WaitingSiaRecord, 1, std::string(100, 'f')) >= 0)
        ++fillers;
    ASSERT_TRUE(QDir(QString::fromStdString(dir.path() + "Data/Events")).removeRecursively());
    dir.write("Data/Events", "not a folder");

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "killed while held" : "presented again after the kill");
        ASSERT_EQ(play(), codes({1, 2}));
        EXPECT_EQ(HeldBackCount(), 2u) << "held in memory only";
        EXPECT_EQ(ReserveRecordsHeld(), fillers + 2) << "the events' records stand for their alarms";
        if (run == 0) {
            forgetTheRun();
            start(8 * 1024);
        }
    }
    if (GetParam().stopFirst) {
        // Kept in the reserve (grown for them) in place of their events: the
        // next start holds the alarms and presents no event again.
        WriteHeldBackFilesAtStop();
        EXPECT_EQ(ReserveRecordsHeld(), fillers + 2) << "the alarms' records in place of the events'";
        forgetTheRun();
        start(8 * 1024);
        LoadEventStore();
        EXPECT_EQ(HeldBackCount(), 2u);
        EXPECT_EQ(play(), codes({1, 2})) << "the alarms held, no event presented again";
    }

    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir.path() + "Data/Events")));
    MakeDir(dir.path() + "Data/Events");
    WriteHeldBackFiles(1000);
    ASSERT_TRUE(pumpUntil([] { return HeldBackCount() == 0; })) << logText();
    EXPECT_EQ(alarmFiles(), 2);
    EXPECT_EQ(ReserveRecordsHeld(), fillers) << "written: the records that stood for them are done";
    forgetTheRun();
    start(8 * 1024);
    EXPECT_EQ(play(), std::vector<std::string>{}) << "nothing presented twice";
    EXPECT_EQ(alarmFiles(), 2);
}

INSTANTIATE_TEST_SUITE_P(Endings, EventStandingForItsHeldAlarm,
                         ::testing::Values(HeldEnding{"WrittenOnceThereIsRoom", false},
                                           HeldEnding{"KeptByAStopThenWritten", true}),
                         [](const ::testing::TestParamInfo<HeldEnding>& i) { return std::string(i.param.name); });

// A large note goes a bounded piece of work a turn of the loop: its reading
// a piece of the file at a time (the start is not held by it), and its
// presentation one event a slice (here, with the jobs' share set to one item
// a slice, so each turn's work can be counted); the events come out in the
// order they came, whatever order their records lie in.
TEST_F(NoteThroughStarts, ALargeNoteIsReadAndPresentedAPieceOfWorkATurn)
{
    // Many records an earlier run presented already, a few still waiting;
    // the first ten of those came last.
    constexpr int Presented = 20000;
    constexpr int Waiting = 60;
    const auto recordOf = [this](int i, uint64_t sequence, char state) {
        ArrivalRecord r;
        r.Sequence = sequence;
        r.Arrived = Now();
        r.Args = event("1234 0" + std::to_string(i), line.get(), TP::Robofon);
        r.Args.ExtraText = std::string(100, 'x');
        r.HasPort = true;
        r.PortName = "Line";
        std::string bytes = NoteRecordOf(EncodeArrivalBody(r));
        bytes[NoteRecordStateAt] = state;
        return bytes;
    };
    std::string note;
    std::vector<std::string> expected;
    for (int i = 0; i < Presented; ++i)
        note += recordOf(100000 + i, uint64_t(i + 1), NoteRecordPresented);
    for (int i = 0; i < Waiting; ++i)
        note += recordOf(i, i < 10 ? uint64_t(1000000 - i) : uint64_t(Presented + i), NoteRecordNoted);
    for (int i = 10; i < Waiting; ++i)
        expected.push_back("1234 0" + std::to_string(i));
    for (int i = 9; i >= 0; --i)
        expected.push_back("1234 0" + std::to_string(i));
    ASSERT_GT(note.size(), size_t(3) << 20) << "a note of several pieces";
    dir.write("Data/Arrivals.Noted", note);

    ResetArrivalsForTests();
    SetArrivalJobsShareForTests(1, 0);
    HoldArrivals();
    EXPECT_EQ(ArrivalsWaiting(), 0u) << "the start goes on before the note is read (its waiting records lie at "
                                        "its end)";
    bool done = false;
    PlayNotedArrivals([&done] { done = true; });
    size_t presented = 0;
    for (int turns = 0; !done && turns < 100000; ++turns) {
        const uint64_t calls = FileSystemCallsMade();
        QCoreApplication::processEvents();
        if (s().AlarmCollection.empty()) {
            EXPECT_LE(FileSystemCallsMade() - calls, 1u) << "turn " << turns << ": a piece of the note read at most";
        }
        EXPECT_LE(s().AlarmCollection.size(), presented + 1) << "turn " << turns << ": one event presented at most";
        presented = s().AlarmCollection.size();
    }
    EXPECT_TRUE(done);
    std::vector<std::string> codes;
    for (const auto& a : s().AlarmCollection)
        codes.push_back(a->m_AlarmCode);
    EXPECT_EQ(codes, expected);
}

} // namespace
