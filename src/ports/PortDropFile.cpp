// Drop-file intake of a FILE port: the agreed file is moved aside to a
// working file, read to its end a piece at a time, every line handed on as
// one event, and the working file deleted. How far the reading got is noted
// in the data folder, so a restart goes on after the lines already handed on.
#include "alarms/intake/AppendAlarm.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/ReadNoteNames.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/intake/RecordEvents.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/files/FileEntries.h"
#include "platform/files/OpenNoteFile.h"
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
#include <cinttypes>
#include <cstdio>
#include <optional>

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

// The note kept while a working file is read: where the line being handed
// on starts, the number its next alarm gets, when it was handed on, and how
// many of its alarms were presented before (a line may make several: its
// own and the reset of an object's missed alive test, say).
struct DropFileNote {
    int64_t offset = 0;
    int32_t alarmId = 0;
    int64_t handedOnMs = 0;
    std::vector<int32_t> ids;  // of its further alarms, each noted before it was presented
};

namespace {

bool readNote(const std::string& portName, DropFileNote& note)
{
    const std::vector<std::string> entries = ReadPortMemory(portName, DropFileReadKind);
    if (entries.empty())
        return false;
    const std::string& e = entries.front();
    note.offset = static_cast<int64_t>(std::max(0.0, Val(GetField(e, 0, ";"))));
    note.alarmId = CLng(Val(GetField(e, 1, ";")));
    note.handedOnMs = static_cast<int64_t>(Val(GetField(e, 2, ";")));
    note.ids = RecordEvents::IdsOf(GetField(e, 3, ";"));
    return true;
}

// The note of the line at Offset, its first alarm to get the number Id (the
// next the station gives), and the numbers of its further alarms: every
// field of a fixed width but the last, so that each note of a line of one
// alarm is written over the one before in place (a note a line: a new file
// each time made the disk wait for every line).
std::string noteText(int64_t offset, int32_t id, int64_t ms, const std::vector<int32_t>& ids = {})
{
    char text[64];
    std::snprintf(text, sizeof text, "%020" PRId64 ";%011" PRId32 ";%020" PRId64, offset, id, ms);
    return ids.empty() ? std::string(text) : text + (";" + RecordEvents::IdsText(ids));
}

} // namespace

// A working file being read, a piece at a time: what has been read and not
// yet handed on, where the next line starts, and the note kept open
// between the lines.
struct DropFileReading {
    std::string working;
    std::string text;  // the file's bytes from textAt on
    int64_t textAt = 0;
    int64_t pos = 0;  // where the next line starts
    bool atEnd = false;
    bool begun = false;
    // The line an earlier reading noted it was handing on: whether it became
    // an alarm is asked when it comes.
    std::optional<DropFileNote> noted;
    OpenNoteFile note;
    // The alarms the note names (kept in the store while it does).
    ReadNoteNames names;

    enum class Taken { Line, Piece, End, Failed };
    // The next whole line, or one more piece of the file read.
    Taken next(std::string_view& line, int64_t& after)
    {
        const size_t from = size_t(pos - textAt);
        if (text.find('\n', from) != std::string::npos || (atEnd && from < text.size())) {
            size_t p = from;
            line = NextLine(text, p);
            after = textAt + int64_t(p);
            return Taken::Line;
        }
        if (atEnd)
            return Taken::End;
        // What has been handed on goes; a line not yet whole stays.
        text.erase(0, from);
        textAt = pos;
        std::string piece;
        if (!ReadFilePiece(working, textAt + int64_t(text.size()), PieceBytes, piece))
            return Taken::Failed;
        atEnd = piece.empty();
        text += piece;
        return Taken::Piece;
    }

    static constexpr size_t PieceBytes = size_t(256) << 10;
};

void cPort::NameDropFileNote()
{
    if (m_MessageFormat != MessageFormat::NimbusSMSConfirmationFile && m_MessageFormat != MessageFormat::OrvaneFile)
        return;
    DropFileNote note;
    if (readNote(m_PortName, note))
        m_DropFileNoteNames.Name(note.alarmId, note.ids);
}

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
        m_DropFileNoteNames.Forget();
        if (!isRegularFile(agreed) || FileIsStillBeingWritten(agreed))
            return;
        if (!renameNoReplace(agreed, working))
            return;
    }
    if (!isRegularFile(working) || FileIsStillBeingWritten(working))
        return;

    // The file is read and its lines are handed on a slice at a time, from
    // the first: a long file holds up no other port, however long it is. A
    // stop between two slices leaves the note, and the reading goes on after
    // the start.
    auto reading = std::make_shared<DropFileReading>();
    reading->working = working;
    m_DropFileReading.SetDetail(m_PortName);
    m_DropFileReading.Start([this, reading](SliceBudget& budget) { return ReadDropFileLines(*reading, budget); },
                            [this, reading] {
                                // Stopped between two lines: the note names the
                                // next one, which no alarm has come from yet.
                                ReplacePortMemory(reading->note, m_PortName, DropFileReadKind,
                                                  noteText(reading->pos, PeekNextAlarmId(), DateMs(Now())));
                                reading->names.Forget();
                            });
}

bool cPort::ReadDropFileLines(DropFileReading& r, SliceBudget& budget)
{
    if (!r.begun) {
        r.begun = true;
        // A working file left behind by a stop (or a kill) during its
        // reading goes on after the lines already handed on.
        DropFileNote note;
        if (readNote(m_PortName, note) && note.offset < FileSize(r.working)) {
            r.pos = r.textAt = note.offset;
            r.noted = note;
            r.names.Name(note.alarmId, note.ids);
        }
        m_DropFileNoteNames.Forget();
    }
    for (;;) {
        if (budget.Spent())
            return false;
        std::string_view text;
        int64_t next = 0;
        switch (r.next(text, next)) {
        case DropFileReading::Taken::Piece:
            continue;
        case DropFileReading::Taken::Failed:
            return true;  // unreadable: it stays, and the next scan goes on where the note says
        case DropFileReading::Taken::End:
            DeleteFile(r.working);
            r.note.Clear();
            r.note.Close();
            ForgetPortMemory(m_PortName, DropFileReadKind);
            r.names.Forget();
            return true;
        case DropFileReading::Taken::Line:
            break;
        }
        const std::string line(text);
        // The line a stop or a kill fell in: its alarms presented before are
        // not presented again.
        std::vector<int32_t> ids;
        std::vector<const cAlarm*> presented;
        int64_t ms = DateMs(Now());
        if (r.noted) {
            const DropFileNote note = *r.noted;
            r.noted.reset();
            // Its first alarm is known by its number when it came from this
            // line, the others by the numbers noted.
            presented = RecordEvents::PresentedOf(
                note.alarmId, [&](const cAlarm& a) { return a.m_RawAlarmCode == line; }, note.ids, note.handedOnMs,
                ids);
            ms = note.handedOnMs;
        }
        // Noted before the line is handed on: after a kill the note tells
        // where to go on, and which of this line's alarms were stored
        // already. Without the note a kill could repeat lines: the reading
        // goes on at the next scan.
        const int32_t first = PeekNextAlarmId();
        if (!ReplacePortMemory(r.note, m_PortName, DropFileReadKind, noteText(r.pos, first, ms, ids)))
            return true;
        r.names.Name(first, ids);
        bool handed = false;
        {
            // Each further alarm of the line is noted before it is presented.
            // A note that cannot be written is said in the system log (by
            // ReplacePortMemory); the alarm is presented all the same.
            const RecordEvents events(presented, [&](int32_t id) {
                if (ids.empty() && id == first)
                    return;
                ids.push_back(id);
                (void)ReplacePortMemory(r.note, m_PortName, DropFileReadKind, noteText(r.pos, first, ms, ids));
                r.names.Name(first, ids);
            });
            handed = HandOnDropFileLine(line);
        }
        // An alarm that could not be stored (a full disk) is offered again,
        // with the rest of the file, at the next scan.
        if (!handed)
            return true;
        r.pos = next;
    }
}

bool cPort::HandOnDropFileLine(const std::string& line)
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
    // The line is read again when its alarm is refused.
    a.MayBeRefused = true;
    return AppendAlarm(a) == IntakeAnswer::Kept;
}

} // namespace orvane
