#pragma once
// The system-log lines about connections of the station network and the
// paging link (connected, disconnected, failed, refused, closed for silence
// or size), counted so that hosts that keep connecting cannot fill the log,
// from one address or from any number of them:
//   - an address has at most one line a second: its first line is written
//     at once, the lines that follow within a second of it are counted, and
//     when the second is over one line gives their numbers and opens the
//     next second;
//   - all addresses together have at most MaxLinesPerWindow lines a second;
//     past that, lines are counted, and once the second is over one line
//     gives their numbers.
// A line of its own is "<text> <address>" (and " (<detail>)" when given);
// a counting line names each text with its number:
//   "<address>: 57 more connection lines within a second: 30 '<text>'; 27 '<text>'"
//   "1980 more connection lines within a second, past the limit of 20 a second: 1980 '<text>'"
// The program has one (connectionLog()), for every listener.
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class ConnectionLog : public QObject {
    Q_OBJECT
public:
    ConnectionLog();
    ~ConnectionLog() override;

    // Text followed by " " and the address (and " (Detail)"), in the
    // category; or counted.
    void Write(const std::string& Text, const std::string& Address, int16_t Category,
               const std::string& Detail = std::string());
    // Writes every count still held and forgets every address (a listener
    // closes).
    void Flush();

    // How long lines are counted after the one written last, and how many
    // lines all addresses together may write in that time; tests may change
    // them.
    int64_t WindowMs = 1000;
    int MaxLinesPerWindow = 20;

private:
    // Lines counted: each text with its number, in the order first counted.
    struct Counts {
        std::vector<std::pair<std::string, int>> texts;
        int total = 0;
        int16_t category = 0;
        void add(const std::string& text, int16_t category);
        std::string list() const;
    };
    struct AddressState {
        int64_t writtenMs = 0;
        Counts held;
    };

    // Writes a line when all addresses together may have one more this
    // second; false when it must be counted instead.
    bool writeLine(const std::string& line, int16_t category, int64_t now);
    // The count line of an address, or, past the limit, its numbers into the
    // count of all.
    void writeCounts(const std::string& address, AddressState& held, int64_t now);
    void writeOverLimit();
    // Starts the next second of all addresses once this one is over.
    void rollWindow(int64_t now);
    void onTimer();
    void arm();

    std::map<std::string, AddressState> m_addresses;
    int64_t m_window = -1;
    int m_linesInWindow = 0;
    Counts m_overLimit;
    QTimer m_timer;
};

// The program's connection lines.
ConnectionLog& connectionLog();

} // namespace orvane
