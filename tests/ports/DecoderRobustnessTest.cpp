// Random input for every framed format, fed in random chunks with the
// format's own telegrams mixed in. After every chunk a decoder has answered,
// reported life and raised events only as its protocol allows for those
// bytes (or done nothing where the format does nothing), and holds only what
// its framing lets wait; after the noise it still answers and reports a good
// telegram. Built with the address sanitizer, the same run also shows that
// no decoder reads past what it holds.
#include "DecoderFixture.h"

#include "foundation/Charsets.h"
#include "platform/Companion.h"

#include <algorithm>
#include <ostream>
#include <random>

using namespace orvane;
using namespace orvane::test;

namespace {

// What one chunk made the decoder do.
struct Outcome {
    std::string before;  // the buffer before the chunk
    std::string chunk;
    std::vector<std::string> replies;  // each reply as sent, in order
    std::vector<AppendAlarmArgs> events;
    size_t alive = 0;    // signs of life
    std::string buffer;  // after the chunk
};

size_t count(std::string_view text, char c)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

size_t count(const std::vector<std::string>& replies, const std::string& reply)
{
    return static_cast<size_t>(std::count(replies.begin(), replies.end(), reply));
}

// Robofon RBM600: ACK for each poll and each good telegram, both signs of
// life; a bad frame is answered NAK, which drops everything held.
void robofonOwes(const Outcome& o)
{
    for (const std::string& r : o.replies)
        EXPECT_TRUE(r == ACK || r == NAK) << Visible(r);
    const size_t acks = count(o.replies, ACK);
    const size_t naks = count(o.replies, NAK);
    EXPECT_EQ(o.alive, acks);
    EXPECT_LE(o.events.size(), acks);
    if (naks > 0) {
        EXPECT_EQ(naks, 1u);
        EXPECT_EQ(o.replies.back(), NAK);
        EXPECT_TRUE(o.buffer.empty()) << Visible(o.buffer);
    }
    // Only an unfinished telegram waits.
    EXPECT_TRUE(o.buffer.empty() || (o.buffer.front() == '\x02' && o.buffer.size() < 26)) << Visible(o.buffer);
}

// Googol T1: ACK (with the frame's number when it has one) for each poll
// and each good frame, both signs of life; a text telegram is reported with
// no answer, and needs its own ETX.
void googolOwes(const Outcome& o)
{
    for (const std::string& r : o.replies)
        EXPECT_TRUE(r == ACK || (r.size() == 2 && r[0] == '\x06' && (static_cast<unsigned char>(r[1]) & 0x80)))
            << Visible(r);
    EXPECT_EQ(o.alive, o.replies.size());
    size_t texts = 0;
    for (const AppendAlarmArgs& e : o.events)
        texts += e.ProtocolType == "T1 text" ? 1 : 0;
    EXPECT_LE(o.events.size() - texts, o.replies.size());
    EXPECT_LE(texts, count(o.before + o.chunk, '\x03'));
    // Empty, an unfinished text, or an unfinished frame.
    const std::string& b = o.buffer;
    EXPECT_TRUE(b.empty() || (b.front() == '\x02' && b.size() < 120 && b.find('\x03') == std::string::npos) ||
                (b.front() == '\x01' && b.size() < 8 + 255))
        << Visible(b);
}

// Text: never an answer or a sign of life; one message per ETX.
void textOwes(const Outcome& o)
{
    EXPECT_TRUE(o.replies.empty());
    EXPECT_EQ(o.alive, 0u);
    EXPECT_LE(o.events.size(), count(o.chunk, '\x03'));
    for (const AppendAlarmArgs& e : o.events)
        EXPECT_EQ(e.ProtocolType, "Text");
    // No end of message waits, nor the form feeds and TABs that vanish.
    EXPECT_EQ(o.buffer.find_first_of("\x03\x0C\x09"), std::string::npos) << Visible(o.buffer);
}

// DED-02: ACK for polls and good telegrams, NAK for bad ones, the station's
// time for a time request; polls, time requests and records are signs of
// life, and a record is raised only behind the ACK of its last telegram.
void ded02Owes(const Outcome& o)
{
    // 2024-03-15 10:00:00 with its check value.
    const std::string time = "\x02" + byte(0) + byte(0) + byte(12) + "I" + byte(24) + byte(3) + byte(15) + byte(10) +
                             byte(0) + byte(0) + byte(0) + byte(137) + "\x03";
    for (const std::string& r : o.replies)
        EXPECT_TRUE(r == ACK || r == NAK || r == time) << Visible(r);
    const size_t acks = count(o.replies, ACK);
    const size_t times = count(o.replies, time);
    EXPECT_GE(o.alive, times);
    EXPECT_LE(o.alive, acks + times);
    if (!o.events.empty()) {
        EXPECT_GE(acks, 1u);
    }
    // Empty or an unfinished telegram (its length byte allows 257 bytes).
    EXPECT_TRUE(o.buffer.empty() || (o.buffer.front() == '\x02' && o.buffer.size() < 257)) << Visible(o.buffer);
}

// Robofon RBM600 export: the receiving side only acknowledges; nothing is
// answered, reported or kept.
void exportOwes(const Outcome& o)
{
    EXPECT_TRUE(o.replies.empty());
    EXPECT_TRUE(o.events.empty());
    EXPECT_EQ(o.alive, 0u);
    EXPECT_TRUE(o.buffer.empty()) << Visible(o.buffer);
}

// The answers of one chunk, cut at every occurrence of the answer's opening.
std::vector<std::string> answers(const std::string& reply, const std::string& start)
{
    std::vector<std::string> out;
    for (size_t at = reply.find(start); at != std::string::npos;) {
        const size_t next = reply.find(start, at + start.size());
        out.push_back(reply.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return out;
}

// No element of the given tags that is complete waits: the first opening
// tag (which blocks the rest) has no closing tag behind it.
void noCompleteElementWaits(const std::string& buffer, const std::vector<std::string>& names)
{
    size_t first = std::string::npos;
    std::string name;
    for (const std::string& n : names) {
        const size_t at = buffer.find("<" + n + ">");
        if (at < first) {
            first = at;
            name = n;
        }
    }
    if (first != std::string::npos) {
        EXPECT_EQ(buffer.find("</" + name + ">", first), std::string::npos) << Visible(buffer);
    }
}

// SOS Access / Aptus XML (Mini): one answer for each element, each in a
// reply of its own; every alarm is kept (status 0) and is a sign of life,
// an empty element is refused (status 1).
void miniOwes(const Outcome& o)
{
    size_t kept = 0;
    for (const std::string& reply : o.replies) {
        const std::vector<std::string> a = answers(reply, "<larmtelegramkvittens>");
        ASSERT_EQ(a.size(), 1u) << Visible(reply);
        EXPECT_TRUE(reply.starts_with("<larmtelegramkvittens>")) << Visible(reply);
        EXPECT_TRUE(reply.ends_with("</status></larmtelegramkvittens>")) << Visible(reply);
        if (reply.find("<status>0</status>") != std::string::npos)
            ++kept;
        else
            EXPECT_NE(reply.find("<larmid></larmid><status>1</status>"), std::string::npos) << Visible(reply);
    }
    EXPECT_EQ(o.events.size(), kept);
    EXPECT_EQ(o.alive, kept);
    noCompleteElementWaits(o.buffer, {"LarmTelegram"});
}

// SOS Access XML (V4): one answer for each request, each in a reply of its
// own; every alarm is kept (status 0), a ping is answered OK, both signs of
// life; an empty request gets status 99.
void v4Owes(const Outcome& o)
{
    size_t alarms = 0, pings = 0;
    for (const std::string& reply : o.replies) {
        const std::vector<std::string> a = answers(reply, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
        ASSERT_EQ(a.size(), 1u) << Visible(reply);
        EXPECT_TRUE(reply.starts_with("<?xml")) << Visible(reply);
        const bool ok = reply.find("<status>0</status><info>OK</info>") != std::string::npos;
        EXPECT_TRUE(ok || reply.find("<reference></reference><status>99</status><info>Empty request</info>") !=
                              std::string::npos)
            << Visible(reply);
        if (reply.ends_with("</alarmresponse>"))
            alarms += ok ? 1 : 0;
        else if (reply.ends_with("</pingresponse>"))
            pings += ok ? 1 : 0;
        else
            ADD_FAILURE() << "not an answer: " << Visible(reply);
    }
    EXPECT_EQ(o.events.size(), alarms);
    EXPECT_EQ(o.alive, alarms + pings);
    noCompleteElementWaits(o.buffer, {"AlarmRequest", "PingRequest"});
}

// Sur-Gard MLR2-DG: every record (ended by DC4) gets exactly one answer
// byte, ACK or NAK, and is a sign of life.
void surGardOwes(const Outcome& o)
{
    for (const std::string& r : o.replies)
        EXPECT_TRUE(r == ACK || r == NAK) << Visible(r);
    EXPECT_EQ(o.replies.size(), count(o.chunk, '\x14'));
    EXPECT_EQ(o.alive, o.replies.size());
    EXPECT_EQ(o.buffer.find('\x14'), std::string::npos) << Visible(o.buffer);
}

// Good telegrams, built with their check values.
std::string robofonTelegram()
{
    std::string t = "\x02" "00P2403151000\x35" "0 1234ab \x03";
    t += static_cast<char>(XorChecksum(std::string_view(t).substr(1)));
    return t;
}

std::string googolFrame()
{
    // An event frame of type 0x12 with the text "1".
    std::string f = std::string("\x01" "0\x00\x00\x00", 5) + byte(12) + byte(24) + byte(3) + byte(15) + byte(9) +
                    byte(30) + byte(15) + byte(0) + byte(0) + byte(0) + byte(0x12) + byte(0) + "1";
    const int32_t crc = CRC16(f, static_cast<int32_t>(f.size()));
    return f + byte((crc >> 8) & 0xFF) + byte(crc & 0xFF);
}

std::string ded02Telegram()
{
    // Contact ID (protocol 5), first and last telegram of its record.
    const std::string data = "1234E13001003";
    const std::string body = byte(0) + byte(0) + byte(static_cast<int>(data.size()) + 15) + "P" + byte(24) + byte(3) +
                             byte(14) + byte(8) + byte(30) + "35" + byte(0x20) + byte(0) + data;
    return "\x02" + body + Sum16Checksum(body) + "\x03";
}

struct NoiseCase {
    const char* name;
    int16_t format;
    void (*owes)(const Outcome&);
    bool answers;  // the format answers what it receives
    bool reports;  // the format raises events
    std::string telegram;  // a good telegram, also mixed into the noise
    std::string settle;    // ends whatever the noise left unfinished
    std::string reply;     // the telegram's answer
    std::string code;      // its event's alarm code ("" when it raises none)
};

void PrintTo(const NoiseCase& c, std::ostream* os) { *os << c.name; }

std::vector<NoiseCase> noiseCases()
{
    const std::string larm = "<LarmTelegram><LarmId>77</LarmId><TillaggsInfo>9 probe</TillaggsInfo></LarmTelegram>";
    const std::string kept = "<larmtelegramkvittens><larmid>77</larmid><status>0</status></larmtelegramkvittens>";
    return {
        {"RobofonRBM600", MessageFormat::RobofonRBM600, robofonOwes, true, true, robofonTelegram(),
         std::string(26, 'x'), ACK, "1234AB"},
        {"GoogolT1", MessageFormat::GoogolT1, googolOwes, true, true, googolFrame(), std::string(300, 'x'), ACK, "1"},
        {"Text", MessageFormat::Text, textOwes, false, true, "\x02" "1234 probe\x03", ETX, "", "1234"},
        {"DED02", MessageFormat::DED02, ded02Owes, true, true, ded02Telegram(), std::string(300, 'x'), ACK,
         "1234E13001003"},
        {"RobofonRBM600Export", MessageFormat::RobofonRBM600Export, exportOwes, false, false, ACK, "", "", ""},
        {"SOSAccessXMLMini", MessageFormat::SOSAccessXMLMini, miniOwes, true, true, larm, "</LarmTelegram>", kept,
         "77"},
        {"AptusXMLMini", MessageFormat::AptusXMLMini, miniOwes, true, true, larm, "</LarmTelegram>", kept, "9 probe"},
        {"SOSAccessXMLv4", MessageFormat::SOSAccessXMLv4, v4Owes, true, true,
         "<AlarmRequest><Reference>R1</Reference><TransmitterCode>77</TransmitterCode></AlarmRequest>",
         "</AlarmRequest></PingRequest>",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><alarmresponse><reference>R1</reference><status>0</status>"
         "<info>OK</info></alarmresponse>",
         "77"},
        {"SurGardMLR2DG", MessageFormat::SurGardMLR2DG, surGardOwes, true, true, "5011 181234R13001007" + DC4, DC4,
         ACK, "123418313001007"},
    };
}

// Pieces that start or end telegrams of the formats, mixed into the noise so
// that frames, lengths and tags are often almost right.
const std::vector<std::string> pieces = {
    "\x01", "\x02", "\x03", "\x05", "\x06", "\x07", "\x14", "\x15", "\xFF", "0", "P", "T", "n", "x", "S0A3[#1234|",
    "|A", "]", "5011 18", "0000", "H", "[D", "[B", "B9999900", "<LarmTelegram>", "</LarmTelegram>", "<AlarmRequest>",
    "</AlarmRequest>", "<PingRequest>", "</PingRequest>", "<Authentication>", "<Reference>", "&", "VAVIZEROZ",
    std::string("\x02\x00\x00\x10P", 5), std::string("\x01" "0\x00\x00\x00\x03", 6),
};

class DecoderNoiseTest : public DecoderFixture, public ::testing::WithParamInterface<NoiseCase> {
protected:
    void SetUp() override
    {
        DecoderFixture::SetUp();
        port->m_XMLPasswordRead = true;  // no credential asked
        st->get().WaitForMLR2SIAASCIIBlockTimeout = 5;
        keepEvents = true;  // every alarm is kept, so its answer says so
        format(GetParam().format);
    }

    // Feeds one chunk and checks what the decoder owes it.
    void feedAndCheck(const std::string& chunk)
    {
        // An export telegram already sent waits for its ACK; one chunk
        // with an ACK takes away one telegram, any other takes none.
        auto& queue = port->m_26ByteTelegramsToSend;
        while (queue.size() < 2) {
            queue.emplace_back();
            queue.back().m_NumberOfTransmissions = 1;
        }
        const size_t queued = queue.size();

        Outcome o;
        o.before = port->m_AlarmBuffer.str();
        o.chunk = chunk;
        const size_t events0 = events.size(), replies0 = sent.size();
        const int alive0 = signsOfLife;
        feed(chunk);
        o.events.assign(events.begin() + static_cast<std::ptrdiff_t>(events0), events.end());
        o.replies.assign(sent.begin() + static_cast<std::ptrdiff_t>(replies0), sent.end());
        o.alive = static_cast<size_t>(signsOfLife - alive0);
        o.buffer = port->m_AlarmBuffer.str();
        GetParam().owes(o);

        if (GetParam().format == MessageFormat::RobofonRBM600Export) {
            EXPECT_EQ(queue.size(), queued - (chunk.find('\x06') != std::string::npos ? 1 : 0));
        }
    }

    std::vector<std::string> sent;  // every reply, one entry per send
};

TEST_P(DecoderNoiseTest, RandomChunksAmongGoodTelegrams)
{
    const NoiseCase& c = GetParam();
    // Every reply separately, besides the fixture's transcript.
    DecoderObserverForTests observer;
    observer.onReply = [this](cPort&, const std::string& bytes) {
        replies += bytes;
        sent.push_back(bytes);
    };
    observer.onSignOfLife = [this](cPort&) { ++signsOfLife; };
    SetDecoderObserverForTests(observer);

    std::mt19937 random(20240315);
    std::string input;
    while (input.size() < 200000) {
        if (random() % 3 == 0)
            input += random() % 4 == 0 ? c.telegram : pieces[random() % pieces.size()];
        else
            input += static_cast<char>(random() % 256);
    }
    for (size_t at = 0; at < input.size();) {
        const size_t n = 1 + random() % (random() % 4 == 0 ? 2000 : 40);
        SCOPED_TRACE("chunk at " + std::to_string(at) + ": " + Visible(input.substr(at, n)));
        feedAndCheck(input.substr(at, n));
        at += n;
        if (::testing::Test::HasFailure())
            return;  // the first chunk that broke the rules says enough
    }
    // The noise reached the format's answers and events, or left it silent.
    EXPECT_EQ(!sent.empty(), c.answers);
    EXPECT_EQ(!events.empty(), c.reports);

    // After the noise, the decoder still takes a good telegram.
    {
        SCOPED_TRACE("settle " + Visible(c.settle));
        feedAndCheck(c.settle);
    }
    events.clear();
    sent.clear();
    SCOPED_TRACE("telegram " + Visible(c.telegram));
    feedAndCheck(c.telegram);
    std::string reply;
    for (const std::string& r : sent)
        reply += r;
    EXPECT_EQ(Visible(reply), Visible(c.reply));
    if (c.code.empty()) {
        EXPECT_TRUE(events.empty());
    } else {
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events.front().DefaultAlarmCode, c.code);
    }
    EXPECT_TRUE(port->m_AlarmBuffer.empty()) << Visible(port->m_AlarmBuffer.str());
}

INSTANTIATE_TEST_SUITE_P(Formats, DecoderNoiseTest, ::testing::ValuesIn(noiseCases()),
                         [](const ::testing::TestParamInfo<NoiseCase>& i) { return std::string(i.param.name); });

class DecoderRobustness : public DecoderFixture {
protected:
    void SetUp() override
    {
        DecoderFixture::SetUp();
        port->m_XMLPasswordRead = true;
        st->get().WaitForMLR2SIAASCIIBlockTimeout = 5;
    }
};

TEST_F(DecoderRobustness, TruncatedTelegramsGiveWhatIsThere)
{
    // Sur-Gard records cut after every length.
    format(MessageFormat::SurGardMLR2DG);
    const std::string record = "50A3x181234R13001007";
    for (size_t n = 0; n <= record.size(); ++n) {
        feed(record.substr(0, n) + "\x14");
        ASSERT_EQ(events.size(), n + 1);
    }
    // Googol frames of every data length with a correct check value.
    reset();
    format(MessageFormat::GoogolT1);
    port->m_TimeStampFromRBM = true;
    for (int n = 0; n <= 20; ++n) {
        std::string f = std::string("\x01" "0\x00\x00\x00", 5) + static_cast<char>(n) + std::string(static_cast<size_t>(n), '\x31');
        const int32_t crc = CRC16(f, static_cast<int32_t>(f.size()));
        f += static_cast<char>((crc >> 8) & 0xFF);
        f += static_cast<char>(crc & 0xFF);
        feed(f);
    }
    EXPECT_EQ(events.size(), 21u);
    EXPECT_TRUE(port->m_AlarmBuffer.empty());
    // DED-02 hexadecimal SIA fields of odd length.
    reset();
    format(MessageFormat::DED02);
    const std::string xml = "<AlarmRequest><TransmCode>T</TransmCode><EventCode>832</EventCode><AddInfo>054E4#7</AddInfo></AlarmRequest>";
    const std::string body = std::string("\x00\x00", 2) + static_cast<char>(xml.size() + 15) + "P" +
                             std::string("\x18\x03\x0F\x09\x1E", 5) + "1n" + std::string("\x20\x00", 2) + xml;
    feed("\x02" + body + Sum16Checksum(body) + "\x03");
    EXPECT_EQ(replies, "\x06");
}

} // namespace
