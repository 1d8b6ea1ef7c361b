#include "ports/ConnectionRouting.h"

#include "ports/cPort.h"

namespace orvane {

bool EveryRecordIsAnswered(int16_t Format)
{
    // Text messages and a modem's lines get no answer: their sender cannot
    // tell what the station took. Nor do Googol's text telegrams.
    return Format != MessageFormat::Text && Format != MessageFormat::GSM &&
           Format != MessageFormat::GoogolT1;
}

bool AnswersWhatItTakes(int16_t Format)
{
    // Only text lines and a modem's lines never get an answer; Googol
    // answers its event frames, beside its text telegrams.
    return Format != MessageFormat::Text && Format != MessageFormat::GSM;
}

bool ConnectionRouting::EndSeen(bool ConnectionPort, const std::function<bool()>& PeerGone)
{
    if (m_endSeen)
        return true;
    // An answer that could not be written to an older connection says
    // nothing of the one held now.
    const bool unwritten = std::exchange(m_answerNotWritten, std::nullopt) == m_current;
    if (!ConnectionPort || !AnswersWhatItTakes(m_format) || DecodingAnEndedConnection())
        return false;
    m_endSeen = unwritten || PeerGone();
    return m_endSeen;
}

} // namespace orvane
