/*
 * Feeds byte strings in the DED-02 telegram format to a port and compares the result with an exact
 * transcript of what the port did: a sign of life, events stored and replies sent, in that order.
 * Small builders compose a telegram with its length and check value, or an XML request to put
 * inside one, and the fixture class adds builders for the expected events. Transcript, event list,
 * port and clock are shared through the fixture, so a test with several steps calls reset() or
 * forget() between them. The tests go from polls and framing through malformed input to the record
 * contents: caller ids, SMS, SIA blocks and XML requests.
 */
#include "DecoderFixture.h"

#include "alarms/translation/TranslationProtocol.h"
#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "foundation/OutsideLines.h"
#include "foundation/Charsets.h"
#include "foundation/Language.h"
#include "platform/files/ReadFile.h"
#include "platform/OleDate.h"
#include "ports/SiaParser.h"
#include "ports/formats/DecoderSupport.h"

using namespace orvane;
using namespace orvane::test;

namespace {

namespace TP = TranslationProtocol;

// The header fields of a telegram that tests vary. In flags, 0x20 marks the first block of a
// record, 0x10 says that more blocks follow and 0x01 that speech follows, so the default 0x20 is a
// record complete in one telegram.
struct Tg {
    char protocol = '5';
    int flags = 0x20;
    char lineCard = '3';
    char type = 'P';
    // 2024-03-14 08:30 lies a day before the test clock's 2024-03-15 10:00, so the telegram's time
    // and the time of reception can't be confused.
    int yy = 24, month = 3, day = 14, hour = 8, minute = 30;
};

// One DED-02 telegram around a data block: STX, two bytes, L, type, time,
// line card, protocol, flags, one byte, data, check value, ETX.
std::string telegram(const std::string& data, Tg t = {})
{
    // L counts everything between STX and ETX: 13 header bytes, the data and a check value of two
    // bytes, hence size + 15. The whole telegram is L + 2 bytes long. As L is one byte, the data
    // can have at most 240 characters.
    std::string body = byte(0) + byte(0) + byte(static_cast<int>(data.size()) + 15) + std::string(1, t.type) +
                       byte(t.yy) + byte(t.month) + byte(t.day) + byte(t.hour) + byte(t.minute) +
                       std::string(1, t.lineCard) + std::string(1, t.protocol) + byte(t.flags) + byte(0) + data;
    return "\x02" + body + Sum16Checksum(body) + "\x03";
}

std::string withProtocol(const std::string& data, char protocol)
{
    // The other header fields keep their defaults, so the result is a complete record from line
    // card 3.
    Tg t;
    t.protocol = protocol;
    return telegram(data, t);
}

class Ded02 : public DecoderFixture {
protected:
    void SetUp() override
    {
        DecoderFixture::SetUp();
        format(MessageFormat::DED02);
    }

    AppendAlarmArgs rec(std::string protocol, int16_t kind, const std::string& code, const std::string& raw,
                        char lineCard = '3')
    {
        // Starts from the fixture's event() and fills in the fields that a decoded record sets.
        // The code and the raw code are separate arguments because caller id marks, control
        // characters and SMS texts make them differ.
        AppendAlarmArgs a = event(std::move(protocol), kind);
        a.DefaultAlarmCode = code;
        a.RawAlarmCode = raw;
        a.LineCardNumber = std::string(1, lineCard);
        return a;
    }

    // What ParseSIABlocks makes of a block string with these arguments.
    std::vector<std::string> sia(const std::string& blocks, const std::string& originator, const std::string& url = "",
                                 const std::string& lineCard = "3")
    {
        // Runs the real parser on the test's own port, takes the transcript lines it added as the
        // result and then removes them. This lets a test call it inside the expected value of a
        // comparison with the same transcript, which is back to its former state before the two
        // are compared.
        const size_t before = transcript.size();
        TelegramIntake intake(false);
        ParseSIABlocks(*port, blocks, 4, originator, lineCard, false, url, intake);
        std::vector<std::string> out(transcript.begin() + static_cast<std::ptrdiff_t>(before), transcript.end());
        transcript.resize(before);
        // Relies on each new transcript line standing for exactly one event. If the parser also
        // wrote a line of another kind, this would remove events that were there before.
        events.resize(events.size() - out.size());
        return out;
    }

    std::string systemLog()
    {
        // The log file is named after the date of the test clock, so a test that moves the clock
        // to another day reads another file.
        std::string text;
        ReadWholeFile(dir.path() + "LogFiles/" + FormatVbDate(now(), "YYYY-MM-DD") + ".LOG", text);
        return text;
    }

    static std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_F(Ded02, PollAndTimeRequest)
{
    feed(BEL);
    EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Reply(ACK)}));
    forget();
    feed(ENQ);
    // 2024-03-15 10:00:00; the check value is the sum 0+0+12+73+24+3+15+10+0+0 = 137.
    const std::string reply = "\x02" + byte(0) + byte(0) + byte(12) + "I" + byte(24) + byte(3) + byte(15) + byte(10) +
                              byte(0) + byte(0) + byte(0) + byte(137) + "\x03";
    EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Reply(reply)}));
}

TEST_F(Ded02, TimeRequestOutsideTheReplyYearsGetsNoReply)
{
    // The reply carries the year as one byte counted from 2000 (24 for 2024), which can't express
    // 1999. The request still counts as a sign of life.
    SetClockForTests([] { return QDateTime(QDate(1999, 12, 31), QTime(23, 0, 0)); });
    feed(ENQ);
    EXPECT_EQ(transcript, std::vector<std::string>{"alive"});
}

TEST_F(Ded02, FramingTable)
{
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> expected;
    };
    const std::string one = telegram("1234E13001003");
    const std::string oneEv = Ev(rec(GetLanguageText(2204), TP::ContactID, "1234E13001003", "1234E13001003"));
    Tg first, middle, last;
    // 0x30 is a first block with more to follow, 0x10 a further block with more to follow, and
    // 0x00 the last one. Only the last completes the record, so the earlier two get a bare ACK
    // without a sign of life or an event.
    first.flags = 0x30;
    middle.flags = 0x10;
    last.flags = 0x00;
    Tg other;
    // A telegram of another type is acknowledged, but it is neither a sign of life nor an event.
    other.type = 'Q';
    // The last block of a record is answered once the record is stored.
    const std::vector<Case> cases = {
        {"one record", one, {"alive", oneEv, Reply(ACK)}},
        {"record over three telegrams",
         telegram(" 12 ", first) + telegram("34 ", middle) + telegram(" 56", last),
         {Reply(ACK), Reply(ACK), "alive", Ev(rec(GetLanguageText(2204), TP::ContactID, "123456", "123456")), Reply(ACK)}},
        {"a first telegram drops an unfinished record", telegram(" 12 ", first) + telegram("34"),
         {Reply(ACK), "alive", Ev(rec(GetLanguageText(2204), TP::ContactID, "34", "34")), Reply(ACK)}},
        {"type other than P", telegram("99", other), {Reply(ACK)}},
        {"noise, poll and time request before a record", "zz" + BEL + "y" + one,
         {"alive", Reply(ACK), "alive", oneEv, Reply(ACK)}},
        {"bytes 255 leave the block", telegram("12\xFF" "34"),
         {"alive", Ev(rec(GetLanguageText(2204), TP::ContactID, "1234", "1234")), Reply(ACK)}},
        {"hello then record", "\x02VAVIZEROZ\x03" + one, {"alive", oneEv, Reply(ACK)}},
        {"hello then poll", "\x02VAVIZEROZ\x03" + BEL, {"alive", Reply(ACK)}},
    };
    // Protocol 1 and the text 77 occur in none of the cases, so this record's event can't be
    // mistaken for one of theirs.
    const Neighbour neighbour{withProtocol("77", '1'),
                              {"alive", Ev(rec(GetLanguageText(2200), TP::Robofon, "77", "77")), Reply(ACK)},
                              ""};
    for (const auto& c : cases)
        checkFedThreeWays(c.name, c.input, c.expected, neighbour);
}

TEST_F(Ded02, GatewayHelloSetsTheFlag)
{
    // The greeting is taken out of the buffer without a reply or a sign of life; the flag on the
    // port is its only trace.
    feed("\x02VAVIZEROZ\x03");
    EXPECT_TRUE(port->m_ThisPortIsConnectedToVAVizeroz);
    EXPECT_TRUE(transcript.empty());
    EXPECT_TRUE(port->m_AlarmBuffer.empty());
}

TEST_F(Ded02, MalformedTelegrams)
{
    const std::string good = telegram("55");
    const std::string goodEv = Ev(rec(GetLanguageText(2204), TP::ContactID, "55", "55"));

    // Wrong check value: NAK, logged, and the next telegram still counts.
    std::string badSum = good;
    // The second byte from the end is the low byte of the check value; the ETX after it stays
    // intact, so the telegram fails on the sum alone.
    badSum[badSum.size() - 2] ^= 0x01;
    feed(badSum + good);
    EXPECT_EQ(transcript, (std::vector<std::string>{Reply(NAK), "alive", goodEv, Reply(ACK)}));
    EXPECT_NE(systemLog().find(GetLanguageText(1166) + " - Test port"), std::string::npos);

    // No ETX: NAK and the whole buffer goes, the following telegram with it.
    reset();
    std::string noEtx = good;
    // Length and check value stay right, so only the missing end mark is at fault. Unlike after a
    // wrong sum, the good telegram behind it gets no answer.
    noEtx.back() = 'x';
    feed(noEtx + good);
    EXPECT_EQ(transcript, std::vector<std::string>{Reply(NAK)});
    EXPECT_TRUE(port->m_AlarmBuffer.empty());
    EXPECT_NE(systemLog().find(GetLanguageText(1167) + " - Test port"), std::string::npos);

    // A length below 14 empties buffer and record text without a reply.
    reset();
    // Text planted as if from an unfinished record, so that the test can see it being dropped
    // together with the buffer.
    port->m_RSM02RecordText = "left";
    std::string tooShort = good;
    // Index 3 is L, after STX and the two zero bytes.
    tooShort[3] = 13;
    feed(tooShort);
    EXPECT_TRUE(transcript.empty());
    EXPECT_TRUE(port->m_AlarmBuffer.empty());
    EXPECT_TRUE(port->m_RSM02RecordText.empty());
    EXPECT_NE(systemLog().find(GetLanguageText(1164) + "(MessageLength < 14) - Test port"), std::string::npos);
}

TEST_F(Ded02, ShortTelegramsAreAcknowledgedAndLogged)
{
    // L = 14: 16 bytes, which wait for a 17th.
    std::string body = byte(0) + byte(0) + byte(14) + "P" + std::string(8, '\x01');
    // 14 is the smallest length accepted, yet one less than the 15 that a P telegram without data
    // would have. Such a telegram is acknowledged but yields no event and no sign of life.
    const std::string shortest = "\x02" + body + Sum16Checksum(body) + "\x03";
    ASSERT_EQ(shortest.size(), 16u);
    feed(shortest);
    EXPECT_TRUE(transcript.empty());
    // The poll byte is the 17th byte that the telegram waits for, but it isn't used up by it: the
    // first ACK answers the telegram, and the sign of life with the second ACK belongs to the
    // poll.
    feed(BEL);
    EXPECT_EQ(transcript, (std::vector<std::string>{Reply(ACK), "alive", Reply(ACK)}));
    EXPECT_NE(systemLog().find(GetLanguageText(1165) + " - Test port"), std::string::npos);
}

TEST_F(Ded02, RecordTimeFromTheTelegram)
{
    // With this setting an event takes its time from the telegram instead of the clock.
    port->m_TimeStampFromRBM = true;
    Tg t;
    // Year 49 is read as 2049, and the month 13 isn't refused but rolls over into January of the
    // next year, which gives 2050-01-01.
    t.yy = 49;
    t.month = 13;
    t.day = 1;
    t.hour = 7;
    t.minute = 5;
    feed(telegram("1", t));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(FormatVbDate(events[0].AlarmTime, "YYYY-MM-DD HH:NN:SS"), "2050-01-01 07:05:00");
}

TEST_F(Ded02, ProtocolCharacters)
{
    struct Case {
        char protocol;
        std::string name;
        int16_t kind;
    };
    const std::string t2236 = " " + GetLanguageText(2236);
    // The character decides both the name shown and the translation kind. R and s share one of
    // each, while q and p keep the kinds of 1 and 5 and only add a note to the name.
    const std::vector<Case> cases = {
        {'0', "Orvane", TP::Orvane},
        {'1', GetLanguageText(2200), TP::Robofon},
        {'4', GetLanguageText(2203), TP::Franklin},
        {'a', GetLanguageText(2209), TP::P100},
        {'M', GetLanguageText(2214), TP::CLID},
        {'P', GetLanguageText(2227), TP::TM2_TAM2},
        {'R', GetLanguageText(2230), TP::HE_P100},
        {'s', GetLanguageText(2230), TP::HE_P100},
        {'t', GetLanguageText(2231), TP::HE_P100_RAW},
        {'q', GetLanguageText(2200) + t2236, TP::Robofon},
        {'p', GetLanguageText(2204) + t2236, TP::ContactID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.protocol));
        reset();
        feed(withProtocol("4711", c.protocol));
        EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Ev(rec(c.name, c.kind, "4711", "4711")), Reply(ACK)}));
    }
}

TEST_F(Ded02, SkippedRecordLeavesNoTextBehind)
{
    // "U" names no protocol: acknowledged, counted as alive, no event.
    feed(withProtocol("999", 'U'));
    EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Reply(ACK)}));
    // A following record without the first-block flag starts afresh.
    Tg t;
    // Without the 0x20 flag the telegram continues whatever text is held. Had the skipped record
    // left its text behind, the code here would be 999123.
    t.flags = 0;
    forget();
    feed(telegram("123", t));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "123");
}

TEST_F(Ded02, RecordTextThatNeverEndsIsDroppedPastTheLimit)
{
    // Said once a second (a line outside input causes): the bound's second
    // lasts the whole test.
    outsideLines().WindowMs = 1'000'000'000;
    Tg middle;
    // With neither the first-block flag nor an end, each telegram only adds its 200 characters to
    // the text held.
    middle.flags = 0x10;  // more blocks follow, for ever
    const std::string block(200, '7');
    const std::string more = telegram(block, middle);
    size_t largest = 0;
    // Feeds 10,000 characters beyond the limit, so the text has to be dropped while blocks keep
    // coming. The variable counts what was sent, not what the port holds, which is why the largest
    // size is tracked separately.
    for (size_t collected = 0; collected <= cPort::ReceiveLimit + 50 * block.size(); collected += block.size()) {
        feed(more);
        largest = std::max(largest, port->m_RSM02RecordText.size());
    }
    EXPECT_LE(largest, cPort::ReceiveLimit);
    const std::string log = systemLog();
    const size_t said = log.find("received more than " + std::to_string(cPort::ReceiveLimit));
    ASSERT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find("received more than", said + 1), std::string::npos) << "said once";
    EXPECT_TRUE(events.empty());

    // The next record that starts afresh is decoded as ever.
    forget();
    // Its default flags mark a first block, so anything still collected from the endless record is
    // discarded and doesn't end up in front of the code.
    feed(telegram("1234E13001003"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "1234E13001003");
}

TEST_F(Ded02, CallerIdMarks)
{
    struct Case {
        const char* name;
        std::string record;
        std::string code, originator;
    };
    // The part from the mark on is cut from the code and becomes the originator, while the raw
    // code keeps the whole record without its outer spaces. Capital and small mark letters count
    // alike. After a B mark a fixed text replaces the digits, and when D follows A only the D part
    // is cut off, so 12[A55 remains as the code.
    const std::vector<Case> cases = {
        {"D mark", "1234E130[D0701234567 ", "1234E130", "0701234567"},
        {"B mark", "1234E130[b77", "1234E130", GetLanguageText(1060)},
        {"D wins over an earlier A", "12[A55[D66", "12[A55", "66"},
        {"A mark", "12[a55", "12", "55"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        feed(withProtocol(c.record, '5'));
        ASSERT_EQ(events.size(), 1u);
        AppendAlarmArgs a = rec(GetLanguageText(2204), TP::ContactID, c.code, TrimSpaces(c.record));
        a.Originator = c.originator;
        EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Ev(a), Reply(ACK)}));
    }
}

TEST_F(Ded02, ControlCharactersLeaveOnlyTheRawCode)
{
    // The literal is split because a hexadecimal escape takes in all hex digits that follow, so 34
    // would otherwise become part of the character. The code keeps the control character; only the
    // raw code loses it.
    feed(withProtocol("12\x01" "34", '5'));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "12\x01" "34");
    EXPECT_EQ(events[0].RawAlarmCode, "1234");
}

TEST_F(Ded02, CallerIdAloneAsItsOwnProtocol)
{
    // With this setting a record holding nothing but a caller id becomes a CLID event, although
    // the telegram names protocol 1. The number serves as code, originator and object alike, and
    // the type is the configured text 42 as a number.
    port->m_ParseCLIDasProtocol = true;
    port->m_CLIdTranslatedDefaultAliveTestType = "42";
    feed(withProtocol("B9999900[D0701", '1'));
    AppendAlarmArgs a = rec(GetLanguageText(2214), TP::CLID, "0701", "B9999900[D0701");
    a.Originator = "0701";
    a.ObjectID = "0701";
    a.DefaultType = 42;
    EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Ev(a), Reply(ACK)}));
}

TEST_F(Ded02, CallerIdAloneFindsTheObjectThatExpectsIt)
{
    auto used = std::make_shared<cTranslate>();
    used->m_FileName = "Used";
    auto object = std::make_shared<cIDCode>();
    object->m_IdCode = "OBJ1";
    object->m_Originator = "0701";
    object->m_MatchCLIDForAliveTest = true;
    used->m_IdCodes.push_back(object);
    auto unused = std::make_shared<cTranslate>();
    unused->m_FileName = "Unused";
    auto elsewhere = std::make_shared<cIDCode>();
    elsewhere->m_IdCode = "OBJ9";
    elsewhere->m_Originator = "0709";
    elsewhere->m_MatchCLIDForAliveTest = true;
    unused->m_IdCodes.push_back(elsewhere);
    // Both translations are known to the station, but only one is in a list of the port. That list
    // is the one for Robofon, yet the telegrams with protocols C and 5 find the object through it
    // too.
    st->get().TranslationCollection = {unused, used};
    port->m_Translations[TP::Robofon] = {used};
    port->m_CLIdTranslatedSIAAliveTestType = "11";
    port->m_CLIdTranslatedContactIDAliveTestType = "12";
    port->m_CLIdTranslatedDefaultAliveTestType = "13";

    struct Case {
        char protocol;
        int16_t type;
        std::string code;
    };
    const VbDate recordTime = DateSerial(2024, 3, 14) + TimeSerial(8, 30, 0);
    port->m_TimeStampFromRBM = true;
    // SIA and Contact ID telegrams put their configured number into the type and leave the code
    // empty. Others leave the type at -1 and append the number to the object's id: OBJ1 and 13
    // give OBJ113.
    for (const Case& c : std::vector<Case>{{'C', 11, ""}, {'5', 12, ""}, {'1', -1, "OBJ113"}}) {
        SCOPED_TRACE(std::string(1, c.protocol));
        reset();
        Tg t;
        t.protocol = c.protocol;
        t.flags = 0x21;  // speech follows
        feed(telegram("B9999900[D0701", t));
        AppendAlarmArgs a = event("Orvane", TP::Orvane);  // now, not the record time
        a.DefaultType = c.type;
        a.DefaultAlarmCode = c.code;
        a.Originator = "0701";
        a.ObjectID = "OBJ1";
        a.SpecificTranslationToUse = used;
        a.LineCardNumber = "3";
        // All three telegrams carry the speech flag, but only the one with protocol 1 passes it on
        // to the event.
        a.MessageIsFollowedBySpeech = c.protocol == '1';
        a.RawAlarmCode = "B9999900[D0701";
        EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Ev(a), Reply(ACK)}));
        // Makes sure that the two times differ; if they were equal, the expected event couldn't
        // show which of them was used.
        EXPECT_NE(recordTime, now());
    }

    // A caller id that only a translation outside the port's lists expects.
    reset();
    feed(withProtocol("B9999900[D0709", '1'));
    EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Reply(ACK)}));
}

TEST_F(Ded02, ReceiverStatusCodesNameThePort)
{
    feed(withProtocol("A9999994", '0'));
    AppendAlarmArgs a = rec("Orvane", TP::Orvane, "A9999994", "A9999994");
    // For this code the extra text is the port's name with the line card in brackets.
    a.ExtraText = "Test port (3)";
    EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Ev(a), Reply(ACK)}));
}

TEST_F(Ded02, SmsRecords)
{
    // The number before the first space becomes the code and the rest the extra text, where CR LF
    // turns into a tab and a lone CR into a space. The raw code simply loses these characters.
    feed(withProtocol("123 Hello\r\nWorld\rx", 'x'));
    AppendAlarmArgs a = rec(GetLanguageText(2237), TP::SMS, "123", "123 HelloWorldx");
    a.ExtraText = "Hello\tWorld x";
    EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Ev(a), Reply(ACK)}));

    reset();
    // The first word isn't a number, so the whole message is the code and no extra text remains.
    feed(withProtocol("Hello there", 'x'));
    EXPECT_EQ(events.back().DefaultAlarmCode, "Hello there");
    EXPECT_EQ(events.back().ExtraText, "");

    reset();
    port->m_ParseNumericIDCodeFieldUsingSpace = false;
    feed(withProtocol("123 Hello", 'x'));
    EXPECT_EQ(events.back().DefaultAlarmCode, "123 Hello");
}

TEST_F(Ded02, SiaRecordsGoToTheSiaParser)
{
    const std::string blocks = "\x06#123456\x04NBA01";
    // The caller id mark is cut off before the blocks reach the SIA parser and is handed to it as
    // the originator.
    feed(withProtocol(blocks + "[D0701", 'C'));
    EXPECT_EQ(transcript, join(join({"alive"}, sia(blocks, "0701")), {Reply(ACK)}));
    // The expected value comes from the same parser, so the comparison would also hold if neither
    // side produced an event; this line rules that out.
    EXPECT_FALSE(events.empty());
}

// ------------------------------------------------------------------------
// XML alarm requests
// ------------------------------------------------------------------------

std::string xmlRequest(const std::string& eventCode, const std::string& addInfo, const std::string& alarmType = "",
                       const std::string& transmitter = "T1")
{
    // The values go in as they are, without escaping. Tags and the default transmitter take 121
    // characters, which leaves 119 of a telegram's 240 for the other three values.
    return "<AlarmRequest><TransmCode>" + transmitter + "</TransmCode><AlarmType>" + alarmType +
           "</AlarmType><EventCode>" + eventCode + "</EventCode><AddInfo>" + addInfo + "</AddInfo></AlarmRequest>";
}

TEST_F(Ded02, XmlRequestsByEventCode)
{
    {
        const std::string x = xmlRequest("831", "DATAz");
        feed(withProtocol(x, 'n'));
        // For event code 831 the code is the transmitter, a slash and the additional text without
        // its last character, so DATAz gives T1/DATA.
        AppendAlarmArgs a = rec(GetLanguageText(2234), TP::ContactID, "T1/DATA", x);
        a.Originator = "T1";
        EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Ev(a), Reply(ACK)}));
    }
    {
        reset();
        // Two hexadecimal SIA blocks: length byte, function code and data, parity byte.
        const std::string x = xmlRequest("832", "054E424130317F#04417478746B");
        feed(withProtocol(x, 'n'));
        // The expected string opens with an account block made from the transmitter code. The
        // hexadecimal length includes the function code but the SIA length doesn't, so 05 becomes
        // 4 and 04 becomes 3. The parity bytes are gone, and a backslash stands between the
        // blocks. The last literal is split so that the A isn't read as part of the escape.
        EXPECT_EQ(transcript, join(join({"alive"}, sia("\x02#T1\\\x04NBA01\\\x03" "Atxt", "T1")), {Reply(ACK)}));
    }
    {
        reset();
        const std::string x = xmlRequest("833", "1234ABCD");
        feed(withProtocol(x, 'n'));
        AppendAlarmArgs a = rec(GetLanguageText(2235), TP::Robofon, "1234ABCD", x);
        a.Originator = "T1";
        EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Ev(a), Reply(ACK)}));
    }
    {
        reset();
        const std::string x = xmlRequest("130", "see http://example.org/a?b=1|rest");
        feed(withProtocol(x, 'n'));
        // Other event codes hand on the whole document and leave the code empty. The link is taken
        // out of the additional text and ends before the bar.
        AppendAlarmArgs a = rec(GetLanguageText(2232), TP::MultiComXML, "", x);
        a.XMLDocument = x;
        a.URL = "http://example.org/a?b=1";
        EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Ev(a), Reply(ACK)}));
    }
}

TEST_F(Ded02, XmlRequestsWithMultiComBehaviour)
{
    struct Case {
        int16_t behaviour;
        std::string eventCode, addInfo, alarmType;
        bool skipped;
        std::string protocol;  // with the link note when the request has a link
        bool emptyCode;
    };
    const std::string link = " " + GetLanguageText(2238);
    // Behaviours 1 and 3 skip alarm type AI in any mix of capitals, but a link saves the request
    // under 3; behaviour 2 lets AI through. Under 2 the event code decides as well: 42 gives an
    // event with an empty code, 1300 is skipped, and E130 or no event code at all gives an event
    // named by text 2233.
    const std::vector<Case> cases = {
        {1, "130", "", "ai", true, "", false},
        {1, "130", "", "AX", false, GetLanguageText(2234), false},
        {3, "130", "", "Ai", true, "", false},
        {3, "130", "https://x/y", "AI", false, GetLanguageText(2234) + link, false},
        {2, "130", "", "AI", false, GetLanguageText(2234), false},
        {2, "42", "", "", false, GetLanguageText(2232), true},
        {2, "1300", "", "", true, "", false},
        {2, "E130", "", "", false, GetLanguageText(2233), false},
        {2, "", "", "", false, GetLanguageText(2233), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.behaviour) + " " + c.eventCode + " " + c.alarmType);
        reset();
        port->m_MultiComBehaviour = c.behaviour;
        const std::string x = xmlRequest(c.eventCode, c.addInfo, c.alarmType);
        feed(withProtocol(x, 'n'));
        if (c.skipped) {
            // A skipped request is still acknowledged and counts as a sign of life, so the sender
            // has no cause to repeat it.
            EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Reply(ACK)}));
            continue;
        }
        AppendAlarmArgs a = rec(c.protocol, TP::MultiComXML, c.emptyCode ? "" : x, x);
        a.XMLDocument = x;
        // Works only because the additional text of each row that yields an event is either a bare
        // link or empty; a row with other text would need its own expected link.
        a.URL = c.addInfo;
        EXPECT_EQ(transcript, (std::vector<std::string>{"alive", Ev(a), Reply(ACK)}));
    }
}

TEST_F(Ded02, LinkBelongsToItsOwnRecord)
{
    const std::string withLink = xmlRequest("130", "http://a/b");
    const std::string without = xmlRequest("130", "none");
    // Both telegrams arrive in one piece, so a link kept from the first request would show up in
    // the second event.
    feed(withProtocol(withLink, 'n') + withProtocol(without, 'n'));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].URL, "http://a/b");
    EXPECT_EQ(events[1].URL, "");
}

} // namespace
