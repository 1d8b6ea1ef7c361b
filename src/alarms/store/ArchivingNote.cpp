// The archiving note: the record of what an archiving pass has done, so
// that a kill in it is finished at the next start.
#include "alarms/store/AlarmRemovals.h"
#include "alarms/store/AlarmArchiving.h"
#include "alarms/AlarmFiles.h"
#include "alarms/store/EventStore.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/OpenFileAppends.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/files/WriteInsideFile.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace orvane {

namespace trimming {

namespace {

int64_t fileSize(const std::string& path)
{
    return std::max<int64_t>(FileSize(path), 0);
}

OpenNoteFile& archivingNote();
// Parts whose files are not all removed yet.
size_t partsBeingDeleted();
void noteNumbersOf(const std::shared_ptr<NotedPart>& part, bool alone);
// The note names a part whose lines are not in: nothing more is archived
// until it is written anew (a later part would make the archive long enough
// to pass those lines off as written).
bool noteStale();

} // namespace

std::string reasonText(int error)
{
    return error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string();
}

// While the archive lines of a part are written and its alarm files
// deleted, a note in the data folder names the part and the archive's size
// before and after its lines: a kill in between leaves the next start to
// delete the files whose lines are in, instead of archiving those alarms a
// second time. The files are deleted on a thread of their own (a disk may
// take its time over each removal, and no acknowledgement waits for it), so
// several parts may be in the note at once, each added after the one before;
// the note is emptied once the thread has removed the files of every part it
// names (or written anew with the parts under way, once it holds many parts
// done). A file the system refuses to remove keeps its part in the note and
// is tried again later. The note file stays open and empty between such
// runs. The next start deletes every file the note names: so long as it
// names a file number, no new alarm's file takes that number, and a file is
// only ever deleted as the archived alarm's own.
std::string ArchivingNotePath() { return ArchiveFilePath() + ".pending"; }

// Archives the alarms (one write of their lines, under the note); false
// when the lines could not be written (nothing changed; Why and Error say
// what failed). Part: what was noted (none when no alarm had a line).
bool archiveUnderNote(const std::vector<std::shared_ptr<cAlarm>>& alarms, std::shared_ptr<NotedPart>& part,
                      NotArchived& why, int& error)
{
    why = NotArchived::ArchiveFile;
    error = 0;
    // A note that still names lines that are not in is put right first.
    if (noteStale() && !writeNoteAnew()) {
        why = NotArchived::Note;
        error = errno;
        return false;
    }
    std::string lines;
    std::string note;
    std::vector<int32_t> numbers;
    numbers.reserve(alarms.size());
    for (const auto& a : alarms) {
        if (!a)
            continue;
        lines += ArchiveLine(*a);
        note += Str(a->m_FilePointer) + "\r\n";
        numbers.push_back(a->m_FilePointer);
    }
    if (lines.empty())
        return true;
    // The note goes in once the archive's size before the lines is known;
    // the lines only under it.
    bool noted = false;
    bool noteFailed = false;
    const bool alone = partsBeingDeleted() == 0;
    const auto noteFirst = [&](int64_t before) {
        note = std::to_string(before) + ";" + std::to_string(before + int64_t(lines.size())) + "\r\n" + note;
        noted = alone ? archivingNote().Note(ArchivingNotePath(), note) : archivingNote().Add(ArchivingNotePath(), note);
        if (!noted) {
            noteFailed = true;
            error = errno;
        }
        return noted;
    };
    if (AppendToOpenFile(ArchiveFilePath(), lines, noteFirst) == AppendResult::Written) {
        part = std::make_shared<NotedPart>();
        part->lines = std::move(note);
        part->numbers = std::move(numbers);
        noteNumbersOf(part, alone);
        return true;
    }
    if (noteFailed)
        why = NotArchived::Note;
    // A part whose lines are not in must not stay noted: once later parts
    // had made the archive longer, a start would take its lines for written
    // and delete the files of alarms that are still only there. Where the
    // note cannot be cut back, it is written anew with the parts under way;
    // where that fails too, nothing more is archived until it can be.
    if (noted && !archivingNote().TakeBack(note)) {
        const int cutError = errno;
        auto named = std::make_shared<NotedPart>();
        named->numbers = std::move(numbers);
        noteNumbersOf(named, false);
        if (!writeNoteAnew())
            noteIsStale(cutError);
    }
    return false;
}

namespace {

OpenNoteFile& archivingNote()
{
    return removals().note;
}

size_t partsBeingDeleted()
{
    return removals().noted.size();
}

bool noteStale()
{
    return removals().stale;
}

// What the note names now that this part is in it (Alone: the note was
// emptied for it, and names this part only).
void noteNumbersOf(const std::shared_ptr<NotedPart>& part, bool alone)
{
    AlarmRemovals& all = removals();
    if (alone) {
        all.notedNumbers.clear();
        all.namesDone = 0;
        all.writeAnewAt = all.rewriteNamesForTests;
        all.notEmptied = false;
    }
    all.notedNumbers.insert(part->numbers.begin(), part->numbers.end());
}

// A note that could not be written (emptied, written anew) is said once
// until it can be written again.
void noteNotWritten(const char* what, int error)
{
    AlarmRemovals& all = removals();
    if (all.noteFailureTold)
        return;
    all.noteFailureTold = true;
    WriteLog("The archiving note '" + ArchivingNotePath() + "' could not be " + what + reasonText(error) +
                 ": the file numbers it names stay kept from new alarms, and it is tried again",
             LogFailure, LogKind::Station);
}

void noteWrittenAgain()
{
    AlarmRemovals& all = removals();
    if (all.noteFailureTold)
        WriteLog("The archiving note '" + ArchivingNotePath() + "' is written again", LogNormal, LogKind::Station);
    all.noteFailureTold = false;
    all.stale = false;
    all.notEmptied = false;
}

} // namespace

void noteIsStale(int error)
{
    AlarmRemovals& all = removals();
    all.stale = true;
    WriteLog("The archiving note '" + ArchivingNotePath() + "' names archive lines that are not in the archive and "
                 "could not be written anew" + reasonText(error) +
                 "; nothing more is archived until it can be, and it is tried again",
             LogFailure, LogKind::Station);
    scheduleRetry();
}

// The note emptied: it names no part any more (removed when it cannot be
// emptied), and its numbers are free again. A note that can be neither
namespace {

// emptied nor removed keeps its numbers, and is tried again.
bool emptyNote()
{
    AlarmRemovals& all = removals();
    bool emptied = all.note.Note(ArchivingNotePath(), {});
    int error = errno;
    if (!emptied) {
        all.note.Close();
        std::vector<std::pair<std::string, int>> refused;
        DeleteFiles({ArchivingNotePath()}, &refused);
        emptied = refused.empty();
        if (!emptied)
            error = refused.front().second;
    }
    if (!emptied) {
        all.notEmptied = true;
        noteNotWritten("emptied nor removed", error);
        scheduleRetry();
        return false;
    }
    noteWrittenAgain();
    all.notedNumbers.clear();
    all.namesDone = 0;
    all.writeAnewAt = all.rewriteNamesForTests;
    return true;
}

// The note written anew (a new file in its place) with the parts under way
} // namespace

// only; false, with the note as it was, when it could not be written.
bool writeNoteAnew()
{
    AlarmRemovals& all = removals();
    if (all.noted.empty())
        return emptyNote();
    std::string text;
    for (const auto& part : all.noted)
        text += part->lines;
    // The next part is added to the new file.
    all.note.Close();
    if (!WriteFileAtomic(ArchivingNotePath(), text)) {
        noteNotWritten("written anew", errno);
        return false;
    }
    noteWrittenAgain();
    all.notedNumbers.clear();
    for (const auto& part : all.noted)
        all.notedNumbers.insert(part->numbers.begin(), part->numbers.end());
    all.namesDone = 0;
    all.writeAnewAt = all.rewriteNamesForTests;
    return true;
}

// The parts whose files are all removed leave the note: once no part is
// left it is emptied, and once the names of parts done pass a bound it is
// written anew with the parts under way. A part whose files the system
// refuses to remove stays, however many parts after it are done.
void settleNote()
{
    AlarmRemovals& all = removals();
    const auto done = std::stable_partition(all.noted.begin(), all.noted.end(),
                                            [](const std::shared_ptr<NotedPart>& p) { return p->filesLeft > 0; });
    for (auto it = done; it != all.noted.end(); ++it)
        all.namesDone += (*it)->numbers.size();
    all.noted.erase(done, all.noted.end());
    if (all.noted.empty()) {
        emptyNote();
        return;
    }
    if (all.namesDone < all.writeAnewAt && !all.stale)
        return;
    // A note that cannot be written (a full disk) keeps growing, with its
    // numbers kept: tried again after as many names more.
    if (!writeNoteAnew())
        all.writeAnewAt = all.namesDone + all.rewriteNamesForTests;
}

namespace {

// The file removed, or emptied where it cannot be (as absent, it names
// nothing); false when it can be neither.
bool removeOrEmpty(const std::string& path)
{
    std::vector<std::pair<std::string, int>> refused;
    DeleteFiles({path}, &refused);
    if (refused.empty())
        return true;
    const int error = refused.front().second;
    if (WriteFileAtomic(path, ""))
        return true;
    errno = error;
    return false;
}

// A whole decimal number, nothing else.
bool wholeNumber(std::string_view text, int64_t& out)
{
    if (text.empty() || text.size() > 18)
        return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

} // namespace

} // namespace trimming

using namespace trimming;

void FinishInterruptedArchiving()
{
    if (station().IsNetworkClient)
        return;
    AlarmRemovals& all = removals();
    // Passes of an earlier load or of the alarms it held: what they had not
    // archived is loaded again below.
    all.job.Stop();
    // A note still open here names nothing the deleting thread will do:
    // what it had not done is taken up below.
    CloseArchivingNote();
    all.archivedBeforeStart.clear();
    all.startPart.reset();
    all.notedNumbers.clear();
    all.namesDone = 0;
    all.stale = false;
    all.notEmptied = false;
    const std::string notePath = ArchivingNotePath();
    std::string note;
    if (!ReadWholeFile(notePath, note))
        return;
    // Only whole lines count: what a power cut left of the part noted last
    // may be cut short or blank. Each part begins with a line of two sizes,
    // the second the larger, followed by its alarms' file numbers; a line
    // that should begin a part and does not ends the note (what it names is
    // not known): the parts before it count.
    if (const size_t end = note.rfind('\n'); end == std::string::npos)
        note.clear();
    else
        note.resize(end + 1);
    struct Part {
        int64_t before = 0;
        int64_t after = 0;
        std::vector<int32_t> numbers;
    };
    std::vector<Part> parts;
    int64_t number = 0;
    for (const std::string& line : SplitLines(note)) {
        if (line.find(';') != std::string::npos) {
            Part p;
            if (!wholeNumber(GetField(line, 0, ";"), p.before) || !wholeNumber(GetField(line, 1, ";"), p.after) ||
                p.after <= p.before)
                break;
            parts.push_back(std::move(p));
        } else if (parts.empty()) {
            break;
        } else if (wholeNumber(line, number) && number <= 9999999) {
            parts.back().numbers.push_back(int32_t(number));
        }
    }
    const std::string archive = FindPathNoCase(ArchiveFilePath());
    const int64_t now = fileSize(archive);
    // The parts whose lines are in, as the note will name them from now on.
    auto done = std::make_shared<NotedPart>();
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        if (now >= p.after) {
            // The lines are in: the alarms whose files are left are gone.
            done->lines += std::to_string(p.before) + ";" + std::to_string(p.after) + "\r\n";
            for (const int32_t n : p.numbers)
                done->lines += Str(n) + "\r\n";
            done->numbers.insert(done->numbers.end(), p.numbers.begin(), p.numbers.end());
        } else if (i + 1 == parts.size() && now > p.before) {
            // Part of the last lines (a power cut): those alarms are archived
            // anew. An earlier part's lines were written whole before the
            // next was noted; an archive shorter than they say was changed by
            // someone else, and is left as it is (its alarms stay).
            if (!CutFile(archive, p.before))
                WriteLog("The archive file could not be cut back to before an interrupted write",
                         LogFailure, LogKind::Station);
        }
    }
    // A part whose lines are not in leaves the note before anything else
    // is archived: a longer archive would pass them off as written. A note
    // that can be neither put right nor removed stays as it is, with every
    // number it names kept, and nothing more is archived until it can be
    // written anew; the alarms whose lines are in are archived all the same,
    // and never loaded again.
    const bool putRight = done->numbers.empty() ? removeOrEmpty(notePath)
                                                : done->lines == note || WriteFileAtomic(notePath, done->lines);
    if (!putRight) {
        for (const Part& p : parts)
            all.notedNumbers.insert(p.numbers.begin(), p.numbers.end());
        noteIsStale(errno);
    }
    if (done->numbers.empty())
        return;
    // The load leaves the files of these alarms to the deleting thread; the
    // note names them until they are gone, and keeps their numbers from new
    // alarms meanwhile.
    all.archivedBeforeStart.insert(done->numbers.begin(), done->numbers.end());
    all.notedNumbers.insert(done->numbers.begin(), done->numbers.end());
    all.startPart = std::move(done);
}

bool ArchivedBeforeStart(int32_t FilePointer)
{
    const Station& s = station();
    return s.AlarmRemovals && s.AlarmRemovals->archivedBeforeStart.count(FilePointer) != 0;
}

void DeleteFilesArchivedBeforeStart(std::vector<std::string> Paths)
{
    const Station& s = station();
    if (!s.AlarmRemovals || !s.AlarmRemovals->startPart)
        return;
    AlarmRemovals& all = removals();
    all.archivedBeforeStart = {};
    handOverFiles(std::exchange(all.startPart, nullptr), std::move(Paths), false);
}

bool FileNumberNamedByArchivingNote(int32_t FilePointer)
{
    const Station& s = station();
    return s.AlarmRemovals && s.AlarmRemovals->notedNumbers.count(FilePointer) != 0;
}

void CloseArchivingNote()
{
    if (!station().AlarmRemovals)
        return;
    // Files not removed yet stay named in the note, which is left for the
    // next start; their numbers stay kept meanwhile.
    AlarmRemovals& all = removals();
    all.deleter.Stop();
    all.retryTimer.stop();
    const size_t stillRefused = all.refused.size() + all.retriesOut;
    if (all.episode.going && stillRefused > 0)
        WriteLog(filesText(stillRefused) + " of archived alarms could not be removed from '" + all.episode.folder +
                     "'" + reasonText(all.episode.error) +
                     "; the archiving note names them, and the next start removes them",
                 LogFailure, LogKind::Station);
    all.episode = RemovalEpisode{};
    all.refused.clear();
    all.retriesOut = 0;
    all.retryAfter = FirstRetryAfter;
    all.noted.clear();
    all.filesBeingDeleted = 0;
    all.filesNotWaitedFor = 0;
    all.note.Close();
}

void SetNoteRewriteForTests(size_t Names)
{
    AlarmRemovals& all = removals();
    all.rewriteNamesForTests = std::max<size_t>(Names, 1);
    all.writeAnewAt = all.namesDone + all.rewriteNamesForTests;
}

} // namespace orvane
