// Drop-file intake of a FILE port: the agreed file is moved aside to a
// working file, read to its end, every line handed on as one event, and the
// working file deleted. How far the reading got is noted in the data folder,
// so a restart goes on after the lines already handed on.
#include "alarms/AppendAlarm.h"
#include "alarms/EventStore.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/files/FileEntries.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"
#include "ports/PortDialogues.h"
#include "ports/PortMemory.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace orvane {

namespace {

// A file changed this recently counts as still being written where the system
// cannot tell whether a writer holds it open.
constexpr int64_t QuietMs = 2000;

// Only a plain file is a drop file: a folder, pipe or device at the agreed
// path is left alone (reading a pipe would wait for ever).
bool isRegularFile(const std::string& path) { return IsPlainFile(path); }

bool entryExists(const std::string& path) { return EntryExists(path); }

// Renames without replacing: a working file left behind keeps its lines.
bool renameNoReplace(const std::string& from, const std::string& to) { return RenameNoReplace(from, to); }

// The numbers at the fixed places of a date ("2024-03-05") or time
// ("14:07:09") field, 1-based positions.
int numberAt(const std::string& field, size_t position, size_t length)
{
    if (position - 1 >= field.size())
        return 0;
    return static_cast<int>(Val(std::string_view(field).substr(position - 1, length)));
}

int16_t numberOrNone(const std::string& field)
{
    return field.empty() ? int16_t(-1) : CInt(Val(field));
}

} // namespace

bool FileIsStillBeingWritten(const std::string& Path)
{
    switch (FileHasWriter(Path)) {
    case WriterCheck::NoWriter:
        return false;
    case WriterCheck::Writer:
        return true;
    case WriterCheck::CannotTell:
        break;
    }
    if (!EntryExists(Path))
        return false;  // nothing to take; the open below fails the same way
    // Leases are not available here (another owner, or the file system):
    // a file that has rested for a moment counts as finished.
    QDateTime modified = FileModified(Path);
    return modified.isValid() && modified.msecsTo(QDateTime::currentDateTimeUtc()) < QuietMs;
}

namespace {

// The note kept while a working file is read: where the line being handed
// on starts, the number its alarm gets and when it was handed on.
struct ReadNote {
    size_t offset = 0;
    int32_t alarmId = 0;
    int64_t handedOnMs = 0;
};

bool readNote(const std::string& portName, ReadNote& note)
{
    const std::vector<std::string> entries = ReadPortMemory(portName, DropFileReadKind);
    if (entries.empty())
        return false;
    const std::string& e = entries.front();
    note.offset = static_cast<size_t>(std::max(0.0, Val(GetField(e, 0, ";"))));
    note.alarmId = CLng(Val(GetField(e, 1, ";")));
    note.handedOnMs = static_cast<int64_t>(Val(GetField(e, 2, ";")));
    return true;
}

// The line handed on last before the reading stopped became an alarm: the
// alarm that got the noted number, from this line, no earlier than noted.
bool becameAnAlarm(const ReadNote& note, const std::string& line)
{
    const Station& s = station();
    auto fromLine = [&](const std::shared_ptr<cAlarm>& a) {
        return a && a->m_AlarmId == note.alarmId && a->m_RawAlarmCode == line &&
               DateMs(a->m_ArrivedTime) >= note.handedOnMs;
    };
    return std::any_of(s.AlarmCollection.begin(), s.AlarmCollection.end(), fromLine) ||
           std::any_of(s.UnAssociatedResetEvents.begin(), s.UnAssociatedResetEvents.end(), fromLine);
}

} // namespace

void cPort::CheckForDropFile()
{
    // A file under way goes on by itself.
    if (m_DropFileReading.Running()) {
        m_PleaseCheckForFile = false;
        return;
    }

    const std::string agreed = FindPathNoCase(NativePath(m_PortSetting));
    std::string folder = FolderOf(agreed);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string working = FindPathNoCase(
        folder + (m_MessageFormat == MessageFormat::NimbusSMSConfirmationFile ? "OrvaneNimbus.$$$" : "OrvaneFile.$$$"));

    m_PleaseCheckForFile = false;

    // A working file left behind is read first; the agreed file follows at
    // the next scan. A file is taken only once its writer has finished with it.
    if (!entryExists(working)) {
        // A note without its working file is left from a reading that ended:
        // it must not apply to the next one.
        ForgetPortMemory(m_PortName, DropFileReadKind);
        if (!isRegularFile(agreed) || FileIsStillBeingWritten(agreed))
            return;
        if (!renameNoReplace(agreed, working))
            return;
    }
    if (!isRegularFile(working) || FileIsStillBeingWritten(working))
        return;

    std::string bytes;
    if (!ReadWholeFile(working, bytes))
        return;  // unreadable: it stays for the next scan

    // A working file left behind by a stop (or a kill) during its reading
    // goes on after the lines already handed on.
    size_t pos = 0;
    ReadNote note;
    if (readNote(m_PortName, note) && note.offset < bytes.size()) {
        size_t next = note.offset;
        const std::string line(NextLine(bytes, next));
        pos = becameAnAlarm(note, line) ? next : note.offset;
    }

    // The lines are handed on a slice at a time, so that a long file holds
    // up no other port; a stop between two slices leaves the note, and the
    // reading goes on after the start.
    m_DropFileWorking = working;
    m_DropFileText = std::move(bytes);
    m_DropFilePos = pos;
    m_DropFileReading.SetDetail(m_PortName);
    m_DropFileReading.Start([this](SliceBudget& budget) { return ReadDropFileLines(budget); },
                            [this] {
                                // Stopped between two lines: the note names the
                                // next one, which no alarm has come from yet.
                                WritePortMemory(m_PortName, DropFileReadKind,
                                                {std::to_string(m_DropFilePos) + ";" + Str(PeekNextAlarmId()) +
                                                 ";" + std::to_string(DateMs(Now()))});
                                std::string().swap(m_DropFileText);
                            });
}

bool cPort::ReadDropFileLines(SliceBudget& budget)
{
    // Ends the reading; what the note says is where the next scan goes on.
    auto end = [this] {
        std::string().swap(m_DropFileText);
        return true;
    };
    while (m_DropFilePos < m_DropFileText.size()) {
        if (budget.Spent())
            return false;
        size_t next = m_DropFilePos;
        const std::string line(NextLine(m_DropFileText, next));
        // Noted before the line is handed on: after a kill the note tells
        // where to go on, and whether this line's alarm was stored already.
        if (!WritePortMemory(m_PortName, DropFileReadKind,
                             {std::to_string(m_DropFilePos) + ";" + Str(PeekNextAlarmId()) + ";" +
                              std::to_string(DateMs(Now()))}))
            return end();  // without the note a kill could repeat lines: the reading goes on at the next scan
        const StoreWatch watch;
        HandOnDropFileLine(line);
        // An alarm that could not be stored (a full disk) is offered again,
        // with the rest of the file, at the next scan.
        if (!watch.AllStored())
            return end();
        m_DropFilePos = next;
    }
    DeleteFile(m_DropFileWorking);
    ForgetPortMemory(m_PortName, DropFileReadKind);
    return end();
}

void cPort::HandOnDropFileLine(const std::string& line)
{
    const OutsideInput input(m_PortName);
    AppendAlarmArgs a;
    a.PortObject = this;
    a.RawAlarmCode = line;
    a.DefaultPrio = -1;
    a.DefaultType = -1;
    if (m_MessageFormat == MessageFormat::NimbusSMSConfirmationFile) {
        a.AlarmTime = Now();
        a.ProtocolType = "Orvane";
        a.ExtraText = GetField(line, 4, "|") + "|" + GetField(line, 5, "|") + "|" + GetField(line, 6, "|") + "|" +
                      GetField(line, 7, "|") + "|" + GetField(line, 8, "|");
        a.Originator = GetField(line, 3, "|");
        a.TranslationNumberToUse = TranslationProtocol::Orvane;
        a.IsAConfirmationSMS = true;
    } else {
        const std::string date = GetField(line, 1, "|");
        const std::string time = GetField(line, 2, "|");
        if (!date.empty())
            a.AlarmTime = DateSerial(numberAt(date, 1, 4), numberAt(date, 6, 2), numberAt(date, 9, 2)) +
                          TimeSerial(numberAt(time, 1, 2), numberAt(time, 4, 2), numberAt(time, 7, 2));
        else
            a.AlarmTime = Now();
        a.ProtocolType = "File";
        a.DefaultPrio = numberOrNone(GetField(line, 6, "|"));
        a.DefaultType = numberOrNone(GetField(line, 5, "|"));
        a.DefaultAlarmCode = GetField(line, 3, "|");
        a.ExtraText = GetField(line, 7, "|");
        a.Originator = GetField(line, 8, "|");
        a.TranslationNumberToUse = TranslationProtocol::FILE;
    }
    AppendAlarm(a);
}

} // namespace orvane
