#pragma once
// The modem dialogue of a GSM port goes on in turns, driven by the modem's
// lines and by timers: a command is sent, and the step after it runs once a
// received line holds one of the answers it waits for, or once its time is
// up; a pause between commands is a timer too. Nothing waits in place, so a
// modem that never answers holds neither the port timer nor the ports
// listed after it, and their receivers are answered meanwhile.
//
// The steps that follow an answer act on what the modem sent (an SMS read
// from the SIM becomes an event): they run as outside input of the port
// (foundation/Log.h), as a socket's data does.
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace orvane {

class cPort;

class GsmDialogue {
public:
    using Answered = std::function<void(int16_t Mask)>;

    explicit GsmDialogue(cPort& Port);
    ~GsmDialogue();
    GsmDialogue(const GsmDialogue&) = delete;
    GsmDialogue& operator=(const GsmDialogue&) = delete;

    // A command waits for its answer, or a pause runs: the port timer leaves
    // the modem alone until the dialogue is over.
    bool Running() const { return bool(m_answered) || bool(m_next); }

    // Sends SendString and awaits Expected (upper-cased; empty entries are
    // not awaited; a line holding Cancel clears what was seen). Then gets
    // the answer mask (bit i: a line held Expected[i]; 0: none came within
    // Seconds of the command). With no time to wait, Then gets 0 at once.
    // FreshAnswer (the caller's ClearBuffer): the answer is only what the
    // modem sends after the command. The lines the port has read before it
    // are decoded first, as every line is, and none of them is taken for
    // the answer (nor collected for an SMS read): the command goes out once
    // the port's receive turns have decoded them (SendWhenInputDecoded),
    // and the port reads nothing more meanwhile. Nothing received is
    // dropped for a command.
    void Command(const std::string& SendString, const std::array<std::string, 4>& Expected, int16_t Seconds,
                 const std::string& Cancel, bool FreshAnswer, Answered Then);
    // Then runs once Seconds have passed (at once for 0 or less).
    void Pause(float Seconds, std::function<void()> Then);
    // The line reader saw an awaited answer: the step after the command
    // runs at the loop's next turn, once the lines of the same chunk are in.
    void AnswerSeen();
    // A command waits for what the port had read before it to be decoded.
    bool CommandWaits() const { return m_commandWaits; }
    // The port's receive turn has decoded all it had read: a command that
    // waited for that goes out now.
    void SendWhenInputDecoded();
    // The dialogue ends where it is (the port closes, the station stops):
    // nothing more is sent and no step follows.
    void Stop();

private:
    void onTimer();
    void answer();
    void send();

    cPort& m_port;
    QTimer m_timer;
    Answered m_answered;           // set while a command waits for its answer
    std::function<void()> m_next;  // set while a pause runs
    int64_t m_deadline = 0;        // monotonic ms at which the command gives up
    // The command not yet sent (it waits for the lines read before it).
    bool m_commandWaits = false;
    std::string m_command;
    std::array<std::string, 4> m_expected;
    std::string m_cancel;
    int16_t m_seconds = 0;
    bool m_freshAnswer = false;
};

} // namespace orvane
