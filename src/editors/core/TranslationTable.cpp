/*
 * Turns the text of a translation table into records of cells for editing, and back into text.
 * ParseTranslationTable trims the lines, separates records from other lines and has
 * ParseCodeRecord split the records; FormatTranslationTable writes them again through
 * FormatCodeRecord. Parts and fields that have no cell are kept as text in the record, so they
 * survive the round trip. The cell order is shared by ParseCodeRecord, FormatCodeRecord and
 * CodeColumns and must change in all three together. IdCodes chooses between two record layouts
 * and must be the same for reading and writing one table.
 */
#include "editors/core/TranslationTable.h"

#include "foundation/Helpers.h"
#include "platform/Cp1252.h"
#include "platform/files/TextLines.h"
#include "platform/VbValue.h"

namespace orvane {

namespace {

// Fields of a record that the editor shows.
constexpr int IdCodeFieldCount = 11;
// Both counts are of fields between ";", not of cells: the 11 fields of an ID code fill 14 cells,
// because field 0 gives two and field 3 three.
constexpr int TypeCodeFieldCount = 4;

// Position just after the n-th (1-based) occurrence of c, or npos.
size_t afterOccurrence(std::string_view text, char c, int n)
{
    size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        const size_t found = text.find(c, pos);
        if (found == std::string_view::npos)
            return std::string_view::npos;
        pos = found + 1;
    }
    return pos;
}

// The text from the n-th occurrence of c on (c included), "" when there is
// no such occurrence.
std::string fromOccurrence(std::string_view text, char c, int n)
{
    const size_t after = afterOccurrence(text, c, n);
    return after == std::string_view::npos ? std::string() : std::string(text.substr(after - 1));
}

std::string field(std::string_view text, int index, char separator)
{
    return GetField(text, index, std::string_view(&separator, 1));
}

const char* flag(bool on) { return on ? "X" : ""; }

} // namespace

const std::vector<CodeColumn>& CodeColumns(bool IdCodes)
{
    // The last value of a column lists the characters its cells must not hold: ";" would split the
    // field, "/" a part of it. The two flag columns list none, as their text is never written.
    static const std::vector<CodeColumn> idCodes = {
        {1701, 900, false, ";/"},  {1702, 1110, false, ";/"}, {1703, 2175, false, ";"}, {1704, 850, false, ";"},
        {1705, 1365, false, ";/"}, {1706, 630, false, ";/"},  {1707, 600, false, ";/"}, {1708, 900, false, ";"},
        {1709, 600, false, ";"},   {942, 600, false, ";"},    {943, 600, true, ""},     {944, 600, true, ""},
        {948, 900, false, ";"},    {1714, 850, false, ";"},
    };
    static const std::vector<CodeColumn> typeCodes = {
        {1710, 1035, false, ";/"},
        {1711, 750, false, ";"},
        {1712, 3500, false, ";"},
        {1713, 1300, false, ";"},
    };
    return IdCodes ? idCodes : typeCodes;
}

// Needs a trimmed line: with a blank before it, a leading ";" would no longer keep the line from
// counting as a record.
bool IsTableRecordLine(std::string_view TrimmedLine)
{
    return !TrimmedLine.empty() && TrimmedLine.front() != ';' && TrimmedLine.find(';') != std::string_view::npos;
}

bool AliveTestInUse(std::string_view Cell)
{
    // "30" and "0:00" count as in use, "0" and an empty cell do not.
    return Cell.find(':') != std::string_view::npos || Val(Cell) > 0;
}

CodeRecord ParseCodeRecord(std::string_view Line, bool IdCodes)
{
    CodeRecord r;
    const std::string f0 = field(Line, 0, ';');
    if (IdCodes) {
        const std::string f3 = field(Line, 3, ';');
        const std::string f7 = TrimSpaces(field(Line, 7, ';'));
        const std::string f8 = TrimSpaces(field(Line, 8, ';'));
        // An empty field 7 counts as set, whereas field 8 must be "1".
        r.Cells = {
            field(f0, 0, '/'),      field(f0, 1, '/'),       field(Line, 1, ';'), field(Line, 2, ';'),
            field(f3, 0, '/'),      field(f3, 1, '/'),       field(f3, 2, '/'),   field(Line, 4, ';'),
            field(Line, 5, ';'),    field(Line, 6, ';'),     flag(f7 == "1" || f7.empty()),
            flag(f8 == "1"),        field(Line, 9, ';'),     field(Line, 10, ';'),
        };
        // A first field "12/3/4/5" gives the cells "12" and "3" and keeps "/4/5", separator
        // included, for FormatCodeRecord to append.
        r.MoreCodeParts = fromOccurrence(f0, '/', 2);
        r.MoreMapParts = fromOccurrence(f3, '/', 3);
        const size_t rest = afterOccurrence(Line, ';', IdCodeFieldCount);
        if (rest != std::string_view::npos)
            r.MoreFields = std::string(Line.substr(rest));
    } else {
        r.Cells = {field(f0, 0, '/'), field(Line, 1, ';'), field(Line, 2, ';'), field(Line, 3, ';')};
        r.MoreCodeParts = fromOccurrence(f0, '/', 1);
        const size_t rest = afterOccurrence(Line, ';', TypeCodeFieldCount);
        if (rest != std::string_view::npos)
            r.MoreFields = std::string(Line.substr(rest));
    }
    return r;
}

std::string FormatCodeRecord(const CodeRecord& Record, bool IdCodes)
{
    const size_t count = CodeColumns(IdCodes).size();
    std::vector<std::string> c = Record.Cells;
    c.resize(count);
    std::string line = c[0];
    if (IdCodes) {
        // The "/" is also needed when only later parts exist: "12//4" has an empty second cell and
        // keeps "/4", and would otherwise be written as "12/4".
        if (!c[1].empty() || !Record.MoreCodeParts.empty())
            line += "/" + c[1];
        line += Record.MoreCodeParts + ";";
        line += c[2] + ";";
        line += (AliveTestInUse(c[3]) ? c[3] : std::string()) + ";";
        // With neither a first part nor kept parts the field is written empty, whatever c[5] and
        // c[6] hold; otherwise all three places are written, so "a" becomes "a//".
        if (!c[4].empty() || !Record.MoreMapParts.empty())
            line += c[4] + "/" + c[5] + "/" + c[6] + Record.MoreMapParts;
        line += ";";
        line += c[7] + ";" + c[8] + ";" + c[9] + ";";
        line += std::string(c[10].empty() ? "0" : "1") + ";";
        line += std::string(c[11].empty() ? "0" : "1") + ";";
        line += c[12] + ";";
        line += (AliveTestInUse(c[13]) ? c[13] : std::string()) + ";";
    } else {
        line += Record.MoreCodeParts + ";" + c[1] + ";" + c[2] + ";" + TrimSpaces(c[3]) + ";";
    }
    // MoreFields begins without a ";", so the line must already end with the 11th one for ID codes
    // or the 4th for type codes.
    return line + Record.MoreFields;
}

TranslationTableText ParseTranslationTable(std::string_view FileBytes, bool IdCodes)
{
    TranslationTableText table;
    for (const std::string& raw : SplitLines(FileBytes)) {
        const std::string_view line = TrimSpacesView(raw);
        if (line.empty())
            continue;
        if (IsTableRecordLine(line)) {
            table.Records.push_back(ParseCodeRecord(line, IdCodes));
            continue;
        }
        // Other lines that stand between records are collected with those after them, so writing
        // the table moves them below the last record.
        std::string& lines = table.Records.empty() ? table.LinesBeforeCodes : table.LinesAfterCodes;
        lines += line;
        lines += "\r\n";
    }
    return table;
}

std::string FormatTranslationTable(const TranslationTableText& Table, bool IdCodes)
{
    // The added line breaks make empty lines, which ParseTranslationTable drops, so they do not
    // pile up over repeated reading and writing.
    std::string text = Table.LinesBeforeCodes + "\r\n";
    for (const CodeRecord& r : Table.Records)
        text += FormatCodeRecord(r, IdCodes) + "\r\n";
    text += Table.LinesAfterCodes + "\r\n";
    return text;
}

CodeFormatLengths ReadCodeFormatLengths(std::string_view IdCodeFileBytes)
{
    CodeFormatLengths lengths;
    for (const std::string& raw : SplitLines(IdCodeFileBytes)) {
        const std::string_view line = TrimSpacesView(raw);
        if (line.size() < 7 || toUpperCp1252(line.substr(0, 7)) != "FORMAT=")
            continue;
        // Counted from 0, values 1, 3 and 5 are used: "FORMAT=a,4,b,1,c,2" gives 4, 1 and 2. A
        // later FORMAT line replaces the lengths of an earlier one.
        const std::string_view values = line.substr(7);
        lengths.IdCode = CInt(Val(field(values, 1, ',')));
        lengths.Prio = CInt(Val(field(values, 3, ',')));
        lengths.TypeCode = CInt(Val(field(values, 5, ',')));
    }
    return lengths;
}

CellProblem FindForbiddenCharacter(const std::vector<std::string>& Cells, bool IdCodes)
{
    const std::vector<CodeColumn>& columns = CodeColumns(IdCodes);
    // Stops at the first hit in cell order and returns its column and character; cells beyond the
    // last column are not checked.
    for (size_t i = 0; i < Cells.size() && i < columns.size(); ++i) {
        const size_t pos = Cells[i].find_first_of(columns[i].Forbidden);
        if (pos != std::string::npos)
            return {int(i), Cells[i][pos]};
    }
    return {};
}

} // namespace orvane
