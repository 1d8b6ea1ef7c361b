#pragma once
// A stop asked for by a signal and not yet carried out. The signal handler
// notes it at once; the stop itself runs on the event loop. Work that
// handles many items in one go (a chunk of many telegrams) looks here
// between items and leaves the rest, so the stop is not held back until the
// whole chunk is done.

namespace orvane {

// Async-signal-safe.
void NoteStopRequested();
bool StopRequested();
// The event loop has taken the stop over.
void ClearStopRequested();

} // namespace orvane
