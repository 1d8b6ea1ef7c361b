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
                          int16_t Seconds, const std::string& Cancel, bool ClearBuffer, Answered Then)
{
    m_port.m_ResponseMask = 0;
    if (ClearBuffer) {
        // No stale line end of earlier traffic may end a line of the answer.
        m_port.m_ReceiveBufferLength = 0;
        std::fill(m_port.m_ReceiveBuffer.begin(), m_port.m_ReceiveBuffer.end(), '\0');
    }
    for (size_t i = 0; i < Expected.size(); ++i)
        m_port.m_ExpectedResponse[i] = toUpperCp1252(Expected[i]);
    m_port.m_CancelResponse = Cancel;
    m_port.SendBytes(SendString);
    m_answered = std::move(Then);
    if (Seconds <= 0) {
        answer();
        return;
    }
    m_deadline = MonotonicMs() + int64_t(Seconds) * 1000;
    m_timer.start(int(Seconds) * 1000);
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
