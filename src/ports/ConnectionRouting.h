#pragma once
// Which connection of a port the text being decoded came on, and what that
// means for it: an answer belongs to the connection that brought what it
// answers, and a port whose every record is answered takes nothing of a
// connection that has ended (its sender, unanswered, gives it again on its
// next one). The port's receive path asks here, and nowhere else, whether
// text of an ended connection is dropped or decoded.
//
// The connections are counted: the one the port's control holds now (each
// that ends, by its peer, by a newer one taking over or by the port's
// closing, moves it on), and the one whose text the decoding buffers hold.
// What a stop kept counts as of a connection that has ended.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace orvane {

// Every record of the format is answered, so its sender gives again what
// it had no answer for: Sur-Gard, DED-02, Robofon and the XML formats. Text
// lines and a modem's lines get no answer, and Googol's text telegrams
// neither, beside its answered frames: no sender gives those again.
bool EveryRecordIsAnswered(int16_t Format);
// The port answers records it takes (all of them, or, as Googol, some):
// what a connection delivered after its end cannot all be taken.
bool AnswersWhatItTakes(int16_t Format);

class ConnectionRouting {
public:
    // Format: the port's message format, read at each question (a setting
    // the port may be given after it is made).
    explicit ConnectionRouting(const int16_t& Format) : m_format(Format) {}
    ConnectionRouting(const ConnectionRouting&) = delete;
    ConnectionRouting& operator=(const ConnectionRouting&) = delete;

    // The connection the port's control holds now.
    uint32_t Current() const { return m_current; }
    // It ended: what comes from now on is of the next one.
    void Ended() { ++m_current; }
    // The decoding buffers take text of Connection.
    void Decoding(uint32_t Connection) { m_decoding = Connection; }
    uint32_t DecodingConnection() const { return m_decoding; }
    // The decoding buffers hold text of a connection that has ended.
    bool DecodingAnEndedConnection() const { return m_decoding != m_current; }

    // The rule for an ended connection: where every record is answered, its
    // text (what it sent and was not decoded) could only be answered on
    // another connection, or not at all, and is dropped; the sender sends it
    // again. Otherwise it is read to its end and decoded as its own.
    bool EndedConnectionsAreDropped() const { return EveryRecordIsAnswered(m_format); }
    // Text of Connection is dropped by that rule.
    bool Drops(uint32_t Connection) const { return EndedConnectionsAreDropped() && Connection != m_current; }
    // The text the decoding buffers hold is dropped by it.
    bool DropsDecodingText() const { return Drops(m_decoding); }
    // The decoding buffers were emptied of an ended connection's text.
    void DecodingTextDropped() { m_decoding = m_current; }

    // An answer to the text being decoded reaches its sender: the text is
    // of the connection the port holds, or no receive turn is under way (the
    // port's own telegrams). A record that is answered is taken only where
    // its answer reaches its sender; nothing is sent elsewhere.
    bool AnswerReachesItsSender(bool InReceiveTurn) const { return !(InReceiveTurn && DecodingAnEndedConnection()); }

    // The end of a TCP connection while its text is decoded, asked before
    // each telegram: its peer reset it (or closed its socket, which a write
    // gets a reset for; PeerGone), or an answer to it could not be written
    // (AnswerNotWritten). Only a port that answers what it takes, decoding
    // the connection it holds, looks. Once seen it stays seen until the
    // turn ends (TakeEndSeen).
    bool EndSeen(bool ConnectionPort, const std::function<bool()>& PeerGone);
    bool TakeEndSeen() { return std::exchange(m_endSeen, false); }
    // An answer to the text being decoded could not be written: a mark of
    // the end of the connection that text came on, and of no other.
    void AnswerNotWritten() { m_answerNotWritten = m_decoding; }

private:
    const int16_t& m_format;
    uint32_t m_current = 0;
    uint32_t m_decoding = 0;
    bool m_endSeen = false;
    std::optional<uint32_t> m_answerNotWritten;
};

} // namespace orvane
