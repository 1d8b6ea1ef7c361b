#include "network/ConnectionLog.h"

#include "foundation/Log.h"
#include "platform/OleDate.h"
#include "platform/VbValue.h"

#include <QDateTime>

#include <algorithm>
#include <climits>

namespace orvane {

namespace {

// Distinct texts a count names one by one; the rest are counted as others.
constexpr size_t kTextsNamed = 8;
// Addresses whose second is kept apart; lines of further addresses are
// counted with all others while that many are known.
constexpr size_t kAddressesKept = 4096;

// The more serious of two categories: a failure before a warning before a
// normal line.
int severity(int16_t category)
{
    switch (category) {
    case LogFailure: return 3;
    case LogWarning: return 2;
    case LogNormal: return 1;
    default: return 0;
    }
}

// The window of all addresses: the wall clock's own seconds, so that no
// second of the log's time stamps holds more lines than one window allows.
int64_t windowOf(int64_t windowMs) { return QDateTime::currentMSecsSinceEpoch() / std::max<int64_t>(windowMs, 1); }

} // namespace

void ConnectionLog::Counts::add(const std::string& text, int16_t lineCategory)
{
    ++total;
    if (severity(lineCategory) > severity(category))
        category = lineCategory;
    for (auto& [known, n] : texts)
        if (known == text) {
            ++n;
            return;
        }
    if (texts.size() < kTextsNamed) {
        texts.emplace_back(text, 1);
        return;
    }
    if (texts.back().first != "others")
        texts.emplace_back("others", 0);
    ++texts.back().second;
}

std::string ConnectionLog::Counts::list() const
{
    std::string out;
    for (const auto& [text, n] : texts) {
        if (!out.empty())
            out += "; ";
        out += Str(n) + " '" + text + "'";
    }
    return out;
}

ConnectionLog::ConnectionLog()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionLog::onTimer);
}

ConnectionLog::~ConnectionLog() = default;

bool ConnectionLog::writeLine(const std::string& line, int16_t category, int64_t now)
{
    rollWindow(now);
    if (WindowMs > 0 && m_linesInWindow >= MaxLinesPerWindow)
        return false;
    WriteLog(line, category);
    ++m_linesInWindow;
    return true;
}

void ConnectionLog::rollWindow(int64_t)
{
    const int64_t window = windowOf(WindowMs);
    if (window == m_window)
        return;
    m_window = window;
    m_linesInWindow = 0;
    writeOverLimit();
}

void ConnectionLog::writeOverLimit()
{
    if (m_overLimit.total == 0)
        return;
    // The count of the second before opens this one, as a line of it.
    WriteLog(Str(m_overLimit.total) + " more connection lines within a second, past the limit of " +
                 Str(MaxLinesPerWindow) + " a second: " + m_overLimit.list(),
             m_overLimit.category);
    ++m_linesInWindow;
    m_overLimit = Counts();
}

void ConnectionLog::Write(const std::string& Text, const std::string& Address, int16_t Category,
                          const std::string& Detail)
{
    const int64_t now = MonotonicMs();
    const std::string line = Text + " " + Address + (Detail.empty() ? std::string() : " (" + Detail + ")");
    const auto found = m_addresses.find(Address);
    if (found != m_addresses.end()) {
        AddressState& held = found->second;
        if (WindowMs > 0 && now - held.writtenMs < WindowMs) {
            held.held.add(Text, Category);
        } else if (held.held.total > 0) {
            // Its second is over (the timer has not run yet): the count,
            // with this line in it, opens the next one.
            held.held.add(Text, Category);
            writeCounts(Address, held, now);
        } else if (writeLine(line, Category, now)) {
            held.writtenMs = now;
        } else {
            m_overLimit.add(Text, Category);
            m_addresses.erase(found);
        }
        arm();
        return;
    }
    if (writeLine(line, Category, now)) {
        if (WindowMs > 0 && m_addresses.size() < kAddressesKept)
            m_addresses.emplace(Address, AddressState{now, Counts()});
    } else {
        m_overLimit.add(Text, Category);
    }
    arm();
}

void ConnectionLog::writeCounts(const std::string& address, AddressState& held, int64_t now)
{
    if (held.held.total == 0)
        return;
    const std::string line =
        address + ": " + Str(held.held.total) + " more connection lines within a second: " + held.held.list();
    if (!writeLine(line, held.held.category, now))
        for (const auto& [text, n] : held.held.texts)
            for (int i = 0; i < n; ++i)
                m_overLimit.add(text, held.held.category);
    // Either way the address's next second starts now.
    held.writtenMs = now;
    held.held = Counts();
}

void ConnectionLog::Flush()
{
    const int64_t now = MonotonicMs();
    for (auto& [address, held] : m_addresses)
        writeCounts(address, held, now);
    m_addresses.clear();
    writeOverLimit();
    m_timer.stop();
}

void ConnectionLog::onTimer()
{
    const int64_t now = MonotonicMs();
    rollWindow(now);
    for (auto it = m_addresses.begin(); it != m_addresses.end();) {
        AddressState& held = it->second;
        if (now - held.writtenMs < WindowMs) {
            ++it;
        } else if (held.held.total > 0) {
            writeCounts(it->first, held, now);
            ++it;
        } else {
            it = m_addresses.erase(it);
        }
    }
    arm();
}

void ConnectionLog::arm()
{
    int64_t due = INT64_MAX;
    for (const auto& [address, held] : m_addresses)
        due = std::min(due, held.writtenMs + WindowMs - MonotonicMs());
    if (m_overLimit.total > 0) {
        const int64_t window = std::max<int64_t>(WindowMs, 1);
        due = std::min<int64_t>(due, window - QDateTime::currentMSecsSinceEpoch() % window);
    }
    if (due == INT64_MAX) {
        m_timer.stop();
        return;
    }
    m_timer.start(int(std::clamp<int64_t>(due, 0, INT_MAX)));
}

ConnectionLog& connectionLog()
{
    static ConnectionLog log;
    return log;
}

} // namespace orvane
