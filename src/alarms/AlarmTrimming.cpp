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
#include "platform/files/WriteInsideFile.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <unordered_map>

namespace orvane {

namespace {

// The most alarms that leave together: their archive lines go in one write,
// under one note.
constexpr size_t BatchSize = 32;

// What each new alarm archives itself while the store is over its limit and
// a pass is under way: two alarms (an item each).
constexpr int KeepPaceItems = 2;

// The most files of archived parts that may wait for the deleting thread
// (the archiving note names each of them): past it, the next part waits
// until the thread has caught up. It bounds what a disk slower at removing
// files than the station at storing them adds to the store on disk while a
// flood comes, and the note's size.
constexpr size_t MostFilesBeingDeleted = 4096;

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
// part it names. The note file stays open and empty between such runs.
std::string ArchivingNotePath() { return ArchiveFilePath() + ".pending"; }

KeptNoteFile& archivingNote();
// Parts whose files the deleting thread has not handed back yet.
size_t partsBeingDeleted();

// Archives the alarms (one write of their lines, under the note); false
// when the lines could not be written (nothing changed).
bool archiveUnderNote(const std::vector<std::shared_ptr<cAlarm>>& alarms)
{
    std::string lines;
    std::string note;
    for (const auto& a : alarms) {
        if (!a)
            continue;
        lines += ArchiveLine(*a);
        note += Str(a->m_FilePointer) + "\r\n";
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
    if (AppendToKeptFile(ArchiveFilePath(), lines, noteFirst) == AppendResult::Written)
        return true;
    // A part whose lines are not in must not stay noted: once later parts
    // had made the archive longer, a start would take its lines for written
    // and delete the files of alarms that are still only there.
    if (noted && !archivingNote().TakeBack(note))
        WriteLog("The archiving note '" + ArchivingNotePath() +
                     "' could not be cut back after a failed archive write; a kill before its parts are done may "
                     "leave alarms to be archived again",
                 LogFailure, LogKind::Station);
    return false;
}

void handOverFiles(std::vector<std::string> files);

// Archives and removes the alarms at these positions (ascending), in that
// order, with their list rows: their archive lines in one write, before any
// of them leaves the collection or any of their files is deleted. Without
// its archive line an alarm's file is its only record, so when the lines
// cannot be written every alarm of the batch stays as it is (0 removed). A
// network client only removes its copies and their rows: the server alone
// archives, and it tells its clients when it does. The files go to the
// deleting thread; until it hands them back, the archiving note names them.
size_t archiveAndRemove(const std::vector<size_t>& positions)
{
    Station& s = station();
    std::vector<std::shared_ptr<cAlarm>> leaving;
    leaving.reserve(positions.size());
    for (size_t pos : positions)
        leaving.push_back(s.AlarmCollection[pos]);
    // Their archive lines record whether each reached the paging system.
    PageBeforeLeaving(leaving);
    if (!s.IsNetworkClient && !archiveUnderNote(leaving)) {
        const auto first = std::find_if(leaving.begin(), leaving.end(), [](const auto& a) { return bool(a); });
        notArchived(first == leaving.end() ? nullptr : first->get());
        return 0;
    }
    s.AlarmCollection.EraseAt(positions);
    for (const auto& a : leaving)
        if (a)
            a->m_Status = Deleted;
    if (!s.IsNetworkClient)
        handOverFiles(StoreDeletedAlarms(leaving));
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
    // The first slice always does one whole batch (an alarm is an item): the
    // usual trimming of a few alarms is over before the new alarm's
    // presentation ends, however busy the machine.
    // Later slices are a quarter of a millisecond (at least one alarm): an alarm that comes while a pass of thousands is under way
    // waits about that long for it, and on an idle loop the slices follow
    // one another at once. Every new alarm of a station held at its limit
    // is archived once, so a few alarms in a hundred share their turn with
    // such a slice: its length is what they wait.
    SlicedJob job{"job trimming alarms", int(BatchSize), std::chrono::microseconds(250)};
    // What one alarm took to leave in the part archived last (its share of
    // the note, the archive write, its row): a slice takes no more alarms
    // than fit in what is left of it.
    std::chrono::nanoseconds perAlarm{std::chrono::microseconds(10)};
    std::deque<Removal> queue;
    bool trimAsked = false;  // a new alarm asked for trimming meanwhile
    KeptNoteFile note;       // the archiving note (ArchivingNotePath)
    // Archived parts, and their files, that the deleting thread has not
    // handed back yet: the note names them.
    size_t partsBeingDeleted = 0;
    size_t filesBeingDeleted = 0;
    // Deletes the files of archived parts, in the order they were archived.
    // Last, so that it ends first: its hand-backs touch the members above.
    DeleteWorker deleter;
};

namespace {

AlarmRemovals& removals()
{
    Station& s = station();
    if (!s.AlarmRemovals)
        s.AlarmRemovals = std::make_shared<AlarmRemovals>();
    return *s.AlarmRemovals;
}

KeptNoteFile& archivingNote()
{
    return removals().note;
}

size_t partsBeingDeleted()
{
    return removals().partsBeingDeleted;
}

// The files of an archived part go to the deleting thread. Once it hands
// them back, those it did not find under their name as spelled are looked
// up here (another program may have renamed one in other letters), and once
// no part is left, the note is emptied.
void handOverFiles(std::vector<std::string> files)
{
    AlarmRemovals& all = removals();
    const size_t count = files.size();
    ++all.partsBeingDeleted;
    all.filesBeingDeleted += count;
    all.deleter.Delete(std::move(files), [count](const std::vector<std::string>& missed) {
        AlarmRemovals& done = removals();
        if (!missed.empty())
            DeleteFiles(missed);
        --done.partsBeingDeleted;
        done.filesBeingDeleted -= count;
        if (done.partsBeingDeleted == 0)
            done.note.Clear();
        done.job.GoOn();
    });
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
// batch, as many as the slice has time for, each expected to take PerAlarm
// to leave: their positions, ascending. Alarms that have left meanwhile
// (archived by an operator) are passed by. Empty when the slice has no time
// for one more (Spent) or when none of the batch is left.
std::vector<size_t> nextPart(Removal& r, SliceBudget& budget, std::chrono::nanoseconds perAlarm, bool& spent)
{
    const Station& s = station();
    std::unordered_map<const cAlarm*, size_t> wanted;  // each one's place in the pass
    size_t end = r.next;
    for (; end < r.alarms.size() && wanted.size() < BatchSize; ++end)
        wanted.emplace(r.alarms[end].get(), end);
    std::vector<std::pair<size_t, size_t>> found;  // place in the pass, position
    for (size_t pos = 0; pos < s.AlarmCollection.size() && found.size() < wanted.size(); ++pos)
        if (const auto it = wanted.find(s.AlarmCollection[pos].get()); it != wanted.end())
            found.emplace_back(it->second, pos);
    std::sort(found.begin(), found.end());
    spent = false;
    std::vector<size_t> positions;
    for (const auto& [place, pos] : found) {
        // The whole part leaves at once: room for all of it, this one too.
        if (budget.Spent(perAlarm * int64_t(positions.size() + 1))) {
            spent = true;
            r.next = place;
            std::sort(positions.begin(), positions.end());
            return positions;
        }
        positions.push_back(pos);
    }
    r.next = end;
    std::sort(positions.begin(), positions.end());
    return positions;
}

bool removalSlice(SliceBudget& budget)
{
    AlarmRemovals& all = removals();
    while (!all.queue.empty()) {
        Removal& r = all.queue.front();
        for (;;) {
            if (r.failed || r.next >= r.alarms.size())
                break;
            // A disk slower at removing files than the station at storing
            // them: the next part waits for the deleting thread to catch up.
            if (all.filesBeingDeleted >= MostFilesBeingDeleted) {
                all.job.Wait();
                return false;
            }
            const size_t before = r.next;
            bool spent = false;
            const std::vector<size_t> positions = nextPart(r, budget, all.perAlarm, spent);
            if (positions.empty()) {
                if (spent)
                    return false;
                continue;  // none of the batch is left: the next one
            }
            const auto start = std::chrono::steady_clock::now();
            const size_t removed = archiveAndRemove(positions);
            if (removed == 0) {
                r.next = before;
                r.failed = true;  // the archive cannot be written: the rest stays
                continue;
            }
            r.removed += int(removed);
            // Learnt slowly, so that one turn that lost the processor does not
            // make the next parts of one alarm each.
            const auto took = (std::chrono::steady_clock::now() - start) / int64_t(removed);
            all.perAlarm = (3 * all.perAlarm + took) / 4;
        }
        afterRemoval(r.removed, r.textId);
        all.queue.pop_front();
    }
    // Trimming that new alarms asked for while the passes ran: this job
    // goes on with it.
    if (all.trimAsked) {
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
    // what it had not done is done below.
    CloseArchivingNote();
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
        std::vector<std::string> files;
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
        } else if (wholeNumber(line, number)) {
            parts.back().files.push_back(EventFilePath(int32_t(number)));
        }
    }
    const std::string archive = FindPathNoCase(ArchiveFilePath());
    const int64_t now = fileSize(archive);
    std::vector<std::string> files;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        if (now >= p.after) {
            // The lines are in: the alarms whose files are left are gone.
            files.insert(files.end(), p.files.begin(), p.files.end());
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
    DeleteFiles(files);
    DeleteFile(notePath);
}

void CloseArchivingNote()
{
    if (!station().AlarmRemovals)
        return;
    // Files the deleting thread has not done stay named in the note, which
    // is left for the next start.
    AlarmRemovals& all = removals();
    all.deleter.Stop();
    all.partsBeingDeleted = 0;
    all.filesBeingDeleted = 0;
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
        // is over the limit, each new alarm archives two of the oldest
        // itself, so the store shrinks back while they come (their files go
        // on the deleting thread).
        const int64_t tests = AlarmIndex::Of(s.AlarmCollection).TestAlarmCount(s.AliveTest2ResetTimerPrio);
        const int64_t normals = static_cast<int64_t>(s.AlarmCollection.size()) - tests;
        if (tests > s.MaxTestAlarms || normals > s.MaxAlarms)
            s.AlarmRemovals->job.RunItemsNow(KeepPaceItems);
        return;
    }
    Removal r;
    if (trimmingPass(r))
        startRemoval(std::move(r));
}

void PurgeOldAlarms()
{
    Station& s = station();
    if (s.MaxAlarmDays < 1)
        return;
    const VbDate now = Now();
    Removal r;
    r.textId = 1150;
    for (const auto& a : s.AlarmCollection)
        if (a && a->m_ArrivedTime + s.MaxAlarmDays < now)
            r.alarms.push_back(a);
    startRemoval(std::move(r));
}

} // namespace orvane
