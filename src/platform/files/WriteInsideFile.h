#pragma once
// Changes inside an existing file: bytes at an offset, a cut, room set aside.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Writes the bytes at Offset of an existing file (one write: within one
// disk sector it lands whole or not at all).
bool WriteAtOffset(const std::string& path, int64_t Offset, std::string_view bytes);
// Cuts the file to Size bytes.
bool CutFile(const std::string& path, int64_t Size);
// Makes the file when missing and gives it room on the disk for Size bytes
// (filled with zeros), so that writes within them need no further room. A
// larger file keeps its size. False, with the file as it was, when the room
// cannot be had.
bool PreallocateFile(const std::string& path, int64_t Size);

} // namespace orvane
