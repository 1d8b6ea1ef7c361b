/*
 * Keeps the waiting rests in a list ordered by age, with an index from sender to list node and a
 * running byte total; every change updates all three together, so a sender stands in the list at
 * most once.
 */
#include "ports/SenderRests.h"

namespace orvane {

std::string SenderRests::Take(const std::string& Sender)
{
    const auto found = m_index.find(Sender);
    if (found == m_index.end())
        return {};
    std::string rest = std::move(found->second->second);
    m_bytes -= rest.size();
    m_order.erase(found->second);
    m_index.erase(found);
    return rest;
}

void SenderRests::Keep(const std::string& Sender, std::string Rest)
{
    if (Rest.empty())
        return;
    Take(Sender);
    m_bytes += Rest.size();
    m_order.emplace_back(Sender, std::move(Rest));
    m_index[Sender] = std::prev(m_order.end());
    // A Rest above SenderRestBytesKept empties the whole list, itself included.
    while (m_order.size() > SenderRestsKept || m_bytes > SenderRestBytesKept) {
        m_bytes -= m_order.front().second.size();
        m_index.erase(m_order.front().first);
        m_order.pop_front();
    }
}

void SenderRests::Clear()
{
    m_order.clear();
    m_index.clear();
    m_bytes = 0;
}

} // namespace orvane
