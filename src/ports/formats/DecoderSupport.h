#pragma once
// What the framed-format decoders share: the control characters of the
// receiver protocols, the way a reply leaves and a sign of life is counted,
// the event record with the values every format starts from, and small text
// helpers whose rules the formats agree on.

#include "alarms/intake/AppendAlarm.h"
#include "alarms/intake/IntakePort.h"
#include "alarms/store/EventStore.h"
#include "foundation/Helpers.h"  // TrimSpaces: spaces removed at both ends
#include "foundation/SlicedJob.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

class cPort;

namespace ctl {
constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char ENQ = 0x05;
constexpr char ACK = 0x06;
constexpr char BEL = 0x07;
constexpr char TAB = 0x09;
constexpr char LF = 0x0A;
constexpr char FF = 0x0C;
constexpr char CR = 0x0D;
constexpr char DC4 = 0x14;
constexpr char NAK = 0x15;
} // namespace ctl

// Sends a reply of a decoder through the port (cPort::SendBytes).
void SendReply(cPort& port, std::string_view bytes);
// A telegram or poll proved the line alive (cPort::TestTelegramReceived).
void SignOfLife(cPort& port);

// The intake of one telegram's events. A telegram is confirmed only once
// what it reported is on disk: a receiver that got its positive answer never
// sends the telegram again, so an answer for an alarm the station has not
// stored would lose that alarm in a crash or a full disk. Each event is
// handed on as one that may be refused when it cannot be stored
// (alarms/store/EventStore.h): its source, told so, gives it again. The
// intake's answers are gathered: the telegram is kept only when each of its
// events was. The other sources (mail, modem messages, the HTTP queue) hand
// their events on the same way and leave one that was refused where it is.
class TelegramIntake {
public:
    // MayBeRefused false: the events are held when they cannot be stored
    // (their source could not give them again).
    explicit TelegramIntake(bool MayBeRefused = true) : m_mayBeRefused(MayBeRefused) {}
    TelegramIntake(const TelegramIntake&) = delete;
    TelegramIntake& operator=(const TelegramIntake&) = delete;
    // Hands one event of the telegram to the intake (AppendAlarm), saying
    // whether it may be refused, and keeps the intake's answer.
    IntakeAnswer HandOn(AppendAlarmArgs& Event);
    // An answer the intake gave for the telegram by another way.
    void Answered(IntakeAnswer Answer)
    {
        if (Answer == IntakeAnswer::Refused)
            m_refused = true;
    }
    // Every event handed on was kept (stored, held to be written, or, on a
    // client station, not this station's to write).
    bool AllStored() const { return !m_refused; }

private:
    bool m_mayBeRefused;
    bool m_refused = false;
};
// The one rule for a sender that can repeat: its positive answer goes out
// only for what the station kept (stored, or put in the reserve for a full
// disk) while the watch lived; otherwise the format's refusal (empty: no
// answer at all, which the sender takes as one) goes out, and the sender
// gives it again.
void AnswerKept(cPort& port, const TelegramIntake& intake, std::string_view positive, std::string_view refusal);
// After the telegram's events went through the intake: ACK when all of them
// are kept, NAK (the receiver sends the telegram again) when one is not.
void AnswerStored(cPort& port, const TelegramIntake& intake);

// Who can give an event again, and so is answered by AnswerKept (or, where
// the answer is no byte on the line, has what was not kept left where it is):
//   Robofon RBM600 (0)     telegram with an event: ACK / NAK
//   Googol T1 (1)          event frame: ACK and its number / none (sent again)
//   DED-02 (4)             record's last block: ACK / NAK (its earlier blocks
//                          stay collected)
//   SOS Access, Aptus XML Mini (6, 7), SOS Access v4 (9): status 0 / Mini 1,
//                          v4 99, per request
//   Sur-Gard MLR2-DG (13)  system message, Contact ID, "H" and SIA record
//                          (waiting for its text or not, and the text block
//                          joined with it): ACK / NAK
//   mail (POP3)            not deleted on the server
//   GSM modem SMS          not deleted on the SIM
//   HTTP event queue       the queue position does not move on
//   drop files             the line is read again
// Who cannot, and has what cannot be stored held (in memory only when even
// the reserve is full): text lines (2) and every other port without an
// answer, a caller id, Googol text telegrams, a waiting SIA record whose
// time ran out (its record stays on disk for it), the station's own events.
// Answers that confirm no event (polls, heartbeats, time requests, control
// telegrams, a refusal of a malformed telegram) go out at once.

// The turn a port decodes its input in is over, or a stop of the station
// is waiting. A decoder asks before each telegram and, when it is, leaves
// the telegrams still in its buffer: the port goes on with them at its next
// turn of the event loop (cPort::ReceiveInTurns), so that a chunk of many
// telegrams holds neither the other ports nor the stop. Outside a port's
// turn only a waiting stop ends a decoder's work.
bool TurnIsOver(const cPort& Port);
// TurnIsOver has said so in the port's turn under way.
bool TurnWasCut(const cPort& Port);

// The decoding of one turn of a port, from its beginning to its end: the
// port holds it while it lasts (cPort::m_DecodeTurn), TurnIsOver asks
// Budget, and Cut tells whether it said so (the decoder may then have left
// complete telegrams behind). Budget null: no bound at all, not even a stop
// (what a port takes over at a new connection is decoded to its end).
class DecodeTurn {
public:
    DecodeTurn(cPort& Port, SliceBudget* Budget);
    ~DecodeTurn();
    DecodeTurn(const DecodeTurn&) = delete;
    DecodeTurn& operator=(const DecodeTurn&) = delete;
    bool Cut() const { return m_cut; }
    // The turn is over from now on, whatever its budget: what it decodes
    // can no longer be answered where it came from.
    void EndNow() { m_cut = true; }
    // Asked before each telegram (TurnIsOver) while the turn is not over:
    // true ends the turn there, as EndNow does. The port watches the end of
    // the connection it decodes with it (a telegram is taken only while its
    // answer can still reach its sender), and whether its sender takes the
    // answers it was sent (ports/AnswerPace.h).
    void WatchEnd(std::function<bool()> Ended) { m_ended = std::move(Ended); }

private:
    friend bool TurnIsOver(const cPort& Port);
    cPort& m_port;
    SliceBudget* m_budget;
    bool m_cut = false;
    std::function<bool()> m_ended;
    DecodeTurn* m_outer;
};

// Tests of the decoders watch what leaves them without opening a line: while
// set, replies go to onReply instead of the port, and onSignOfLife is told of
// every sign of life (the port's TestTelegramReceived still runs).
struct DecoderObserverForTests {
    std::function<void(cPort&, const std::string&)> onReply;
    std::function<void(cPort&)> onSignOfLife;
};
void SetDecoderObserverForTests(DecoderObserverForTests observer);

// An event of the port with the values every decoder starts from: the given
// time, protocol name and translation kind, -1 for the default priority and
// type, every text empty, no specific translation.
AppendAlarmArgs NewPortEvent(cPort& port, double alarmTime, std::string protocolType, int16_t kind);

// A word that reads in full as a number: optional sign, digits with at most
// one ".", optional exponent ("E" or "D", optional sign, digits); at least
// one digit before the exponent.
bool IsNumericWord(std::string_view word);
// The number a text begins with (Val), as a 16-bit type code; 0 when the text
// begins with no number, -1 (the default type) when it does not fit 16 bits.
int16_t LeadingNumberAsType(std::string_view text);
// Position of needle in text from "from" on, letters compared without regard
// to case (ASCII letters); npos when absent.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0);
// Every occurrence of the byte c removed.
void RemoveChar(std::string& text, char c);
// Calls each with the first and the end position of the text of every
// element "<name>...</name>" of text, in order, tags found without regard to
// case (ASCII letters): each element ends at the first closing tag after its
// opening tag, and the next is searched after it, so the walk costs the
// length of text. It ends at an opening tag without its closing tag, or when
// each returns false.
void ForEachElement(std::string_view text, std::string_view name,
                    const std::function<bool(size_t textStart, size_t textEnd)>& each);

} // namespace orvane
