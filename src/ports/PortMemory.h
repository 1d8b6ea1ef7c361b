#pragma once
// What a port must remember across a restart, kept in the data folder as
// Data/<port name>.<kind>, one entry per line: the mails that became alarms
// while their deletion is unconfirmed, the SMS that became alarms while the
// modem has not deleted them, how far a drop file has been read. Without it
// such a mail, SMS or line, met again after a restart, would become a
// second alarm.
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class OpenNoteFile;

constexpr std::string_view UnconfirmedMailsKind = "POP3Unconfirmed";
constexpr std::string_view UndeletedSmsKind = "SMSUndeleted";
constexpr std::string_view DropFileReadKind = "DropFileRead";
constexpr std::string_view HttpQueuePositionKind = "HTTPQueue";

std::string PortMemoryPath(const std::string& PortName, std::string_view Kind);
// The entries kept for the port; none when there is no file.
std::vector<std::string> ReadPortMemory(const std::string& PortName, std::string_view Kind);
// Replaces the kept entries (the file is written whole, or left as it was).
// A file that cannot be written is logged once, until a write works again;
// false then.
bool WritePortMemory(const std::string& PortName, std::string_view Kind, const std::vector<std::string>& Entries);
// The same for one entry that changes with every piece of work (how far a
// drop file has been read), through a file kept open between the notes:
// written in place while it keeps its length (see OpenNoteFile::Replace).
bool ReplacePortMemory(OpenNoteFile& Kept, const std::string& PortName, std::string_view Kind,
                       std::string_view Entry);
// Entries kept as a journal, each change a line after the others: the whole
// lines the file holds (a line a kill left half written is not one of them)
// and, in End, the bytes they take.
std::vector<std::string> ReadPortJournal(const std::string& PortName, std::string_view Kind, int64_t& End);
// Appends these entries to the journal after its End (what lies past End is
// cut off first) in one write; End moves past them. Logged as
// WritePortMemory's; false, with End as it was, when they could not be
// written.
bool AppendPortJournal(const std::string& PortName, std::string_view Kind, int64_t& End,
                       const std::vector<std::string>& Entries);
// Removes the file of the kept entries.
void ForgetPortMemory(const std::string& PortName, std::string_view Kind);

} // namespace orvane
