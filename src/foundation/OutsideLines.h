#pragma once
// The bound of the system-log lines that input from outside causes: a
// refusal, a wrong password, a foreign sender, a complaint about a
// telegram, a connection come or gone. Whoever sends can repeat it, so such
// lines are counted rather than written once they come too fast, from one
// source or from any number of them:
//   - a source writes at most one line a second of each kind: the line
//     itself (WriteLog of an Outside line), or a kind that groups several
//     texts ("connection lines"). Its first line is written at once,
//     the lines that follow within a second of it are counted, and when the
//     second is over one line gives their numbers and opens the next second;
//   - all sources together write at most MaxLinesPerWindow lines a second;
//     past that, lines are counted, and once the second is over one line
//     gives their numbers.
// A count line names each text with its number (a text quoted as far as
// the log quotes, Log.h's LogSafe; past eight texts the rest as 'others'):
//   "<source>: 57 more lines within a second: 57 '<text>'"
//   "<source>: 57 more connection lines within a second: 30 '<text>'; 27 '<text>'"
//   "1980 more lines within a second, past the limit of 20 a second: 1980 '<text>'"
// A line written outside any source has no "<source>: " in its count. A
// kind whose lines must stay traceable to their source (refused logins)
// has its count past the limit of all name each source with its number, up
// to a number of sources the kind gives, eight to a line:
//   "57 more refused logins within a second, past the limit of 20 a second: 30 '<source>'; 27 '<source>'"
// The program has one (outsideLines()), for every port, listener and link.
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class OutsideLines : public QObject {
    Q_OBJECT
public:
    OutsideLines();
    ~OutsideLines() override;

    // Line, or counted. Source: where the input came from (an address, a
    // port). Kind: the lines of a source that share one line a second, named
    // in its count ("connection lines"); empty: the line's own Text. Text:
    // what a count names the line by.
    void Write(const std::string& Source, const std::string& Kind, const std::string& Text, const std::string& Line,
               int16_t Category);
    // Write, for a kind whose count past the limit of all names each source
    // with its number, SourcesNamed of them at most (the rest as 'others').
    void WriteNamingSource(const std::string& Source, const std::string& Kind, const std::string& Text,
                           const std::string& Line, int16_t Category, size_t SourcesNamed);
    // Writes every count still held and forgets every source.
    void Flush();
    // Forgets every source and count unwritten and takes the default window
    // and limit again: a test's lines are not held against the next one's.
    void Reset();

    // Sources and kinds whose second is kept apart now; bytes they hold.
    size_t KeptCount() const { return m_kept.size(); }
    size_t KeptBytes() const { return m_keptBytes; }

    // Distinct texts a count names one by one; the rest are 'others'.
    static constexpr size_t TextsNamed = 8;

    // How long lines are counted after the one written last, and how many
    // lines all sources together may write in that time; tests may change
    // them.
    int64_t WindowMs = 1000;
    int MaxLinesPerWindow = 20;

private:
    // Lines counted: each text with its number, in the order first counted.
    struct Counts {
        std::vector<std::pair<std::string, int>> texts;
        int total = 0;
        int16_t category = 0;
        // Texts named one by one, before the rest are 'others'.
        size_t named = TextsNamed;
        // The bytes of the texts it added.
        size_t add(const std::string& text, int16_t category, int times = 1);
        size_t bytes() const;
        std::string list(size_t from, size_t to) const;
        int totalOf(size_t from, size_t to) const;
    };
    struct Kept {
        int64_t writtenMs = 0;
        Counts held;
        // The kind's sources named past the limit of all; 0: its texts.
        size_t sourcesNamed = 0;
    };
    // Source and kind (or text).
    using Key = std::pair<std::string, std::string>;

    void write(const std::string& source, const std::string& kind, const std::string& text, const std::string& line,
               int16_t category, size_t sourcesNamed);
    bool writeLine(const std::string& line, int16_t category);
    void writeCounts(const Key& key, Kept& kept, int64_t now);
    void countOverLimit(const std::string& noun, const std::string& source, const std::string& text,
                        int16_t category, size_t sourcesNamed, int times = 1);
    void writeOverLimit();
    void rollWindow();
    void forget(std::map<Key, Kept>::iterator it);
    void onTimer();
    void arm();

    // Every source and kind with a second of its own; bounded in number and
    // bytes (kKeptSources, kKeptBytes): past them, a new source's lines go
    // straight to the count of all.
    std::map<Key, Kept> m_kept;
    size_t m_keptBytes = 0;
    int64_t m_window = -1;
    int m_linesInWindow = 0;
    // Past the limit of all: by the noun of the count line ("lines",
    // "connection lines", "refused logins").
    std::map<std::string, Counts> m_overLimit;
    QTimer m_timer;
};

// The program's lines caused by outside input.
OutsideLines& outsideLines();

} // namespace orvane
