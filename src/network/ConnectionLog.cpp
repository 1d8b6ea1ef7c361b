/*
 * Passes connection events to the bounded log of outside lines under one shared kind, whatever
 * their text.
 */
#include "network/ConnectionLog.h"

namespace orvane {

// WindowMs and MaxLinesPerWindow refer to the members of Lines itself, so Lines must outlive this
// object.
ConnectionLog::ConnectionLog(OutsideLines& Lines)
    : WindowMs(Lines.WindowMs), MaxLinesPerWindow(Lines.MaxLinesPerWindow), m_lines(Lines)
{
}

void ConnectionLog::Write(const std::string& Text, const std::string& Address, int16_t Category,
                          const std::string& Detail)
{
    m_lines.Write(Address, "connection lines", Text,
                  Text + " " + Address + (Detail.empty() ? std::string() : " (" + Detail + ")"), Category);
}

void ConnectionLog::Flush() { m_lines.Flush(); }

ConnectionLog& connectionLog()
{
    static ConnectionLog log;
    return log;
}

} // namespace orvane
