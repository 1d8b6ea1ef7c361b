#pragma once
// What the three files of trimming share: the state of the passes, the
// archiving note and the refused removals, which the Station keeps
// (AlarmRemovals), and the calls each file makes into the others. The job
// and its passes are in AlarmTrimming.cpp, the archiving note in
// ArchivingNote.cpp, the deleting thread's hand-backs and the refused
// removals tried again in RefusedRemovals.cpp. Private to alarms/store.
#include "foundation/SlicedJob.h"
#include "platform/files/DeleteWorker.h"
#include "platform/files/OpenNoteFile.h"

#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace orvane {

class AlarmRemovals;
class cAlarm;

namespace trimming {

// The most alarms that leave together: their archive lines go in one write,
// under one note.
constexpr size_t BatchSize = 32;

// The names of parts done that the note may still hold before it is written
// anew with the parts under way only: the note, and the numbers it keeps
// from new alarms, stay bounded while deleting never quite catches up.
constexpr size_t NoteRewriteNames = 4096;

// A removal the system refused (a folder whose permissions changed, a disk
// with errors, a read-only file system) is tried again after this long, and
// after twice as long each time it still fails, up to the longest: a disk
// that refuses removals for hours costs a try of each file every few
// seconds, and one that removes again is seen within seconds.
constexpr auto FirstRetryAfter = std::chrono::milliseconds(1000);
constexpr auto LongestRetryAfter = std::chrono::milliseconds(8000);

// Why a part was not archived: its lines could not be appended to the
// archive file, or the note that must name them first could not be written.
enum class NotArchived { ArchiveFile, Note };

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

// The station's one (AlarmTrimming.cpp).
AlarmRemovals& removals();

// The archiving note (ArchivingNote.cpp).
std::string ArchivingNotePath();
std::string reasonText(int error);

// Archives the alarms (one write of their lines, under the note); false
// when the lines could not be written (nothing changed; Why and Error say
// what failed). Part: what was noted (none when no alarm had a line).
bool archiveUnderNote(const std::vector<std::shared_ptr<cAlarm>>& alarms, std::shared_ptr<NotedPart>& part,
                      NotArchived& why, int& error);
void noteIsStale(int error);
bool writeNoteAnew();
void settleNote();

// The deleting thread's hand-backs and the refused removals (RefusedRemovals.cpp).
void scheduleRetry();
void handOverFiles(const std::shared_ptr<NotedPart>& part, std::vector<std::string> files, bool waitedFor);
void retryRefusedRemovals();
void tellTrimmingWaits();
std::string filesText(uint64_t n);

} // namespace trimming

// The passes waiting and the one under way; one pass at a time, in the
// order they were asked for.
class AlarmRemovals {
public:
    AlarmRemovals()
    {
        retryTimer.setSingleShot(true);
        QObject::connect(&retryTimer, &QTimer::timeout, [] { trimming::retryRefusedRemovals(); });
    }
    // Each slice archives one part (removalSlice): the usual trimming of a
    // few alarms is over before the new alarm's presentation ends, an alarm
    // that comes while a pass of thousands is under way waits for one part
    // at most, and on an idle loop the slices follow one another at once.
    SlicedJob job{"job trimming alarms", int(trimming::BatchSize), std::chrono::microseconds(250)};
    // What new alarms past the limit owe to the pass under way (alarms).
    size_t keepPaceOwed = 0;
    size_t partSize = trimming::BatchSize;  // the alarms of a part (tests make it fewer)
    // What an alarm of the last part cost of the thread's processor time,
    // and the clock that tells it (tests give it their own).
    std::chrono::nanoseconds perAlarm{0};
    std::function<std::chrono::nanoseconds()> processorClock;
    std::deque<trimming::Removal> queue;
    bool trimAsked = false;  // a new alarm asked for trimming meanwhile
    OpenNoteFile note;       // the archiving note (ArchivingNotePath)
    // Archived parts whose files are not all removed yet, in the order they
    // were noted, and how many of their files are left.
    std::deque<std::shared_ptr<trimming::NotedPart>> noted;
    size_t filesBeingDeleted = 0;
    // Of the files in the deleting thread's hands, those the storing of new
    // alarms does not wait for (an operator's, a start's, those tried again).
    size_t filesNotWaitedFor = 0;
    // The file numbers the note on disk names: those of the parts under way
    // and of the parts done since it was last emptied or written anew. The
    // next start deletes the files the note names, so no new alarm's file
    // takes one of these numbers (EventFileNumberClaimed).
    std::unordered_set<int32_t> notedNumbers;
    size_t namesDone = 0;  // of parts done, still in the note
    size_t writeAnewAt = trimming::NoteRewriteNames;
    size_t rewriteNamesForTests = trimming::NoteRewriteNames;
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
    std::shared_ptr<trimming::NotedPart> startPart;
    // The last archive write that failed (a full disk): passes wait a while.
    std::chrono::steady_clock::time_point archiveFailedAt{};
    bool archiveFailed = false;
    // Removals the system refused, to be tried again at the next tick of
    // the timer, and the files of such tries in the thread's hands.
    std::vector<trimming::RefusedRemoval> refused;
    size_t retriesOut = 0;
    std::chrono::milliseconds retryAfter = trimming::FirstRetryAfter;
    QTimer retryTimer;
    trimming::RemovalEpisode episode;
    // Deletes the files of archived parts, in the order they were archived.
    // Last, so that it ends first: its hand-backs touch the members above.
    DeleteWorker deleter;
};

} // namespace orvane
