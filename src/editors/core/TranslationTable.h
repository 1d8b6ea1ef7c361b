#pragma once
// The two table files of a translation as the table editor reads and writes
// them: Settings/<name>.IdCode (objects) and Settings/<name>.TypeCode (event
// types). A line that does not begin with ";" and holds a ";" is a record;
// every other non-empty line (comments, FORMAT=, PADDING=, ZEROTRIM=, other
// text) is kept as text and written back, those before the first record in
// front of the records and the others after them. Lines are trimmed of
// spaces and empty lines are dropped, so a table read and written again
// stays byte for byte the same.
//
// The editor shows a record as cells, one per column; whatever of a record
// it does not show (a third part of the ID-code field, a fourth part of the
// map field, fields after the last column's field, the part of a type-code
// field after its "/") is carried through a save unchanged.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Kind of table as the opener hands it over: 0 ID codes, any other value
// type codes.
inline bool IsIdCodeTable(int16_t FileType) { return FileType == 0; }

struct CodeColumn {
    int32_t HeaderText;    // language text of the header
    int32_t DefaultWidth;  // twips
    bool Centred;
    // Characters the cell may not hold: ";" separates the fields of every
    // record, "/" the parts of the fields the format splits.
    std::string_view Forbidden;
};
// The columns of a kind, column 1 first.
const std::vector<CodeColumn>& CodeColumns(bool IdCodes);

// ID-code columns (1-based) that hold the flag "X" or nothing.
constexpr int IdCodeMatchClidColumn = 11;
constexpr int IdCodeClidResetsAliveTestColumn = 12;

struct CodeRecord {
    std::vector<std::string> Cells;  // column n at index n - 1
    std::string MoreCodeParts;       // rest of field 0 after the parts shown, from its "/"
    std::string MoreMapParts;        // ID codes: rest of field 3 after map Y, from its "/"
    std::string MoreFields;          // the record after the ";" that ends the last field shown
};

struct TranslationTableText {
    std::string LinesBeforeCodes;  // non-record lines before the first record, each ended by CR LF
    std::string LinesAfterCodes;   // the other non-record lines, each ended by CR LF
    std::vector<CodeRecord> Records;
};

// A trimmed line is a record when it does not begin with ";" and holds ";".
bool IsTableRecordLine(std::string_view TrimmedLine);

CodeRecord ParseCodeRecord(std::string_view Line, bool IdCodes);
// The record line without its line end; ID-code lines have 11 fields and
// end with ";" (before any carried fields).
std::string FormatCodeRecord(const CodeRecord& Record, bool IdCodes);

TranslationTableText ParseTranslationTable(std::string_view FileBytes, bool IdCodes);
// The non-record lines before the records and one empty line, one line per
// record, the lines after the records and one empty line.
std::string FormatTranslationTable(const TranslationTableText& Table, bool IdCodes);

// An alive-test cell is written back only when it is in use: it holds ":"
// (times of day) or begins with a number above 0.
bool AliveTestInUse(std::string_view Cell);

// The lengths of ID code, priority and type code from the last FORMAT= line
// of an ID-code file (its 2nd, 4th and 6th values); 0 without one.
struct CodeFormatLengths {
    int16_t IdCode = 0;
    int16_t Prio = 0;
    int16_t TypeCode = 0;
};
CodeFormatLengths ReadCodeFormatLengths(std::string_view IdCodeFileBytes);

// The first cell (0-based column index) holding a character its column may
// not hold, with that character; Column -1 when every cell is fine.
struct CellProblem {
    int Column = -1;
    char Character = 0;
};
CellProblem FindForbiddenCharacter(const std::vector<std::string>& Cells, bool IdCodes);

} // namespace orvane
