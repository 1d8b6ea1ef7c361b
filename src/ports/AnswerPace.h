#pragma once
// Records are taken no faster than their answers are taken. An answer that
// has not reached its sender waits, in the station or in the system's send
// queue for the connection (or the serial line's output queue); once a
// sender has AnswersAhead answers waiting, the port decodes nothing more of
// its connection until it takes them: the turn ends before the next
// telegram, the port's turns wait, and they look again a moment later (the
// loop never waits; a sender that takes nothing is looked at less and less
// often). So a sender that does not read is slowed by its own
// unread answers, what it sends waits in the system (the station's memory
// stays flat), and a reset or a stop finds at most AnswersAhead records
// stored whose answers had not reached it.
//
// Every answered kind goes through here alike: the port asks before each
// telegram (the receive turn's watch), and the control counts the writes
// its peer has not taken (platform/UntakenWrites.h).
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace orvane {

class SlicedJob;

class AnswerPace {
public:
    // A few records' worth.
    static constexpr size_t AnswersAhead = 8;
    // The port's turns look again at the loop's next turn (a sender that
    // reads has taken its answers by then, as a rule), then after waits
    // that double up to LookAgainMs while the sender takes nothing.
    static constexpr int LookAgainMs = 64;

    // Turns: the port's receive turns, which wait while a sender is held.
    explicit AnswerPace(SlicedJob& Turns);
    AnswerPace(const AnswerPace&) = delete;
    AnswerPace& operator=(const AnswerPace&) = delete;

    // Asked before each telegram of Connection, the one the port holds,
    // with how many answers its sender has not taken (Waiting: the
    // control's count, exact from AnswersAhead on): true once they are
    // AnswersAhead or more. The turn ends there.
    bool Awaited(size_t Waiting, uint32_t Connection);
    // After the turn: when it ended for the answers of the connection the
    // port still holds (Current), the turns wait and look again shortly;
    // true then. FirstHold: this connection was not held before (the log
    // tells of it once).
    bool Hold(uint32_t Current, bool& FirstHold);
    // The turns wait for a sender to take its answers.
    bool Holding() const { return m_holding; }
    // The system could not tell how many answers wait (they count as
    // waiting then: the records wait too). Blind counts one more such look
    // and gives how many there have been since the last that could tell;
    // Sighted gives that count and starts it again.
    size_t Blind() { return ++m_blindLooks; }
    size_t Sighted() { return std::exchange(m_blindLooks, 0); }
    // The connection ends (or the port closes): nothing waits for its
    // answers any more, and the turns go on at once.
    void Release();

private:
    void lookAgain();

    SlicedJob& m_turns;
    QTimer m_look;
    std::optional<uint32_t> m_awaited;  // the connection whose turn ended for its answers
    std::optional<uint32_t> m_told;     // the last connection the log was told of
    bool m_holding = false;
    int m_waitMs = 0;  // the wait before the next look
    size_t m_blindLooks = 0;
};

} // namespace orvane
