#pragma once
// Names and byte forms of the alarm files: the alarm file of one alarm,
// its record and the archive line.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

class cAlarm;

// "A" + seven digits of the file number + ".eve" (42 gives A0000042.eve).
std::string EventFileName(int32_t filePointer);
// The number of such a name (characters 2 to 8); false for another name.
bool EventFileNumberOf(const std::string& name, int32_t& filePointer);
// The alarm files' folder, relative to the data folder.
inline constexpr const char* EventFolderInDataFolder = "Data/Events";
// DataPath + "Data/Events/" + EventFileName(filePointer)
std::string EventFilePath(int32_t filePointer);
// DataPath + "Data/Archive.TXT"
std::string ArchiveFilePath();
// DataPath + "Data/HeldResetEvents/" + EventFileName(filePointer): a reset
// event held for its alarm, under the number its alarm file will have.
std::string HeldEventFilePath(int32_t filePointer);

// A held reset event's file: its alarm file's bytes (leading Long and
// record), then what the record leaves out and its release needs: the
// translation kind (Integer), the SIA data code (text), whether it was
// translated, followed by speech and a confirmation SMS (Booleans) and its
// zero trim (Integer).
std::string EncodeHeldEvent(const cAlarm& alarm);
// The same appended to Bytes, from the alarm's file bytes made already
// (AlarmFileBytes): a new alarm's are made once, for its record written
// ahead and for its file.
void AppendHeldEvent(std::string& bytes, const cAlarm& alarm, std::string_view fileBytes);
// A new alarm file's bytes: the leading Long (5 + the record's length) and
// the record, as the alarm stands now.
std::string AlarmFileBytes(const cAlarm& alarm);
// Reads such a file into alarm (its m_FilePointer is left to the caller);
// false, with alarm unchanged, when the bytes end too soon.
bool DecodeHeldEvent(std::string_view bytes, cAlarm& alarm);

// The record of an alarm file without its leading Long: 33 fields, Integer
// 2 bytes, Long 4, Date 8 (little-endian), text as a 2-byte length and its
// bytes; the small comment exactly smallCommentSize characters wide.
std::string EncodeEventRecord(const cAlarm& alarm, int16_t smallCommentSize);

// The archive line of an alarm with its CR LF: the fixed 33-field list, or
// the ArchiveLogFileTimeFormat template when that setting is not empty.
std::string ArchiveLine(const cAlarm& alarm);

} // namespace orvane
