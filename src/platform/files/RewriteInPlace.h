#pragma once
// A file's bytes changed: in place within one disk sector where it can be,
// else the whole file replaced.
#include "platform/files/FileStamp.h"

#include <string>
#include <string_view>

namespace orvane {

// Turns a file that holds `before` into `after`. When both have the same
// length and the bytes that differ lie within one 512-byte disk sector, only
// those bytes are overwritten in place (a sector is written whole or not at
// all, so the file is never seen half-changed); otherwise, or when the file
// no longer holds `before`, the whole file is replaced as by WriteFileAtomic
// (flushed to disk unless told otherwise: settings files are, alarm files
// are not). False for a read-only file, as WriteFileAtomic.
bool RewriteFileBytes(const std::string& path, std::string_view before, std::string_view after,
                      bool flushToDisk = true);

// The in-place part of RewriteFileBytes alone. Written gives the stamp the
// file has after the change; NotInPlace (lengths differ, the change spans
// two sectors, or the file cannot be opened for writing) and NotAsExpected
// (the file no longer holds `before`) leave the file as it was.
enum class InPlaceRewrite { Written, Unchanged, NotInPlace, NotAsExpected, ReadOnly };
InPlaceRewrite RewriteFileBytesInPlace(const std::string& path, std::string_view before, std::string_view after,
                                       FileStamp& stamp);
// The same for a file that the caller has just looked at: Seen is the stamp
// it found under the name as given, and `before` what the file held then. A
// few such files stay open between their rewrites (a counter stepped for
// every alarm), so a rewrite costs the read of the bytes it replaces, their
// write and the look at the stamp it leaves; a file no longer the one seen
// is opened again by its name.
InPlaceRewrite RewriteSeenFileBytesInPlace(const std::string& path, const FileStamp& seen, std::string_view before,
                                           std::string_view after, FileStamp& stamp);

} // namespace orvane
