#pragma once
// A port on a station of its own, fed through ParseAlarmBuffer, with every
// reply, sign of life and event written into one transcript in the order the
// decoder produced them. Events are described field by field, so a failing
// comparison names the field that differs.
#include "alarms/intake/AppendAlarm.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "app/Station.h"
#include "common/TestSupport.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

// Control characters of the receiver protocols, and any byte, as a text.
inline const std::string STX = "\x02";
inline const std::string ETX = "\x03";
inline const std::string ENQ = "\x05";
inline const std::string ACK = "\x06";
inline const std::string BEL = "\x07";
inline const std::string DC4 = "\x14";
inline const std::string NAK = "\x15";
inline std::string byte(int c) { return std::string(1, static_cast<char>(c)); }

inline std::string DescribeEvent(const AppendAlarmArgs& a)
{
    std::string d;
    auto add = [&d](const char* name, const std::string& value) {
        if (!d.empty())
            d += " | ";
        d += name;
        d += "=";
        d += Visible(value);
    };
    add("AlarmTime", FormatVbDate(a.AlarmTime, "YYYY-MM-DD HH:NN:SS"));
    add("ProtocolType", a.ProtocolType);
    add("DefaultPrio", std::to_string(a.DefaultPrio));
    add("DefaultType", std::to_string(a.DefaultType));
    add("DefaultAlarmCode", a.DefaultAlarmCode);
    add("ExtraText", a.ExtraText);
    add("Originator", a.Originator);
    add("ObjectID", a.ObjectID);
    add("PortObject", a.PortObject ? a.PortObject->m_PortName : std::string("(none)"));
    add("TranslationNumberToUse", std::to_string(a.TranslationNumberToUse));
    add("SpecificTranslationToUse", a.SpecificTranslationToUse ? a.SpecificTranslationToUse->m_FileName : "(none)");
    add("LineCardNumber", a.LineCardNumber);
    add("MessageIsFollowedBySpeech", a.MessageIsFollowedBySpeech ? "True" : "False");
    add("IsAConfirmationSMS", a.IsAConfirmationSMS ? "True" : "False");
    add("XMLDocument", a.XMLDocument);
    add("ForcedTypeCode", a.ForcedTypeCode);
    add("SIAModifier", a.SIAModifier);
    add("RawAlarmCode", a.RawAlarmCode);
    add("SIABlockType", a.SIABlockType);
    add("SIAPrefixText", a.SIAPrefixText);
    add("SIASuffixText", a.SIASuffixText);
    add("URL", a.URL);
    return d;
}

class DecoderFixture : public ::testing::Test {
protected:
    // 2024-03-15 10:00:00, a Friday.
    static QDateTime fixedNow() { return QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)); }
    static VbDate now() { return ToVbDate(fixedNow()); }

    void SetUp() override
    {
        MakeDir(dir.path() + "LogFiles");
        st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
        SetClockForTests([] { return fixedNow(); });
        SetAppendAlarmHookForTests([this](const AppendAlarmArgs& a) {
            events.push_back(a);
            transcript.push_back("event " + DescribeEvent(a));
            if (keepEvents) {
                // Stands for the intake storing the alarm.
                auto alarm = std::make_shared<cAlarm>();
                alarm->m_AlarmCode = a.DefaultAlarmCode;
                alarm->m_IsStored = true;
                st->get().AlarmCollection.push_back(alarm);
            }
        });
        DecoderObserverForTests observer;
        observer.onReply = [this](cPort&, const std::string& bytes) {
            replies += bytes;
            transcript.push_back("reply " + Visible(bytes));
        };
        observer.onSignOfLife = [this](cPort&) {
            ++signsOfLife;
            transcript.push_back("alive");
        };
        SetDecoderObserverForTests(observer);
        port = std::make_shared<cPort>();
        // The documented defaults of the port settings that the decoders read.
        port->m_PortName = "PortTest";
        port->m_PortDescription = "Test port";
        port->m_PortType = PortType::TCPS;
        port->m_IsFramedFormat = true;
        port->m_WrapWithSTXETX = true;
        port->m_RequireNumericIdCode = true;
        port->m_ParseNumericIDCodeFieldUsingSpace = true;
        port->m_TextCrLfReplaceCharacter = 32;
        port->m_SMSCrLfReplaceCharacter = 9;
        port->m_MLR2QualifierAsNumber = true;
        port->m_GoogolTextLimit = 120;
        port->m_CLIdTranslatedSIAAliveTestType = "99";
        port->m_CLIdTranslatedContactIDAliveTestType = "99";
        port->m_CLIdTranslatedDefaultAliveTestType = "99";
    }

    void TearDown() override
    {
        SetDecoderObserverForTests({});
        SetAppendAlarmHookForTests({});
        port.reset();
        st.reset();
        ClearClockForTests();
    }

    void format(int16_t messageFormat) { port->m_MessageFormat = messageFormat; }

    void feed(const std::string& chunk) { port->ParseAlarmBuffer(chunk); }
    void feedBytewise(const std::string& bytes)
    {
        for (char c : bytes)
            port->ParseAlarmBuffer(std::string(1, c));
    }
    void feedInPieces(const std::string& bytes, size_t piece)
    {
        for (size_t i = 0; i < bytes.size(); i += piece)
            port->ParseAlarmBuffer(bytes.substr(i, piece));
    }

    void forget()
    {
        transcript.clear();
        events.clear();
        replies.clear();
        signsOfLife = 0;
    }
    void reset()
    {
        forget();
        port->m_AlarmBuffer.clear();
        port->m_RSM02RecordText.clear();
    }

    // A telegram that stands before and after a table row when the row is
    // fed glued to others, with what it gives; tail (the start of a further
    // telegram) follows the glued input and must stay in the buffer.
    struct Neighbour {
        std::string bytes;
        std::vector<std::string> transcript;
        std::string tail;
    };
    // One row of a decoder table fed whole, byte by byte and glued between
    // two neighbours: each way gives the row's transcript (glued: inside the
    // neighbours' own) and leaves nothing in the buffer but the tail.
    void checkFedThreeWays(const std::string& name, const std::string& input, const std::vector<std::string>& expected,
                           const Neighbour& neighbour)
    {
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(name + (mode == 0 ? " (whole)" : mode == 1 ? " (bytewise)" : " (glued)"));
            reset();
            std::vector<std::string> want = expected;
            if (mode == 0) {
                feed(input);
            } else if (mode == 1) {
                feedBytewise(input);
            } else {
                feed(neighbour.bytes + input + neighbour.bytes + neighbour.tail);
                want.insert(want.begin(), neighbour.transcript.begin(), neighbour.transcript.end());
                want.insert(want.end(), neighbour.transcript.begin(), neighbour.transcript.end());
            }
            EXPECT_EQ(transcript, want);
            EXPECT_EQ(port->m_AlarmBuffer.str(), mode == 2 ? neighbour.tail : std::string());
        }
    }

    // What the transcript of an event with these arguments reads.
    static std::string Ev(const AppendAlarmArgs& a) { return "event " + DescribeEvent(a); }
    static std::string Reply(std::string_view bytes) { return "reply " + Visible(bytes); }

    // An event of this port with the common starting values.
    AppendAlarmArgs event(std::string protocol, int16_t kind, VbDate when = 0)
    {
        return NewPortEvent(*port, when == 0 ? now() : when, std::move(protocol), kind);
    }

    TempFolder dir;
    std::unique_ptr<ScopedStation> st;
    std::shared_ptr<cPort> port;
    std::vector<std::string> transcript;
    std::vector<AppendAlarmArgs> events;
    std::string replies;
    int signsOfLife = 0;
    bool keepEvents = false;  // the hook stores every event as an alarm
};

} // namespace orvane::test
