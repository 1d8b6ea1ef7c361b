#pragma once
// A name the station itself is about to take away or replace (a removal, a
// rename from or onto it, a file handed to the deleting thread): work held
// back on that name (a record in the reserve for a full disk not yet
// cleared, whose start would look for the file and lines at that name) is
// finished first, so that a kill right after the change finds none of it.
#include <string_view>

namespace orvane {

// Called with the native path about to change ("" when only a descriptor
// and a name in it are known, so any name may be it). One at a time; set
// on the thread that holds the data folder, and called on that thread
// only (another thread's removals are handed over from it).
using NameChangeAhead = void (*)(std::string_view Native);
void SetBeforeNameChange(NameChangeAhead Ahead);
void BeforeNameChange(std::string_view Native);

} // namespace orvane
