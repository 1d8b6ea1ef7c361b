#include "foundation/Trace.h"

#include "foundation/LogViews.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/files/AppendDescriptor.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <algorithm>
#include <map>
#include <vector>
#include <cstdio>

namespace orvane {

namespace {

bool startsWithNoCase(std::string_view text, size_t at, std::string_view word)
{
    if (at + word.size() > text.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = text[at + i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return true;
}

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// The end of a secret value starting at `from`: a line end, and for a
// query value also "&", a blank or "#", and for an XML element "<".
size_t valueEnd(std::string_view text, size_t from, std::string_view stops)
{
    size_t end = from;
    while (end < text.size() && !isLineEnd(text[end]) && stops.find(text[end]) == std::string_view::npos)
        ++end;
    return end;
}

// A run of secret bytes, [begin, end).
struct SecretRun {
    size_t begin;
    size_t end;
};

// Where `text` holds secret values: a POP3 "PASS " argument at the start of
// a line, an "AT+CPIN=" value, a "pass=" query value, and the text of the
// XML credential elements "Losen" and "Authentication". Runs, in order, so
// that a long text without secrets costs one look at each byte.
std::vector<SecretRun> secretRuns(std::string_view text)
{
    std::vector<SecretRun> runs;
    const auto mark = [&](size_t from, std::string_view stops) {
        const size_t end = valueEnd(text, from, stops);
        if (end > from)
            runs.push_back(SecretRun{from, end});
        return end;
    };
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Every keyword starts with one of these; the rest is passed by.
        if (c != 'P' && c != 'p' && c != 'A' && c != 'a' && c != '?' && c != '&' && c != '<') {
            ++i;
            continue;
        }
        const bool lineStart = i == 0 || isLineEnd(text[i - 1]);
        if (lineStart && startsWithNoCase(text, i, "PASS ")) {
            i = mark(i + 5, {});
        } else if (startsWithNoCase(text, i, "AT+CPIN=")) {
            i = mark(i + 8, {});
        } else if ((c == '?' || c == '&') && startsWithNoCase(text, i + 1, "PASS=")) {
            i = mark(i + 6, "& #");
        } else if (c == '<' && startsWithNoCase(text, i, "<LOSEN>")) {
            i = mark(i + 7, "<");
        } else if (c == '<' && startsWithNoCase(text, i, "<AUTHENTICATION>")) {
            i = mark(i + 16, "<");
        } else {
            ++i;
        }
    }
    return runs;
}

// The bytes of text[from, end) with each run of secret bytes shown as "****"
// (a run that began before `from` too).
std::string maskedPart(std::string_view text, const std::vector<SecretRun>& runs, size_t from)
{
    std::string out;
    out.reserve(text.size() - from);
    size_t at = from;
    for (const SecretRun& run : runs) {
        if (run.end <= from)
            continue;
        const size_t begin = std::max(run.begin, from);
        out.append(text.substr(at, begin - at));
        out += "****";
        at = run.end;
    }
    out.append(text.substr(at));
    return out;
}

// How much of the current line a stream keeps to recognise a secret that a
// chunk boundary splits.
constexpr size_t kCarriedLine = 512;

} // namespace

std::string MaskTraceSecrets(std::string_view Data)
{
    return maskedPart(Data, secretRuns(Data), 0);
}

std::string MaskTraceSecrets(std::string_view Data, TraceMaskState& State)
{
    // The secrets are found in the line so far together with the new chunk,
    // so a keyword or a value split between chunks is still recognised; only
    // the new chunk's bytes are shown.
    std::string joined;
    joined.reserve(State.lineSoFar.size() + Data.size());
    joined += State.lineSoFar;
    joined += Data;
    const std::string out = maskedPart(joined, secretRuns(joined), State.lineSoFar.size());
    CarryTraceLine(Data, State);
    return out;
}

void CarryTraceLine(std::string_view Data, TraceMaskState& State)
{
    // The end of the line so far: what follows the chunk's last line end,
    // or the line so far and the whole chunk, at most kCarriedLine bytes.
    const size_t end = Data.find_last_of("\r\n");
    if (end != std::string_view::npos) {
        Data.remove_prefix(end + 1);
        State.lineSoFar.clear();
    }
    if (Data.size() >= kCarriedLine) {
        State.lineSoFar.assign(Data.substr(Data.size() - kCarriedLine));
        return;
    }
    State.lineSoFar += Data;
    if (State.lineSoFar.size() > kCarriedLine)
        State.lineSoFar.erase(0, State.lineSoFar.size() - kCarriedLine);
}

std::string DebugPortColumn(std::string_view PortName, int Width)
{
    std::string column = " ";
    if (Width <= 0)
        return column;
    const size_t w = size_t(Width);
    column += PortName.substr(0, w);
    column.append(w - std::min(w, PortName.size()), ' ');
    return column;
}

const char* DebugDirectionText(int16_t Direction) { return Direction == DirectionSent ? " -> " : " <- "; }

namespace {

// Appends the bytes as the trace shows them: a run of plain characters at
// once, the others one by one.
void appendDebugBytes(std::string& out, std::string_view bytes, bool hex)
{
    size_t i = 0;
    while (i < bytes.size()) {
        if (!hex) {
            size_t plain = i;
            while (plain < bytes.size() && static_cast<unsigned char>(bytes[plain]) >= 32 &&
                   static_cast<unsigned char>(bytes[plain]) <= 127)
                ++plain;
            out.append(bytes.substr(i, plain - i));
            i = plain;
            if (i == bytes.size())
                break;
        }
        AppendDebugByte(out, static_cast<unsigned char>(bytes[i]), hex);
        ++i;
    }
}

} // namespace

void AppendDebugByte(std::string& out, unsigned char byte, bool hex)
{
    static const char digits[] = "0123456789ABCDEF";
    if (hex) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
        out += ' ';
    } else if (byte >= 32 && byte <= 127) {
        out += char(byte);
    } else {
        out += '<';
        out += std::to_string(int(byte));
        out += '>';
    }
}

void WriteDebugFile(std::string_view Data, int16_t Direction, std::string_view PortName)
{
    Station& st = station();
    if (st.IsNetworkClient)
        return;
    std::string line = FormatVbDate(Now(), "HH:NN:SS");
    line += DebugPortColumn(PortName, st.LongestPortNameLength);
    line += DebugDirectionText(Direction);
    line.reserve(line.size() + (st.ContinousDebugFormatAsHex ? 3 * Data.size() : Data.size()) + 2);
    appendDebugBytes(line, Data, st.ContinousDebugFormatAsHex);
    line += "\r\n";

    if (st.ContinuousDebugFileNumber == 0) {
        std::string folder = st.DataPath + "LogFiles/";
        if (!DirExists(folder))
            folder = FindPathNoCase(folder);
        const std::string path = folder + FormatVbDate(Now(), "YYYY-MM-DD") + ".DBG";
        // Never 0, which means "closed" for the file number.
        const int fd = OpenForAppending(path);
        if (fd < 0)
            return;
        st.ContinuousDebugFileNumber = fd;
    }
    AppendToDescriptor(st.ContinuousDebugFileNumber, line);
}

void CloseContinuousDebugFile()
{
    Station& st = station();
    if (st.ContinuousDebugFileNumber != 0) {
        CloseDescriptor(st.ContinuousDebugFileNumber);
        st.ContinuousDebugFileNumber = 0;
    }
}

void DebugTrace(std::string_view Data, int16_t Direction, std::string_view PortName)
{
    Station& st = station();
    // Secrets may be split between chunks, so each port and direction keeps
    // what the masking saw at the end of its last chunk.
    std::string key(PortName);
    key += Direction == DirectionSent ? '>' : '<';
    TraceMaskState state{std::move(st.TraceLinesSoFar[key])};
    // Masking costs far more than the copy; bytes that neither the trace
    // file nor the debug list shows only carry the end of their line on.
    const bool listed = st.DebugShown && st.DebugListView && st.DebugListView->isPortShown(PortName);
    if (!st.ContinousDebugToFile && !listed) {
        CarryTraceLine(Data, state);
        st.TraceLinesSoFar[key] = std::move(state.lineSoFar);
        return;
    }
    const std::string data = MaskTraceSecrets(Data, state);
    st.TraceLinesSoFar[key] = std::move(state.lineSoFar);
    if (st.ContinousDebugToFile)
        WriteDebugFile(data, Direction, PortName);
    if (!listed)
        return;

    DebugView& list = *st.DebugListView;

    const std::string time = FormatVbDate(Now(), "HH:NN:SS");
    const std::string portColumn = DebugPortColumn(PortName, st.LongestPortNameLength);
    const char* direction = DebugDirectionText(Direction);
    const int prefixLength = int(5 + time.size() + portColumn.size() + 4);
    int perRow = list.charactersAcross - prefixLength;
    if (perRow < 20)
        perRow = 20;

    std::string text;
    for (size_t i = 0; i < data.size(); ++i) {
        AppendDebugByte(text, static_cast<unsigned char>(data[i]), list.hexCode);
        if (int(text.size()) > perRow || i + 1 == data.size()) {
            char number[8];
            std::snprintf(number, sizeof number, "%04d", list.nextRowNumber());
            std::string row = number;
            row += ' ';
            row += time;
            row += portColumn;
            row += direction;
            row += text;
            list.addRow(row);
            text.clear();
        }
    }
    list.trimTo(st.DebugViewSize);
    if (list.showLastRow && list.count() > 0)
        list.requestSelectLastRow();
}

} // namespace orvane
