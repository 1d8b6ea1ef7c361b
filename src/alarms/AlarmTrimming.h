#pragma once
// The job that takes alarms out of the station by archiving (trimming to
// the limits, purging by age), a part of a batch at a time.
#include "foundation/SlicedJob.h"

namespace orvane {

// The job itself: tests give it a share of a few items a slice, so that a
// pass is seen, or ended, between two of its turns.
SlicedJob& AlarmRemovalJob();
// The thread that deletes the files of archived alarms: tests hold it to see
// what a stop or a kill leaves while it works.
class DeleteWorker;
DeleteWorker& ArchivedFilesDeleter();

} // namespace orvane
