// Random and truncated input for every framed format: no decoder reads past
// what it holds, and each leaves its buffer in the state its framing allows.
#include "DecoderFixture.h"

#include "foundation/Charsets.h"
#include "platform/Companion.h"

#include <random>

using namespace orvane;
using namespace orvane::test;

namespace {

class DecoderRobustness : public DecoderFixture {
protected:
    void SetUp() override
    {
        DecoderFixture::SetUp();
        port->m_XMLPasswordRead = true;
        st->get().WaitForMLR2SIAASCIIBlockTimeout = 5;
    }
};

// Pieces that start or end telegrams of the formats, mixed into the noise so
// that frames, lengths and tags are often almost right.
const std::vector<std::string> pieces = {
    "\x01", "\x02", "\x03", "\x05", "\x06", "\x07", "\x14", "\x15", "\xFF", "0", "P", "T", "n", "x", "S0A3[#1234|",
    "|A", "]", "5011 18", "0000", "H", "[D", "[B", "B9999900", "<LarmTelegram>", "</LarmTelegram>", "<AlarmRequest>",
    "</AlarmRequest>", "<PingRequest>", "</PingRequest>", "<Authentication>", "<Reference>", "&", "VAVIZEROZ",
    std::string("\x02\x00\x00\x10P", 5), std::string("\x01" "0\x00\x00\x00\x03", 6),
};

TEST_F(DecoderRobustness, RandomInputInRandomChunks)
{
    std::mt19937 random(20240315);
    for (int16_t format : {0, 1, 2, 4, 5, 6, 7, 9, 13}) {
        SCOPED_TRACE(format);
        reset();
        this->format(format);
        std::string input;
        while (input.size() < 200000) {
            if (random() % 3 == 0)
                input += pieces[random() % pieces.size()];
            else
                input += static_cast<char>(random() % 256);
        }
        size_t at = 0;
        while (at < input.size()) {
            const size_t n = 1 + random() % (random() % 4 == 0 ? 2000 : 40);
            feed(input.substr(at, n));
            at += n;
            const DecodeBuffer& b = port->m_AlarmBuffer;
            switch (format) {
            case 0:  // empty or an unfinished telegram
                EXPECT_TRUE(b.empty() || (b.front() == '\x02' && b.size() < 26));
                break;
            case 1:  // empty, an unfinished text, or an unfinished frame
                EXPECT_TRUE(b.empty() || (b.front() == '\x02' && b.size() < 120 && b.find('\x03') == DecodeBuffer::npos) ||
                            (b.front() == '\x01' && b.size() < 8 + 255));
                break;
            case 4:
                EXPECT_TRUE(b.empty() || (b.front() == '\x02' && b.size() < 257 + 11));
                break;
            case 5:
                EXPECT_TRUE(b.empty());
                break;
            case 13:
                EXPECT_EQ(b.find('\x14'), DecodeBuffer::npos);
                break;
            default:
                break;
            }
        }
    }
}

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
