#include "foundation/Trace.h"

#include "foundation/LogViews.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/FileIo.h"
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

// Marks the bytes of a secret value starting at `from`: up to a line end,
// and for a query value also up to "&", a blank or "#", and for an XML
// element up to "<". Returns the position after the value.
size_t markValue(std::string_view text, size_t from, std::vector<bool>& secret, std::string_view stops)
{
    size_t end = from;
    while (end < text.size() && !isLineEnd(text[end]) && stops.find(text[end]) == std::string_view::npos)
        ++end;
    for (size_t k = from; k < end; ++k)
        secret[k] = true;
    return end;
}

// Which bytes of `text` are secret values: a POP3 "PASS " argument at the
// start of a line, an "AT+CPIN=" value, a "pass=" query value, and the text
// of the XML credential elements "Losen" and "Authentication".
std::vector<bool> secretPositions(std::string_view text)
{
    std::vector<bool> secret(text.size(), false);
    size_t i = 0;
    while (i < text.size()) {
        const bool lineStart = i == 0 || isLineEnd(text[i - 1]);
        if (lineStart && startsWithNoCase(text, i, "PASS ")) {
            i = markValue(text, i + 5, secret, {});
        } else if (startsWithNoCase(text, i, "AT+CPIN=")) {
            i = markValue(text, i + 8, secret, {});
        } else if ((text[i] == '?' || text[i] == '&') && startsWithNoCase(text, i + 1, "PASS=")) {
            i = markValue(text, i + 6, secret, "& #");
        } else if (text[i] == '<' && startsWithNoCase(text, i, "<LOSEN>")) {
            i = markValue(text, i + 7, secret, "<");
        } else if (text[i] == '<' && startsWithNoCase(text, i, "<AUTHENTICATION>")) {
            i = markValue(text, i + 16, secret, "<");
        } else {
            ++i;
        }
    }
    return secret;
}

// The bytes of text[from, end) with each run of secret bytes shown as "****".
std::string maskedPart(std::string_view text, const std::vector<bool>& secret, size_t from)
{
    std::string out;
    out.reserve(text.size() - from);
    for (size_t k = from; k < text.size(); ++k) {
        if (!secret[k]) {
            out += text[k];
        } else if (k == from || !secret[k - 1]) {
            out += "****";
        }
    }
    return out;
}

// How much of the current line a stream keeps to recognise a secret that a
// chunk boundary splits.
constexpr size_t kCarriedLine = 512;

} // namespace

std::string MaskTraceSecrets(std::string_view Data)
{
    return maskedPart(Data, secretPositions(Data), 0);
}

std::string MaskTraceSecrets(std::string_view Data, TraceMaskState& State)
{
    // The secrets are found in the line so far together with the new chunk,
    // so a keyword or a value split between chunks is still recognised; only
    // the new chunk's bytes are shown.
    const std::string joined = State.lineSoFar + std::string(Data);
    const std::string out = maskedPart(joined, secretPositions(joined), State.lineSoFar.size());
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
    for (char c : Data)
        AppendDebugByte(line, static_cast<unsigned char>(c), st.ContinousDebugFormatAsHex);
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
