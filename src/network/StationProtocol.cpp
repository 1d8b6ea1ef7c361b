/*
 * Turns single values into the bytes of station messages and back, cuts whole frames out of a
 * received byte stream, converts between stored dates and Unix seconds, and writes the traffic
 * log. The Append functions add fields at the end of a string and PayloadReader takes them off in
 * the same order, since the bytes carry neither names nor types. AppendFrame puts a five-byte
 * header before a payload, and FrameCutter uses that header on the receiving side to find where a
 * frame ends. Decoded dates and Unix seconds pass through a linear day count, because stored dates
 * before 1899-12-30 do not run evenly.
 */
#include "network/StationProtocol.h"

#include "foundation/Station.h"
#include "foundation/Log.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <cmath>

namespace orvane {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

void reportCutText(size_t length)
{
    // Without a current station the cut goes unlogged, so the encoders also work when no station
    // is set up.
    if (!Station::current())
        return;
    WriteLog("A text of " + Str(static_cast<long long>(length)) + " characters was cut to " +
                 Str(static_cast<long long>(MaxString16Length)) + " to fit a message to another station",
             LogWarning, LogKind::Outside);
}

// The caller must have checked that at + bytes lies inside text. Bytes 00 00 01 02 give 258. The
// cast to unsigned char keeps a byte such as FF from being sign-extended into the higher bits.
uint32_t readBigEndian(std::string_view text, size_t at, size_t bytes)
{
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<unsigned char>(text[at + i]);
    return v;
}

// A day count that runs straight through 1899-12-30 as the Date a station
// stores: before that day the whole part counts back and the time of day is
// a positive fraction (-1.25 is 1899-12-29 06:00).
VbDate fromLinearDays(double days)
{
    if (days >= 0)
        return days;
    // Rounding down, not toward zero, makes the fraction positive: -0.75 gives whole -1 and
    // fraction 0.25, stored as -1.25.
    const double whole = std::floor(days);
    const double fraction = days - whole;
    return fraction == 0 ? whole : whole - fraction;
}

// The inverse of fromLinearDays, needed before days are added or subtracted: -1.25 splits into -1
// and -0.25 and gives -0.75. From 0 upward both forms are the same.
double toLinearDays(VbDate date)
{
    if (date >= 0)
        return date;
    const double whole = std::trunc(date);
    return whole - (date - whole);  // whole + fraction, the fraction stored as a negative amount
}

} // namespace

std::string StationMessageName(int MsgType)
{
    using namespace StationMessage;
    switch (MsgType) {
    case KEEPALIVE: return "KEEPALIVE";
    case TRANSLATION: return "TRANSLATION";
    case PORTTREE: return "PORTTREE";
    case CLOSEPENDING: return "CLOSEPENDING";
    case INITIALDATA: return "INITIALDATA";
    case INITIALEVENT: return "INITIALEVENT";
    case OLDEVENT: return "OLDEVENT";
    case NEWEVENT: return "NEWEVENT";
    case ALLEVENTS: return "ALLEVENTS";
    case SENDTONIMBUS: return "SENDTONIMBUS";
    case REMOVEPORTTREE: return "REMOVEPORTTREE";
    case REMOVETRANSLATIONS: return "REMOVETRANSLATIONS";
    case RESETALIVETESTTIMER: return "RESETALIVETESTTIMER";
    case SETSERVICEMODE: return "SETSERVICEMODE";
    case UPDATEIDCODE: return "UPDATEIDCODE";
    case LOGIN: return "LOGIN";
    case LOGOUT: return "LOGOUT";
    case READTEXTFILE: return "READTEXTFILE";
    case WRITETEXTFILE: return "WRITETEXTFILE";
    case FILEDATETIMESTAMP: return "FILEDATETIMESTAMP";
    case SCANFORFILES: return "SCANFORFILES";
    case READBINARYFILE: return "READBINARYFILE";
    case NETWORK_PROTOCOLVERSION: return "NETWORK_PROTOCOLVERSION";
    case NETWORK_MAKEDIR: return "NETWORK_MAKEDIR";
    case SERVERISSHUTTINGDOWN: return "SERVERISSHUTTINGDOWN";
    default: return "Unknown (" + Str(MsgType) + ")";
    }
}

// ---- encoders -------------------------------------------------------------

void AppendByte(std::string& Out, int32_t Value) { Out.push_back(static_cast<char>(Value & 0xFF)); }

void AppendInteger(std::string& Out, int32_t Value)
{
    Out.push_back(static_cast<char>((Value >> 8) & 0xFF));
    Out.push_back(static_cast<char>(Value & 0xFF));
}

void AppendLong(std::string& Out, int32_t Value)
{
    // With negatives turned into 0 the top byte is at most 7F, so DecodeLong does not get a
    // negative number from this encoder.
    const uint32_t v = Value < 0 ? 0u : static_cast<uint32_t>(Value);
    Out.push_back(static_cast<char>(v >> 24));
    Out.push_back(static_cast<char>((v >> 16) & 0xFF));
    Out.push_back(static_cast<char>((v >> 8) & 0xFF));
    Out.push_back(static_cast<char>(v & 0xFF));
}

void AppendString16(std::string& Out, std::string_view Text)
{
    // The cut must come before the length is written. 32767 is the largest length DecodeInteger
    // reads back as positive; 32768 would arrive as -32768 and make the reader fail.
    if (Text.size() > MaxString16Length) {
        reportCutText(Text.size());
        Text = Text.substr(0, MaxString16Length);
    }
    AppendInteger(Out, static_cast<int32_t>(Text.size()));
    Out.append(Text);
}

void AppendString32(std::string& Out, std::string_view Text)
{
    if (Text.size() > 0x7FFFFFFFu)
        Text = Text.substr(0, 0x7FFFFFFFu);
    AppendLong(Out, static_cast<int32_t>(Text.size()));
    Out.append(Text);
}

void AppendDateTime(std::string& Out, VbDate Value)
{
    // Six Integers make 12 bytes, in the order DecodeDateTime reads them.
    AppendInteger(Out, Year(Value));
    AppendInteger(Out, Month(Value));
    AppendInteger(Out, Day(Value));
    AppendInteger(Out, Hour(Value));
    AppendInteger(Out, Minute(Value));
    AppendInteger(Out, Second(Value));
}

namespace {

// What an Append function writes for one value, as a string of its own.
template <typename Value>
std::string encodedBy(void (*append)(std::string&, Value), Value value)
{
    std::string s;
    append(s, value);
    return s;
}

} // namespace

std::string EncodeByte(int32_t Value) { return encodedBy(AppendByte, Value); }
std::string EncodeInteger(int32_t Value) { return encodedBy(AppendInteger, Value); }
std::string EncodeLong(int32_t Value) { return encodedBy(AppendLong, Value); }
std::string EncodeString16(std::string_view Text) { return encodedBy(AppendString16, Text); }
std::string EncodeString32(std::string_view Text) { return encodedBy(AppendString32, Text); }
std::string EncodeDateTime(VbDate Value) { return encodedBy(AppendDateTime, Value); }

void AppendFrame(std::string& Out, int MsgType, std::string_view Payload)
{
    // Just the low 8 bits of MsgType travel; FrameCutter::Next hands them back as 0 to 255.
    AppendByte(Out, MsgType);
    AppendLong(Out, static_cast<int32_t>(std::min<size_t>(Payload.size(), 0x7FFFFFFFu)));
    Out.append(Payload);
}

std::string EncodeFrame(int MsgType, std::string_view Payload)
{
    std::string frame;
    frame.reserve(FrameHeaderSize + Payload.size());
    AppendFrame(frame, MsgType, Payload);
    return frame;
}

// ---- decoders -------------------------------------------------------------

bool PayloadReader::take(size_t n)
{
    // m_pos does not pass the end, so the subtraction cannot wrap, while m_pos + n could overflow
    // for a huge n. Once m_ok is false, later reads fail here even if bytes are left. The position
    // is not moved here: the callers advance it after reading.
    if (!m_ok || m_text.size() - m_pos < n) {
        m_ok = false;
        return false;
    }
    return true;
}

uint32_t PayloadReader::takeNumber(size_t bytes)
{
    if (!take(bytes))
        return 0;
    const uint32_t v = readBigEndian(m_text, m_pos, bytes);
    m_pos += bytes;
    return v;
}

std::string PayloadReader::takeText(int32_t length)
{
    // A negative length is caught before the cast to size_t, which would turn it into a huge
    // number. Length 0 is valid and gives "" with the reader still Ok.
    if (length < 0)
        m_ok = false;
    if (!m_ok || !take(size_t(length)))
        return {};
    std::string s(m_text.substr(m_pos, size_t(length)));
    m_pos += size_t(length);
    return s;
}

// The cast restores the sign: FF FF is read as 65535 and becomes -1.
int16_t PayloadReader::DecodeInteger() { return static_cast<int16_t>(takeNumber(2)); }
int32_t PayloadReader::DecodeLong() { return static_cast<int32_t>(takeNumber(4)); }
// Bytes 00 02 41 42 give "AB" and move the position by 4.
std::string PayloadReader::DecodeString16() { return takeText(DecodeInteger()); }
std::string PayloadReader::DecodeString32() { return takeText(DecodeLong()); }

VbDate PayloadReader::DecodeDateTime()
{
    // Separate statements fix the order of the reads; as arguments of one call they could run in
    // another order.
    const int y = DecodeInteger();
    const int m = DecodeInteger();
    const int d = DecodeInteger();
    const int h = DecodeInteger();
    const int n = DecodeInteger();
    const int s = DecodeInteger();
    if (!m_ok)
        return 0;
    const double seconds = double(h) * 3600 + double(n) * 60 + s;
    // The time is added on the linear scale so that it runs forward before 1899-12-30 too:
    // 1899-12-29 18:00 is -1 + 0.75 = -0.25, stored as -1.75.
    return fromLinearDays(toLinearDays(DateSerial(y, m, d)) + seconds / kSecondsPerDay);
}

// ---- frame cutting ----------------------------------------------------------

void FrameCutter::Append(std::string_view Bytes)
{
    // Handed-out frames are dropped from the front once they make up half
    // the buffer, so appending stays cheap without moving bytes per frame.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    // Both the erase and a reallocation here invalidate a view taken earlier from Pending().
    m_buffer.append(Bytes);
}

FrameCutter::Result FrameCutter::Peek() const
{
    const size_t available = m_buffer.size() - m_start;
    if (available < FrameHeaderSize)
        return Result::NeedMore;
    const uint32_t length = readBigEndian(m_buffer, m_start + 1, 4);
    // The header is judged as soon as its five bytes are there, so an oversized frame is refused
    // before its payload is buffered.
    if ((length & 0x80000000u) != 0 || length > m_max)
        return Result::Invalid;
    // At least five bytes are present, so the subtraction cannot wrap. For a length of 3, 7
    // buffered bytes give NeedMore and 8 give Complete; a length of 0 needs the header alone.
    return available - FrameHeaderSize < length ? Result::NeedMore : Result::Complete;
}

FrameCutter::Result FrameCutter::Next(Frame& Out)
{
    const Result next = Peek();
    // Out and m_start stay untouched here, so the next call judges the same header again.
    if (next != Result::Complete)
        return next;
    const uint32_t length = readBigEndian(m_buffer, m_start + 1, 4);
    Out.Type = static_cast<unsigned char>(m_buffer[m_start]);
    Out.Payload.assign(m_buffer, m_start + FrameHeaderSize, length);
    m_start += FrameHeaderSize + length;
    // With everything handed out the buffer restarts at the front without moving a byte.
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    return Result::Complete;
}

void FrameCutter::Clear()
{
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_start = 0;
}

// ---- time conversions -------------------------------------------------------

VbDate UnixTimeToDate(int32_t Seconds)
{
    if (Seconds == 0 || Seconds == -1)
        return 0;
    // Division truncates toward zero, so all parts share the sign of Seconds. 90061 gives 1 day
    // and 3661 seconds, which is 1970-01-02 01:01:01; -90000 gives -1 day and -3600 seconds, which
    // is 1969-12-30 23:00.
    const int32_t days = Seconds / 86400;
    const int32_t rest = Seconds - days * 86400;
    const int32_t hours = rest / 3600;
    return fromLinearDays(toLinearDays(DateSerial(1970, 1, 1)) + days +
                          (double(hours) * 3600 + (rest - hours * 3600)) / kSecondsPerDay);
}

int64_t DateToUnixTime(VbDate Value)
{
    if (Value == 0)
        return 0;
    const double days = toLinearDays(Value) - toLinearDays(DateSerial(1970, 1, 1));
    // A time of day is a binary fraction, so the product can fall just beside a whole second and
    // is rounded, not truncated. 1970-01-02 00:00 gives 86400 - 3600 = 82800.
    return static_cast<int64_t>(std::nearbyint(days * kSecondsPerDay)) - 3600;
}

// ---- traffic log ------------------------------------------------------------

std::string TrafficLogLine(int MsgType, size_t PayloadLength, int16_t Direction, VbDate When)
{
    // Pads to five digits by keeping the last five: 42 becomes "0000042" and then "00042", while
    // 123456 shows as "23456".
    std::string digits = "00000" + Str(static_cast<long long>(PayloadLength));
    digits = digits.substr(digits.size() - 5);
    return FormatVbDate(When, "YY-MM-DD") + " " + FormatVbDate(When, "HH:NN:SS ") + " " +
           (Direction == TrafficReceived ? "<-" : "->") + " " + digits + " " + StationMessageName(MsgType) + "\r\n";
}

void LogNetworkTraffic(int MsgType, size_t PayloadLength, int16_t Direction)
{
    const Station* st = Station::current();
    if (!st || !st->LogTraffic)
        return;
    // One reading of the clock serves both the line and the file name, so a message at midnight
    // cannot land in the file of another day.
    const VbDate now = Now();
    const std::string line = TrafficLogLine(MsgType, PayloadLength, Direction, now);
    const std::string name = "/Traffic_" + FormatVbDate(now, "YYYY-MM-DD") + ".LOG";
    // A client station keeps its other logs in LogFiles_Client: the folder
    // of its traffic log is made when the first line is written.
    // (AppendToFile finds the folder in any spelling itself.)
    const std::string path = st->DataPath + "LogFiles" + name;
    // The folder is made only after a failed append, which spares a check per message; the second
    // attempt is the last.
    if (!AppendToFile(path, line)) {
        MakeDir(st->DataPath + "LogFiles");
        AppendToFile(path, line);
    }
}

void ReportCutList(const std::string& Text)
{
    if (!Station::current())
        return;
    WriteLog(Text, LogWarning, LogKind::Outside);
}

} // namespace orvane
