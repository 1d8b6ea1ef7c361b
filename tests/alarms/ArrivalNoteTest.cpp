// The record of an event noted while the stored alarms load holds every
// argument the intake is given, byte for byte, and finds the port and the
// translation again by their names.
#include "AlarmsFixture.h"

#include "alarms/ArrivalNote.h"
#include "alarms/IntakePort.h"
#include "alarms/cTranslate.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// A port as the intake sees it.
struct NamedPort : IntakePort {
    explicit NamedPort(const std::string& name) { m_PortName = name; }
};

class ArrivalNoteTest : public AlarmsFixture {
protected:
    void TearDown() override
    {
        SetArrivalPortFinder({});
        AlarmsFixture::TearDown();
    }
};

struct ArrivalCase {
    const char* name;
    void (*fill)(AppendAlarmArgs& a);
};
void PrintTo(const ArrivalCase& c, std::ostream* os) { *os << c.name; }

class ArrivalRecord : public ArrivalNoteTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(ArrivalRecord, GivesBackEveryArgument)
{
    NamedPort port("SurGard");
    SetArrivalPortFinder([&port](const std::string& name) { return name == "SurGard" ? &port : nullptr; });
    auto translation = std::make_shared<cTranslate>();
    translation->m_FileName = "Panels";
    s().TranslationCollection.push_back(translation);

    AppendAlarmArgs a;
    GetParam().fill(a);
    if (a.PortObject)
        a.PortObject = &port;
    if (a.SpecificTranslationToUse)
        a.SpecificTranslationToUse = translation;
    AppendAlarmArgs b;
    ASSERT_TRUE(DecodeArrival(EncodeArrival(a), b));
    EXPECT_EQ(b.AlarmTime, a.AlarmTime);
    EXPECT_EQ(b.ProtocolType, a.ProtocolType);
    EXPECT_EQ(b.DefaultPrio, a.DefaultPrio);
    EXPECT_EQ(b.DefaultType, a.DefaultType);
    EXPECT_EQ(b.DefaultAlarmCode, a.DefaultAlarmCode);
    EXPECT_EQ(b.ExtraText, a.ExtraText);
    EXPECT_EQ(b.Originator, a.Originator);
    EXPECT_EQ(b.ObjectID, a.ObjectID);
    EXPECT_EQ(b.PortObject, a.PortObject);
    EXPECT_EQ(b.TranslationNumberToUse, a.TranslationNumberToUse);
    EXPECT_EQ(b.SpecificTranslationToUse, a.SpecificTranslationToUse);
    EXPECT_EQ(b.LineCardNumber, a.LineCardNumber);
    EXPECT_EQ(b.MessageIsFollowedBySpeech, a.MessageIsFollowedBySpeech);
    EXPECT_EQ(b.IsAConfirmationSMS, a.IsAConfirmationSMS);
    EXPECT_EQ(b.XMLDocument, a.XMLDocument);
    EXPECT_EQ(b.ForcedTypeCode, a.ForcedTypeCode);
    EXPECT_EQ(b.SIAModifier, a.SIAModifier);
    EXPECT_EQ(b.RawAlarmCode, a.RawAlarmCode);
    EXPECT_EQ(b.SIABlockType, a.SIABlockType);
    EXPECT_EQ(b.SIAPrefixText, a.SIAPrefixText);
    EXPECT_EQ(b.SIASuffixText, a.SIASuffixText);
    EXPECT_EQ(b.URL, a.URL);
    // A record cut anywhere is no record.
    const std::string record = EncodeArrival(a);
    for (size_t cut = 0; cut < record.size(); ++cut) {
        AppendAlarmArgs c;
        EXPECT_FALSE(DecodeArrival(std::string_view(record).substr(0, cut), c)) << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ArrivalNoteTest, ArrivalRecord,
    ::testing::Values(
        ArrivalCase{"NothingSet", [](AppendAlarmArgs&) {}},
        ArrivalCase{"ADecodersEvent",
                    [](AppendAlarmArgs& a) {
                        a.AlarmTime = 45366.41666666666;
                        a.ProtocolType = "Contact ID";
                        a.DefaultPrio = 3;
                        a.DefaultType = 12;
                        a.DefaultAlarmCode = "1234E13001";
                        a.PortObject = reinterpret_cast<IntakePort*>(1);
                        a.TranslationNumberToUse = 7;
                        a.LineCardNumber = "01";
                        a.MessageIsFollowedBySpeech = true;
                        a.RawAlarmCode = "5011 18123401E13001001\x14";
                    }},
        ArrivalCase{"TextsWithTheRecordsOwnSigns",
                    [](AppendAlarmArgs& a) {
                        a.AlarmTime = -1.5;
                        a.ExtraText = "12:34:56\n7:x";
                        a.Originator = std::string("a\0b", 3);
                        a.ObjectID = "10:";
                        a.XMLDocument = "<a>\r\n<b x=\"1:2\"/></a>";
                        a.SIAModifier = "\xe9\xff";
                        a.SIAPrefixText = ":";
                        a.SIASuffixText = "9999999999:";
                        a.URL = "http://h:80/p?q=1";
                        a.ForcedTypeCode = "-1";
                        a.IsAConfirmationSMS = true;
                    }},
        ArrivalCase{"AStationEventWithItsTranslation",
                    [](AppendAlarmArgs& a) {
                        a.ProtocolType = "Orvane";
                        a.SpecificTranslationToUse = std::make_shared<cTranslate>();
                        a.DefaultPrio = -1;
                        a.DefaultType = -1;
                        a.SIABlockType = "N";
                    }}),
    [](const ::testing::TestParamInfo<ArrivalCase>& i) { return std::string(i.param.name); });

// A port or a translation gone by the time the event is presented: the
// event is presented without it, as one that came with none.
TEST_F(ArrivalNoteTest, APortOrTranslationGoneIsNone)
{
    NamedPort port("Gone");
    AppendAlarmArgs a;
    a.PortObject = &port;
    a.SpecificTranslationToUse = std::make_shared<cTranslate>();
    a.SpecificTranslationToUse->m_FileName = "Gone";
    SetArrivalPortFinder([](const std::string&) { return nullptr; });
    AppendAlarmArgs b;
    ASSERT_TRUE(DecodeArrival(EncodeArrival(a), b));
    EXPECT_EQ(b.PortObject, nullptr);
    EXPECT_EQ(b.SpecificTranslationToUse, nullptr);
}

} // namespace
