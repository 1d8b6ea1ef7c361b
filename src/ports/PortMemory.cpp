/*
 * Keeps lists of text entries per port and kind in files under the data folder, each entry closed
 * by CR LF. Whole lists and single notes are replaced outright and read back with ReadPortMemory.
 * A journal instead grows at its end: ReadPortJournal yields the byte offset that
 * AppendPortJournal needs and moves on. The writers report through written(), which remembers the
 * failing paths between calls.
 */
#include "ports/PortMemory.h"

#include "foundation/Station.h"
#include "foundation/Log.h"
#include "platform/files/OpenFileAppends.h"
#include "platform/files/OpenNoteFile.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <set>

namespace orvane {

std::string PortMemoryPath(const std::string& PortName, std::string_view Kind)
{
    return station().DataPath + "Data/" + PortName + "." + std::string(Kind);
}

std::vector<std::string> ReadPortMemory(const std::string& PortName, std::string_view Kind)
{
    std::string text;
    if (!ReadWholeFile(PortMemoryPath(PortName, Kind), text))
        return {};
    std::vector<std::string> entries;
    // Blank lines are dropped, so an empty entry does not survive being written and read back.
    for (std::string& line : SplitLines(text))
        if (!line.empty())
            entries.push_back(std::move(line));
    return entries;
}

namespace {

// Whether the file of the entries was written; a file that cannot be is
// logged once, until a write works again.
bool written(const std::string& path, bool ok)
{
    static std::set<std::string> failing;
    if (ok) {
        failing.erase(path);
        return true;
    }
    // insert() reports true only for a path not yet in the set, so repeated failures stay silent
    // until a success erases it.
    if (failing.insert(path).second)
        WriteLog("Could not write '" + path + "'; after a restart its entries may become alarms a second time",
                 LogFailure, LogKind::Station);
    return false;
}

} // namespace

std::vector<std::string> ReadPortJournal(const std::string& PortName, std::string_view Kind, int64_t& End)
{
    End = 0;
    std::string text;
    if (!ReadWholeFile(PortMemoryPath(PortName, Kind), text))
        return {};
    std::vector<std::string> entries;
    size_t at = 0;
    // Only text closed by CR LF counts: "a\r\n\r\nbc" gives the entry "a", skips the empty line
    // and leaves at on 5, so the unfinished "bc" lies past End.
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        if (end > at)
            entries.push_back(text.substr(at, end - at));
    End = int64_t(at);
    return entries;
}

namespace {

std::string linesOf(const std::vector<std::string>& Entries)
{
    // An entry must not contain a line break itself, or it would come back as two.
    std::string text;
    for (const std::string& e : Entries)
        text += e + "\r\n";
    return text;
}

} // namespace

bool AppendPortJournal(const std::string& PortName, std::string_view Kind, int64_t& End,
                       const std::vector<std::string>& Entries)
{
    const std::string path = PortMemoryPath(PortName, Kind);
    const std::string text = linesOf(Entries);
    if (AppendAfterKnownEnd(path, End, text))
        return written(path, true);
    // The folder is made only after a failed append; the second try alone decides what is logged.
    MakeDir(station().DataPath + "Data");
    return written(path, AppendAfterKnownEnd(path, End, text));
}

bool WritePortMemory(const std::string& PortName, std::string_view Kind, const std::vector<std::string>& Entries)
{
    const std::string text = linesOf(Entries);
    const std::string path = PortMemoryPath(PortName, Kind);
    MakeDir(station().DataPath + "Data");
    return written(path, WriteFileAtomic(path, text));
}

bool ReplacePortMemory(OpenNoteFile& Kept, const std::string& PortName, std::string_view Kind,
                       std::string_view Entry)
{
    const std::string path = PortMemoryPath(PortName, Kind);
    std::string text(Entry);
    text += "\r\n";
    if (Kept.Replace(path, text))
        return written(path, true);
    // The folder may be missing: made, and the note tried once more.
    MakeDir(station().DataPath + "Data");
    return written(path, Kept.Replace(path, text));
}

void ForgetPortMemory(const std::string& PortName, std::string_view Kind)
{
    // The set of failing paths is not touched here.
    DeleteFile(PortMemoryPath(PortName, Kind));
}

} // namespace orvane
