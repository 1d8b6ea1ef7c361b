/*
 * Holds a port's receive turns while answers go untaken: Awaited marks the connection, Hold stops
 * the turns and starts a single-shot timer, and the timer or Release sets them going again.
 */
#include "ports/AnswerPace.h"

#include "foundation/SlicedJob.h"

#include <algorithm>
#include <utility>

namespace orvane {

AnswerPace::AnswerPace(SlicedJob& Turns) : m_turns(Turns)
{
    m_look.setSingleShot(true);
    m_look.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_look, &QTimer::timeout, [this] { lookAgain(); });
}

bool AnswerPace::Awaited(size_t Waiting, uint32_t Connection)
{
    if (Waiting < AnswersAhead) {
        m_waitMs = 0;
        return false;
    }
    m_awaited = Connection;
    return true;
}

bool AnswerPace::Hold(uint32_t Current, bool& FirstHold)
{
    FirstHold = false;
    // The exchange uses up the mark, so one Awaited gives at most one hold.
    if (std::exchange(m_awaited, std::nullopt) != Current)
        return false;
    FirstHold = m_told != Current;
    m_told = Current;
    m_holding = true;
    m_turns.Wait();
    m_look.start(m_waitMs);
    // The waits run 0, 1, 2, 4 and on to 64 ms.
    m_waitMs = m_waitMs == 0 ? 1 : std::min(2 * m_waitMs, LookAgainMs);
    return true;
}

void AnswerPace::Release()
{
    m_awaited.reset();
    if (!m_holding)
        return;
    m_look.stop();
    lookAgain();
}

void AnswerPace::lookAgain()
{
    m_holding = false;
    m_turns.GoOn();
}

} // namespace orvane
