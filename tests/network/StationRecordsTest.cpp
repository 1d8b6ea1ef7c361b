// The station records byte for byte, written from a known alarm, object and
// translation, and read back into the same fields.
#include "alarms/AlarmsFixture.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "lists/TranslationTreeModel.h"
#include "network/StationRecords.h"
#include "network/WireTestClient.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

using wire::dt;
using wire::i16;
using wire::i32;
using wire::s16;

// The number in a text value is the position of its field in the record: "c9" is the ninth field,
// "r34" the last. Two fields that change places therefore show up in a comparison. Keep the
// numbers in step when a field is added.
cAlarm sampleAlarm()
{
    cAlarm a;
    a.m_FilePointer = 4711;
    a.m_IsStored = true;
    a.m_Status = WaitingForResetCommented;
    a.m_Repeated = -1;
    a.m_SentToNimbus = 0;
    a.m_TimeStamp = DateSerial(2024, 3, 15) + TimeSerial(10, 0, 1);
    a.m_AckedTime = 0;
    a.m_ArrivedTime = DateSerial(2024, 3, 15) + TimeSerial(10, 0, 2);
    // This time and m_URL below are not part of the record. They are set so that the byte
    // comparison would fail if one of them were written.
    a.m_RepeatedCompareTime = DateSerial(2000, 1, 1);
    a.m_AlarmCodeToStore = "c9";
    a.m_AlarmCode = "c10";
    a.m_ExtraText = "x11";
    a.m_ProtocolType = "p12";
    a.m_TranslatedPrio = "3";
    a.m_TranslatedTypeCode = "t14";
    a.m_TranslatedIDCode = "i15";
    a.m_TranslatedMapName = "m16";
    a.m_TranslationFile = "f17";
    a.m_ResetTypeCode = "r18";
    a.m_Prio = "p19";
    a.m_TypeCode = "t20";
    a.m_IdCode = "i21";
    a.m_SIAStatus = "s22";
    a.m_SIAAddress = "a23";
    a.m_SIAModifier = "m24";
    a.m_SmallComment = "c25";
    a.m_Originator = "o26";
    // The blank at the end must survive the trip, so texts may not be trimmed.
    a.m_User = "AB ";
    a.m_PortDescription = "d28";
    a.m_Customer = "c29";
    a.m_LineCardNumber = "l30";
    // More than 16 bits can hold, so a field written as an Integer by mistake would lose its upper
    // part.
    a.m_AlarmId = 70000;
    a.m_ResetIdCode = "r32";
    a.m_ObjectInformation = "o33";
    a.m_RawAlarmCode = "r34";
    a.m_URL = "http://not.carried";
    return a;
}

// The record of sampleAlarm() field by field.
std::string sampleRecord()
{
    // True travels as -1, the status WaitingForResetCommented as 3, and the unset acknowledge time
    // as 1899-12-30 00:00:00. The expected bytes are built with the helpers of the wire namespace
    // and not with the encoders under test, so an error there cannot cancel itself out.
    std::string r = i32(4711) + i16(-1) + i16(3) + i16(-1) + i16(0) + dt(2024, 3, 15, 10, 0, 1) +
                    dt(1899, 12, 30, 0, 0, 0) + dt(2024, 3, 15, 10, 0, 2);
    for (const char* s : {"c9", "c10", "x11", "p12", "3", "t14", "i15", "m16", "f17", "r18", "p19", "t20", "i21",
                          "s22", "a23", "m24", "c25", "o26", "AB ", "d28", "c29", "l30"})
        r += s16(s);
    r += i32(70000);
    for (const char* s : {"r32", "o33", "r34"})
        r += s16(s);
    return r;
}

class StationRecords : public AlarmsFixture {};

TEST_F(StationRecords, AlarmRecordHasTheFieldsInDeclarationOrder)
{
    EXPECT_EQ(NetworkAlarmRecord(sampleAlarm()), sampleRecord());
}

TEST_F(StationRecords, AlarmRecordReadsBackIntoTheCarriedFieldsOnly)
{
    // The alarm starts with values in fields that the record does not carry. Reading has to fill
    // the existing alarm in place, since replacing it with a fresh one would lose them.
    cAlarm held;
    held.m_URL = "http://kept";
    held.m_TranslationNumberToUse = 12;
    held.m_RepeatedCompareTime = 5;
    held.m_ListItem = "K4711";
    const std::string record = sampleRecord();
    PayloadReader in(record);
    ASSERT_TRUE(ReadNetworkAlarmRecord(in, held));
    EXPECT_TRUE(in.AtEnd());
    // Writing the alarm again compares the 34 carried fields at once, without naming them one by
    // one.
    EXPECT_EQ(NetworkAlarmRecord(held), sampleRecord());
    EXPECT_EQ(held.m_AckedTime, 0.0);  // travelled as 1899-12-30 00:00:00
    EXPECT_EQ(held.m_URL, "http://kept");
    EXPECT_EQ(held.m_TranslationNumberToUse, 12);
    EXPECT_EQ(held.m_RepeatedCompareTime, 5.0);
    EXPECT_EQ(held.m_ListItem, "K4711");
}

TEST_F(StationRecords, IncompleteAlarmRecordChangesNothing)
{
    const std::string record = sampleRecord();
    // The cuts leave nothing, three of the four bytes of the first Long, a break inside the third
    // date (bytes 36 to 47), and a record that lacks just its last byte.
    for (size_t cut : {size_t(0), size_t(3), size_t(40), record.size() - 1}) {
        cAlarm held;
        held.m_SmallComment = "before";
        const std::string part = record.substr(0, cut);
        PayloadReader in(part);
        EXPECT_FALSE(ReadNetworkAlarmRecord(in, held)) << cut;
        EXPECT_EQ(held.m_SmallComment, "before") << cut;
        // With 40 bytes the file pointer was there in full and still may not reach the alarm. The
        // fields have to be taken over after the last one has been read.
        EXPECT_EQ(held.m_FilePointer, 0) << cut;
    }
}

// The two alive tests get different intervals, flags and expiry times, so a mix-up of the first
// and second shows in the bytes.
std::shared_ptr<cIDCode> sampleObject()
{
    auto o = std::make_shared<cIDCode>();
    o->m_AliveTestIntervalOrTimeStamps = "60";
    o->m_AliveTestIntervalHasExceeded = true;
    o->m_IdCode = "4711";
    o->m_LastIncomingEvent = DateSerial(2024, 3, 15) + TimeSerial(9, 0, 0);
    o->SetNextAliveTestExpirationTime(1, DateSerial(2024, 3, 15) + TimeSerial(10, 0, 0));
    o->m_MapName = "Plan.bmp/10/20";
    o->m_ServiceMode = LoggingOnlyPeriod;
    o->m_ServicePeriodBegin = DateSerial(2024, 3, 16);
    o->m_ServicePeriodEnd = DateSerial(2024, 3, 17);
    o->m_ObjectName = "Care home";
    o->m_Originator = "+4670";
    o->m_RBM600ExportAlarmCode = "E1";
    o->m_RBM600ExportProtocol = "P1";
    o->m_Customer = "Customer 400";
    o->m_ResetIdCode = "4712";
    o->m_AliveTest2IntervalOrTimeStamps = "08:00";
    o->m_AliveTest2IntervalHasExceeded = false;
    o->SetNextAliveTestExpirationTime(2, DateSerial(2024, 3, 16) + TimeSerial(8, 0, 0));
    return o;
}

// Fields 1 to 18 of sampleObject(), with or without field 3.
std::string sampleObjectFields(bool withIdCode)
{
    // The service mode LoggingOnlyPeriod travels as 2, and the two exceeded flags as -1 and 0.
    // Field 3 is left out for the update message, which has the code in front of these fields.
    return s16("60") + i16(-1) + (withIdCode ? s16("4711") : "") + dt(2024, 3, 15, 9, 0, 0) + dt(2024, 3, 15, 10, 0, 0) +
           s16("Plan.bmp/10/20") + i16(2) + dt(2024, 3, 16, 0, 0, 0) + dt(2024, 3, 17, 0, 0, 0) + s16("Care home") +
           s16("+4670") + s16("E1") + s16("P1") + s16("Customer 400") + s16("4712") + s16("08:00") + i16(0) +
           dt(2024, 3, 16, 8, 0, 0);
}

TEST_F(StationRecords, ObjectRecordCarriesBothAliveTestExpiries)
{
    std::string out;
    AppendNetworkIDCodeRecord(out, *sampleObject());
    EXPECT_EQ(out, sampleObjectFields(true));

    PayloadReader in(out);
    // Reading goes in two steps: the bytes become a plain state, and the state is then applied to
    // an object. A record that fails to read therefore need not touch the object.
    NetworkIDCodeState state;
    ASSERT_TRUE(ReadNetworkIDCodeRecord(in, state));
    cIDCode back;
    ApplyIDCodeState(state, back);
    std::string again;
    AppendNetworkIDCodeRecord(again, back);
    EXPECT_EQ(again, out);
    EXPECT_EQ(back.GetNextAliveTestExpirationTime(1), DateSerial(2024, 3, 15) + TimeSerial(10, 0, 0));
    EXPECT_EQ(back.GetNextAliveTestExpirationTime(2), DateSerial(2024, 3, 16) + TimeSerial(8, 0, 0));
}

TEST_F(StationRecords, TranslationPayloadIsNameObjectsAndTypeCodes)
{
    cTranslate empty;
    empty.m_FileName = "Shops";
    // Both counts are written even when the lists are empty; the reader has no other way to tell
    // where a list ends.
    EXPECT_EQ(TranslationPayload(empty), s16("Shops") + i16(0) + i16(0));

    cTranslate t;
    t.m_FileName = "Care";
    t.m_IdCodes.push_back(sampleObject());
    cTypeCode code;
    code.m_Name = "Door forced";
    code.m_Prio = 1;
    // The codes are texts, so their leading zeros have to come back.
    code.m_ResetTypeCode = "099";
    code.m_TypeCode = "001";
    t.m_TypeCodes.push_back(code);
    const std::string payload = TranslationPayload(t);
    EXPECT_EQ(payload, s16("Care") + i16(1) + sampleObjectFields(true) + i16(1) + s16("Door forced") + i16(1) +
                           s16("099") + s16("001"));

    const auto back = ReadTranslationPayload(payload);
    ASSERT_TRUE(back);
    EXPECT_EQ(TranslationPayload(*back), payload);
    // This compares pointers: the lookup must give the very object held in the list, not an equal
    // copy.
    EXPECT_EQ(back->FindIdCode("4711"), back->m_IdCodes[0]);
    // One missing byte in the last text refuses the whole payload. The negative count below is
    // refused too and not read as an empty list.
    EXPECT_FALSE(ReadTranslationPayload(payload.substr(0, payload.size() - 1)));
    EXPECT_FALSE(ReadTranslationPayload(s16("Neg") + i16(-1) + i16(0)));
}

// The counts are 16 bits: a list beyond 32767 is cut to 32767 records (and
// logged), so the reader's count and the records still agree.
TEST_F(StationRecords, OverlongObjectListIsCutToWhatItsCountCarries)
{
    cTranslate t;
    t.m_FileName = "Big";
    // Two entries over the limit. The codes count from 0, so the last of the 32767 kept is 32766.
    // If the surplus records were still written, the reader would take the count of type codes
    // from the middle of an object.
    for (int i = 0; i < 32769; ++i) {
        auto o = std::make_shared<cIDCode>();
        o->m_IdCode = std::to_string(i);
        t.m_IdCodes.push_back(o);
    }
    const auto back = ReadTranslationPayload(TranslationPayload(t));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->m_IdCodes.size(), 32767u);
    EXPECT_EQ(back->m_IdCodes.back()->m_IdCode, "32766");
    EXPECT_NE(logText().find("The object list of translation Big of 32769 entries was cut to 32767"), std::string::npos)
        << logText();
}

TEST_F(StationRecords, UpdateIdCodeIsTheObjectRecordWithItsCodeUpFront)
{
    cTranslate t;
    t.m_FileName = "Care";
    const auto o = sampleObject();
    const std::string payload = UpdateIDCodePayload(t, *o);
    // The code moves up behind the translation name and is missing from its usual place as field
    // 3. An object record reader cannot be used on these fields unchanged.
    EXPECT_EQ(payload, s16("Care") + s16("4711") + sampleObjectFields(false));
    UpdateIDCodeMessage m;
    ASSERT_TRUE(ReadUpdateIDCodePayload(payload, m));
    EXPECT_EQ(m.TranslationName, "Care");
    EXPECT_EQ(m.State.IdCode, "4711");
    EXPECT_EQ(m.State.Customer, "Customer 400");
    EXPECT_EQ(m.State.NextAliveTest2Expiration, DateSerial(2024, 3, 16) + TimeSerial(8, 0, 0));
    // Two bytes less takes away the seconds of the last date.
    EXPECT_FALSE(ReadUpdateIDCodePayload(payload.substr(0, payload.size() - 2), m));
}

TEST_F(StationRecords, ObjectMessagesCarryNameCodeAndServicePeriod)
{
    EXPECT_EQ(ResetAliveTestTimerPayload("Care", "4711"), s16("Care") + s16("4711"));
    const auto o = sampleObject();
    const std::string payload = ServiceModePayload("Care", *o);
    EXPECT_EQ(payload, s16("Care") + s16("4711") + i16(2) + dt(2024, 3, 16, 0, 0, 0) + dt(2024, 3, 17, 0, 0, 0));
    ObjectMessage m;
    ASSERT_TRUE(ReadServiceModePayload(payload, m));
    EXPECT_EQ(m.ServiceMode, 2);
    EXPECT_EQ(m.ServicePeriodEnd, DateSerial(2024, 3, 17));
    // Ten bytes hold the name in six and then the length and the first two characters of the code,
    // so the cut falls inside the code.
    EXPECT_FALSE(ReadServiceModePayload(payload.substr(0, 10), m));
}

TEST_F(StationRecords, PortTreeIsEveryNodeWithItsLevelPrefix)
{
    // The nodes go out depth first, a parent before its children and siblings in the order they
    // were added. Each level below the top puts one backslash in front of the text, so "\\\\Shops"
    // in the source is two backslashes on the wire.
    TranslationTreeModel tree;
    auto* port = tree.addNode(nullptr, "Receiver (Line 1)");
    auto* kind = tree.addNode(port, "Robofon", 1, true);
    tree.addNode(kind, "Shops", 1);
    tree.addNode(kind, "Banks", 1);
    EXPECT_EQ(PortTreeNodeList(tree),
              s16("Receiver (Line 1)") + s16("\\Robofon") + s16("\\\\Shops") + s16("\\\\Banks"));
}

struct TreeEntry {
    std::string text;
    int level;
    // Index of the parent in the same list, or -1 for an entry at the top.
    int parent;
    bool operator==(const TreeEntry&) const = default;
};

TEST_F(StationRecords, PortTreeReadsBackIntoLevelsAndParents)
{
    std::vector<PortTreeEntry> entries;
    // D comes after the deeper C and must find its way back to A. F claims level 2 directly below
    // E, where no level 1 exists, so it is placed at level 1 with E, index 4, as its parent.
    ASSERT_TRUE(ReadPortTreeNodeList(s16("A") + s16("\\B") + s16("\\\\C") + s16("\\D") + s16("E") + s16("\\\\F"),
                                     entries));
    std::vector<TreeEntry> got;
    for (const auto& e : entries)
        got.push_back({e.Text, e.Level, e.Parent});
    const std::vector<TreeEntry> expected{{"A", 0, -1}, {"B", 1, 0}, {"C", 2, 1},
                                          {"D", 1, 0},  {"E", 0, -1}, {"F", 1, 4}};  // F has no kind above it
    EXPECT_EQ(got, expected);
    entries.clear();
    // The second text announces five characters and brings two.
    EXPECT_FALSE(ReadPortTreeNodeList(s16("A") + i16(5) + "ab", entries));
    // Unlike the alarm record, a failed list leaves the entries read so far in the vector, so the
    // return value decides whether they may be used.
    EXPECT_EQ(entries.size(), 1u);
}

} // namespace
} // namespace orvane::test
