/*
 * Delivers messages into a queue that is a folder, one file for each message. Open turns a format
 * name into an existing folder below the spool root and keeps its path; Send needs that path and
 * writes label and body under a fresh name. Names sort in the order this process made them, by
 * time stamp and then by counter. A failed call leaves its reason in m_error.
 */
#include "platform/MessageQueue.h"

#include "platform/Blanks.h"
#include "platform/OneLine.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <QDateTime>

#include <cstdio>

namespace orvane {

namespace {

// Keeps message names rising within this process even when the clock steps
// back or two messages fall into the same millisecond.
std::string g_lastStamp;
uint32_t g_counter = 0;

std::string nextMessageName()
{
    std::string stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz")).toStdString();
    // The stamps are digits of fixed width, so comparing them as text compares the times. After
    // the clock steps back, the last stamp is used again and the counter alone keeps the names
    // rising.
    if (stamp < g_lastStamp)
        stamp = g_lastStamp;
    g_lastStamp = stamp;
    g_counter = (g_counter + 1) % 1000000000u;
    char number[16];
    std::snprintf(number, sizeof number, "%09u", g_counter);
    return stamp + "-" + number + ".msg";
}

std::string trimmed(std::string_view text) { return std::string(TrimBlanks(text)); }

} // namespace

// Takes what follows the last slash after the first "=", or all that follows the "=" if no slash
// does: "DIRECT=OS:host\private$\orders" gives "orders". The name becomes part of a path, so one
// that is no safe path component is refused.
bool MessageQueue::QueueNameOf(std::string_view formatName, std::string& queueName)
{
    queueName.clear();
    const std::string name = trimmed(formatName);
    const size_t equals = name.find('=');
    if (equals == std::string::npos)
        return false;
    const size_t slash = name.find_last_of("\\/");
    const size_t start = (slash != std::string::npos && slash > equals) ? slash + 1 : equals + 1;
    std::string candidate = trimmed(std::string_view(name).substr(start));
    if (candidate.empty() || !IsSafePathComponent(candidate))
        return false;
    queueName = std::move(candidate);
    return true;
}

bool MessageQueue::Open(std::string_view formatName, const std::string& spoolRoot)
{
    // Closing first means a failed Open leaves no queue open, not the former one.
    Close();
    std::string queueName;
    if (!QueueNameOf(formatName, queueName)) {
        m_error = "The format name is invalid";
        return false;
    }
    std::string root = spoolRoot;
    if (!root.empty() && root.back() != '/')
        root += '/';
    std::string folder = FindPathNoCase(root + queueName);
    if (!DirExists(folder)) {
        m_error = FileExists(folder) ? "The queue folder '" + folder + "' is not a folder"
                                     : "The queue does not exist (no folder '" + folder + "')";
        return false;
    }
    if (folder.back() != '/')
        folder += '/';
    m_folder = folder;
    return true;
}

std::string MessageQueue::MessageFileBytes(std::string_view label, std::string_view body)
{
    // The label is made one line because the first line break ends it; the body follows byte for
    // byte.
    std::string bytes = "Label=";
    bytes += OneLineText(label);
    bytes += "\r\n";
    bytes.append(body);
    return bytes;
}

bool MessageQueue::Send(std::string_view label, std::string_view body)
{
    m_error.clear();
    if (m_folder.empty()) {
        m_error = "The queue is not open";
        return false;
    }
    std::string path = m_folder + nextMessageName();
    // Another process may have used the same name in this folder; each try steps the counter, so
    // the name changes.
    while (FileExists(path))
        path = m_folder + nextMessageName();
    if (!WriteFileAtomic(path, MessageFileBytes(label, body))) {
        m_error = "The message could not be written into the queue folder '" + m_folder + "'";
        return false;
    }
    return true;
}

void MessageQueue::Close()
{
    m_folder.clear();
    m_error.clear();
}

} // namespace orvane
