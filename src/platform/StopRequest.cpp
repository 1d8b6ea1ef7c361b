/*
 * Keeps the pending stop in one process-wide flag of a type a signal handler may write.
 */
#include "platform/StopRequest.h"

#include <csignal>

namespace orvane {

namespace {
volatile std::sig_atomic_t g_stopRequested = 0;
} // namespace

void NoteStopRequested() { g_stopRequested = 1; }
bool StopRequested() { return g_stopRequested != 0; }
void ClearStopRequested() { g_stopRequested = 0; }

} // namespace orvane
