// Text format: one message per line, or one message between STX and ETX.
// The first word of a message is its alarm code when it is numeric (or
// whenever the port does not require numeric codes), the rest is free text.
// Nothing is answered and the format gives no sign of life.

#include "alarms/translation/TranslationProtocol.h"
#include "foundation/Charsets.h"
#include "foundation/Helpers.h"
#include "platform/OleDate.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"
#include "ports/formats/Formats.h"

#include <algorithm>

namespace orvane {

namespace {

// Form feeds and TABs vanish from the input (a TAB joins the words on both
// sides), and so do CRs when messages are lines.
void cleanReceived(std::string& text, bool lines)
{
    RemoveChar(text, ctl::FF);
    RemoveChar(text, ctl::TAB);
    if (lines)
        RemoveChar(text, ctl::CR);
}

// CR deleted, LF replaced by the port's replacement character, trimmed; in
// place, since the text may be as long as a port takes (a megabyte).
void joinLines(std::string& text, char lfReplacement)
{
    RemoveChar(text, ctl::CR);
    std::replace(text.begin(), text.end(), ctl::LF, lfReplacement);
    const std::string_view kept = TrimSpacesView(text);
    const size_t from = size_t(kept.data() - text.data());
    text.resize(from + kept.size());
    text.erase(0, from);
}

void raiseMessage(cPort& port, std::string text)
{
    if (port.m_DOS7bitASCIItoISOLatin1)
        text = Swedish7BitToAnsi(text);
    if (port.m_DOS8bitASCIItoISOLatin1)
        text = DosToAnsiChars(text);
    if (port.m_AdjustTabAndSpace)
        text = CollapseSpaces(text);
    if (text.empty())
        return;

    std::string alarmCode;
    std::string freeText;
    const std::string firstWord = GetField(text, 0, " ");
    if (firstWord.empty() || (port.m_RequireNumericIdCode && !IsNumericWord(firstWord))) {
        freeText = text;
    } else {
        alarmCode = firstWord;
        if (firstWord.size() < text.size())
            freeText = text.substr(firstWord.size() + 1);
    }

    const int replacement = port.m_TextCrLfReplaceCharacter;
    const char lfReplacement = static_cast<char>((replacement >= 0 && replacement <= 255) ? replacement : 32);
    joinLines(alarmCode, lfReplacement);
    joinLines(freeText, lfReplacement);
    // A long message is held twice at most (its raw text and its free
    // text): each copy of a megabyte takes fresh memory of the system.
    AppendAlarmArgs a = NewPortEvent(port, Now(), "Text", TranslationProtocol::Text);
    a.DefaultAlarmCode = std::move(alarmCode);
    a.ExtraText = std::move(freeText);
    a.RawAlarmCode = std::move(text);
    AppendAlarm(a);
}

} // namespace

void ParseTextFormat(cPort& port, const std::string& Chunk)
{
    DecodeBuffer& buffer = port.m_AlarmBuffer;
    const bool framed = port.m_WrapWithSTXETX;
    const char terminator = framed ? ctl::ETX : ctl::LF;

    // The chunk has just been appended and everything before it was cleaned
    // by earlier calls, so only the new tail needs cleaning; and since every
    // call ends with no terminator left in the buffer (unless its turn was
    // over first), a chunk without one completes nothing. Both keep a long
    // unterminated input linear.
    if (Chunk.size() <= buffer.size()) {
        std::string tail = buffer.substr(buffer.size() - Chunk.size());
        cleanReceived(tail, !framed);
        if (tail.size() != Chunk.size()) {
            buffer.truncate(buffer.size() - Chunk.size());
            buffer.append(tail);
        }
        if (!port.m_DecodeUnfinished && tail.find(terminator) == std::string::npos)
            return;
    } else {
        // Not the appended chunk at the end: clean the whole buffer.
        std::string all = buffer.str();
        cleanReceived(all, !framed);
        buffer = all;
    }

    while (buffer.find(terminator) != DecodeBuffer::npos) {
        if (TurnIsOver(port))
            return;
        if (framed) {
            const size_t start = buffer.find(ctl::STX);
            buffer.erase_front(start == DecodeBuffer::npos ? buffer.size() : start);
        }
        if (buffer.empty())
            return;
        const size_t end = buffer.find(terminator);
        if (end == DecodeBuffer::npos)
            return;
        const size_t from = framed ? 1 : 0;
        std::string text = TrimSpaces(buffer.view().substr(from, end - from));
        buffer.erase_front(end + 1);
        // A text of the input a stop kept is noted before it is decoded.
        port.DecodeKeptLine([&] { raiseMessage(port, std::move(text)); });
    }
}

} // namespace orvane
