#pragma once
// The station protocol between a server station and its client stations:
// the frame that carries every message, the field encodings inside a
// payload, the cutting of frames out of a byte stream, the time conversions
// and the traffic log. Both ends use these; none of them touches a socket.
//
// A frame is one type byte, the payload length as a 4-byte big-endian Long
// and the payload. Inside a payload every number is big-endian: Integer (2
// bytes, two's complement), Long (4 bytes, never negative), String16 and
// String32 (a 2- or 4-byte length, then that many Windows-1252 bytes) and
// NetworkDateTime (six Integers: year, month, day, hour, minute, second).
#include "platform/OleDate.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Message types. Requests and their replies share a number.
namespace StationMessage {
enum : uint8_t {
    KEEPALIVE = 0,
    TRANSLATION = 2,
    PORTTREE = 3,
    CLOSEPENDING = 4,
    INITIALDATA = 5,
    INITIALEVENT = 6,
    OLDEVENT = 7,
    NEWEVENT = 8,
    ALLEVENTS = 9,
    SENDTONIMBUS = 10,
    REMOVEPORTTREE = 11,
    REMOVETRANSLATIONS = 12,
    RESETALIVETESTTIMER = 13,
    SETSERVICEMODE = 14,
    UPDATEIDCODE = 15,
    LOGIN = 16,
    LOGOUT = 17,
    READTEXTFILE = 18,
    WRITETEXTFILE = 19,
    FILEDATETIMESTAMP = 20,
    SCANFORFILES = 21,
    READBINARYFILE = 22,
    NETWORK_PROTOCOLVERSION = 23,
    NETWORK_MAKEDIR = 24,
    SERVERISSHUTTINGDOWN = 99
};
} // namespace StationMessage

// The protocol version this station speaks and requires of its server.
constexpr int32_t StationProtocolVersion = 2;

// Bytes of the frame header (type and length).
constexpr size_t FrameHeaderSize = 5;
// The most characters a String16 field carries, and the most records a
// 16-bit count announces.
constexpr size_t MaxString16Length = 32767;
constexpr size_t MaxRecordCount = 32767;

// The name of a message type as the traffic log writes it; "Unknown (n)"
// for a number the table does not name.
std::string StationMessageName(int MsgType);

// ---- encoders -------------------------------------------------------------
// Each Append* adds one field to the end of Out; each Encode* returns it.

// One byte: the low 8 bits.
void AppendByte(std::string& Out, int32_t Value);
// The low 16 bits, high byte first (-1 gives FF FF, 40000 gives 9C 40).
void AppendInteger(std::string& Out, int32_t Value);
// Four bytes, most significant first. A Long field never carries a negative
// value: below 0 is written as 0.
void AppendLong(std::string& Out, int32_t Value);
// A text longer than 32767 characters is cut to its first 32767 (logged as
// a line outside input causes), so the fields after it stay in place.
void AppendString16(std::string& Out, std::string_view Text);
// A text longer than 2147483647 characters cannot be sent; it is cut.
void AppendString32(std::string& Out, std::string_view Text);
// Year, month, day, hour, minute and second of a local date and time, whole
// seconds; the Date 0 gives 1899-12-30 00:00:00.
void AppendDateTime(std::string& Out, VbDate Value);

std::string EncodeByte(int32_t Value);
std::string EncodeInteger(int32_t Value);
std::string EncodeLong(int32_t Value);
std::string EncodeString16(std::string_view Text);
std::string EncodeString32(std::string_view Text);
std::string EncodeDateTime(VbDate Value);

// A whole frame: type byte, payload length, payload.
std::string EncodeFrame(int MsgType, std::string_view Payload);
void AppendFrame(std::string& Out, int MsgType, std::string_view Payload);

// ---- decoders -------------------------------------------------------------
// Reads the fields of one payload in order. Pos counts the bytes consumed.
// A field that runs past the end of the payload, or a String16 or String32
// whose length is negative, makes the reader fail: the field and every
// later one read as 0 or "", and Ok() stays false, so a handler can drop the
// whole frame instead of using half a record.
class PayloadReader {
public:
    // The reader looks into Payload, which must outlive it.
    explicit PayloadReader(std::string_view Payload) : m_text(Payload) {}
    explicit PayloadReader(const std::string& Payload) : m_text(Payload) {}
    PayloadReader(std::string&&) = delete;

    int16_t DecodeInteger();
    int32_t DecodeLong();
    std::string DecodeString16();
    std::string DecodeString32();
    // The date of (year, month, day) plus the time of (hour, minute,
    // second), out-of-range parts rolling over; 1899-12-30 00:00:00 reads
    // as 0.
    VbDate DecodeDateTime();
    bool DecodeBoolean() { return DecodeInteger() != 0; }

    bool Ok() const { return m_ok; }
    size_t Pos() const { return m_pos; }
    bool AtEnd() const { return m_pos >= m_text.size(); }
    size_t Remaining() const { return m_ok ? m_text.size() - m_pos : 0; }

private:
    bool take(size_t n);
    // A big-endian number of that many bytes; 0 when the payload ends
    // first.
    uint32_t takeNumber(size_t bytes);
    // That many bytes of text; "" (and not Ok) for a negative length or a
    // payload that ends first.
    std::string takeText(int32_t length);

    std::string_view m_text;
    size_t m_pos = 0;
    bool m_ok = true;
};

// ---- frame cutting ----------------------------------------------------------
// One connection's receive buffer. Bytes are appended as they arrive; Next
// hands out each complete frame in arrival order and removes it from the
// buffer before the caller handles it, so a nested call (a handler that
// waits and processes events) never sees a frame twice.
class FrameCutter {
public:
    // Frames announcing a payload longer than MaxPayload are refused.
    explicit FrameCutter(size_t MaxPayload = 0x7FFFFFFF) : m_max(MaxPayload) {}

    struct Frame {
        int Type = 0;
        std::string Payload;
    };
    enum class Result {
        NeedMore,  // no complete frame buffered
        Complete,  // a frame was taken out
        Invalid    // the next header cannot be valid (top bit set, above the cap):
                   // the stream cannot be stepped over and the connection should close
    };

    void Append(std::string_view Bytes);
    Result Next(Frame& Out);
    // What Next would give, without taking anything out.
    Result Peek() const;
    // Frames whose header is cut from now on are judged by this cap.
    void SetMaxPayload(size_t MaxPayload) { m_max = MaxPayload; }
    // Bytes buffered and not yet handed out.
    size_t Buffered() const { return m_buffer.size() - m_start; }
    // Those bytes: the frames not handed out yet and the start of the next.
    std::string_view Pending() const { return std::string_view(m_buffer).substr(m_start); }
    void Clear();

private:
    std::string m_buffer;
    size_t m_start = 0;
    size_t m_max;
};

// ---- time conversions -------------------------------------------------------
// Seconds of a NetworkFileTime back to a Date: 0 and -1 give the Date 0;
// otherwise 1970-01-01 plus the seconds. No hour is added back.
VbDate UnixTimeToDate(int32_t Seconds);
// A Date to a NetworkFileTime: 0 for the Date 0, else the seconds from
// 1970-01-01 00:00:00 minus 3600, rounded. Wider than a Long: the caller
// decides what a value outside 1 .. 2147483647 becomes.
int64_t DateToUnixTime(VbDate Value);

// ---- traffic log ------------------------------------------------------------
constexpr int16_t TrafficReceived = 1;
constexpr int16_t TrafficSent = 2;
// With LogTraffic set, appends one line for the message to
// LogFiles/Traffic_YYYY-MM-DD.LOG: "YY-MM-DD HH:NN:SS  -> 00042 NEWEVENT".
// Errors are ignored.
void LogNetworkTraffic(int MsgType, size_t PayloadLength, int16_t Direction);
// The line itself, for a message at When.
std::string TrafficLogLine(int MsgType, size_t PayloadLength, int16_t Direction, VbDate When);

// Logs Text (category 3): a list was cut to what its field can carry. What
// is cut came from outside or was asked for from outside: a line outside
// input causes, bounded as all are.
void ReportCutList(const std::string& Text);

} // namespace orvane
