#include "foundation/OutsideLines.h"

#include "foundation/Log.h"
#include "platform/OleDate.h"
#include "platform/VbValue.h"

#include <QDateTime>

#include <algorithm>
#include <climits>

namespace orvane {

namespace {

// How much of a text a count keeps and names: a text is kept to tell it
// apart, not to be written again whole.
constexpr size_t kTextChars = 256;
// Sources (and kinds) whose second is kept apart, and the bytes they may
// hold; lines of further sources are counted with all others meanwhile.
constexpr size_t kKeptSources = 4096;
constexpr size_t kKeptBytes = size_t(1) << 20;
// What a count of lines by their own text calls them.
const std::string kLines = "lines";

// A text as a count keeps and names it: cut as the log cuts what it quotes.
std::string cut(const std::string& text) { return LogSafe(text, kTextChars); }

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

// The window of all sources: the wall clock's own seconds, so that no
// second of the log's time stamps holds more lines than one window allows.
int64_t windowOf(int64_t windowMs) { return QDateTime::currentMSecsSinceEpoch() / std::max<int64_t>(windowMs, 1); }

// A source's part of its count line; none for lines of no source.
std::string sourcePrefix(const std::string& source) { return source.empty() ? source : source + ": "; }

} // namespace

size_t OutsideLines::Counts::add(const std::string& text, int16_t lineCategory, int times)
{
    total += times;
    if (severity(lineCategory) > severity(category))
        category = lineCategory;
    std::string name = cut(text);
    for (auto& [known, n] : texts)
        if (known == name) {
            n += times;
            return 0;
        }
    if (texts.size() < named) {
        texts.emplace_back(std::move(name), times);
        return texts.back().first.size();
    }
    size_t added = 0;
    if (texts.back().first != "others") {
        texts.emplace_back("others", 0);
        added = texts.back().first.size();
    }
    texts.back().second += times;
    return added;
}

size_t OutsideLines::Counts::bytes() const
{
    size_t n = 0;
    for (const auto& [text, count] : texts)
        n += text.size();
    return n;
}

std::string OutsideLines::Counts::list(size_t from, size_t to) const
{
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (!out.empty())
            out += "; ";
        out += Str(texts[i].second) + " '" + texts[i].first + "'";
    }
    return out;
}

int OutsideLines::Counts::totalOf(size_t from, size_t to) const
{
    int n = 0;
    for (size_t i = from; i < to; ++i)
        n += texts[i].second;
    return n;
}

OutsideLines::OutsideLines()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &OutsideLines::onTimer);
}

OutsideLines::~OutsideLines() = default;

// The lines the bound lets through and its counts are its own: they are
// written as the station's, past the bound they make.
bool OutsideLines::writeLine(const std::string& line, int16_t category)
{
    rollWindow();
    if (WindowMs > 0 && m_linesInWindow >= MaxLinesPerWindow)
        return false;
    WriteLog(line, category, LogKind::Station);
    ++m_linesInWindow;
    return true;
}

void OutsideLines::rollWindow()
{
    const int64_t window = windowOf(WindowMs);
    if (window == m_window)
        return;
    m_window = window;
    m_linesInWindow = 0;
    writeOverLimit();
}

void OutsideLines::countOverLimit(const std::string& noun, const std::string& source, const std::string& text,
                                  int16_t category, size_t sourcesNamed, int times)
{
    Counts& counts = m_overLimit[noun];
    if (sourcesNamed > 0) {
        counts.named = sourcesNamed;
        counts.add(source, category, times);
    } else {
        counts.add(text, category, times);
    }
}

void OutsideLines::writeOverLimit()
{
    // The counts of the second before open this one, as lines of it; a count
    // that names its sources names eight to a line.
    for (auto& [noun, counts] : m_overLimit) {
        const size_t perLine = counts.named > TextsNamed ? TextsNamed : counts.texts.size();
        for (size_t from = 0; from < counts.texts.size(); from += perLine) {
            const size_t to = std::min(counts.texts.size(), from + perLine);
            WriteLog(Str(counts.totalOf(from, to)) + " more " + noun + " within a second, past the limit of " +
                         Str(MaxLinesPerWindow) + " a second: " + counts.list(from, to),
                     counts.category, LogKind::Station);
            ++m_linesInWindow;
        }
    }
    m_overLimit.clear();
}

void OutsideLines::forget(std::map<Key, Kept>::iterator it)
{
    m_keptBytes -= it->first.first.size() + it->first.second.size() + it->second.held.bytes();
    m_kept.erase(it);
}

void OutsideLines::Write(const std::string& Source, const std::string& Kind, const std::string& Text,
                         const std::string& Line, int16_t Category)
{
    write(Source, Kind, Text, Line, Category, 0);
}

void OutsideLines::WriteNamingSource(const std::string& Source, const std::string& Kind, const std::string& Text,
                                     const std::string& Line, int16_t Category, size_t SourcesNamed)
{
    write(Source, Kind, Text, Line, Category, std::max<size_t>(SourcesNamed, 1));
}

void OutsideLines::write(const std::string& source, const std::string& kind, const std::string& text,
                         const std::string& line, int16_t category, size_t sourcesNamed)
{
    const int64_t now = MonotonicMs();
    const std::string& noun = kind.empty() ? kLines : kind;
    Key key(source, kind.empty() ? cut(text) : kind);
    const auto found = m_kept.find(key);
    if (found != m_kept.end()) {
        Kept& kept = found->second;
        if (WindowMs > 0 && now - kept.writtenMs < WindowMs) {
            m_keptBytes += kept.held.add(text, category);
        } else if (kept.held.total > 0) {
            // Its second is over (the timer has not run yet): the count,
            // with this line in it, opens the next one.
            m_keptBytes += kept.held.add(text, category);
            writeCounts(found->first, kept, now);
        } else if (writeLine(line, category)) {
            kept.writtenMs = now;
        } else {
            countOverLimit(noun, source, text, category, sourcesNamed);
            forget(found);
        }
        arm();
        return;
    }
    if (writeLine(line, category)) {
        const size_t bytes = key.first.size() + key.second.size();
        if (WindowMs > 0 && m_kept.size() < kKeptSources && m_keptBytes + bytes <= kKeptBytes) {
            m_keptBytes += bytes;
            m_kept.emplace(std::move(key), Kept{now, Counts(), sourcesNamed});
        }
    } else {
        countOverLimit(noun, source, text, category, sourcesNamed);
    }
    arm();
}

void OutsideLines::writeCounts(const Key& key, Kept& kept, int64_t now)
{
    if (kept.held.total == 0)
        return;
    // A kind is a name of its own; a text counts as "lines" like any.
    const bool byText = kept.held.texts.size() == 1 && kept.held.texts.front().first == key.second;
    const std::string& noun = byText ? kLines : key.second;
    const std::string line = sourcePrefix(key.first) + Str(kept.held.total) + " more " + noun +
                             " within a second: " + kept.held.list(0, kept.held.texts.size());
    if (!writeLine(line, kept.held.category))
        for (const auto& [text, n] : kept.held.texts)
            countOverLimit(noun, key.first, text, kept.held.category, kept.sourcesNamed, n);
    // Either way the source's next second starts now.
    kept.writtenMs = now;
    m_keptBytes -= kept.held.bytes();
    kept.held = Counts();
}

void OutsideLines::Flush()
{
    const int64_t now = MonotonicMs();
    for (auto& [key, kept] : m_kept)
        writeCounts(key, kept, now);
    m_kept.clear();
    m_keptBytes = 0;
    writeOverLimit();
    m_timer.stop();
}

void OutsideLines::Reset()
{
    m_kept.clear();
    m_keptBytes = 0;
    m_overLimit.clear();
    m_window = -1;
    m_linesInWindow = 0;
    m_timer.stop();
    WindowMs = 1000;
    MaxLinesPerWindow = 20;
}

void OutsideLines::onTimer()
{
    const int64_t now = MonotonicMs();
    rollWindow();
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        Kept& kept = it->second;
        if (now - kept.writtenMs < WindowMs) {
            ++it;
        } else if (kept.held.total > 0) {
            writeCounts(it->first, kept, now);
            ++it;
        } else {
            forget(it++);
        }
    }
    arm();
}

void OutsideLines::arm()
{
    // A timer already set is due no later than anything written since: a
    // second kept apart ends WindowMs after its line, the latest of all.
    if (m_timer.isActive())
        return;
    int64_t due = INT64_MAX;
    const int64_t now = MonotonicMs();
    for (const auto& [key, kept] : m_kept)
        due = std::min(due, kept.writtenMs + WindowMs - now);
    if (!m_overLimit.empty()) {
        const int64_t window = std::max<int64_t>(WindowMs, 1);
        due = std::min<int64_t>(due, window - QDateTime::currentMSecsSinceEpoch() % window);
    }
    if (due == INT64_MAX)
        return;
    m_timer.start(int(std::clamp<int64_t>(due, 0, INT_MAX)));
}

OutsideLines& outsideLines()
{
    static OutsideLines lines;
    return lines;
}

} // namespace orvane
