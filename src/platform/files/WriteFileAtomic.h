#pragma once
// Whole files written so that a crash never leaves one half-written.
#include <string>
#include <string_view>

namespace orvane {

// Writes through a temporary file in the same folder and a rename, so a crash
// never leaves a half-written file. An existing file found ignoring case is
// replaced under its own name, with its permissions. With flushToDisk the
// content is on the disk before the rename, so a power cut cannot leave the
// file empty (for settings; alarm files are not flushed one by one).
bool WriteFileAtomic(const std::string& path, std::string_view bytes, bool flushToDisk = false);

// As WriteFileAtomic, for a file that the caller has just found missing in
// every spelling (FileExists): it is made under the name as given without
// looking for it again. A name that has been taken meanwhile is never
// replaced: false with errno EEXIST, the file there left as it is (a caller
// that chose the name, such as an alarm's number, chooses another).
bool WriteNewFileAtomic(const std::string& path, std::string_view bytes);

} // namespace orvane
