// Googol T1: binary frames (SOH ... two check bytes) acknowledged by the
// station, plain text telegrams between STX and ETX that get no answer, and
// BEL polls, freely mixed in one stream. Also the receiver's clock telegram.

#include "alarms/translation/TranslationProtocol.h"
#include "foundation/Charsets.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "platform/Companion.h"
#include "platform/OleDate.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"
#include "ports/formats/Formats.h"

#include <utility>

namespace orvane {

namespace {

// Positions in the frame, 1-based as the frame layout counts them.
constexpr size_t FrameHeader = 6;   // SOH .. length byte
constexpr size_t TypePosition = 16;
constexpr size_t SpeechPosition = 17;
constexpr size_t TextPosition = 18;

unsigned byteAt(std::string_view frame, size_t position)
{
    return static_cast<unsigned char>(frame[position - 1]);
}

struct EventType {
    int32_t languageText;  // 0: empty protocol name
    int16_t kind;
};

EventType eventTypeOf(unsigned code)
{
    namespace TP = TranslationProtocol;
    switch (code) {
    case 0x11: return {2100, TP::Robofon};
    case 0x12: return {2101, TP::Googol};
    case 0x13: return {2102, TP::P100};
    case 0x14: return {2103, TP::LA100};
    case 0x15: return {2104, TP::ContactID};
    case 0x21: return {2105, TP::SMS};
    case 0x22: return {2106, TP::SOSAccess};
    case 0x31: return {2107, TP::SIA};
    default: return {0, TP::Orvane};
    }
}

struct PreparedText {
    std::string raw;
    std::string alarmCode;
    std::string extraText;
};

PreparedText prepareText(const cPort& port, std::string text, bool textTelegram)
{
    if (port.m_DOS7bitASCIItoISOLatin1)
        text = Swedish7BitToAnsi(text);
    if (port.m_DOS8bitASCIItoISOLatin1)
        text = DosToAnsiChars(text);
    RemoveChar(text, ctl::CR);
    const int replacement = port.m_TextCrLfReplaceCharacter;
    const char lfReplacement = static_cast<char>((replacement >= 0 && replacement <= 255) ? replacement : 32);
    for (char& c : text)
        if (c == ctl::LF)
            c = lfReplacement;
    text = TrimSpaces(text);
    if (port.m_AdjustTabAndSpace) {
        for (char& c : text)
            if (c == ctl::TAB)
                c = ' ';
        text = CollapseSpaces(text);
    }

    PreparedText out;
    out.raw = text;
    const std::string firstWord = GetField(text, 0, " ");
    const bool numeric = !firstWord.empty() && IsNumericWord(firstWord);
    if (numeric || (textTelegram && port.m_GoogolTextIsAlarmCode && !firstWord.empty())) {
        out.alarmCode = firstWord;
        if (firstWord.size() < text.size())
            out.extraText = text.substr(firstWord.size() + 1);
    } else {
        out.extraText = text;
    }
    return out;
}

void raiseTextTelegram(cPort& port, std::string_view body)
{
    const PreparedText t = prepareText(port, TrimSpaces(body), true);
    AppendAlarmArgs a = NewPortEvent(port, Now(), "T1 text", TranslationProtocol::Text);
    a.DefaultAlarmCode = t.alarmCode;
    a.ExtraText = t.extraText;
    a.RawAlarmCode = t.raw;
    AppendAlarm(a);
}

// The event frame's own time: bytes 7 to 12. Only a frame whose data block
// holds all six bytes carries a time; out-of-range values carry over into the
// next unit. Year bytes above 99 continue the 1900 + value rule.
bool frameTime(std::string_view frame, size_t n, VbDate& out)
{
    if (n < 6)
        return false;
    const unsigned y = byteAt(frame, 7);
    const int year = y < 50 ? 2000 + static_cast<int>(y) : 1900 + static_cast<int>(y);
    out = DateSerial(year, static_cast<int>(byteAt(frame, 8)), static_cast<int>(byteAt(frame, 9))) +
          TimeSerial(static_cast<int>(byteAt(frame, 10)), static_cast<int>(byteAt(frame, 11)),
                     static_cast<int>(byteAt(frame, 12)));
    return true;
}

void raiseEventFrame(cPort& port, std::string_view frame, size_t n, TelegramIntake& intake)
{
    VbDate alarmTime = Now();
    if (port.m_TimeStampFromRBM)
        frameTime(frame, n, alarmTime);

    PreparedText t;
    if (n >= 11)
        t = prepareText(port, TrimSpaces(frame.substr(TextPosition - 1, n - 11)), false);

    // The event type and the speech flag exist only when the data block
    // reaches them; a shorter frame is an event of no known type.
    const size_t dataEnd = n + FrameHeader;
    const EventType type = dataEnd >= TypePosition ? eventTypeOf(byteAt(frame, TypePosition)) : EventType{0, 0};
    const bool speech = dataEnd >= SpeechPosition && byteAt(frame, SpeechPosition) != 0;

    AppendAlarmArgs a = NewPortEvent(port, alarmTime, type.languageText ? GetLanguageText(type.languageText) : "",
                                     type.kind);
    a.DefaultAlarmCode = t.alarmCode;
    a.ExtraText = t.extraText;
    a.MessageIsFollowedBySpeech = speech;
    a.RawAlarmCode = t.raw;
    intake.HandOn(a);
}

} // namespace

void ParseGoogolT1(cPort& port, const std::string& Chunk)
{
    DecodeBuffer& buffer = port.m_AlarmBuffer;
    // A call that leaves a text telegram in front ends with no ETX in the
    // buffer (unless its turn was over first): its ETX can only come with
    // the new chunk.
    size_t etxFrom =
        !port.m_DecodeUnfinished && Chunk.size() <= buffer.size() ? buffer.size() - Chunk.size() : 0;
    for (;;) {
        if (TurnIsOver(port))
            return;
        const size_t searchFrom = std::exchange(etxFrom, 0);
        if (buffer.starts_with(ctl::STX)) {
            const size_t end = buffer.find(ctl::ETX, searchFrom);
            if (end != DecodeBuffer::npos) {
                const std::string body = buffer.substr(1, end - 1);
                buffer.erase_front(end + 1);
                // A telegram of the input a stop kept is noted before it is decoded.
                port.DecodeKeptLine([&] { raiseTextTelegram(port, body); });
                continue;
            }
            if (port.m_GoogolTextLimit > 0 && buffer.size() < static_cast<size_t>(port.m_GoogolTextLimit))
                return;
        }

        // Everything up to the next SOH is dropped; polls among it are answered.
        size_t skip = 0;
        const std::string_view head = buffer.view();
        while (skip < head.size() && head[skip] != ctl::SOH) {
            if (head[skip] == ctl::BEL) {
                SignOfLife(port);
                SendReply(port, std::string_view(&ctl::ACK, 1));
            }
            ++skip;
        }
        buffer.erase_front(skip);

        if (buffer.size() < 8)
            return;
        const size_t n = static_cast<unsigned char>(buffer[5]);
        const size_t frameLength = n + 8;
        if (buffer.size() < frameLength)
            return;

        const std::string frame = buffer.substr(0, frameLength);
        const int32_t check = CRC16(frame, static_cast<int32_t>(n + FrameHeader));
        if (byteAt(frame, n + 7) != static_cast<unsigned>((check >> 8) & 0xFF) ||
            byteAt(frame, n + 8) != static_cast<unsigned>(check & 0xFF)) {
            buffer.clear();
            return;
        }

        std::string ack(1, ctl::ACK);
        if (const unsigned number = byteAt(frame, 3); number != 0)
            ack += static_cast<char>((number & 0x7F) + 0x80);
        buffer.erase_front(frameLength);
        // A frame of a connection that has ended (its text telegrams are
        // still taken) can be answered nowhere: it is not taken, and the
        // receiver sends it again.
        if (!port.AnswerReachesItsSender())
            continue;
        if (frame[1] != '0') {
            SendReply(port, ack);
            SignOfLife(port);
            continue;
        }
        // An event frame is acknowledged once its alarm is stored; the
        // format has no negative answer, and a frame left unanswered is
        // sent again by the receiver.
        SignOfLife(port);
        TelegramIntake intake;
        raiseEventFrame(port, frame, n, intake);
        AnswerKept(port, intake, ack, {});
    }
}

void cPort::SetClockInGoogolT1()
{
    const VbDate now = Now();
    // The receiver counts weekdays from Monday = 00 to Sunday = 06.
    const int mondayBased = (Weekday(now) + 5) % 7;
    std::string telegram(1, ctl::STX);
    telegram += "T";
    telegram += FormatVbDate(now, "YYMMDDHHNNSS");
    telegram += "0" + std::to_string(mondayBased);
    telegram += ctl::ETX;
    SendReply(*this, telegram);
    m_LastClockSetTime = now;
    WriteLog(GetLanguageText(1044) + " '" + m_PortDescription + "'", LogNormal, LogKind::Station);
}

} // namespace orvane
