// Alarms leave the station by archiving: when the collection grows past its
// limits after a new alarm, and when they are older than MaxAlarmDays. Many
// alarms leave a part of a batch at a time, as many as a short turn of the
// event loop allows (foundation/SlicedJob.h).
#include "alarms/AlarmTrimming.h"

#include "alarms/AlarmFiles.h"
#include "alarms/AlarmIndex.h"
#include "alarms/AlarmProcessing.h"
#include "alarms/AlarmViews.h"
#include "alarms/EventStore.h"
#include "alarms/Reactions.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/DeleteWorker.h"
#include "platform/files/KeptAppends.h"
#include "platform/files/KeptNoteFile.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/files/WriteInsideFile.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace orvane {

namespace {

// The most alarms that leave together: their archive lines go in one write,
// under one note.
constexpr size_t BatchSize = 32;

// What each new alarm archives while the store is over its limit and a pass
// is under way: two alarms, a part (a batch) for every sixteen new alarms, so
// that the note and the archive are written once for a batch, not once for
// every alarm.
constexpr size_t KeepPaceAlarms = 2;

// The most files of archived parts that may wait for the deleting thread
// (the archiving note names each of them): past it, the next part waits
// until the thread has caught up. It bounds what a disk slower at removing
// files than the station at storing them adds to the store on disk while a
// flood comes, and the note's size.
constexpr size_t MostFilesBeingDeleted = 4096;

// The files of trimming that the deleting thread may lag behind by before
// the storing of new alarms waits for it, as it waits for a disk slow to
// write: the store on disk stays within its limit and a batch.
constexpr size_t MostFilesLagging = BatchSize;

// The names of parts done that the note may still hold before it is written
// anew with the parts under way only: the note, and the numbers it keeps
// from new alarms, stay bounded while deleting never quite catches up.
constexpr size_t NoteRewriteNames = 4096;

// After an archive write that failed (a full disk), no new pass starts for
// this long: an alarm taken in meanwhile does not look over the alarms past
// the limit again, however many wait.
constexpr auto RetryArchivingAfter = std::chrono::seconds(1);

void afterRemoval(int removed, int32_t textId)
{
    if (removed <= 0)
        return;
    Station& s = station();
    alarmViews().RenumberAlarmLists();
    s.LastSelectedUnackedItem.clear();
    alarmViews().ClearAlarmInfoText();
    WriteLog(Str(removed) + " " + GetLanguageText(textId), LogNormal, LogKind::Station);
}

// An alarm that could not be archived ends the pass: the archive file cannot
// be written, so the next alarm would fail the same way. The alarms stay,
// over their limit or age, until a later pass can archive them.
void notArchived(const cAlarm* a)
{
    WriteLog("The alarm K" + (a ? Str(a->m_FilePointer) : std::string("?")) +
                 " was not archived: its line could not be written to the archive file; it stays with the alarms",
             LogFailure, LogKind::Station);
}

int64_t fileSize(const std::string& path)
{
    return std::max<int64_t>(FileSize(path), 0);
}

// While the archive lines of a part are written and its alarm files
// deleted, a note in the data folder names the part and the archive's size
// before and after its lines: a kill in between leaves the next start to
// delete the files whose lines are in, instead of archiving those alarms a
// second time. The files are deleted on a thread of their own (a disk may
// take its time over each removal, and no acknowledgement waits for it), so
// several parts may be in the note at once, each added after the one before;
// the note is emptied once the thread has handed back the files of every
// part it names (or written anew with the parts under way, once it holds
// many parts done). The note file stays open and empty between such runs.
// The next start deletes every file the note names: so long as it names a
// file number, no new alarm's file takes that number, and a file is only
// ever deleted as the archived alarm's own.
std::string ArchivingNotePath() { return ArchiveFilePath() + ".pending"; }

// A part of the archiving note: its lines as they stand in the note (the
// line of the archive's sizes and a line for each file number), its alarms'
// file numbers, and how many of its files the deleting thread still has.
struct NotedPart {
    std::string lines;
    std::vector<int32_t> numbers;
    size_t filesLeft = 0;
    bool operatorsChoice = false;  // an operator's archiving, not trimming
};

KeptNoteFile& archivingNote();
// Parts whose files the deleting thread has not handed back yet.
size_t partsBeingDeleted();
void rememberNoted(const std::shared_ptr<NotedPart>& part);
bool writeNoteAnew();

// Archives the alarms (one write of their lines, under the note); false
// when the lines could not be written (nothing changed). Part: what was
// noted (none when no alarm had a line).
bool archiveUnderNote(const std::vector<std::shared_ptr<cAlarm>>& alarms, std::shared_ptr<NotedPart>& part)
{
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
    const bool alone = partsBeingDeleted() == 0;
    const auto noteFirst = [&](int64_t before) {
        note = std::to_string(before) + ";" + std::to_string(before + int64_t(lines.size())) + "\r\n" + note;
        noted = alone ? archivingNote().Note(ArchivingNotePath(), note) : archivingNote().Add(ArchivingNotePath(), note);
        return noted;
    };
    if (AppendToKeptFile(ArchiveFilePath(), lines, noteFirst) == AppendResult::Written) {
        part = std::make_shared<NotedPart>();
        part->lines = std::move(note);
        part->numbers = std::move(numbers);
        rememberNoted(part);
        return true;
    }
    // A part whose lines are not in must not stay noted: once later parts
    // had made the archive longer, a start would take its lines for written
    // and delete the files of alarms that are still only there. Where the
    // note cannot be cut back, it is written anew with the parts under way.
    if (noted && !archivingNote().TakeBack(note) && !writeNoteAnew())
        WriteLog("The archiving note '" + ArchivingNotePath() +
                     "' could not be cut back after a failed archive write; a kill before its parts are done may "
                     "leave alarms to be archived again",
                 LogFailure, LogKind::Station);
    return false;
}

void handOverFiles(const std::shared_ptr<NotedPart>& part, std::vector<std::string> files);
void waitForLaggingDeletes();

// Archives the alarms at these positions, their lines in that order, and
// takes them out of the collection: their archive lines in one write,
// before any of them leaves the collection or any of their files is
// deleted. Without its archive line an alarm's file is its only record, so
// when the lines cannot be written every alarm stays as it is (empty). A
// network client only takes out its copies: the server alone archives, and
// it tells its clients when it does. The files go to the deleting thread;
// until it hands them back, the archiving note names them.
std::vector<std::shared_ptr<cAlarm>> archiveAndErase(const std::vector<size_t>& positions, bool byOperator)
{
    Station& s = station();
    std::vector<std::shared_ptr<cAlarm>> leaving;
    leaving.reserve(positions.size());
    for (size_t pos : positions)
        leaving.push_back(s.AlarmCollection[pos]);
    // Their archive lines record whether each reached the paging system.
    if (!byOperator)
        PageBeforeLeaving(leaving);
    std::shared_ptr<NotedPart> part;
    if (!s.IsNetworkClient && !archiveUnderNote(leaving, part))
        return {};
    s.AlarmCollection.EraseAt(positions);
    for (const auto& a : leaving)
        if (a)
            a->m_Status = Deleted;
    if (s.IsNetworkClient)
        return leaving;
    std::vector<std::string> files = StoreDeletedAlarms(leaving);
    if (part) {
        part->operatorsChoice = byOperator;
        handOverFiles(part, std::move(files));
        if (!byOperator)
            waitForLaggingDeletes();
    }
    return leaving;
}

// Archives and removes the alarms at these positions (ascending), in that
// order, with their list rows (archiveAndErase); 0 when their lines could
// not be written.
size_t archiveAndRemove(const std::vector<size_t>& positions)
{
    const std::vector<std::shared_ptr<cAlarm>> leaving = archiveAndErase(positions, false);
    if (leaving.empty()) {
        const Station& s = station();
        notArchived(positions.empty() ? nullptr : s.AlarmCollection[positions.front()].get());
        return 0;
    }
    AlarmViews& views = alarmViews();
    for (const auto& a : leaving) {
        if (!a)
            continue;
        const std::string key = "K" + Str(a->m_FilePointer);
        if (!views.RemoveAlarmRow(AlarmList::Acked, key))
            views.RemoveAlarmRow(AlarmList::Unacked, key);
        a->m_ListItem.clear();
    }
    return leaving.size();
}

// Alarms chosen to leave by one trimming or purging pass, in collection
// order, and how many have gone.
struct Removal {
    std::vector<std::shared_ptr<cAlarm>> alarms;
    size_t next = 0;
    int removed = 0;
    int32_t textId = 0;  // the log line's text when the pass is over
    bool failed = false;
};

} // namespace

// The passes waiting and the one under way; one pass at a time, in the
// order they were asked for.
class AlarmRemovals {
public:
    // Each slice archives one part (removalSlice): the usual trimming of a
    // few alarms is over before the new alarm's presentation ends, an alarm
    // that comes while a pass of thousands is under way waits for one part
    // at most, and on an idle loop the slices follow one another at once.
    SlicedJob job{"job trimming alarms", int(BatchSize), std::chrono::microseconds(250)};
    // What new alarms past the limit owe to the pass under way (alarms).
    size_t keepPaceOwed = 0;
    size_t partSize = BatchSize;  // the alarms of a part (tests make it fewer)
    std::deque<Removal> queue;
    bool trimAsked = false;  // a new alarm asked for trimming meanwhile
    KeptNoteFile note;       // the archiving note (ArchivingNotePath)
    // Archived parts whose files the deleting thread has not handed back
    // yet, in the order they were noted, and how many files they have left.
    std::deque<std::shared_ptr<NotedPart>> noted;
    size_t filesBeingDeleted = 0;
    size_t operatorsFilesBeingDeleted = 0;
    // The file numbers the note on disk names: those of the parts under way
    // and of the parts done since it was last emptied or written anew. The
    // next start deletes the files the note names, so no new alarm's file
    // takes one of these numbers (EventFileNumberKept).
    std::unordered_set<int32_t> notedNumbers;
    size_t namesDone = 0;  // of parts done, still in the note
    size_t writeAnewAt = NoteRewriteNames;
    // At a start: the numbers of alarms archived before it whose files the
    // load leaves for the deleting thread, and the part of the note that
    // names them.
    std::unordered_set<int32_t> archivedBeforeStart;
    std::shared_ptr<NotedPart> startPart;
    // The last archive write that failed (a full disk): passes wait a while.
    std::chrono::steady_clock::time_point archiveFailedAt{};
    bool archiveFailed = false;
    // Deletes the files of archived parts, in the order they were archived.
    // Last, so that it ends first: its hand-backs touch the members above.
    DeleteWorker deleter;
};

namespace {

AlarmRemovals& removals()
{
    Station& s = station();
    if (!s.AlarmRemovals) {
        s.AlarmRemovals = std::make_shared<AlarmRemovals>();
        // The end-to-end tests' stand-ins for a disk slow to remove files and
        // for a kill that lands while files wait to be deleted.
        if (const char* slow = std::getenv("ORVANE_TEST_SLOW_DELETES_US"))
            s.AlarmRemovals->deleter.SlowDown(std::chrono::microseconds(std::atoll(slow)));
        if (const char* hold = std::getenv("ORVANE_TEST_HOLD_DELETES_AFTER"))
            s.AlarmRemovals->deleter.HoldAfter(std::atoll(hold));
    }
    return *s.AlarmRemovals;
}

KeptNoteFile& archivingNote()
{
    return removals().note;
}

size_t partsBeingDeleted()
{
    return removals().noted.size();
}

void rememberNoted(const std::shared_ptr<NotedPart>& part)
{
    AlarmRemovals& all = removals();
    all.notedNumbers.insert(part->numbers.begin(), part->numbers.end());
}

// The note emptied: it names no part any more (removed when it cannot be
// emptied), and its numbers are free again.
void emptyNote()
{
    AlarmRemovals& all = removals();
    if (!all.note.Note(ArchivingNotePath(), {})) {
        all.note.Close();
        DeleteFile(ArchivingNotePath());
    }
    all.notedNumbers.clear();
    all.namesDone = 0;
    all.writeAnewAt = NoteRewriteNames;
}

// The note written anew (a new file in its place) with the parts under way
// only; false, with the note as it was, when it could not be written.
bool writeNoteAnew()
{
    AlarmRemovals& all = removals();
    if (all.noted.empty()) {
        emptyNote();
        return true;
    }
    std::string text;
    for (const auto& part : all.noted)
        text += part->lines;
    // The next part is added to the new file.
    all.note.Close();
    if (!WriteFileAtomic(ArchivingNotePath(), text))
        return false;
    all.notedNumbers.clear();
    for (const auto& part : all.noted)
        all.notedNumbers.insert(part->numbers.begin(), part->numbers.end());
    all.namesDone = 0;
    all.writeAnewAt = NoteRewriteNames;
    return true;
}

// The parts whose files are all handed back leave the note: once no part
// is left it is emptied, and once the names of parts done pass a bound it
// is written anew with the parts under way.
void settleNote()
{
    AlarmRemovals& all = removals();
    while (!all.noted.empty() && all.noted.front()->filesLeft == 0) {
        all.namesDone += all.noted.front()->numbers.size();
        all.noted.pop_front();
    }
    if (all.noted.empty()) {
        emptyNote();
        return;
    }
    if (all.namesDone < all.writeAnewAt)
        return;
    // A note that cannot be written (a full disk) keeps growing, with its
    // numbers kept: tried again after as many names more.
    if (!writeNoteAnew())
        all.writeAnewAt = all.namesDone + NoteRewriteNames;
}

// The files of an archived part go to the deleting thread, a batch at a
// time. Once it hands a batch back, those it did not find under their name
// as spelled (another program may have renamed one in other letters) are
// looked up here, a batch's few at most; once every batch of the part is
// back, the part leaves the note.
void handOverFiles(const std::shared_ptr<NotedPart>& part, std::vector<std::string> files)
{
    AlarmRemovals& all = removals();
    part->filesLeft = files.size();
    all.noted.push_back(part);
    all.filesBeingDeleted += files.size();
    if (part->operatorsChoice)
        all.operatorsFilesBeingDeleted += files.size();
    if (files.empty()) {
        settleNote();
        return;
    }
    for (size_t from = 0; from < files.size(); from += BatchSize) {
        const size_t to = std::min(files.size(), from + BatchSize);
        std::vector<std::string> batch(std::make_move_iterator(files.begin() + std::ptrdiff_t(from)),
                                       std::make_move_iterator(files.begin() + std::ptrdiff_t(to)));
        const size_t count = batch.size();
        all.deleter.Delete(std::move(batch), [part, count](const std::vector<std::string>& missed) {
            AlarmRemovals& done = removals();
            if (!missed.empty())
                DeleteFiles(missed);
            part->filesLeft -= count;
            done.filesBeingDeleted -= count;
            if (part->operatorsChoice)
                done.operatorsFilesBeingDeleted -= count;
            settleNote();
            done.job.GoOn();
        });
    }
}

// Storing new alarms waits while the deleting thread lags behind trimming
// by more than a batch (an operator's archiving of many alarms is not
// waited for): the store on disk stays within its bound however slow the
// disk is at removing files, as a disk slow to write holds up the storing.
void waitForLaggingDeletes()
{
    AlarmRemovals& all = removals();
    all.deleter.WaitUntilAtMost(MostFilesLagging + all.operatorsFilesBeingDeleted);
}

// The trimming pass the collection needs now: the oldest alarms of each
// class with too many, in collection order; false when none is needed.
bool trimmingPass(Removal& r)
{
    const Station& s = station();
    if (s.MaxAlarms <= 0 && s.MaxTestAlarms <= 0)
        return false;
    const int16_t testPrio = s.AliveTest2ResetTimerPrio;
    // The index keeps this count as alarms come, go and change.
    const int64_t tests = AlarmIndex::Of(s.AlarmCollection).TestAlarmCount(testPrio);
    const int64_t normals = static_cast<int64_t>(s.AlarmCollection.size()) - tests;
    int64_t excessTests = tests - s.MaxTestAlarms;
    int64_t excessNormals = normals - s.MaxAlarms;
    if (!(static_cast<double>(tests) > 1.05 * s.MaxTestAlarms ||
          static_cast<double>(normals) > 1.05 * s.MaxAlarms))
        return false;
    r.textId = 1149;
    for (size_t pos = 0; pos < s.AlarmCollection.size() && (excessTests > 0 || excessNormals > 0); ++pos) {
        const auto& a = s.AlarmCollection[pos];
        const bool isTest = a && IsTestAlarm(*a, testPrio);
        int64_t& excess = isTest ? excessTests : excessNormals;
        if (excess > 0) {
            r.alarms.push_back(a);
            --excess;
        }
    }
    return true;
}

// The next alarms of the pass that are still in the collection, at most a
// batch (Most): their positions, ascending. Alarms that have left meanwhile
// (archived by an operator) are passed by; empty when none of the batch is
// left.
std::vector<size_t> nextPart(Removal& r, size_t most)
{
    const Station& s = station();
    std::unordered_map<const cAlarm*, size_t> wanted;  // each one's place in the pass
    size_t end = r.next;
    for (; end < r.alarms.size() && wanted.size() < most; ++end)
        wanted.emplace(r.alarms[end].get(), end);
    std::vector<size_t> positions;
    for (size_t pos = 0; pos < s.AlarmCollection.size() && positions.size() < wanted.size(); ++pos)
        if (wanted.count(s.AlarmCollection[pos].get()) != 0)
            positions.push_back(pos);
    r.next = end;
    return positions;
}

// After an archive write that failed, trimming rests a while: each new
// alarm would otherwise choose the alarms past the limit anew and fail again.
bool archivingRests()
{
    const AlarmRemovals& all = removals();
    return all.archiveFailed && std::chrono::steady_clock::now() - all.archiveFailedAt < RetryArchivingAfter;
}

// A slice archives one part at most (a batch of alarms: one note, one
// archive write, a batch of names for the deleting thread), whatever the
// clock says: its turn is bounded by what it does, on a disk that takes its
// time as on a quick one.
bool removalSlice(SliceBudget&)
{
    AlarmRemovals& all = removals();
    while (!all.queue.empty()) {
        Removal& r = all.queue.front();
        if (!r.failed && r.next < r.alarms.size()) {
            // A disk slower at removing files than the station at storing
            // them: the next part waits for the deleting thread to catch up.
            if (all.filesBeingDeleted >= MostFilesBeingDeleted) {
                all.job.Wait();
                return false;
            }
            const size_t before = r.next;
            const std::vector<size_t> positions = nextPart(r, all.partSize);
            if (positions.empty())
                return false;  // none of the batch is left: the next one in the next slice
            const size_t removed = archiveAndRemove(positions);
            if (removed == 0) {
                r.next = before;
                r.failed = true;  // the archive cannot be written: the rest stays
                all.archiveFailed = true;
                all.archiveFailedAt = std::chrono::steady_clock::now();
                continue;
            }
            all.archiveFailed = false;
            r.removed += int(removed);
            if (r.next < r.alarms.size())
                return false;
        }
        afterRemoval(r.removed, r.textId);
        all.queue.pop_front();
    }
    // Trimming that new alarms asked for while the passes ran: this job
    // goes on with it.
    if (all.trimAsked && !archivingRests()) {
        all.trimAsked = false;
        Removal r;
        if (trimmingPass(r)) {
            all.queue.push_back(std::move(r));
            return false;
        }
    }
    return true;
}

void startRemoval(Removal r)
{
    AlarmRemovals& all = removals();
    all.queue.push_back(std::move(r));
    if (all.job.Running())
        return;
    // A stop between two slices ends the pass: the alarms not yet gone stay
    // (they are trimmed or purged again after the start), and those that
    // went are told in the log. Their files still being deleted go on being
    // deleted; what is left of them at the end goes at the next start by the
    // archiving note.
    all.job.Start(removalSlice, [] {
        AlarmRemovals& left = removals();
        if (!left.queue.empty())
            afterRemoval(left.queue.front().removed, left.queue.front().textId);
        left.queue.clear();
        left.trimAsked = false;
    });
}

} // namespace

SlicedJob& AlarmRemovalJob()
{
    return removals().job;
}

void SetTrimmingPartForTests(size_t Alarms)
{
    removals().partSize = std::clamp<size_t>(Alarms, 1, BatchSize);
}

DeleteWorker& ArchivedFilesDeleter()
{
    return removals().deleter;
}

bool ArchiveAndRemoveAlarm(size_t index)
{
    if (index >= station().AlarmCollection.size())
        return false;
    return archiveAndRemove({index}) == 1;
}

namespace {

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

void FinishInterruptedArchiving()
{
    if (station().IsNetworkClient)
        return;
    // A note still open here names nothing the deleting thread will do:
    // what it had not done is taken up below.
    CloseArchivingNote();
    AlarmRemovals& all = removals();
    all.archivedBeforeStart.clear();
    all.startPart.reset();
    all.notedNumbers.clear();
    all.namesDone = 0;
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
    // is archived: a longer archive would pass them off as written.
    if (done->numbers.empty()) {
        DeleteFile(notePath);
        return;
    }
    if (done->lines != note && !WriteFileAtomic(notePath, done->lines)) {
        // Their files stay: those alarms are loaded again and may be
        // archived a second time, which loses none of them.
        WriteLog("The archiving note '" + notePath +
                     "' could not be written anew; the alarms it names are loaded again",
                 LogFailure, LogKind::Station);
        DeleteFile(notePath);
        return;
    }
    // The load leaves the files of these alarms to the deleting thread; the
    // note names them until it is done, and keeps their numbers from new
    // alarms meanwhile.
    all.archivedBeforeStart.insert(done->numbers.begin(), done->numbers.end());
    all.notedNumbers = all.archivedBeforeStart;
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
    handOverFiles(std::exchange(all.startPart, nullptr), std::move(Paths));
}

bool FileNumberNamedByArchivingNote(int32_t FilePointer)
{
    const Station& s = station();
    return s.AlarmRemovals && s.AlarmRemovals->notedNumbers.count(FilePointer) != 0;
}

bool ArchiveAlarmsByOperator(const std::vector<size_t>& Positions)
{
    return Positions.empty() || !archiveAndErase(Positions, true).empty();
}

void CloseArchivingNote()
{
    if (!station().AlarmRemovals)
        return;
    // Files the deleting thread has not done stay named in the note, which
    // is left for the next start; their numbers stay kept meanwhile.
    AlarmRemovals& all = removals();
    all.deleter.Stop();
    all.noted.clear();
    all.filesBeingDeleted = 0;
    all.operatorsFilesBeingDeleted = 0;
    all.note.Close();
}

void TrimAlarmCollection()
{
    Station& s = station();
    if (s.MaxAlarms <= 0 && s.MaxTestAlarms <= 0)
        return;
    // A pass under way: the alarms it is about to take still count, so the
    // question is asked again once it is over.
    if (s.AlarmRemovals && s.AlarmRemovals->job.Running()) {
        s.AlarmRemovals->trimAsked = true;
        // Alarms that come faster than the slices between them archive (a
        // flood) would leave the store growing far past its limit: while it
        // is over the limit, each new alarm archives two of the oldest (a
        // batch every sixteen alarms), so the store shrinks back while they
        // come (their files go on the deleting thread).
        const int64_t tests = AlarmIndex::Of(s.AlarmCollection).TestAlarmCount(s.AliveTest2ResetTimerPrio);
        const int64_t normals = static_cast<int64_t>(s.AlarmCollection.size()) - tests;
        AlarmRemovals& all = *s.AlarmRemovals;
        if (tests > s.MaxTestAlarms || normals > s.MaxAlarms) {
            all.keepPaceOwed += KeepPaceAlarms;
            if (all.keepPaceOwed >= all.partSize) {
                all.keepPaceOwed -= all.partSize;
                all.job.RunItemsNow(int(all.partSize));
            }
        }
        return;
    }
    if (s.AlarmRemovals && archivingRests())
        return;
    Removal r;
    if (trimmingPass(r))
        startRemoval(std::move(r));
}

void PurgeAlarms(std::vector<std::shared_ptr<cAlarm>> Aged)
{
    Removal r;
    r.textId = 1150;
    r.alarms = std::move(Aged);
    startRemoval(std::move(r));
}

} // namespace orvane
