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
// a pass is under way: two alarms and their two files (an item each; a part
// archived and its files deleted take turns).
constexpr int KeepPaceItems = 4;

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

// While the archive lines of a batch are written and its alarm files
// deleted, a note in the data folder names the batch and the archive's size
// before and after the lines: a kill in between leaves the next start to
// delete the files whose lines are in, instead of archiving those alarms a
// second time. The note file stays open and empty between batches.
std::string ArchivingNotePath() { return ArchiveFilePath() + ".pending"; }

KeptNoteFile& archivingNote();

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
    const auto noteFirst = [&](int64_t before) {
        note = std::to_string(before) + ";" + std::to_string(before + int64_t(lines.size())) + "\r\n" + note;
        noted = archivingNote().Note(ArchivingNotePath(), note);
        return noted;
    };
    if (AppendToKeptFile(ArchiveFilePath(), lines, noteFirst) == AppendResult::Written)
        return true;
    if (noted)
        archivingNote().Clear();
    return false;
}

// Archives and removes the alarms at these positions (ascending), in that
// order, with their list rows: their archive lines in one write, before any
// of them leaves the collection or any of their files is deleted. Without
// its archive line an alarm's file is its only record, so when the lines
// cannot be written every alarm of the batch stays as it is (0 removed). A
// network client only removes its copies and their rows: the server alone
// archives, and it tells its clients when it does. The files to delete, in
// order, go to Files; while they are there, so is the archiving note.
size_t archiveAndRemove(const std::vector<size_t>& positions, std::vector<std::string>& files)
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
        files = StoreDeletedAlarms(leaving);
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

// Deletes the files of an archived part in runs, as many as the budget
// allows (a file system may take a while for each), each file expected to
// take PerFile: one run opens their folder once and looks at it once
// before and once after, where a file at a time would do all that for
// each. PerFile is learnt from the runs. Once all are gone, the note goes.
// False when the budget ended the slice first.
bool deleteArchivedFiles(std::vector<std::string>& files, size_t& next, SliceBudget& budget,
                         std::chrono::nanoseconds& perFile)
{
    while (next < files.size()) {
        size_t end = next;
        // The whole run goes at once: room for all of it, this one too.
        while (end < files.size() && !budget.Spent(perFile * int64_t(end - next + 1)))
            ++end;
        if (end == next)
            return false;
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::string> run(std::make_move_iterator(files.begin() + std::ptrdiff_t(next)),
                                           std::make_move_iterator(files.begin() + std::ptrdiff_t(end)));
        DeleteFiles(run);  // a missing file is fine
        // Learnt slowly, as the alarms' share is.
        perFile = (3 * perFile + (std::chrono::steady_clock::now() - start) / int64_t(run.size())) / 4;
        next = end;
    }
    if (!files.empty())
        archivingNote().Clear();
    files.clear();
    next = 0;
    return true;
}

// Alarms chosen to leave by one trimming or purging pass, in collection
// order, and how many have gone.
struct Removal {
    std::vector<std::shared_ptr<cAlarm>> alarms;
    size_t next = 0;
    int removed = 0;
    int32_t textId = 0;  // the log line's text when the pass is over
    bool failed = false;
    // The files of the batch archived last that are still to be deleted.
    std::vector<std::string> files;
    size_t nextFile = 0;
};

} // namespace

// The passes waiting and the one under way; one pass at a time, in the
// order they were asked for.
class AlarmRemovals {
public:
    // The first slice always does one whole batch with its files (an alarm
    // and a file are an item each): the usual trimming of a few alarms is
    // over before the new alarm's presentation ends, however busy the
    // machine.
    // Later slices are a quarter of a millisecond (at least one alarm or one
    // file): an alarm that comes while a pass of thousands is under way
    // waits about that long for it, and on an idle loop the slices follow
    // one another at once. Every new alarm of a station held at its limit
    // is archived once, so a few alarms in a hundred share their turn with
    // such a slice: its length is what they wait.
    SlicedJob job{"job trimming alarms", 2 * int(BatchSize), std::chrono::microseconds(250)};
    // What one alarm took to leave in the part archived last (its share of
    // the note, the archive write, its row): a slice takes no more alarms
    // than fit in what is left of it.
    std::chrono::nanoseconds perAlarm{std::chrono::microseconds(10)};
    // What one file of an archived part took to go, in the run deleted last.
    std::chrono::nanoseconds perFile{std::chrono::microseconds(10)};
    std::deque<Removal> queue;
    bool trimAsked = false;  // a new alarm asked for trimming meanwhile
    KeptNoteFile note;       // the archiving note (ArchivingNotePath)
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
            if (!deleteArchivedFiles(r.files, r.nextFile, budget, all.perFile))
                return false;
            if (r.failed || r.next >= r.alarms.size())
                break;
            const size_t before = r.next;
            bool spent = false;
            const std::vector<size_t> positions = nextPart(r, budget, all.perAlarm, spent);
            if (positions.empty()) {
                if (spent)
                    return false;
                continue;  // none of the batch is left: the next one
            }
            const auto start = std::chrono::steady_clock::now();
            const size_t removed = archiveAndRemove(positions, r.files);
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
    // went are told in the log; files of theirs still there go at the next
    // start by the archiving note.
    all.job.Start(removalSlice, [] {
        AlarmRemovals& left = removals();
        if (!left.queue.empty()) {
            // The few files of the batch archived last go now, with their note.
            Removal& r = left.queue.front();
            SliceBudget rest = SliceBudget::Unlimited();
            deleteArchivedFiles(r.files, r.nextFile, rest, left.perFile);
            afterRemoval(r.removed, r.textId);
        }
        left.queue.clear();
        left.trimAsked = false;
    });
}

} // namespace

SlicedJob& AlarmRemovalJob()
{
    return removals().job;
}

bool ArchiveAndRemoveAlarm(size_t index)
{
    if (index >= station().AlarmCollection.size())
        return false;
    std::vector<std::string> files;
    size_t next = 0;
    const bool removed = archiveAndRemove({index}, files) == 1;
    SliceBudget all = SliceBudget::Unlimited();
    deleteArchivedFiles(files, next, all, removals().perFile);
    return removed;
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
    // A note still open here names nothing (each batch empties it).
    CloseArchivingNote();
    const std::string notePath = ArchivingNotePath();
    std::string note;
    if (!ReadWholeFile(notePath, note))
        return;
    // Only whole lines count: the note is written in one go into an emptied
    // file, so what a power cut left of it may be cut short or blank. A
    // first line that is not two sizes, the second the larger, names no
    // batch: the archive stays as it is.
    if (const size_t end = note.rfind('\n'); end == std::string::npos)
        note.clear();
    else
        note.resize(end + 1);
    const std::vector<std::string> lines = SplitLines(note);
    const std::string archive = FindPathNoCase(ArchiveFilePath());
    const int64_t now = fileSize(archive);
    int64_t before = 0;
    int64_t after = 0;
    if (!lines.empty() && wholeNumber(GetField(lines[0], 0, ";"), before) &&
        wholeNumber(GetField(lines[0], 1, ";"), after) && after > before) {
        if (now >= after) {
            // The lines are in: the alarms whose files are left are gone.
            std::vector<std::string> files;
            int64_t number = 0;
            for (size_t i = 1; i < lines.size(); ++i)
                if (wholeNumber(lines[i], number))
                    files.push_back(EventFilePath(int32_t(number)));
            DeleteFiles(files);
        } else if (now > before) {
            // Part of the lines (a power cut): the alarms are archived anew.
            if (!CutFile(archive, before))
                WriteLog("The archive file could not be cut back to before an interrupted write",
                         LogFailure, LogKind::Station);
        }
    }
    DeleteFile(notePath);
}

void CloseArchivingNote()
{
    if (station().AlarmRemovals)
        archivingNote().Close();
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
        // is over the limit, each new alarm archives two of the oldest with
        // their files itself, so the store shrinks back while they come.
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
