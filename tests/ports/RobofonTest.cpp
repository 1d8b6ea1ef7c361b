/*
 * Feeds Robofon telegrams and polls to a port and compares the events, replies and signs of life
 * that result. telegram() builds the input and ev() the transcript entry of the expected event, so
 * a table row states both sides of an exchange. A telegram is acted on only when its last
 * character has arrived; an accepted one is answered with ACK, a damaged one with NAK. Further
 * tests cover the time taken from the telegram and what a poll changes in the port's state.
 */
#include "DecoderFixture.h"

#include "alarms/translation/TranslationProtocol.h"
#include "foundation/Charsets.h"
#include "foundation/Language.h"
#include "platform/OleDate.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// A 26-character telegram with its check character; the code is padded
// with spaces to its 8 characters.
std::string telegram(char kind, const std::string& time10, char line, char protocol, std::string code8,
                     const std::string& head = "00")
{
    code8.resize(8, ' ');
    std::string t = "\x02" + head + std::string(1, kind) + time10 + std::string(1, line) + std::string(1, protocol) +
                    code8 + "\x03";
    // The checksum covers what follows STX, ETX included, so it can only be added once the rest is
    // complete.
    t += static_cast<char>(XorChecksum(std::string_view(t).substr(1)));
    return t;
}

class Robofon : public DecoderFixture {
protected:
    void SetUp() override
    {
        DecoderFixture::SetUp();
        format(MessageFormat::RobofonRBM600);
    }

    // Uses one code for both the default and the raw code: the decoder is expected to report the
    // trimmed upper-case form in each, not the characters as received.
    std::string ev(std::string protocol, int16_t kind, const std::string& code, const std::string& lineCard,
                   bool speech = false, VbDate when = 0)
    {
        AppendAlarmArgs a = event(std::move(protocol), kind, when);
        a.DefaultAlarmCode = code;
        a.RawAlarmCode = code;
        a.LineCardNumber = lineCard;
        a.MessageIsFollowedBySpeech = speech;
        return Ev(a);
    }
};

// In a T telegram of protocol B the time field holds the first half of the code: " ab 12  xx"
// gives "AB 12" from its first eight characters, the last two are dropped, and "CD 34" from the
// code field is appended.
TEST_F(Robofon, TelegramTable)
{
    namespace TP = TranslationProtocol;
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> expected;
    };
    // The line character packs two numbers and a flag: 0x35 reads as 3:5. Bit 7 is ignored and bit
    // 3 announces speech, so 0x9A (1001 1010) leaves 001 and 010, which is 1:2 with speech.
    const std::string P = telegram('P', "2403151000", 0x35, '0', " 1234ab ");
    // A telegram that reports an event is answered once the event is stored.
    const std::vector<Case> cases = {
        {"P telegram", P, {"alive", ev(GetLanguageText(2000), TP::Robofon, "1234AB", "3:5"), Reply(ACK)}},
        {"T telegram of protocol 5 takes only the code field",
         telegram('T', "ABCDEFGH  ", 0x00, '5', "  1234AB"),
         {"alive", ev(GetLanguageText(2005), TP::Ericsson, "1234AB", "0:0"), Reply(ACK)}},
        {"T telegram joins both halves, each trimmed", telegram('T', " ab 12  xx", 0x00, 'B', " cd 34  "),
         {"alive", ev(GetLanguageText(2011), TP::ContactID, "AB 12CD 34", "0:0"), Reply(ACK)}},
        {"other kinds are acknowledged without event", telegram('X', "2403151000", 0, '0', "12345678"),
         {Reply(ACK), "alive"}},
        {"protocol S is the station's own", telegram('P', "2403151000", 0, 'S', "1"),
         {"alive", ev("Orvane", TP::Orvane, "1", "0:0"), Reply(ACK)}},
        {"protocol 3 has no name", telegram('P', "2403151000", 0, '3', "1"),
         {"alive", ev("", TP::Orvane, "1", "0:0"), Reply(ACK)}},
        {"lower-case protocol letters are unknown", telegram('P', "2403151000", 0, 'a', "1"),
         {"alive", ev("", TP::Orvane, "1", "0:0"), Reply(ACK)}},
        {"protocol N", telegram('P', "2403151000", 0, 'N', "77"),
         {"alive", ev(GetLanguageText(2224), TP::AdemcoExpress, "77", "0:0"), Reply(ACK)}},
        {"speech bit and ignored bit 7", telegram('P', "2403151000", static_cast<char>(0x9A), '0', "1"),
         {"alive", ev(GetLanguageText(2000), TP::Robofon, "1", "1:2", true), Reply(ACK)}},
        {"inner spaces stay", telegram('P', "2403151000", 0, '0', " 12 34  "),
         {"alive", ev(GetLanguageText(2000), TP::Robofon, "12 34", "0:0"), Reply(ACK)}},
        {"poll", BEL, {"alive", Reply(ACK)}},
        {"poll and noise before a telegram", "xy" + BEL + "z" + P,
         {"alive", Reply(ACK), "alive", ev(GetLanguageText(2000), TP::Robofon, "1234AB", "3:5"), Reply(ACK)}},
        {"two telegrams", P + P,
         {"alive", ev(GetLanguageText(2000), TP::Robofon, "1234AB", "3:5"), Reply(ACK), "alive",
          ev(GetLanguageText(2000), TP::Robofon, "1234AB", "3:5"), Reply(ACK)}},
    };
    // Its code, protocol and line differ from those of all the cases, so its event cannot be
    // mistaken for one of theirs.
    const Neighbour other{telegram('P', "2403151000", 0x11, '9', "55"),
                          {"alive", ev(GetLanguageText(2009), TP::P100, "55", "1:1"), Reply(ACK)},
                          ""};
    for (const auto& c : cases)
        checkFedThreeWays(c.name, c.input, c.expected, other);
}

TEST_F(Robofon, IncompleteTelegramWaitsForItsLastCharacter)
{
    const std::string t = telegram('P', "2403151000", 0, '0', "1");
    // 25 of the 26 characters: only the check character is held back, so the port must keep the
    // rest in its buffer without answering.
    feed(t.substr(0, 25));
    EXPECT_TRUE(transcript.empty());
    EXPECT_EQ(port->m_AlarmBuffer.str(), t.substr(0, 25));
    feed(t.substr(25));
    EXPECT_EQ(transcript.size(), 3u);
    EXPECT_EQ(transcript[2], Reply(ACK));
}

TEST_F(Robofon, BadFramesAreRefusedAndDropTheWholeBuffer)
{
    std::string badCheck = telegram('P', "2403151000", 0, '0', "1");
    badCheck[25] ^= 0x01;
    const std::string good = telegram('P', "2403151000", 0, '0', "2");
    // The intact telegram shares the buffer with the damaged one and is lost with it, hence a
    // single NAK and no ACK.
    feed(badCheck + good);
    EXPECT_EQ(transcript, std::vector<std::string>{Reply(NAK)});
    EXPECT_TRUE(port->m_AlarmBuffer.empty());

    reset();
    std::string noEtx = good;
    noEtx[24] = 'x';
    feed(noEtx);
    EXPECT_EQ(transcript, std::vector<std::string>{Reply(NAK)});
    EXPECT_TRUE(port->m_AlarmBuffer.empty());
}

TEST_F(Robofon, TimeFromTheTelegramWhenAskedFor)
{
    namespace TP = TranslationProtocol;
    port->m_TimeStampFromRBM = true;
    struct Case {
        std::string time10;
        char kind;
        VbDate expected;
    };
    // The field reads YYMMDDhhmm. Years up to 49 belong to 2000 and those from 50 to 1900. Month
    // 13 and 30 February must fall back to the time of reception, not roll over into a later
    // month.
    const std::vector<Case> cases = {
        {"4903151000", 'P', DateSerial(2049, 3, 15) + TimeSerial(10, 0, 0)},
        {"5001020304", 'P', DateSerial(1950, 1, 2) + TimeSerial(3, 4, 0)},
        // Digits that are no date leave the time of reception.
        {"24x3151000", 'P', now()},
        {"2413151000", 'P', now()},
        {"2402301000", 'P', now()},
        // Only P telegrams carry a time.
        {"4903151000", 'T', now()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time10);
        // Clears the events of the previous case but has to leave m_TimeStampFromRBM on, or the P
        // cases would get the time of reception.
        reset();
        feed(telegram(c.kind, c.time10, 0, '0', "1"));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].AlarmTime, c.expected);
    }
    // The telegram that gave 2049 above now gets the time of reception, because the option is off.
    reset();
    port->m_TimeStampFromRBM = false;
    feed(telegram('P', "4903151000", 0, '0', "1"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].AlarmTime, now());
}

TEST_F(Robofon, SignOfLifeRestoresTheMissingTestAlarm)
{
    port->m_HaventReceivedTestTelegram = true;
    port->m_TestTelegramRestoreCode = "RESTORE";
    // Starts from 0 so that the change to the current time shows; a poll alone, without any
    // telegram, must cause it.
    port->m_LastDataTime = 0;
    feed(BEL);
    EXPECT_FALSE(port->m_HaventReceivedTestTelegram);
    EXPECT_EQ(port->m_LastDataTime, now());
}

} // namespace
