/*
 * Carries decoder replies, signs of life and alarm events between format code and the port, and
 * bounds how long one port may decode. Events built with the port's starting values pass through
 * an intake that remembers a refusal, and that memory later picks the positive or negative reply.
 * A decode turn registers itself in the port for its lifetime, which is how the free functions
 * taking only a port find its budget. The text helpers work on byte positions and hold no state.
 */
#include "ports/formats/DecoderSupport.h"

#include "alarms/store/EventStore.h"
#include "platform/StopRequest.h"
#include "platform/VbValue.h"
#include "ports/cPort.h"

#include <algorithm>
#include <utility>

namespace orvane {

namespace {
DecoderObserverForTests& observerSlot()
{
    static DecoderObserverForTests observer;
    return observer;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

void SetDecoderObserverForTests(DecoderObserverForTests observer)
{
    observerSlot() = std::move(observer);
}

void SendReply(cPort& port, std::string_view bytes)
{
    // An empty reply means silence, so not even the observer is told of it.
    if (bytes.empty())
        return;
    if (const auto& reply = observerSlot().onReply) {
        reply(port, std::string(bytes));
        return;
    }
    port.SendBytes(std::string(bytes));
}

void SignOfLife(cPort& port)
{
    if (const auto& alive = observerSlot().onSignOfLife)
        alive(port);
    port.TestTelegramReceived();
}

IntakeAnswer TelegramIntake::HandOn(AppendAlarmArgs& Event)
{
    // Overwrites whatever the caller set in the event; the intake's own setting decides.
    Event.MayBeRefused = m_mayBeRefused;
    const IntakeAnswer answer = AppendAlarm(Event);
    Answered(answer);
    return answer;
}

void AnswerKept(cPort& port, const TelegramIntake& intake, std::string_view positive, std::string_view refusal)
{
    SendReply(port, intake.AllStored() ? positive : refusal);
}

void AnswerStored(cPort& port, const TelegramIntake& intake)
{
    AnswerKept(port, intake, std::string_view(&ctl::ACK, 1), std::string_view(&ctl::NAK, 1));
}

// The exchange puts this turn in the port and keeps the one it displaces, so turns may nest. They
// must end in reverse order, and the port must outlive them.
DecodeTurn::DecodeTurn(cPort& Port, SliceBudget* Budget)
    : m_port(Port), m_budget(Budget), m_outer(std::exchange(Port.m_DecodeTurn, this))
{
}

DecodeTurn::~DecodeTurn() { m_port.m_DecodeTurn = m_outer; }

bool TurnIsOver(const cPort& Port)
{
    // The port is const, but its turn is not: the answer is recorded there for TurnWasCut to read.
    DecodeTurn* turn = Port.m_DecodeTurn;
    if (!turn)
        return StopRequested();
    // The end watch comes before the budget and also applies to a turn without one. After a cut,
    // neither is asked again.
    if (!turn->m_cut && turn->m_ended && turn->m_ended())
        turn->m_cut = true;
    if (!turn->m_budget)
        return turn->m_cut;
    // Once over, the turn stays over: the budget is asked once per telegram.
    if (!turn->m_cut && turn->m_budget->Spent())
        turn->m_cut = true;
    return turn->m_cut;
}

// False outside a turn, even when TurnIsOver answered true there because of a waiting stop.
bool TurnWasCut(const cPort& Port) { return Port.m_DecodeTurn && Port.m_DecodeTurn->Cut(); }

AppendAlarmArgs NewPortEvent(cPort& port, double alarmTime, std::string protocolType, int16_t kind)
{
    AppendAlarmArgs a;
    a.AlarmTime = alarmTime;
    a.ProtocolType = std::move(protocolType);
    a.DefaultPrio = -1;
    a.DefaultType = -1;
    a.PortObject = &port;
    a.TranslationNumberToUse = kind;
    return a;
}

bool IsNumericWord(std::string_view w)
{
    size_t i = 0;
    if (i < w.size() && (w[i] == '+' || w[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < w.size() && w[i] >= '0' && w[i] <= '9')
        ++i, ++digits;
    if (i < w.size() && w[i] == '.') {
        ++i;
        while (i < w.size() && w[i] >= '0' && w[i] <= '9')
            ++i, ++digits;
    }
    // Digits on both sides of the point count together, so "5." and ".5" pass while "-" and "."
    // fail.
    if (digits == 0)
        return false;
    if (i < w.size() && (w[i] == 'E' || w[i] == 'e' || w[i] == 'D' || w[i] == 'd')) {
        ++i;
        if (i < w.size() && (w[i] == '+' || w[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < w.size() && w[i] >= '0' && w[i] <= '9')
            ++i, ++expDigits;
        // "1E" and "1E+" are refused, "1E+5" passes.
        if (expDigits == 0)
            return false;
    }
    return i == w.size();
}

int16_t LeadingNumberAsType(std::string_view text)
{
    int16_t type = 0;
    // "40000" exceeds 32767 and so gives -1.
    if (!TryCInt(Val(text), type))
        return -1;
    return type;
}

size_t FindNoCase(std::string_view text, std::string_view needle, size_t from)
{
    if (needle.empty())
        return from <= text.size() ? from : std::string_view::npos;
    // Keeps the unsigned subtraction below from wrapping around. A start beyond the last possible
    // position simply skips the loop.
    if (text.size() < needle.size())
        return std::string_view::npos;
    const char first = lowerAscii(needle[0]);
    const size_t last = text.size() - needle.size();
    for (size_t i = from; i <= last; ++i) {
        if (lowerAscii(text[i]) != first)
            continue;
        size_t k = 1;
        while (k < needle.size() && lowerAscii(text[i + k]) == lowerAscii(needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

void RemoveChar(std::string& text, char c)
{
    text.erase(std::remove(text.begin(), text.end(), c), text.end());
}

void ForEachElement(std::string_view text, std::string_view name,
                    const std::function<bool(size_t textStart, size_t textEnd)>& each)
{
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    for (size_t from = 0;;) {
        const size_t start = FindNoCase(text, open, from);
        if (start == std::string_view::npos)
            return;
        const size_t textStart = start + open.size();
        const size_t end = FindNoCase(text, close, textStart);
        // Positions count from the start of text, the end exclusive: for name "a",
        // "<a>xy</a><a></a>" gives (3, 5), then (12, 12) for the empty element.
        if (end == std::string_view::npos || !each(textStart, end))
            return;
        from = end + close.size();
    }
}

} // namespace orvane
