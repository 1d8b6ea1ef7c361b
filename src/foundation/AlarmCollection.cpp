#include "foundation/AlarmCollection.h"

#include "foundation/SlicedJob.h"

#include <algorithm>

namespace orvane {

IndexedAlarmCollection::IndexedAlarmCollection() = default;

IndexedAlarmCollection::~IndexedAlarmCollection()
{
    // The index lets go of the alarms while they are all still here.
    m_index.reset();
}

void IndexedAlarmCollection::LeaveToExit()
{
    if (FreeEverythingAtExit())
        return;
    // Kept together and never taken apart: the index still names the
    // collection it was made for, so it must never run its destructor.
    struct Left {
        std::unique_ptr<AlarmCollectionIndex> index;
        Alarms alarms;
        std::vector<void*> tags;
    };
    auto left = std::make_shared<Left>();
    m_indexing = false;
    left->index = std::move(m_index);
    left->alarms = std::move(m_alarms);
    left->tags = std::move(m_tags);
    KeepToExit(std::move(left));
    m_alarms.clear();
    m_tags.clear();
    m_first = 0;
    ++m_changes;
    placesToStart();
}

void IndexedAlarmCollection::SetIndex(std::unique_ptr<AlarmCollectionIndex> index) const
{
    SetIndexInSteps(std::move(index));
    indexAll();
}

void IndexedAlarmCollection::SetIndexInSteps(std::unique_ptr<AlarmCollectionIndex> index) const
{
    m_indexing = false;
    m_index = std::move(index);
    for (size_t i = m_first; i < m_tags.size(); ++i)
        m_tags[i] = nullptr;
    m_indexed = 0;
    m_indexing = m_index != nullptr;
}

bool IndexedAlarmCollection::FileIntoIndex(size_t count) const
{
    if (!m_indexing)
        return true;
    // Each in its place as one told of every alarm at once would file it:
    // the ones before it are known, none after it yet.
    const size_t end = size() - m_indexed > count ? m_indexed + count : size();
    while (m_indexed < end) {
        m_tags[m_first + m_indexed] = m_index->Added(m_alarms[m_first + m_indexed], m_indexed);
        ++m_indexed;
    }
    m_indexing = m_indexed < size();
    return !m_indexing;
}

std::shared_ptr<IndexedAlarmCollection::Place> IndexedAlarmCollection::MakePlace(size_t position) const
{
    std::erase_if(m_places, [](const std::weak_ptr<Place>& p) { return p.expired(); });
    auto place = std::make_shared<Place>(Place{std::min(position, size())});
    m_places.push_back(place);
    return place;
}

void IndexedAlarmCollection::movePlaces(size_t position, int by)
{
    for (const auto& held : m_places)
        if (const auto place = held.lock(); place && place->position > position)
            place->position = size_t(std::ptrdiff_t(place->position) + by);
}

void IndexedAlarmCollection::placesRemoved(const std::vector<size_t>& positions)
{
    for (const auto& held : m_places)
        if (const auto place = held.lock())
            place->position -= size_t(std::lower_bound(positions.begin(), positions.end(), place->position) -
                                      positions.begin());
}

void IndexedAlarmCollection::placesToStart()
{
    for (const auto& held : m_places)
        if (const auto place = held.lock())
            place->position = 0;
}

void* IndexedAlarmCollection::added(size_t position)
{
    return m_index ? m_index->Added(m_alarms[m_first + position], position) : nullptr;
}

void IndexedAlarmCollection::compact()
{
    // The room the oldest alarms left is given back once it is an eighth of
    // the alarms held (moving them all then costs a few moves per alarm
    // that went): kept longer, the list would outgrow its memory and be
    // moved whole into a larger block, page by page, within one alarm.
    if (m_first <= 64 || m_first <= size() / 8)
        return;
    m_alarms.erase(m_alarms.begin(), m_alarms.begin() + std::ptrdiff_t(m_first));
    m_tags.erase(m_tags.begin(), m_tags.begin() + std::ptrdiff_t(m_first));
    m_first = 0;
}

void IndexedAlarmCollection::push_back(value_type alarm)
{
    indexAll();
    ++m_changes;
    m_alarms.push_back(std::move(alarm));
    try {
        m_tags.push_back(nullptr);
        m_tags.back() = added(size() - 1);
    } catch (...) {
        m_alarms.pop_back();
        if (m_tags.size() > m_alarms.size())
            m_tags.pop_back();
        throw;
    }
}

void IndexedAlarmCollection::insert(size_t position, value_type alarm)
{
    if (position >= size()) {
        push_back(std::move(alarm));
        return;
    }
    indexAll();
    ++m_changes;
    movePlaces(position, 1);
    if (position == 0 && m_first > 0) {
        // Room left by the oldest alarms that went.
        --m_first;
        m_alarms[m_first] = std::move(alarm);
        m_tags[m_first] = nullptr;
    } else {
        const size_t at = m_first + position;
        m_alarms.insert(m_alarms.begin() + std::ptrdiff_t(at), std::move(alarm));
        try {
            m_tags.insert(m_tags.begin() + std::ptrdiff_t(at), nullptr);
        } catch (...) {
            m_alarms.erase(m_alarms.begin() + std::ptrdiff_t(at));
            throw;
        }
    }
    try {
        m_tags[m_first + position] = added(position);
    } catch (...) {
        erase(position);
        throw;
    }
}

IndexedAlarmCollection::const_iterator IndexedAlarmCollection::insert(const_iterator position, value_type alarm)
{
    const size_t at = size_t(position - begin());
    insert(at, std::move(alarm));
    return begin() + std::ptrdiff_t(at);
}

void IndexedAlarmCollection::erase(size_t position)
{
    if (position >= size())
        return;
    indexAll();
    ++m_changes;
    movePlaces(position, -1);
    const size_t at = m_first + position;
    void* tag = m_tags[at];
    // Kept alive until the index has let go: the collection may hold the
    // last reference.
    const value_type alarm = std::move(m_alarms[at]);
    if (position < size() / 2) {
        // Nearer the start (the oldest alarms go first): move the ones before
        // it up by one place.
        std::move_backward(m_alarms.begin() + std::ptrdiff_t(m_first), m_alarms.begin() + std::ptrdiff_t(at),
                           m_alarms.begin() + std::ptrdiff_t(at + 1));
        std::move_backward(m_tags.begin() + std::ptrdiff_t(m_first), m_tags.begin() + std::ptrdiff_t(at),
                           m_tags.begin() + std::ptrdiff_t(at + 1));
        m_alarms[m_first].reset();
        m_tags[m_first] = nullptr;
        ++m_first;
        compact();
    } else {
        m_alarms.erase(m_alarms.begin() + std::ptrdiff_t(at));
        m_tags.erase(m_tags.begin() + std::ptrdiff_t(at));
    }
    if (m_index && tag)
        m_index->Removed(tag);
}

IndexedAlarmCollection::const_iterator IndexedAlarmCollection::erase(const_iterator position)
{
    const size_t at = size_t(position - begin());
    erase(at);
    return begin() + std::ptrdiff_t(at);
}

void IndexedAlarmCollection::EraseAt(std::vector<size_t> positions)
{
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    while (!positions.empty() && positions.back() >= size())
        positions.pop_back();
    if (positions.empty())
        return;
    indexAll();
    ++m_changes;
    placesRemoved(positions);
    // Kept alive until the index has let go of them.
    Alarms gone;
    std::vector<void*> goneTags;
    gone.reserve(positions.size());
    goneTags.reserve(positions.size());
    // The alarm in slot i goes, or moves to slot `to`; true when it stays.
    const auto passOver = [&](size_t i, size_t to, bool goes) {
        if (goes) {
            gone.push_back(std::move(m_alarms[i]));
            goneTags.push_back(m_tags[i]);
            return false;
        }
        if (to != i) {
            m_alarms[to] = std::move(m_alarms[i]);
            m_tags[to] = m_tags[i];
        }
        return true;
    };
    // Only the alarms on one side of those that go move: the ones before
    // the last of them (up, the start then moves past the room left: the
    // oldest alarms, as trimming and purging take them) or the ones from
    // the first of them on (down), whichever are fewer.
    if (positions.back() < size() - positions.front()) {
        size_t kept = m_first + positions.back();
        size_t next = positions.size();
        for (size_t i = kept + 1; i-- > m_first;) {
            const bool goes = next > 0 && positions[next - 1] == i - m_first;
            next -= goes ? 1 : 0;
            if (passOver(i, kept, goes))
                --kept;
        }
        // What lies before the new start has gone or moved on.
        for (size_t i = m_first; i < m_first + positions.size(); ++i) {
            m_alarms[i].reset();
            m_tags[i] = nullptr;
        }
        m_first += positions.size();
        compact();
    } else {
        size_t kept = m_first + positions.front();
        size_t next = 0;
        for (size_t i = kept; i < m_alarms.size(); ++i) {
            const bool goes = next < positions.size() && positions[next] == i - m_first;
            next += goes ? 1 : 0;
            if (passOver(i, kept, goes))
                ++kept;
        }
        m_alarms.resize(kept);
        m_tags.resize(kept);
    }
    if (m_index)
        for (void* tag : goneTags)
            if (tag)
                m_index->Removed(tag);
}

void IndexedAlarmCollection::clear()
{
    // The alarms the index was not told of yet have no tag to take back.
    m_indexing = false;
    ++m_changes;
    const Alarms gone = std::move(m_alarms);
    const std::vector<void*> tags = std::move(m_tags);
    m_alarms.clear();
    m_tags.clear();
    const size_t first = m_first;
    m_first = 0;
    placesToStart();
    if (m_index)
        for (size_t i = first; i < tags.size(); ++i)
            if (tags[i])
                m_index->Removed(tags[i]);
}

void IndexedAlarmCollection::assign(Alarms alarms)
{
    clear();
    m_alarms.reserve(alarms.size());
    m_tags.reserve(alarms.size());
    for (auto& a : alarms)
        push_back(std::move(a));
}

} // namespace orvane
