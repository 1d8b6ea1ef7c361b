// Alarms leave the station by archiving: when the collection grows past its
// limits after a new alarm, and when they are older than MaxAlarmDays. Many
// alarms leave a part of a batch at a time, as many as a short turn of the
// event loop allows (foundation/SlicedJob.h).
#include "alarms/store/AlarmTrimming.h"
#include "alarms/store/AlarmRemovals.h"

#include "alarms/AlarmFiles.h"
#include "alarms/store/AlarmIndex.h"
#include "alarms/store/AlarmLimits.h"
#include "alarms/store/AlarmArchiving.h"
#include "alarms/AlarmViews.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/PagingLastTry.h"
#include "alarms/store/ReadNoteNames.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "foundation/TestSwitches.h"
#include "platform/HoldWatch.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>

namespace orvane {

namespace trimming {

namespace {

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
// the next part of the pass waits for it: the files a pass has archived and
// not yet removed stay within a batch and the part under way.
constexpr size_t MostFilesLagging = BatchSize;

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
    if (part)
        handOverFiles(part, std::move(files), !byOperator);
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

} // namespace

AlarmRemovals& removals()
{
    Station& s = station();
    if (!s.AlarmRemovals) {
        s.AlarmRemovals = std::make_shared<AlarmRemovals>();
        // A pass that waits for the deleting thread goes on once a test
        // holds the thread, as it does once the thread catches up.
        s.AlarmRemovals->deleter.WhenHeld([] { removals().job.GoOn(); });
        // The end-to-end tests' stand-ins for a disk slow to remove files, for
        // one that makes each removal wait (it discards the freed blocks) and
        // for a kill that lands while files wait to be deleted; and the
        // benchmarks' count of removers.
        if (const auto slow = TestSwitchesOfTheRun().slowDeletesUs)
            s.AlarmRemovals->deleter.SlowDown(std::chrono::microseconds(*slow));
        if (const auto wait = TestSwitchesOfTheRun().deletesWaitUs)
            s.AlarmRemovals->deleter.WaitForTheDisk(std::chrono::microseconds(*wait));
        if (const auto hold = TestSwitchesOfTheRun().holdDeletesAfter)
            s.AlarmRemovals->deleter.HoldAfter(*hold);
        if (const auto removers = TestSwitchesOfTheRun().removers)
            s.AlarmRemovals->deleter.SetRemovers(size_t(std::max<int64_t>(*removers, 1)));
    }
    return *s.AlarmRemovals;
}

namespace {

// A pass goes on while the deleting thread lags behind it by a batch at
// most (an operator's archiving of many alarms, the files a start takes up
// and removals tried again do not count): past that, its next part waits,
// and the loop serves ports, timers and clients meanwhile, until the
// thread's hand-backs say it has caught up (sendToDeleter). A removal the
// system refuses does not hold it up: it is tried, refused and handed back
// at once.
bool deletesLag()
{
    AlarmRemovals& all = removals();
    return all.deleter.Lags(MostFilesLagging + all.filesNotWaitedFor);
}

// How far each class (the test alarms, the others) stands past its limit;
// the index keeps the counts as alarms come, go and change. Nothing is past
// when neither class has a limit of one or more: such a station keeps every
// alarm.
struct Excess {
    int64_t tests = 0;
    int64_t normals = 0;
    bool over = false;        // a class is over its limit
    bool pastMargin = false;  // ... by the margin: a pass starts
};
Excess excessOf(const Station& s)
{
    if (s.MaxAlarms <= 0 && s.MaxTestAlarms <= 0)
        return {};
    const int64_t tests = AlarmIndex::Of(s.AlarmCollection).TestAlarmCount(s.AliveTest2ResetTimerPrio);
    const int64_t normals = static_cast<int64_t>(s.AlarmCollection.size()) - tests;
    return {tests - s.MaxTestAlarms, normals - s.MaxAlarms,
            OverItsLimit(tests, s.MaxTestAlarms) || OverItsLimit(normals, s.MaxAlarms),
            OverItsLimitByTheMargin(tests, s.MaxTestAlarms) || OverItsLimitByTheMargin(normals, s.MaxAlarms)};
}

// The trimming pass the collection needs now: the oldest alarms of each
// class with too many, in collection order, but those a note of presented
// input names; false when none is needed.
bool trimmingPass(Removal& r)
{
    const Station& s = station();
    Excess excess = excessOf(s);
    if (!excess.pastMargin)
        return false;
    const int16_t testPrio = s.AliveTest2ResetTimerPrio;
    r.textId = 1149;
    for (size_t pos = 0; pos < s.AlarmCollection.size() && (excess.tests > 0 || excess.normals > 0); ++pos) {
        const auto& a = s.AlarmCollection[pos];
        // An alarm of the record a port's note is at stays, so that a start
        // after a kill finds it presented (ReadNoteNames.h); the next
        // alarm in order goes in its place.
        if (a && NamedByReadNote(a->m_AlarmId))
            continue;
        int64_t& left = a && IsTestAlarm(*a, testPrio) ? excess.tests : excess.normals;
        if (left > 0) {
            r.alarms.push_back(a);
            --left;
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

// The pass holds the alarms it has taken out, from From to its next, no
// longer: each part's go with the part's turn, not every alarm of a pass of
// a hundred thousand in its last turn (their texts freed at once held the
// loop for a time that grew with the store).
void letGo(Removal& r, size_t from)
{
    for (size_t i = from; i < r.next; ++i)
        r.alarms[i].reset();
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
    const size_t from = r.next;
    r.next = end;
    letGo(r, from);
    if (noted)
        handOverFiles(noted, std::move(files), false);
    return part.size();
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
            if (!r.found && deletesLag()) {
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
            if (positions.empty()) {
                letGo(r, before);
                return false;  // none of the batch is left: the next one in the next slice
            }
            const size_t removed = archiveAndRemove(positions);
            if (removed == 0) {
                r.next = before;
                r.failed = true;  // the archive cannot be written: the rest stays
                all.archiveFailed = true;
                all.archiveFailedAt = std::chrono::steady_clock::now();
                continue;
            }
            letGo(r, before);
            all.perAlarm = (processorTime() - began) / removed;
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

} // namespace trimming

using namespace trimming;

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

void TrimAlarmCollection()
{
    Station& s = station();
    // A pass under way: the alarms it is about to take still count, so the
    // question is asked again once it is over.
    if (s.AlarmRemovals && s.AlarmRemovals->job.Running()) {
        s.AlarmRemovals->trimAsked = true;
        // Alarms that come faster than the slices between them archive (a
        // flood) would leave the store growing far past its limit: while it
        // is over the limit, each new alarm archives two of the oldest (a
        // batch every sixteen alarms), so the store shrinks back while they
        // come (their files go on the deleting thread).
        AlarmRemovals& all = *s.AlarmRemovals;
        if (excessOf(s).over) {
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
