#pragma once
// A message queue as a spool folder. There is no message-queuing service of
// the Windows kind here, so a queue is a folder and a message is a file:
//
//   - A format name ("DIRECT=OS:.\private$\alarms", "PUBLIC=<guid>", ...)
//     names the queue by its last part: the text after the last "\" (or "/"),
//     or, when there is none, the text after the first "=". The machine part
//     is not used: every queue is a folder on this machine.
//   - The queue's folder is <spool root>/<queue name>/ (the name found
//     ignoring case). The folder is the queue: it must exist to be sent to,
//     as a queue must exist before it can be opened.
//   - Each message is one file "<YYYYMMDDHHNNSSzzz>-<number>.msg" (UTC time
//     of sending, a running number), written whole through a hidden temporary
//     file and a rename, so a reader never sees half a message. Names sort in
//     the order the messages were sent.
//   - The file holds "Label=" + the label + CR LF, then the body bytes to the
//     end of the file. The texts are 8-bit (Windows-1252); every control
//     character inside the label (CR, LF, TAB, ..., platform/OneLine.h) is
//     written as a blank so the label stays one line. The body is not read
//     by lines and is written as given, line breaks included.
//
// A reader takes the "*.msg" files of the folder in name order and deletes
// each once it has handled it; files whose names begin with "." are still
// being written.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

class MessageQueue {
public:
    // Access mode of Open, as the queue information object names it.
    static constexpr int32_t SendAccess = 2;

    // The queue name of a format name (rule above); false when the format
    // name names no usable queue.
    static bool QueueNameOf(std::string_view formatName, std::string& queueName);

    // Opens the queue that formatName names under spoolRoot for sending.
    // False, with ErrorDescription(), when the format name is invalid or the
    // queue's folder is missing or is no folder.
    bool Open(std::string_view formatName, const std::string& spoolRoot);
    bool IsOpen() const { return !m_folder.empty(); }
    // The open queue's folder (ends in "/").
    const std::string& Folder() const { return m_folder; }

    // Sends one message; false, with ErrorDescription(), when its file could
    // not be written.
    bool Send(std::string_view label, std::string_view body);
    void Close();

    const std::string& ErrorDescription() const { return m_error; }

    // The bytes of a message file.
    static std::string MessageFileBytes(std::string_view label, std::string_view body);

private:
    std::string m_folder;
    std::string m_error;
};

} // namespace orvane
