#pragma once
// Names and byte forms of the alarm files: the alarm file of one alarm,
// its record and the archive line.
#include <cstdint>
#include <string>

namespace orvane {

class cAlarm;

// "A" + seven digits of the file number + ".eve" (42 gives A0000042.eve).
std::string EventFileName(int32_t filePointer);
// DataPath + "Data/Events/" + EventFileName(filePointer)
std::string EventFilePath(int32_t filePointer);
// DataPath + "Data/Archive.TXT"
std::string ArchiveFilePath();

// The record of an alarm file without its leading Long: 33 fields, Integer
// 2 bytes, Long 4, Date 8 (little-endian), text as a 2-byte length and its
// bytes; the small comment exactly smallCommentSize characters wide.
std::string EncodeEventRecord(const cAlarm& alarm, int16_t smallCommentSize);

// The archive line of an alarm with its CR LF: the fixed 33-field list, or
// the ArchiveLogFileTimeFormat template when that setting is not empty.
std::string ArchiveLine(const cAlarm& alarm);

} // namespace orvane
