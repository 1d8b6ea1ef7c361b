#pragma once
// Appends to files kept open between one append and the next (the day
// files, the archive, the journals), each used only while its name still
// leads to the file kept open (OpenDescriptors.h: looked at, or vouched for
// by the system's notices).
#include "platform/files/AppendWholeLines.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

// AppendWholeLines for a file that is read-only between writes (the day
// files): it is made writable for the append and read-only again after it.
// A station whose user may write a read-only file (root) appends to it as it
// is.
// The file is kept open for the next line (one per folder, a few folders):
// each line goes to it while the name still leads to the file kept open,
// and opens it again when it was removed, renamed or replaced meanwhile.
AppendResult AppendToReadOnlyFile(const std::string& path, std::string_view bytes);
// AppendWholeLines for a file appended to often (the archive): the file is
// kept open for the next bytes while the name still leads to it, opening
// (or making) the name again when the file was removed, renamed or replaced
// meanwhile. Before, when given, runs with the size the file holds, before
// the bytes go in; when it returns false nothing is written (Failed).
AppendResult AppendToOpenFile(const std::string& path, std::string_view bytes,
                              const std::function<bool(int64_t SizeBefore)>& Before = {});

// Appends to a file whose end the caller keeps (a journal): the bytes go at
// End, or at the end of a file that has become shorter (cut or replaced);
// what lies past End (the start of a line a power cut left half written) is
// cut off first. End moves past the bytes. Created when missing; a
// read-only file stays as it is (false); a write cut short leaves End where
// it was and the file cut back to it. The file is kept open for the next
// bytes (a few journals) and opened again once its name leads elsewhere.
bool AppendAfterKnownEnd(const std::string& path, int64_t& End, std::string_view bytes);

} // namespace orvane
