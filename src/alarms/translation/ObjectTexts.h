#pragma once
// The texts an operator keeps per object and the formats the detail windows
// read and write them in:
//   - the file names made from a translation name and an ID code (comment
//     history, object information, type-code information);
//   - the object-information layout ([ObjectInfoEditform] entries) and the
//     object-information data file with its one-line-per-field record;
//   - the header of a new comment and the manual paging line of an alarm.
// No file is touched here; the windows read and write through StationFiles.
#include "platform/OleDate.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class cAlarm;

// ---------------------------------------------------------------------------
// File names of an object
// ---------------------------------------------------------------------------

// A name taken from a translation or a received telegram may become one
// component of a path: not "." or "..", and no "/", "\", ":" or control
// character. An empty name adds no level and is allowed.
bool IsSafeObjectNameComponent(std::string_view Name);

// The files of one object, relative to the data folder with "\" separators
// as the station protocol carries them. Empty (nullopt) when the translation
// name, the ID code or the type code cannot be a path component; the refusal
// is logged (category 3) with the names made printable.
struct ObjectFileNames {
    std::string Comments;             // Comments\<translation>\<ID code>.TXT
    std::string Information;          // Information\<translation>\<ID code>.TXT
    std::string TypeCodeInformation;  // Information\<translation>\<ID code>\<type code>.TXT
    std::string InformationFolder;    // Information\<translation>
    std::string CommentsFolder;       // Comments\<translation>
};
std::optional<ObjectFileNames> ObjectFilesOf(std::string_view Translation, std::string_view IdCode,
                                             std::string_view TypeCode = {});
// The same for a comment key "translation/ID code" (split at its first "/").
std::optional<ObjectFileNames> ObjectFilesOfKey(std::string_view CommentKey, std::string_view TypeCode = {});

// ---------------------------------------------------------------------------
// Object-information layout
// ---------------------------------------------------------------------------

// One KEY=VALUE entry of the layout: Key upper-cased (not trimmed), Value
// trimmed of spaces; an entry without "=" has an empty key.
struct LayoutEntry {
    std::string Key;
    std::string Value;
};

// The entries of a section list (each followed by NUL), in order, up to the
// first empty one.
std::vector<LayoutEntry> LayoutEntries(std::string_view SectionList);

// Field Index (0-based) of an entry's value split at ",", untrimmed.
std::string LayoutField(const LayoutEntry& Entry, int Index);
// The numeric value of field Index (0 for an empty or missing field or text
// that does not begin with a number), rounded half to even.
long LayoutNumber(const LayoutEntry& Entry, int Index);
// A field number of a TEXTBOX or MULTILINETEXTBOX entry: its field 0 when
// it lies within 0..32767, else nothing (such entries create no control).
std::optional<int16_t> LayoutFieldNumber(const LayoutEntry& Entry);

// A caption field: "@" followed by a number above 0 is that language text,
// anything else is shown as written.
std::string LayoutCaption(std::string_view Field);

// The largest field number of the layout's text boxes; 0 when none.
int16_t LayoutMaxIndex(const std::vector<LayoutEntry>& Entries);

// ---------------------------------------------------------------------------
// Object-information data file and form record
// ---------------------------------------------------------------------------

// The values of fields 0..MaxIndex from a file text (lines ended by CR LF):
// "|" removed, "\r\n" in any letter case turned into CR LF; a missing line
// gives an empty value.
std::vector<std::string> FieldValuesFromText(std::string_view Text, int MaxIndex);
// The same for the comment window's information, which shows every value as
// it stands: "|" is kept.
std::vector<std::string> InformationValuesFromText(std::string_view Text, int MaxIndex);

// The form record of field values: each value with "|" removed, CR LF (and a
// lone LF) written as "\r\n", leading spaces removed, followed by "|".
std::string FormRecord(const std::vector<std::string>& Values);

// The data file text of a record: every "|" becomes CR LF.
std::string FileTextOfRecord(std::string_view Record);

// A value of the information text for display: "\r\n" (any letter case)
// becomes CR LF.
std::string DecodeLineBreaks(std::string_view Value);

// ---------------------------------------------------------------------------
// Comment history
// ---------------------------------------------------------------------------

// The header of a new comment: when the window came from the list of
// unacknowledged alarms "date time initials", else "date time) (<text 1054>)
// initials"; for an alarm then " (alarm date time)" CR LF "<type text>";
// then CR LF. Dates in "Short Date", times in "Long Time".
std::string CommentHeader(const cAlarm* Alarm, bool FromUnackedList, VbDate Now, std::string_view Initials);

// The text a comment window writes: the history, then, when both hold text
// and Separated, one CR LF (the empty line that Save puts between entries;
// End alarm appends its entry without it), and the new entry.
std::string CommentFileText(std::string_view History, std::string_view NewEntry, bool Separated);

// The manual paging line: "3||||||" receiver "|" the alarm expanded with
// ManualTransmissionFormat ("YYYY-MM-DD", "HH:NN:SS") and one LF; the small
// comment field shows SmallComment. Every field is one line
// (FormatAlarmLine), the operator's comment too.
std::string ManualTransmissionLine(std::string_view Receiver, const cAlarm& Alarm, std::string_view SmallComment);

} // namespace orvane
