/*
 * Builds Googol T1 telegrams byte by byte, feeds them to a port and compares what comes out: signs
 * of life, alarm events and replies, in the order they occur. Framed telegrams start with SOH and
 * end in a check value, text telegrams lie between STX and ETX, and a lone BEL is a poll. Complete
 * telegrams are compared as whole transcripts, while split, damaged, short and overlong ones are
 * also checked against what stays in the port's receive buffer. The last test goes the other way
 * and checks the clock telegram the station sends.
 */
#include "DecoderFixture.h"
#include "GoogolFrames.h"

#include "alarms/translation/TranslationProtocol.h"
#include "foundation/Language.h"
#include "platform/Companion.h"
#include "platform/OleDate.h"

using namespace orvane;
using namespace orvane::test;

namespace {

class Googol : public DecoderFixture {
protected:
    void SetUp() override
    {
        DecoderFixture::SetUp();
        format(MessageFormat::GoogolT1);
    }
    // Gives the transcript entry expected for one event. Only the fields the T1 decoder decides
    // are passed in; event() supplies the rest, so a row in a table shows just what matters.
    std::string ev(std::string protocol, int16_t kind, const std::string& code, const std::string& extra,
                   const std::string& raw, bool speech = false, VbDate when = 0)
    {
        AppendAlarmArgs a = event(std::move(protocol), kind, when);
        a.DefaultAlarmCode = code;
        a.ExtraText = extra;
        a.RawAlarmCode = raw;
        a.MessageIsFollowedBySpeech = speech;
        return Ev(a);
    }
    // A text telegram has no type byte, so the protocol name and translation are the same for each
    // of them.
    std::string textEv(const std::string& code, const std::string& extra, const std::string& raw)
    {
        return ev("T1 text", TranslationProtocol::Text, code, extra, raw);
    }
};

// The order within a row counts. Event frames give the sign of life, the event, then ACK, but a
// frame of kind '1' is answered before its sign of life. Text telegrams give the event alone,
// without ACK. A numbered frame gets its number back with the top bit set: 0x85 stays 0x85, and
// 0x05 becomes 0x85, while number 0 gets a bare ACK.
TEST_F(Googol, FrameAndTextTable)
{
    namespace TP = TranslationProtocol;
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> expected;
    };
    // The blanks around the text are deliberate: the expected raw code is "123 Door open", so the
    // ends are trimmed before the number is split off as the code.
    const std::string sia = frame(eventData(0x31, " 123 Door open "));
    const std::string siaEv = ev(GetLanguageText(2107), TP::SIA, "123", "Door open", "123 Door open");
    // An event frame is acknowledged once its alarm is stored.
    const std::vector<Case> cases = {
        {"event frame", sia, {"alive", siaEv, Reply(ACK)}},
        {"every event type", frame(eventData(0x11, "1")) + frame(eventData(0x12, "2")) + frame(eventData(0x13, "3")) +
                                 frame(eventData(0x14, "4")) + frame(eventData(0x15, "5")) + frame(eventData(0x21, "6")) +
                                 frame(eventData(0x22, "7")),
         {"alive", ev(GetLanguageText(2100), TP::Robofon, "1", "", "1"), Reply(ACK),
          "alive", ev(GetLanguageText(2101), TP::Googol, "2", "", "2"), Reply(ACK),
          "alive", ev(GetLanguageText(2102), TP::P100, "3", "", "3"), Reply(ACK),
          "alive", ev(GetLanguageText(2103), TP::LA100, "4", "", "4"), Reply(ACK),
          "alive", ev(GetLanguageText(2104), TP::ContactID, "5", "", "5"), Reply(ACK),
          "alive", ev(GetLanguageText(2105), TP::SMS, "6", "", "6"), Reply(ACK),
          "alive", ev(GetLanguageText(2106), TP::SOSAccess, "7", "", "7"), Reply(ACK)}},
        {"unknown type after a known one", sia + frame(eventData(0x16, "9 x")),
         {"alive", siaEv, Reply(ACK), "alive", ev("", TP::Orvane, "9", "x", "9 x"), Reply(ACK)}},
        {"speech flag", frame(eventData(0x12, "5", 1)),
         {"alive", ev(GetLanguageText(2101), TP::Googol, "5", "", "5", true), Reply(ACK)}},
        {"word first stays extra text", frame(eventData(0x12, "Door open")),
         {"alive", ev(GetLanguageText(2101), TP::Googol, "", "Door open", "Door open"), Reply(ACK)}},
        {"numbered frame echoes its number", frame(eventData(0x12, "1"), '0', 0x85),
         {"alive", ev(GetLanguageText(2101), TP::Googol, "1", "", "1"), Reply(ACK + "\x85")}},
        {"number without top bit gets it", frame("", '1', 0x05), {Reply(ACK + "\x85"), "alive"}},
        {"other frame kinds raise nothing", frame(eventData(0x12, "1"), '1'), {Reply(ACK), "alive"}},
        {"poll", BEL, {"alive", Reply(ACK)}},
        {"noise and polls before a frame", "ab" + BEL + "c" + BEL + sia,
         {"alive", Reply(ACK), "alive", Reply(ACK), "alive", siaEv, Reply(ACK)}},
        {"text telegram", STX + " 123 Door open " + ETX, {textEv("123", "Door open", "123 Door open")}},
        {"text telegram without code", STX + "Door open" + ETX, {textEv("", "Door open", "Door open")}},
        {"text then frame", STX + "7" + ETX + sia, {textEv("7", "", "7"), "alive", siaEv, Reply(ACK)}},
    };
    // Code 42 occurs in no row of the table, so an event that came from the wrong input would show
    // in the comparison.
    const Neighbour other{frame(eventData(0x15, "42")),
                          {"alive", ev(GetLanguageText(2104), TP::ContactID, "42", "", "42"), Reply(ACK)},
                          ""};
    for (const auto& c : cases)
        checkFedThreeWays(c.name, c.input, c.expected, other);
}

// The frame is 21 bytes long: 6 of header, 13 of data and 2 of check value. It arrives here in
// pieces of 10, 5 and 6 bytes, and nothing may come out before the last one.
TEST_F(Googol, HalfFrameWaitsAndSplitFramesDecodeWhole)
{
    const std::string f = frame(eventData(0x12, "77"));
    feed(BEL + f + f.substr(0, 10));
    EXPECT_EQ(transcript.size(), 5u);  // alive, ACK, alive, event, ACK
    EXPECT_EQ(port->m_AlarmBuffer.str(), f.substr(0, 10));
    forget();
    feed(f.substr(10, 5));
    EXPECT_TRUE(transcript.empty());
    feed(f.substr(15));
    // The count is for the split frame alone, as forget() has dropped the event of the whole frame
    // before it.
    EXPECT_EQ(events.size(), 1u);
    EXPECT_TRUE(port->m_AlarmBuffer.empty());
}

// A frame with a wrong check value gets no answer and no sign of life, and the good frame behind
// it in the same chunk is lost too.
TEST_F(Googol, WrongCheckValueDropsEverythingSilently)
{
    std::string bad = frame(eventData(0x12, "1"));
    // Flipping one bit of the low check byte is certain to make the value differ, whatever the CRC
    // was.
    bad.back() ^= 0x40;
    feed(bad + frame(eventData(0x12, "2")));
    EXPECT_TRUE(transcript.empty());
    EXPECT_TRUE(port->m_AlarmBuffer.empty());
}

// The length n decides which fields exist: bytes 0 to 5 are the time, 9 is the type, 10 the speech
// flag, and the text starts at 11. A field beyond n counts as absent and must not be read from the
// check value that follows.
TEST_F(Googol, ShortFramesGiveOnlyWhatTheyHold)
{
    namespace TP = TranslationProtocol;
    port->m_TimeStampFromRBM = true;
    // n = 0: no time, no type, no text.
    feed(frame(""));
    // n = 10: the type byte is there, the speech flag is not.
    feed(frame(eventData(0x31, "").substr(0, 10)));
    // n = 3: a partial time is no time.
    feed(frame(byte(24) + byte(1) + byte(2)));
    ASSERT_EQ(events.size(), 3u);
    // Each frame: sign of life, event, answer.
    EXPECT_EQ(transcript[1], ev("", TP::Orvane, "", "", ""));
    EXPECT_EQ(transcript[4], ev(GetLanguageText(2107), TP::SIA, "", "", "", false,
                                DateSerial(2024, 3, 15) + TimeSerial(9, 30, 15)));
    EXPECT_EQ(transcript[7], ev("", TP::Orvane, "", "", ""));
}

// Years 24 and 75 fall in different centuries, 2024 and 1975, and 124 counts from 1900, which
// gives 2024 again.
TEST_F(Googol, TimeStampFromTheFrame)
{
    port->m_TimeStampFromRBM = true;
    struct Case {
        int yy, month, day, hour, minute, second;
        VbDate expected;
    };
    const std::vector<Case> cases = {
        {24, 3, 15, 9, 30, 15, DateSerial(2024, 3, 15) + TimeSerial(9, 30, 15)},
        {75, 12, 31, 23, 59, 59, DateSerial(1975, 12, 31) + TimeSerial(23, 59, 59)},
        {124, 1, 1, 0, 0, 0, DateSerial(2024, 1, 1)},
        // Values out of range carry over into the next unit.
        {24, 13, 1, 0, 0, 0, DateSerial(2025, 1, 1)},
    };
    for (const auto& c : cases) {
        reset();
        feed(frame(eventData(0x12, "1", 0, c.yy, c.month, c.day, c.hour, c.minute, c.second)));
        ASSERT_EQ(events.size(), 1u);
        // Compared as text to the second, because dates are fractions of days in floating point
        // and need not match to the last bit.
        EXPECT_EQ(FormatVbDate(events[0].AlarmTime, "YYYY-MM-DD HH:NN:SS"),
                  FormatVbDate(c.expected, "YYYY-MM-DD HH:NN:SS"));
    }
}

TEST_F(Googol, TextTelegramRules)
{
    port->m_GoogolTextIsAlarmCode = true;
    // Without this setting the same telegram has an empty code and "Door open" as extra text, as
    // the table above expects.
    feed(STX + "Door open" + ETX);
    // The setting does not apply to frames.
    feed(frame(eventData(0x12, "Door open")));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "Door");
    EXPECT_EQ(events[0].ExtraText, "open");
    EXPECT_EQ(events[1].DefaultAlarmCode, "");
    EXPECT_EQ(events[1].ExtraText, "Door open");

    reset();
    port->m_AdjustTabAndSpace = true;
    port->m_TextCrLfReplaceCharacter = '/';
    // The tab and two blanks shrink to one blank, and CR LF becomes a single '/', in the raw code
    // as well.
    feed(STX + "12\t  a\r\nb" + ETX);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "12");
    EXPECT_EQ(events[0].ExtraText, "a/b");
    EXPECT_EQ(events[0].RawAlarmCode, "12 a/b");
}

TEST_F(Googol, UnfinishedTextWaitsUntilTheLimit)
{
    port->m_GoogolTextLimit = 10;
    // STX and eight digits make 9 bytes, one below the limit, so they stay in the buffer.
    feed(STX + "12345678");
    EXPECT_EQ(port->m_AlarmBuffer.size(), 9u);
    // Reaching the limit without ETX drops the text up to the next SOH,
    // answering the poll in it.
    feed("9" + BEL + "ab");
    EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Reply(ACK)}));
    EXPECT_TRUE(port->m_AlarmBuffer.empty());
    // Its late ETX is noise; the frame after it decodes.
    feed(ETX + frame(eventData(0x12, "1")));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "1");

    // An ETX within the same chunk completes even a long text.
    reset();
    // This telegram is 16 bytes long, well over the limit of 10, which therefore applies only to
    // text still without its ETX.
    feed(STX + "123456789012 x" + ETX);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "123456789012");
}

// After the T come year, month, day, hour, minute and second in two digits each, then the weekday
// counted from Monday as 00. Sunday 10 March 2024 at 08:05:09 gives 240310, 080509 and 06.
TEST_F(Googol, ClockTelegram)
{
    struct Case {
        QDateTime when;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {QDateTime(QDate(2024, 3, 10), QTime(8, 5, 9)), STX + "T24031008050906" + ETX},  // Sunday
        {QDateTime(QDate(2024, 3, 11), QTime(23, 59, 0)), STX + "T24031123590000" + ETX},  // Monday
    };
    for (const auto& c : cases) {
        reset();
        SetClockForTests([t = c.when] { return t; });
        port->SetClockInGoogolT1();
        EXPECT_EQ(replies, c.expected);
        EXPECT_EQ(port->m_LastClockSetTime, ToVbDate(c.when));
    }
}

} // namespace
