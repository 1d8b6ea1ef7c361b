#pragma once
// Writes through a descriptor the caller keeps open.
#include "platform/files/AppendWholeLines.h"

#include <string>
#include <string_view>

namespace orvane {

// A file kept open for appending (the continuous debug file): its
// descriptor, never 0 (a caller may keep 0 for "closed"); -1 when it cannot
// be opened. Created when missing.
int OpenForAppending(const std::string& path);
// Appends to a descriptor of OpenForAppending as AppendWholeLines does.
AppendResult AppendToDescriptor(int fd, std::string_view bytes);
// Closes a descriptor of OpenForAppending.
void CloseDescriptor(int fd);

// Writes all bytes to an open file descriptor, going on after partial
// writes and interrupted calls; false on the first error.
bool WriteAllToDescriptor(int fd, std::string_view bytes);

} // namespace orvane
