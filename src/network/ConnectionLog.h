#pragma once
// The system-log lines about connections of the station network and the
// paging link (connected, disconnected, failed, refused, closed for silence
// or size): lines outside input causes, bounded with all of them
// (foundation/OutsideLines.h), where an address's connection lines of every
// text share its one line a second.
// A line of its own is "<text> <address>" (and " (<detail>)" when given);
// a counting line names each text with its number:
//   "<address>: 57 more connection lines within a second: 30 '<text>'; 27 '<text>'"
//   "1980 more connection lines within a second, past the limit of 20 a second: 1980 '<text>'"
// The program has one (connectionLog()), for every listener.
#include "foundation/OutsideLines.h"

#include <cstdint>
#include <string>

namespace orvane {

class ConnectionLog {
public:
    explicit ConnectionLog(OutsideLines& Lines = outsideLines());

    // Text followed by " " and the address (and " (Detail)"), in the
    // category; or counted.
    void Write(const std::string& Text, const std::string& Address, int16_t Category,
               const std::string& Detail = std::string());
    // Writes every count still held and forgets every address (a listener
    // closes).
    void Flush();

    // The bound's window and its limit of all lines (OutsideLines), which
    // the connection lines share with every line outside input causes;
    // tests may change them.
    int64_t& WindowMs;
    int& MaxLinesPerWindow;

private:
    OutsideLines& m_lines;
};

// The program's connection lines.
ConnectionLog& connectionLog();

} // namespace orvane
