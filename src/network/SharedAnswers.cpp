#include "network/SharedAnswers.h"

#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "lists/TranslationTreeModel.h"
#include "network/StationProtocol.h"
#include "network/StationRecords.h"

#include <algorithm>
#include <functional>

namespace orvane {

namespace {

// The objects of a translation made in one item of a slice.
constexpr size_t kRecordsPerItem = 256;
// The size a part of small frames grows to (it takes its room at once).
constexpr size_t kPartBytes = size_t(64) << 10;

// The part the next small frame goes into: the last one while it is open,
// else a new one.
std::string& openPart(SharedAnswer& answer, bool& lastPartOpen)
{
    if (!lastPartOpen || answer.Parts.back().size() >= kPartBytes) {
        answer.Parts.emplace_back();
        answer.Parts.back().reserve(kPartBytes + FrameHeaderSize);
        lastPartOpen = true;
    }
    return answer.Parts.back();
}

void appendLoggedFrame(SharedAnswer& answer, bool& lastPartOpen, int type, std::string_view payload)
{
    AppendFrame(openPart(answer, lastPartOpen), type, payload);
    LogNetworkTraffic(type, payload.size(), TrafficSent);
}

// The bytes made so far of a payload, taken as a part of their own; the
// maker goes on in the room it has.
void takePayloadPart(std::string& made, std::vector<std::string>& parts, size_t& bytes)
{
    if (made.empty())
        return;
    parts.emplace_back(made);
    bytes += made.size();
    made.clear();
}

// A frame whose payload was taken in parts: its head goes with the frames
// before it, the parts follow it, moved, not copied.
void appendLoggedPayloadFrame(SharedAnswer& answer, bool& lastPartOpen, int type, std::vector<std::string>& payload,
                              size_t bytes)
{
    std::string& part = openPart(answer, lastPartOpen);
    AppendByte(part, type);
    AppendLong(part, static_cast<int32_t>(std::min<size_t>(bytes, 0x7FFFFFFFu)));
    for (std::string& p : payload)
        answer.Parts.push_back(std::move(p));
    payload.clear();
    lastPartOpen = false;
    LogNetworkTraffic(type, bytes, TrafficSent);
}

uint64_t mix(uint64_t seed, uint64_t value) { return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2)); }

class SharedAnswerReader : public OutgoingAnswer {
public:
    explicit SharedAnswerReader(std::shared_ptr<const SharedAnswer> answer) : m_answer(std::move(answer)) {}
    Step Next(std::string_view& Piece, size_t Max) override
    {
        const std::vector<std::string>& parts = m_answer->Parts;
        while (m_part < parts.size()) {
            const std::string& bytes = parts[m_part];
            if (m_offset < bytes.size()) {
                Piece = std::string_view(bytes).substr(m_offset, std::min(Max, bytes.size() - m_offset));
                m_offset += Piece.size();
                return Step::Piece;
            }
            // The last part may still grow: the reader stays in it.
            if (m_part + 1 == parts.size())
                break;
            ++m_part;
            m_offset = 0;
        }
        return m_answer->Complete ? Step::Done : Step::Wait;
    }

private:
    std::shared_ptr<const SharedAnswer> m_answer;
    size_t m_part = 0;
    size_t m_offset = 0;
};

} // namespace

uint64_t SharedAnswers::fingerprint(Kind What)
{
    const Station& st = station();
    if (What == AllEvents)
        return mix(uint64_t(reinterpret_cast<uintptr_t>(&st)), st.AlarmCollection.Changes());
    uint64_t f = mix(uint64_t(reinterpret_cast<uintptr_t>(&st)), st.TranslationCollection.size());
    for (const auto& t : st.TranslationCollection) {
        f = mix(f, uint64_t(reinterpret_cast<uintptr_t>(t.get())));
        if (t) {
            f = mix(f, t->m_IdCodes.size());
            f = mix(f, t->m_TypeCodes.size());
        }
    }
    return mix(f, std::hash<std::string>()(PortTreeNodeList(TranslationTree())));
}

std::shared_ptr<const SharedAnswer> SharedAnswers::Answer(Kind What)
{
    Made& made = m_made[What];
    const uint64_t now = fingerprint(What);
    if (made.answer && made.version == m_version[What] && made.fingerprint == now)
        return made.answer;
    Making m;
    m.kind = What;
    m.answer = std::make_shared<SharedAnswer>();
    const Station& st = station();
    if (What == AllEvents) {
        m.nextAlarm = st.AlarmCollection.MakePlace(0);
        m.endOfAlarms = st.AlarmCollection.MakePlace(st.AlarmCollection.size());
    } else {
        m.translations = st.TranslationCollection;
        appendLoggedFrame(*m.answer, m.lastPartOpen, StationMessage::PORTTREE, PortTreeNodeList(TranslationTree()));
    }
    made = Made{m.answer, m_version[What], now};
    m_making.push_back(std::move(m));
    return made.answer;
}

void SharedAnswers::Changed(Kind What) { ++m_version[What]; }

std::shared_ptr<const SharedAnswer> SharedAnswers::TranslationsAgain()
{
    Making m;
    m.kind = InitialData;
    m.again = true;
    m.answer = std::make_shared<SharedAnswer>();
    m.translations = station().TranslationCollection;
    appendLoggedFrame(*m.answer, m.lastPartOpen, StationMessage::REMOVEPORTTREE, {});
    appendLoggedFrame(*m.answer, m.lastPartOpen, StationMessage::REMOVETRANSLATIONS, {});
    std::shared_ptr<const SharedAnswer> answer = m.answer;
    m_making.push_back(std::move(m));
    return answer;
}

bool SharedAnswers::step(Making& m)
{
    SharedAnswer& out = *m.answer;
    if (m.kind == AllEvents) {
        if (m.nextAlarm->position < m.endOfAlarms->position) {
            // An alarm removed since the answer was started has left the
            // places behind; one deleted and not yet removed is no longer
            // the server's either. The client is told of both after the
            // answer.
            const std::shared_ptr<cAlarm>& a = station().AlarmCollection[m.nextAlarm->position++];
            if (a && a->m_Status != Deleted) {
                std::string record;
                AppendNetworkAlarmRecord(record, *a);
                appendLoggedFrame(out, m.lastPartOpen, StationMessage::INITIALEVENT, record);
            }
            return false;
        }
    } else if (m.next < m.translations.size()) {
        const std::shared_ptr<cTranslate>& t = m.translations[m.next];
        if (!t) {
            ++m.next;
            return false;
        }
        if (!m.translation) {
            m.translation = std::make_shared<TranslationPayloadMaker>(*t);
            m.payloadBytes = 0;
        }
        const bool complete = m.translation->Make(kRecordsPerItem);
        if (complete || m.translation->Payload().size() >= kPartBytes)
            takePayloadPart(m.translation->Payload(), m.payload, m.payloadBytes);
        if (complete) {
            appendLoggedPayloadFrame(out, m.lastPartOpen, StationMessage::TRANSLATION, m.payload, m.payloadBytes);
            m.translation.reset();
            ++m.next;
        }
        return false;
    }
    if (m.again)
        appendLoggedFrame(out, m.lastPartOpen, StationMessage::PORTTREE, PortTreeNodeList(TranslationTree()));
    else
        appendLoggedFrame(out, m.lastPartOpen, StationMessage::CLOSEPENDING, {});
    m.answer->Complete = true;
    m.nextAlarm.reset();
    m.endOfAlarms.reset();
    m.translations.clear();
    return true;
}

bool SharedAnswers::Build(SliceBudget& Budget)
{
    for (auto it = m_making.begin(); it != m_making.end();) {
        // Nobody waits for it any more (the clients left, or it was never
        // handed out): it is dropped.
        const bool current = !it->again && m_made[it->kind].answer == it->answer;
        const bool wanted = it->answer.use_count() > (current ? 2 : 1);
        bool done = !wanted;
        while (!done && !Budget.Spent())
            done = step(*it);
        if (!done)
            return true;
        if (!wanted && current)
            m_made[it->kind] = Made();
        it = m_making.erase(it);
    }
    return false;
}

std::shared_ptr<OutgoingAnswer> SharedAnswers::Reader(std::shared_ptr<const SharedAnswer> Answer)
{
    return std::make_shared<SharedAnswerReader>(std::move(Answer));
}

} // namespace orvane
