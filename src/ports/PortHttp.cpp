// HTTP event-queue poll: placeholders until the poll is written (replace this
// file whole).
#include "ports/cPort.h"

namespace orvane {

void cPort::CyclicHTTPCleanup(int32_t) {}

void cPort::CyclicHTTPPoll(int32_t) {}

void cPort::ParseVirtualReceiverEvent(const std::string&) {}

void cPort::CancelHTTPRequest() {}

} // namespace orvane
