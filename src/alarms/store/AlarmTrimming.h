#pragma once
// The job that takes alarms out of the station by archiving (trimming to
// the limits, purging by age), a part of a batch at a time.
#include "foundation/SlicedJob.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace orvane {

class cAlarm;

// Archives and removes these alarms (chosen by their age, in collection
// order) in a pass as trimming does; the log counts them with the text of
// the purge by age.
void PurgeAlarms(std::vector<std::shared_ptr<cAlarm>> Aged);

// The job itself; each of its slices archives one part.
SlicedJob& AlarmRemovalJob();
// Tests: parts of a few alarms, so that a pass is seen, or ended, between two
// of its turns.
void SetTrimmingPartForTests(size_t Alarms);
// Tests: the clock of the loop thread's processor time by which a part's
// cost an alarm is measured (none: the thread's own).
void SetTrimmingProcessorClockForTests(std::function<std::chrono::nanoseconds()> Clock);
// Tests: the names of parts done the archiving note holds before it is
// written anew with the parts under way, so that a few alarms reach it.
void SetNoteRewriteForTests(size_t Names);
// Tests: when the removals the system refused are tried again (the wait the
// retry timer was set to; zero while no try is due), and that timer's tick
// made at the next turn of the loop instead.
std::chrono::milliseconds RefusedRemovalsRetryDueForTests();
void RetryRefusedRemovalsSoonForTests();
// The thread that deletes the files of archived alarms: tests hold it to see
// what a stop or a kill leaves while it works.
class DeleteWorker;
DeleteWorker& ArchivedFilesDeleter();

} // namespace orvane
