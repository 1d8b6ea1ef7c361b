// The files of archived alarms go to the deleting thread and come back
// from it; a removal the system refuses is tried again on a timer whose
// pace grows, until the file is gone.
#include "alarms/store/AlarmRemovals.h"
#include "alarms/store/AlarmTrimming.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/HoldWatch.h"
#include "platform/Paths.h"

#include <algorithm>
#include <iterator>

namespace orvane::trimming {

void scheduleRetry()
{
    AlarmRemovals& all = removals();
    if (!all.retryTimer.isActive())
        all.retryTimer.start(all.retryAfter);
}

std::string filesText(uint64_t n)
{
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

namespace {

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

} // namespace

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

} // namespace orvane::trimming

namespace orvane {

std::chrono::milliseconds RefusedRemovalsRetryDueForTests()
{
    const QTimer& timer = trimming::removals().retryTimer;
    return timer.isActive() ? timer.intervalAsDuration() : std::chrono::milliseconds(0);
}

void RetryRefusedRemovalsSoonForTests()
{
    QTimer& timer = trimming::removals().retryTimer;
    if (timer.isActive())
        timer.start(0);
}

} // namespace orvane
