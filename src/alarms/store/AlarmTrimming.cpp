// Alarms leave the station by archiving: when the collection grows past its
// limits after a new alarm, and when they are older than MaxAlarmDays. Many
// alarms leave a part of a batch at a time, as many as a short turn of the
// event loop allows (foundation/SlicedJob.h).
#include "alarms/store/AlarmTrimming.h"

#include "alarms/store/AlarmFiles.h"
#include "alarms/store/AlarmIndex.h"
#include "alarms/AlarmProcessing.h"
#include "alarms/presentation/AlarmViews.h"
#include "alarms/store/EventStore.h"
#include "alarms/presentation/Reactions.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "foundation/TestSwitches.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/DeleteWorker.h"
#include "platform/files/KeptAppends.h"
#include "platform/files/KeptNoteFile.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/files/WriteInsideFile.h"
#include "platform/HoldWatch.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <deque>
#include <iterator>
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

// What one part may take of the loop's thread. Where each alarm costs more
// (its rows far down a long list, large lists in the index), the parts after
// it take fewer alarms, at least one, so that a turn keeps to this at any size
// of the store. The thread's own processor time is what is measured: a wait
// for the disk or for the deleting thread is not the part's cost.
constexpr std::chrono::nanoseconds PartShare = std::chrono::milliseconds(DefaultSliceMs);

// After an archive write that failed (a full disk), no new pass starts for
// this long: an alarm taken in meanwhile does not look over the alarms past
// the limit again, however many wait.
constexpr auto RetryArchivingAfter = std::chrono::seconds(1);

// A removal the system refused (a folder whose permissions changed, a disk
// with errors, a read-only file system) is tried again after this long, and
// after twice as long each time it still fails, up to the longest: a disk
// that refuses removals for hours costs a try of each file every few
// seconds, and one that removes again is seen within seconds.
constexpr auto FirstRetryAfter = std::chrono::milliseconds(1000);
constexpr auto LongestRetryAfter = std::chrono::milliseconds(8000);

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

// Why a part was not archived: its lines could not be appended to the
// archive file, or the note that must name them first could not be written.
enum class NotArchived { ArchiveFile, Note };

std::string ArchivingNotePath();

std::string reasonText(int error)
{
    return error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string();
}

// An alarm that could not be archived ends the pass: the archive file (or
// the note) cannot be written, so the next alarm would fail the same way.
// The alarms stay, over their limit or age, until a later pass can archive
// them.
void notArchived(const cAlarm* a, NotArchived why, int error, const char* stays = "it stays with the alarms")
{
    const std::string what = why == NotArchived::Note
                                 ? "its line could not be written: the archiving note '" + ArchivingNotePath() +
                                       "' that names it first could not be written" + reasonText(error)
                                 : "its line could not be written to the archive file";
    WriteLog("The alarm K" + (a ? Str(a->m_FilePointer) : std::string("?")) + " was not archived: " + what + "; " +
                 stays,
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
// the note is emptied once the thread has removed the files of every part it
// names (or written anew with the parts under way, once it holds many parts
// done). A file the system refuses to remove keeps its part in the note and
// is tried again later. The note file stays open and empty between such
// runs. The next start deletes every file the note names: so long as it
// names a file number, no new alarm's file takes that number, and a file is
// only ever deleted as the archived alarm's own.
std::string ArchivingNotePath() { return ArchiveFilePath() + ".pending"; }

// A part of the archiving note: its lines as they stand in the note (the
// line of the archive's sizes and a line for each file number), its alarms'
// file numbers, and how many of its files are not removed yet.
struct NotedPart {
    std::string lines;
    std::vector<int32_t> numbers;
    size_t filesLeft = 0;
};

// A removal the system refused, to be tried again.
struct RefusedRemoval {
    std::shared_ptr<NotedPart> part;
    std::string path;
};

// An episode of removals the system refuses: from the first refusal until
// every file it refused is gone. Told once as it begins and once as it ends
// (or at the stop), with the count of files and the reason.
struct RemovalEpisode {
    bool going = false;
    uint64_t files = 0;  // files refused in this episode
    int error = 0;       // the last reason (errno's value)
    std::string folder;  // the folder of the last file refused
    bool waitTold = false;  // that trimming waits for them
};

KeptNoteFile& archivingNote();
// Parts whose files are not all removed yet.
size_t partsBeingDeleted();
bool writeNoteAnew();
void noteNumbersOf(const std::shared_ptr<NotedPart>& part, bool alone);
// The note names a part whose lines are not in: nothing more is archived
// until it is written anew (a later part would make the archive long enough
// to pass those lines off as written).
bool noteStale();
void noteIsStale(int error);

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
    if (AppendToKeptFile(ArchiveFilePath(), lines, noteFirst) == AppendResult::Written) {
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

void handOverFiles(const std::shared_ptr<NotedPart>& part, std::vector<std::string> files, bool waitedFor);
void waitForLaggingDeletes();

// Archives the alarms at these positions, their lines in that order, and
// takes them out of the collection: their archive lines in one write,
// before any of them leaves the collection or any of their files is
// deleted. Without its archive line an alarm's file is its only record, so
// when the lines cannot be written every alarm stays as it is (empty; Why
// and Error say what failed). A network client only takes out its copies:
// the server alone archives, and it tells its clients when it does. The
// files go to the deleting thread; until it has removed them, the archiving
// note names them.
std::vector<std::shared_ptr<cAlarm>> archiveAndErase(const std::vector<size_t>& positions, bool byOperator,
                                                     NotArchived& why, int& error)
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
    if (!s.IsNetworkClient && !archiveUnderNote(leaving, part, why, error))
        return {};
    s.AlarmCollection.EraseAt(positions);
    for (const auto& a : leaving)
        if (a)
            a->m_Status = Deleted;
    if (s.IsNetworkClient)
        return leaving;
    std::vector<std::string> files = StoreDeletedAlarms(leaving);
    if (part) {
        handOverFiles(part, std::move(files), !byOperator);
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
    NotArchived why = NotArchived::ArchiveFile;
    int error = 0;
    const std::vector<std::shared_ptr<cAlarm>> leaving = archiveAndErase(positions, false, why, error);
    if (leaving.empty()) {
        const Station& s = station();
        notArchived(positions.empty() ? nullptr : s.AlarmCollection[positions.front()].get(), why, error);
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
// order, and how many have gone. The alarms a start found past their age or
// their limit are not in the collection (found): they leave in the order
// found, and an archive that cannot take their lines is tried again a while
// later until it can, since nothing else would archive them before the next
// start.
struct Removal {
    std::vector<std::shared_ptr<cAlarm>> alarms;
    size_t next = 0;
    int removed = 0;
    int32_t textId = 0;  // the log line's text when the pass is over
    bool failed = false;
    bool found = false;  // found at the start, outside the collection
    bool failureTold = false;
    std::chrono::steady_clock::time_point restUntil{};
};

void retryRefusedRemovals();

} // namespace

// The passes waiting and the one under way; one pass at a time, in the
// order they were asked for.
class AlarmRemovals {
public:
    AlarmRemovals()
    {
        retryTimer.setSingleShot(true);
        QObject::connect(&retryTimer, &QTimer::timeout, [] { retryRefusedRemovals(); });
    }
    // Each slice archives one part (removalSlice): the usual trimming of a
    // few alarms is over before the new alarm's presentation ends, an alarm
    // that comes while a pass of thousands is under way waits for one part
    // at most, and on an idle loop the slices follow one another at once.
    SlicedJob job{"job trimming alarms", int(BatchSize), std::chrono::microseconds(250)};
    // What new alarms past the limit owe to the pass under way (alarms).
    size_t keepPaceOwed = 0;
    size_t partSize = BatchSize;  // the alarms of a part (tests make it fewer)
    // What an alarm of the last part cost of the thread's processor time,
    // and the clock that tells it (tests give it their own).
    std::chrono::nanoseconds perAlarm{0};
    std::function<std::chrono::nanoseconds()> processorClock;
    std::deque<Removal> queue;
    bool trimAsked = false;  // a new alarm asked for trimming meanwhile
    KeptNoteFile note;       // the archiving note (ArchivingNotePath)
    // Archived parts whose files are not all removed yet, in the order they
    // were noted, and how many of their files are left.
    std::deque<std::shared_ptr<NotedPart>> noted;
    size_t filesBeingDeleted = 0;
    // Of the files in the deleting thread's hands, those the storing of new
    // alarms does not wait for (an operator's, a start's, those tried again).
    size_t filesNotWaitedFor = 0;
    // The file numbers the note on disk names: those of the parts under way
    // and of the parts done since it was last emptied or written anew. The
    // next start deletes the files the note names, so no new alarm's file
    // takes one of these numbers (EventFileNumberKept).
    std::unordered_set<int32_t> notedNumbers;
    size_t namesDone = 0;  // of parts done, still in the note
    size_t writeAnewAt = NoteRewriteNames;
    size_t rewriteNamesForTests = NoteRewriteNames;
    // The note names a part whose lines are not in (it could be neither cut
    // back nor written anew): nothing is archived until it is written anew.
    bool stale = false;
    // The note names parts done and could not be emptied: their numbers stay
    // kept, and emptying is tried again.
    bool notEmptied = false;
    bool noteFailureTold = false;  // a note that could not be written, told
    // At a start: the numbers of alarms archived before it whose files the
    // load leaves for the deleting thread, and the part of the note that
    // names them.
    std::unordered_set<int32_t> archivedBeforeStart;
    std::shared_ptr<NotedPart> startPart;
    // The last archive write that failed (a full disk): passes wait a while.
    std::chrono::steady_clock::time_point archiveFailedAt{};
    bool archiveFailed = false;
    // Removals the system refused, to be tried again at the next tick of
    // the timer, and the files of such tries in the thread's hands.
    std::vector<RefusedRemoval> refused;
    size_t retriesOut = 0;
    std::chrono::milliseconds retryAfter = FirstRetryAfter;
    QTimer retryTimer;
    RemovalEpisode episode;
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
        if (const auto slow = TestSwitchesOfTheRun().slowDeletesUs)
            s.AlarmRemovals->deleter.SlowDown(std::chrono::microseconds(*slow));
        if (const auto hold = TestSwitchesOfTheRun().holdDeletesAfter)
            s.AlarmRemovals->deleter.HoldAfter(*hold);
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

bool noteStale()
{
    return removals().stale;
}

void scheduleRetry()
{
    AlarmRemovals& all = removals();
    if (!all.retryTimer.isActive())
        all.retryTimer.start(all.retryAfter);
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

std::string filesText(uint64_t n)
{
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

// The episode of refused removals ends once every file it refused is gone.
void endEpisodeWhenAllGone()
{
    AlarmRemovals& all = removals();
    RemovalEpisode& e = all.episode;
    if (!e.going || !all.refused.empty() || all.retriesOut > 0)
        return;
    WriteLog("Files of archived alarms are removed again from '" + e.folder + "': " + filesText(e.files) +
                 " could not be removed at first" + reasonText(e.error) + ", and all of them are gone now",
             LogNormal, LogKind::Station);
    e = RemovalEpisode{};
    all.retryAfter = FirstRetryAfter;
}

// Removals the system refused: their parts stay in the note, and they are
// tried again at the next tick of the timer. Retried: refused again.
void removalsRefused(const std::shared_ptr<NotedPart>& part, const std::vector<std::pair<std::string, int>>& paths,
                     bool retried)
{
    AlarmRemovals& all = removals();
    RemovalEpisode& e = all.episode;
    for (const auto& [path, error] : paths) {
        all.refused.push_back({part, path});
        e.error = error;
        e.folder = FolderOf(path);
        if (!e.folder.empty() && e.folder.back() == '/')
            e.folder.pop_back();
        if (!retried)
            ++e.files;
    }
    if (!e.going) {
        e.going = true;
        const Station& s = station();
        WriteLog(filesText(e.files) + " of archived alarms could not be removed from '" + e.folder + "'" +
                     reasonText(e.error) +
                     ": the archiving note keeps naming them, and they are tried again until they go. New alarms "
                     "are still taken in" +
                     (s.MaxAlarms > 0 ? "; while files stay, the store grows past its limit of " +
                                            std::to_string(s.MaxAlarms) + " alarms"
                                      : std::string()),
                 LogFailure, LogKind::Station);
    }
    scheduleRetry();
}

// Hands a batch of a part's files to the deleting thread. Once it hands
// them back, those it did not find under their name as spelled (another
// program may have renamed one in other letters) are looked up here, a
// batch's few at most; a file the system would not remove stays with its
// part, to be tried again. Once every file of the part is gone, the part
// leaves the note.
void sendToDeleter(const std::shared_ptr<NotedPart>& part, std::vector<std::string> batch, bool waitedFor,
                   bool retry)
{
    AlarmRemovals& all = removals();
    const size_t count = batch.size();
    if (!waitedFor)
        all.filesNotWaitedFor += count;
    if (retry)
        all.retriesOut += count;
    all.deleter.Delete(std::move(batch), [part, count, waitedFor, retry](const RemovalOutcome& outcome) {
        AlarmRemovals& done = removals();
        if (!waitedFor)
            done.filesNotWaitedFor -= count;
        if (retry)
            done.retriesOut -= count;
        std::vector<std::pair<std::string, int>> refused;
        refused.reserve(outcome.failed.size());
        for (const RemovalFailed& f : outcome.failed)
            refused.emplace_back(f.path, f.error);
        if (!outcome.missed.empty())
            DeleteFiles(outcome.missed, &refused);
        const size_t gone = count - refused.size();
        part->filesLeft -= gone;
        done.filesBeingDeleted -= gone;
        if (!refused.empty())
            removalsRefused(part, refused, retry);
        settleNote();
        endEpisodeWhenAllGone();
        done.job.GoOn();
    });
}

// The files of an archived part go to the deleting thread, a batch at a
// time; the note names the part until every one of them is gone.
void handOverFiles(const std::shared_ptr<NotedPart>& part, std::vector<std::string> files, bool waitedFor)
{
    AlarmRemovals& all = removals();
    part->filesLeft = files.size();
    all.noted.push_back(part);
    all.filesBeingDeleted += files.size();
    if (files.empty()) {
        settleNote();
        return;
    }
    for (size_t from = 0; from < files.size(); from += BatchSize) {
        const size_t to = std::min(files.size(), from + BatchSize);
        std::vector<std::string> batch(std::make_move_iterator(files.begin() + std::ptrdiff_t(from)),
                                       std::make_move_iterator(files.begin() + std::ptrdiff_t(to)));
        sendToDeleter(part, std::move(batch), waitedFor, false);
    }
}

// The timer's tick: the removals refused so far go to the deleting thread
// again, a part's files a batch at a time; a note that could not be written
// is tried again. Each tick that still finds work waits twice as long for
// the next, up to the longest.
void retryRefusedRemovals()
{
    const HoldName name("refused removals tried again");
    AlarmRemovals& all = removals();
    all.retryAfter = std::min(all.retryAfter * 2, LongestRetryAfter);
    if (all.stale || (all.notEmptied && all.noted.empty()))
        writeNoteAnew();
    std::vector<RefusedRemoval> again = std::move(all.refused);
    all.refused.clear();
    for (size_t i = 0; i < again.size();) {
        const std::shared_ptr<NotedPart> part = again[i].part;
        std::vector<std::string> batch;
        for (; i < again.size() && again[i].part == part && batch.size() < BatchSize; ++i)
            batch.push_back(std::move(again[i].path));
        sendToDeleter(part, std::move(batch), false, true);
    }
}

// Storing new alarms waits while the deleting thread lags behind trimming
// by more than a batch (an operator's archiving of many alarms, the files a
// start takes up and removals tried again are not waited for): the store on
// disk stays within its bound however slow the disk is at removing files, as
// a disk slow to write holds up the storing. A removal the system refuses
// does not hold it up: it is tried, refused and handed back at once.
void waitForLaggingDeletes()
{
    AlarmRemovals& all = removals();
    all.deleter.WaitUntilAtMost(MostFilesLagging + all.filesNotWaitedFor);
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
// left. Each is looked up in the index, not by a walk from the first alarm:
// a part costs the same wherever its alarms stand in a store of any size.
std::vector<size_t> nextPart(Removal& r, size_t most)
{
    const AlarmIndex& index = AlarmIndex::Of(station().AlarmCollection);
    std::vector<size_t> positions;
    size_t end = r.next;
    for (; end < r.alarms.size() && end - r.next < most; ++end)
        if (r.alarms[end])
            if (const size_t at = index.PositionOf(*r.alarms[end]); at != AlarmIndex::npos)
                positions.push_back(at);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    r.next = end;
    return positions;
}

// The loop thread's processor time so far.
std::chrono::nanoseconds processorTime()
{
    const AlarmRemovals& all = removals();
    if (all.processorClock)
        return all.processorClock();
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The alarms of the next part: a batch, or as many as the last part's cost
// an alarm lets fit in a part's share.
size_t partFits(const AlarmRemovals& all)
{
    if (all.perAlarm.count() <= 0)
        return all.partSize;
    return std::clamp<size_t>(size_t(PartShare / all.perAlarm), 1, all.partSize);
}

// After an archive write that failed, trimming rests a while: each new
// alarm would otherwise choose the alarms past the limit anew and fail again.
bool archivingRests()
{
    const AlarmRemovals& all = removals();
    return all.archiveFailed && std::chrono::steady_clock::now() - all.archiveFailedAt < RetryArchivingAfter;
}

// The next part of alarms a start found past their age or their limit:
// archived under the note, their files to the deleting thread. The count of
// alarms that went; 0 when their lines could not be written (they stay in
// Data/Events, and the part is tried again a while later).
size_t archiveFoundPart(Removal& r, size_t most)
{
    const Station& s = station();
    const size_t end = std::min(r.alarms.size(), r.next + most);
    const std::vector<std::shared_ptr<cAlarm>> part(r.alarms.begin() + std::ptrdiff_t(r.next),
                                                    r.alarms.begin() + std::ptrdiff_t(end));
    std::shared_ptr<NotedPart> noted;
    NotArchived why = NotArchived::ArchiveFile;
    int error = 0;
    if (!s.IsNetworkClient && !archiveUnderNote(part, noted, why, error)) {
        if (!r.failureTold)
            notArchived(part.empty() ? nullptr : part.front().get(), why, error,
                        "it stays in Data/Events with the other alarms found past their limit or age at the start, "
                        "and they are archived once their lines can be written");
        r.failureTold = true;
        return 0;
    }
    std::vector<std::string> files;
    files.reserve(part.size());
    for (const auto& a : part) {
        if (!a)
            continue;
        a->m_Status = Deleted;
        files.push_back(EventFilePath(a->m_FilePointer));
    }
    for (size_t i = r.next; i < end; ++i)
        r.alarms[i].reset();
    r.next = end;
    if (noted)
        handOverFiles(noted, std::move(files), false);
    return part.size();
}

// Trimming waits while files the system refuses to remove fill what may wait
// for the deleting thread: said once in the episode.
void tellTrimmingWaits()
{
    AlarmRemovals& all = removals();
    RemovalEpisode& e = all.episode;
    if (!e.going || e.waitTold)
        return;
    e.waitTold = true;
    WriteLog("Trimming waits: " + filesText(all.filesBeingDeleted) +
                 " of archived alarms wait to be removed; the store grows past its limit of " +
                 std::to_string(station().MaxAlarms) + " alarms until they can be",
             LogWarning, LogKind::Station);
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
                tellTrimmingWaits();
                all.job.Wait();
                return false;
            }
            if (r.found) {
                const auto now = std::chrono::steady_clock::now();
                if (now < r.restUntil) {
                    all.job.Wait();
                    return false;
                }
                const size_t removed = archiveFoundPart(r, all.partSize);
                if (removed == 0) {
                    r.restUntil = now + RetryArchivingAfter;
                    QTimer::singleShot(RetryArchivingAfter, &all.retryTimer, [] { removals().job.GoOn(); });
                    all.job.Wait();
                    return false;
                }
                r.removed += int(removed);
                if (r.next < r.alarms.size())
                    return false;
                continue;
            }
            const size_t before = r.next;
            const std::chrono::nanoseconds began = processorTime();
            const std::vector<size_t> positions = nextPart(r, partFits(all));
            if (positions.empty())
                return false;  // none of the batch is left: the next one in the next slice
            const size_t removed = archiveAndRemove(positions);
            if (removed > 0)
                all.perAlarm = (processorTime() - began) / removed;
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

void SetTrimmingProcessorClockForTests(std::function<std::chrono::nanoseconds()> Clock)
{
    removals().processorClock = std::move(Clock);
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

void ArchiveAlarmsFoundPastTheirLimits(std::vector<std::shared_ptr<cAlarm>> Aged,
                                       std::vector<std::shared_ptr<cAlarm>> Trimmed)
{
    for (auto [alarms, textId] : {std::pair{&Aged, int32_t(1150)}, std::pair{&Trimmed, int32_t(1149)}}) {
        if (alarms->empty())
            continue;
        Removal r;
        r.alarms = std::move(*alarms);
        r.textId = textId;
        r.found = true;
        startRemoval(std::move(r));
    }
}

bool FileNumberNamedByArchivingNote(int32_t FilePointer)
{
    const Station& s = station();
    return s.AlarmRemovals && s.AlarmRemovals->notedNumbers.count(FilePointer) != 0;
}

bool ArchiveAlarmsByOperator(const std::vector<size_t>& Positions)
{
    if (Positions.empty())
        return true;
    NotArchived why = NotArchived::ArchiveFile;
    int error = 0;
    if (!archiveAndErase(Positions, true, why, error).empty())
        return true;
    if (why == NotArchived::Note)
        WriteLog("The archiving note '" + ArchivingNotePath() + "' could not be written" + reasonText(error) +
                     ": the alarms chosen are not archived",
                 LogFailure, LogKind::Station);
    return false;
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
