#include "ports/GsmDialogue.h"

#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/HoldWatch.h"
#include "platform/OleDate.h"
#include "ports/cPort.h"

#include <algorithm>
#include <climits>

namespace orvane {

GsmDialogue::GsmDialogue(cPort& Port) : m_port(Port)
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { onTimer(); });
}

GsmDialogue::~GsmDialogue() = default;

void GsmDialogue::Command(const std::string& SendString, const std::array<std::string, 4>& Expected,
                          int16_t Seconds, const std::string& Cancel, bool FreshAnswer, Answered Then)
{
    // What an earlier command saw is no answer to this one, sent or not.
    m_port.m_ResponseMask = 0;
    m_command = SendString;
    for (size_t i = 0; i < Expected.size(); ++i)
        m_expected[i] = toUpperCp1252(Expected[i]);
    m_cancel = Cancel;
    m_seconds = Seconds;
    m_freshAnswer = FreshAnswer;
    m_answered = std::move(Then);
    m_commandWaits = FreshAnswer && m_port.ReceivingInTurns();
    if (m_commandWaits) {
        // The port's turns go on (or start) and send it once they get there.
        m_port.ReceiveInTurns();
        return;
    }
    send();
}

void GsmDialogue::SendWhenInputDecoded()
{
    if (m_commandWaits)
        send();
}

void GsmDialogue::send()
{
    m_commandWaits = false;
    // What the modem sent before the command is no part of its answer.
    if (m_freshAnswer)
        m_port.m_AlarmBuffer.clear();
    m_port.m_ExpectedResponse = m_expected;
    m_port.m_CancelResponse = m_cancel;
    m_port.SendBytes(m_command);
    if (m_seconds <= 0) {
        answer();
        return;
    }
    m_deadline = MonotonicMs() + int64_t(m_seconds) * 1000;
    m_timer.start(int(m_seconds) * 1000);
}

void GsmDialogue::Pause(float Seconds, std::function<void()> Then)
{
    if (!(Seconds > 0)) {
        Then();
        return;
    }
    m_next = std::move(Then);
    m_timer.start(int(std::min<double>(double(Seconds) * 1000.0 + 0.5, INT_MAX)));
}

void GsmDialogue::AnswerSeen()
{
    if (m_answered)
        m_timer.start(0);
}

void GsmDialogue::Stop()
{
    m_timer.stop();
    m_commandWaits = false;
    m_answered = nullptr;
    m_next = nullptr;
    for (std::string& expected : m_port.m_ExpectedResponse)
        expected.clear();
    m_port.m_GSMReadingSMS = false;
}

void GsmDialogue::answer()
{
    // The wait is over: later lines are no answer to this command.
    for (std::string& expected : m_port.m_ExpectedResponse)
        expected.clear();
    Answered then = std::move(m_answered);
    m_answered = nullptr;
    then(m_port.m_ResponseMask);
}

void GsmDialogue::onTimer()
{
    const HoldName name("port modem", m_port.m_PortName);
    const OutsideInput input(m_port.m_PortName);
    if (station().ShuttingDown) {
        Stop();
        return;
    }
    if (m_answered) {
        // A later line of the chunk may have cleared what was seen (the
        // cancel answer): the command waits on for its time.
        const int64_t left = m_deadline - MonotonicMs();
        if (m_port.m_ResponseMask == 0 && left > 0) {
            m_timer.start(int(left));
            return;
        }
        answer();
        return;
    }
    if (m_next) {
        std::function<void()> next = std::move(m_next);
        m_next = nullptr;
        next();
    }
}

} // namespace orvane
