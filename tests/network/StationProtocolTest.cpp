// The frame and field codecs of the station protocol, byte for byte, and the
// frame cutter fed whole, split at every place and in random pieces.
#include "alarms/AlarmsFixture.h"
#include "network/StationProtocol.h"
#include "platform/VbValue.h"

#include <QDir>
#include <gtest/gtest.h>

#include <random>

namespace orvane::test {
namespace {

// Two uppercase digits per byte with a blank between bytes, so a failed comparison prints text
// that can be read. An empty input gives an empty string.
std::string hex(std::string_view bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The loop variable is unsigned because a plain char may be signed: 0xFF would then be -1, and
    // the shift would index in front of the digit table.
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// ---- encoders -----------------------------------------------------------------

struct EncodeCase {
    const char* name;
    // The encoder runs in the argument list of the instantiation, so this holds its finished
    // output before the test body starts. An encoder that needs a fixture cannot be put in this
    // table.
    std::string bytes;
    const char* expected;
};
// GoogleTest finds this by argument lookup and prints the case name where it would otherwise dump
// the bytes of the struct.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class Encoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encoding, GivesTheExactBytes) { EXPECT_EQ(hex(GetParam().bytes), GetParam().expected); }

// Numbers go out with the high byte first: 40000 is 9C40 and 300 is 012C. A date is six Integers
// from year to second, so 2024-02-29 13:05:09 starts with 07E8, 0002, 001D. Date 0 is 1899-12-30,
// which gives 076B, 000C, 001E. The rounding case is 23:59:59.6 on 1 January; it rounds up to
// midnight and must carry into 2 January. A frame is one type byte, a four-byte payload length and
// the payload. The case name becomes part of the test name, so it has to be unique and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    StationProtocol, Encoding,
    ::testing::Values(
        EncodeCase{"IntegerMinusOne", EncodeInteger(-1), "FF FF"},
        EncodeCase{"Integer40000KeepsItsLow16Bits", EncodeInteger(40000), "9C 40"},
        EncodeCase{"IntegerTrueIsMinusOne", EncodeInteger(VbTrue), "FF FF"},
        EncodeCase{"Long", EncodeLong(0x01020304), "01 02 03 04"},
        EncodeCase{"LongLargest", EncodeLong(2147483647), "7F FF FF FF"},
        EncodeCase{"ByteIsTheLow8Bits", EncodeByte(0x163), "63"},
        EncodeCase{"String16", EncodeString16("Ab"), "00 02 41 62"},
        EncodeCase{"String16Of300CharactersStartsWithItsLength", EncodeString16(std::string(300, 'x')).substr(0, 2),
                   "01 2C"},
        EncodeCase{"String16EveryByteValuePasses", EncodeString16(std::string("\x00\xFF\x80", 3)), "00 03 00 FF 80"},
        EncodeCase{"String32", EncodeString32("Ab"), "00 00 00 02 41 62"},
        EncodeCase{"DateTimeOfALeapDay", EncodeDateTime(DateSerial(2024, 2, 29) + TimeSerial(13, 5, 9)),
                   "07 E8 00 02 00 1D 00 0D 00 05 00 09"},
        EncodeCase{"DateZeroIsTheDayCountsOrigin", EncodeDateTime(0), "07 6B 00 0C 00 1E 00 00 00 00 00 00"},
        EncodeCase{"DateTimeRoundsToTheSecond", EncodeDateTime(DateSerial(2024, 1, 1) + TimeSerial(23, 59, 59) +
                                                                0.6 / 86400),
                   "07 E8 00 01 00 02 00 00 00 00 00 00"},
        EncodeCase{"EmptyMessageIsItsHeader", EncodeFrame(StationMessage::KEEPALIVE, {}), "00 00 00 00 00"},
        EncodeCase{"FrameIsTypeLengthPayload", EncodeFrame(StationMessage::NEWEVENT, "xyz"), "08 00 00 00 03 78 79 7A"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- decoders -----------------------------------------------------------------

TEST(StationProtocol, DecodersReadWhatTheEncodersWroteAndCountTheBytes)
{
    // The fields lie end to end with no tags between them, so the reads below must follow this
    // exact order. The 70000 characters are more than a 16-bit length could express, which makes
    // the String32 use its upper length bytes.
    std::string payload = EncodeInteger(-1) + EncodeInteger(40000) + EncodeLong(123456789) + EncodeString16("Åsa") +
                          EncodeString32(std::string(70000, 'z')) +
                          EncodeDateTime(DateSerial(2024, 2, 29) + TimeSerial(13, 5, 9)) + EncodeDateTime(0);
    PayloadReader in(payload);
    EXPECT_EQ(in.DecodeInteger(), -1);
    EXPECT_EQ(in.DecodeInteger(), -25536);  // 40000 read back as a signed Integer
    // Two Integers of two bytes each have been taken.
    EXPECT_EQ(in.Pos(), 4u);
    EXPECT_EQ(in.DecodeLong(), 123456789);
    EXPECT_EQ(in.DecodeString16(), "Åsa");
    EXPECT_EQ(in.DecodeString32(), std::string(70000, 'z'));
    EXPECT_EQ(in.DecodeDateTime(), DateSerial(2024, 2, 29) + TimeSerial(13, 5, 9));
    // Date 0 travels as the parts of 1899-12-30 00:00:00 and must come back as exactly 0, because
    // 0 is also the mark for no date.
    EXPECT_EQ(in.DecodeDateTime(), 0.0);
    EXPECT_TRUE(in.Ok());
    // Reaching the end exactly shows that the decoders together took as many bytes as the encoders
    // wrote.
    EXPECT_TRUE(in.AtEnd());
}

// The parts carry upwards: month 13 of 2023 is January 2024, and its day 32 is 1 February. The
// time 25:61:61 adds up to 26:02:01, which is one more day and 02:02:01.
TEST(StationProtocol, DateTimePartsOutOfRangeRollOver)
{
    // 2023-13-32 25:61:61 is 2024-02-02 02:02:01.
    const std::string payload = EncodeInteger(2023) + EncodeInteger(13) + EncodeInteger(32) + EncodeInteger(25) +
                                EncodeInteger(61) + EncodeInteger(61);
    PayloadReader in(payload);
    EXPECT_EQ(FormatVbDate(in.DecodeDateTime(), "YYYY-MM-DD HH:NN:SS"), "2024-02-02 02:02:01");
}

struct BadPayloadCase {
    const char* name;
    std::string payload;
};
void PrintTo(const BadPayloadCase& c, std::ostream* os) { *os << c.name; }

class BadPayload : public ::testing::TestWithParam<BadPayloadCase> {};

// A String16 that runs past the frame or has a negative length fails the
// reader; nothing after it is taken as data.
TEST_P(BadPayload, FailsTheReaderAndEveryLaterField)
{
    // One reader serves both reads, because the point is that a failure sticks to it. The second
    // read must give 0 even where bytes are left over.
    PayloadReader in(GetParam().payload);
    EXPECT_EQ(in.DecodeString16(), "");
    EXPECT_EQ(in.DecodeInteger(), 0);
    // An empty text and a 0 are also valid field values, so the failure shows in Ok() and not in
    // what the decoders return. Callers have to ask for it before they use the fields.
    EXPECT_FALSE(in.Ok());
}

// In NegativeLength the length 80 00 is -32768 as a signed Integer. Four bytes follow it, and a
// reader that carried on would return the first two as the next Integer. The explicit sizes there
// and in HalfALengthField keep the zero bytes, at which a std::string built from a bare literal
// would end.
INSTANTIATE_TEST_SUITE_P(StationProtocol, BadPayload,
                         ::testing::Values(BadPayloadCase{"LengthRunsPastTheFrame", "\x00\x05" "abc" "\x00\x01"},
                                           BadPayloadCase{"NegativeLength", std::string("\x80\x00" "abcd", 6)},
                                           BadPayloadCase{"HalfALengthField", std::string("\x00", 1)},
                                           BadPayloadCase{"Nothing", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StationProtocol, NegativeString32LengthFailsTheReader)
{
    // Four FF bytes are -1 as a signed Long. Read as unsigned they would be a length of
    // 4294967295.
    const std::string payload("\xFF\xFF\xFF\xFF" "ab", 6);
    PayloadReader in(payload);
    EXPECT_EQ(in.DecodeString32(), "");
    EXPECT_FALSE(in.Ok());
}

// ---- time conversions ---------------------------------------------------------------

struct TimeCase {
    const char* name;
    int32_t seconds;
    const char* date;  // "" = the Date 0
};
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class UnixTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UnixTime, BecomesTheDateWithoutTheHourAddedBack)
{
    const VbDate d = UnixTimeToDate(GetParam().seconds);
    // The Date 0 is turned into an empty text here, so the table can tell no date from a formatted
    // one.
    EXPECT_EQ(d == 0 ? std::string() : FormatVbDate(d, "YYYY-MM-DD HH:NN:SS"), GetParam().date);
}

// 90061 is 86400 + 3600 + 60 + 1, one of each unit after the start of 1970. Zero and below mean no
// date, so 1970-01-01 00:00:00 itself cannot be expressed.
INSTANTIATE_TEST_SUITE_P(StationProtocol, UnixTime,
                         ::testing::Values(TimeCase{"ZeroIsNoDate", 0, ""}, TimeCase{"MinusOneIsNoDate", -1, ""},
                                           TimeCase{"OneDayOneHourOneMinuteOneSecond", 90061, "1970-01-02 01:01:01"},
                                           TimeCase{"LargestLong", 2147483647, "2038-01-19 03:14:07"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StationProtocol, DateToUnixTimeTakesAnHourOff)
{
    // One day is 86400 seconds, less the hour of 3600 gives 82800.
    EXPECT_EQ(DateToUnixTime(DateSerial(1970, 1, 2)), 82800);
    // Date 0 maps to 0 without the hour taken off, which matches the other direction, where 0
    // seconds is no date.
    EXPECT_EQ(DateToUnixTime(0), 0);
    // Half an hour is 1800 seconds, less 3600 gives -1800: a date in the first hour of 1970
    // becomes negative.
    EXPECT_EQ(DateToUnixTime(DateSerial(1970, 1, 1) + TimeSerial(0, 30, 0)), -1800);
    // Both ends convert the same way, so a round trip loses exactly the hour.
    const VbDate t = DateSerial(2024, 3, 15) + TimeSerial(10, 0, 0);
    // 10:00 comes back as 09:00. The comparison is exact, so the conversion may not add a rounding
    // error of its own.
    EXPECT_EQ(UnixTimeToDate(int32_t(DateToUnixTime(t))), t - 1.0 / 24);
}

// ---- frame cutting -----------------------------------------------------------------------

std::vector<FrameCutter::Frame> cutAll(FrameCutter& cutter)
{
    // Takes frames until the cutter gives something other than Complete. A wait for more bytes and
    // an invalid header both end the loop, so a test that must tell them apart calls Next itself.
    std::vector<FrameCutter::Frame> out;
    FrameCutter::Frame f;
    while (cutter.Next(f) == FrameCutter::Result::Complete)
        out.push_back(f);
    return out;
}

TEST(FrameCutting, WaitsForTheHeaderAndForTheWholePayload)
{
    FrameCutter cutter;
    const std::string frame = EncodeFrame(StationMessage::READTEXTFILE, "0123456789");
    // Four bytes are one short of the five-byte header, so the length cannot be known yet.
    cutter.Append(frame.substr(0, 4));
    EXPECT_TRUE(cutAll(cutter).empty());
    cutter.Append(frame.substr(4, 10));  // header and 9 of the 10 payload bytes
    EXPECT_TRUE(cutAll(cutter).empty());
    // The 4 and 10 bytes are still held: an unfinished frame is left in the buffer whole, header
    // included.
    EXPECT_EQ(cutter.Buffered(), 14u);
    cutter.Append(frame.substr(14) + std::string(2, '\0'));  // the tenth byte and the start of the next frame
    const auto frames = cutAll(cutter);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Type, StationMessage::READTEXTFILE);
    EXPECT_EQ(frames[0].Payload, "0123456789");
    // The two zero bytes belong to the next header and must outlast the cutting of the frame
    // before them.
    EXPECT_EQ(cutter.Buffered(), 2u);
}

TEST(FrameCutting, TwoFramesAndPartOfAThirdInOnePiece)
{
    FrameCutter cutter;
    // One append carries 5 bytes of an empty frame, 7 bytes of a frame with two payload bytes, and
    // 3 bytes of a header that stays behind.
    cutter.Append(EncodeFrame(StationMessage::KEEPALIVE, {}) + EncodeFrame(StationMessage::LOGIN, "ab") +
                  EncodeFrame(StationMessage::LOGOUT, {}).substr(0, 3));
    const auto frames = cutAll(cutter);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Type, StationMessage::KEEPALIVE);
    EXPECT_EQ(frames[1].Type, StationMessage::LOGIN);
    EXPECT_EQ(frames[1].Payload, "ab");
    EXPECT_EQ(cutter.Buffered(), 3u);
}

// The same stream cut into pieces at random places gives the same messages
// in the same order.
TEST(FrameCutting, RandomSplitsGiveTheSameMessages)
{
    std::string stream;
    std::vector<std::pair<int, std::string>> sent;
    // The seed is fixed and the output of mt19937 is laid down by the standard, so a failing round
    // can be repeated.
    std::mt19937 rng(20240315);
    for (int i = 0; i < 200; ++i) {
        const int type = int(rng() % 256);
        // Lengths run from 0 to 699, so empty payloads can occur. The random content may look like
        // a header; the cutter must go by the length field alone.
        std::string payload(rng() % 700, '\0');
        for (char& c : payload)
            c = char(rng());
        sent.emplace_back(type, payload);
        stream += EncodeFrame(type, payload);
    }
    for (int round = 0; round < 20; ++round) {
        FrameCutter cutter;
        std::vector<std::pair<int, std::string>> got;
        size_t at = 0;
        while (at < stream.size()) {
            // The first ten rounds use pieces of 1 to 8 bytes, which can split the five-byte
            // header itself. The later ten use up to 4000 bytes, enough for several frames in one
            // piece. The minimum keeps the last piece inside the stream.
            const size_t n = std::min<size_t>(stream.size() - at, 1 + rng() % (round < 10 ? 8 : 4000));
            cutter.Append(std::string_view(stream).substr(at, n));
            at += n;
            for (auto& f : cutAll(cutter))
                got.emplace_back(f.Type, f.Payload);
        }
        // An ASSERT stops at the first differing round, whose number is printed, before later
        // rounds repeat the same long mismatch.
        ASSERT_EQ(got, sent) << "round " << round;
        EXPECT_EQ(cutter.Buffered(), 0u);
    }
}

struct InvalidHeaderCase {
    const char* name;
    std::string header;
};
void PrintTo(const InvalidHeaderCase& c, std::ostream* os) { *os << c.name; }

class InvalidHeader : public ::testing::TestWithParam<InvalidHeaderCase> {};

TEST_P(InvalidHeader, CannotBeSteppedOver)
{
    // The cap of 1000 is what makes the second case invalid: its length 03E9 is 1001, one too
    // many.
    FrameCutter cutter(1000);
    // A good frame comes first, to show that what lies in front of a bad header is still
    // delivered.
    cutter.Append(EncodeFrame(StationMessage::KEEPALIVE, {}) + GetParam().header + "payload");
    FrameCutter::Frame f;
    EXPECT_EQ(cutter.Next(f), FrameCutter::Result::Complete);
    EXPECT_EQ(cutter.Next(f), FrameCutter::Result::Invalid);
    // Asking again gives the same answer. Without a usable length there is no telling where the
    // next frame starts, so the cutter does not look for one in the bytes that follow.
    EXPECT_EQ(cutter.Next(f), FrameCutter::Result::Invalid);
}

INSTANTIATE_TEST_SUITE_P(FrameCutting, InvalidHeader,
                         ::testing::Values(InvalidHeaderCase{"LengthWithTopBitSet", std::string("\x07\x80\x00\x00\x01", 5)},
                                           InvalidHeaderCase{"LengthAboveTheCap", std::string("\x07\x00\x00\x03\xE9", 5)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameCutting, AFrameAtTheCapIsTaken)
{
    // The cap counts the payload without the header: this frame is 15 bytes long and passes a cap
    // of 10.
    FrameCutter cutter(10);
    cutter.Append(EncodeFrame(StationMessage::LOGIN, "0123456789"));
    FrameCutter::Frame f;
    EXPECT_EQ(cutter.Next(f), FrameCutter::Result::Complete);
}

// ---- logging ---------------------------------------------------------------------------------

class StationProtocolLog : public AlarmsFixture {};

TEST_F(StationProtocolLog, TrafficLineShowsDirectionLengthAndName)
{
    const VbDate at = DateSerial(2026, 12, 11) + TimeSerial(3, 40, 0);
    EXPECT_EQ(TrafficLogLine(StationMessage::NEWEVENT, 42, TrafficSent, at), "26-12-11 03:40:00  -> 00042 NEWEVENT\r\n");
    EXPECT_EQ(TrafficLogLine(StationMessage::CLOSEPENDING, 0, TrafficReceived, at),
              "26-12-11 03:40:00  <- 00000 CLOSEPENDING\r\n");
    // The length column has five digits and keeps the last five, so 123456 shows as 23456. A type
    // without a name is shown by its number.
    EXPECT_EQ(TrafficLogLine(77, 123456, TrafficReceived, at), "26-12-11 03:40:00  <- 23456 Unknown (77)\r\n");

    MakeDir(dir.path() + "LogFiles");
    LogNetworkTraffic(StationMessage::LOGIN, 5, TrafficSent);
    EXPECT_FALSE(dir.exists("LogFiles/Traffic_2024-03-15.LOG"));  // LogTraffic off
    s().LogTraffic = true;
    LogNetworkTraffic(StationMessage::LOGIN, 5, TrafficSent);
    // The date in the file name and the time in the line come from the clock of the fixture, which
    // stands at 2024-03-15 10:00:00; that is why both can be written out here.
    EXPECT_EQ(dir.read("LogFiles/Traffic_2024-03-15.LOG"), "24-03-15 10:00:00  -> 00005 LOGIN\r\n");

    // A folder spelled otherwise on disk takes the lines; no second one is made.
    QDir(QString::fromStdString(dir.path())).rename("LogFiles", "logfiles");
    LogNetworkTraffic(StationMessage::LOGOUT, 0, TrafficReceived);
    EXPECT_EQ(dir.read("logfiles/Traffic_2024-03-15.LOG"),
              "24-03-15 10:00:00  -> 00005 LOGIN\r\n24-03-15 10:00:00  <- 00000 LOGOUT\r\n");
    EXPECT_FALSE(QDir(QString::fromStdString(dir.path() + "LogFiles")).exists());
}

// A text too long for a String16 is cut so that the fields after it stay in
// place; each cut is logged (bounded as what outside input causes).
TEST_F(StationProtocolLog, OverlongTextsAreCutAndLogged)
{
    std::string payload;
    // 32767 is the largest length a signed 16-bit field can hold. This text is well over it, and
    // the one of 32768 further down is the shortest that must be cut.
    AppendString16(payload, std::string(40000, 'a'));
    AppendInteger(payload, 7);
    AppendString16(payload, std::string(32768, 'b'));
    PayloadReader in(payload);
    EXPECT_EQ(in.DecodeString16(), std::string(32767, 'a'));
    // The 7 is found only if the written length agrees with the characters kept; otherwise the
    // reader would land inside the first text.
    EXPECT_EQ(in.DecodeInteger(), 7);
    EXPECT_EQ(in.DecodeString16(), std::string(32767, 'b'));
    EXPECT_TRUE(in.AtEnd());
    const std::string log = logText();
    EXPECT_NE(log.find("A text of 40000 characters was cut to 32767"), std::string::npos) << log;
    EXPECT_NE(log.find("A text of 32768 characters was cut to 32767"), std::string::npos) << log;
}

} // namespace
} // namespace orvane::test
