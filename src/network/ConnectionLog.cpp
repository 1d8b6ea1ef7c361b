#include "network/ConnectionLog.h"

#include "foundation/Log.h"
#include "platform/OleDate.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <climits>

namespace orvane {

ConnectionLog::ConnectionLog()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionLog::onTimer);
}

ConnectionLog::~ConnectionLog() = default;

void ConnectionLog::Write(const std::string& Text, const std::string& Address, int16_t Category)
{
    const int64_t now = MonotonicMs();
    Key key{Address, Text};
    const auto found = m_held.find(key);
    if (found != m_held.end()) {
        Held& held = found->second;
        held.category = Category;
        // Within the second of the last line this is only counted.
        if (now - held.writtenMs < WindowMs) {
            ++held.count;
            return;
        }
        // After it (its timer has not run yet) this line, or the count it
        // ends, opens the next second.
        if (held.count > 0) {
            ++held.count;
            writeCount(found->first, held);
        } else {
            WriteLog(Text + " " + Address, Category);
        }
        held.writtenMs = now;
        arm();
        return;
    }
    WriteLog(Text + " " + Address, Category);
    m_held.emplace(std::move(key), Held{now, 0, Category});
    arm();
}

void ConnectionLog::writeCount(const Key& key, Held& held)
{
    if (held.count == 0)
        return;
    WriteLog(key.second + " " + key.first + " (" + Str(held.count) + " more within a second)", held.category);
    held.count = 0;
}

void ConnectionLog::Flush()
{
    for (auto& [key, held] : m_held)
        writeCount(key, held);
    m_held.clear();
    m_timer.stop();
}

void ConnectionLog::onTimer()
{
    const int64_t now = MonotonicMs();
    for (auto it = m_held.begin(); it != m_held.end();) {
        Held& held = it->second;
        if (now - held.writtenMs < WindowMs) {
            ++it;
        } else if (held.count > 0) {
            // The count is a line of its own: the next second starts with it.
            writeCount(it->first, held);
            held.writtenMs = now;
            ++it;
        } else {
            it = m_held.erase(it);
        }
    }
    arm();
}

void ConnectionLog::arm()
{
    if (m_held.empty()) {
        m_timer.stop();
        return;
    }
    int64_t first = INT64_MAX;
    for (const auto& [key, held] : m_held)
        first = std::min(first, held.writtenMs + WindowMs);
    m_timer.start(int(std::clamp<int64_t>(first - MonotonicMs(), 0, INT_MAX)));
}

} // namespace orvane
