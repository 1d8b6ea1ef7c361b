#include "foundation/Trace.h"

#include "app/Station.h"
#include "mainwindow/models/DebugListModel.h"
#include "platform/Cp1252.h"
#include "platform/FileIo.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <algorithm>
#include <map>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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

// Replaces text[from, end-of-value) by "****" when the value is not empty;
// the value ends at a line end or, when stopAtQuerySeparator, also at "&",
// a blank or "#". Returns the position after the mask.
size_t maskValue(std::string& text, size_t from, bool stopAtQuerySeparator)
{
    size_t end = from;
    while (end < text.size() && !isLineEnd(text[end]) &&
           !(stopAtQuerySeparator && (text[end] == '&' || text[end] == ' ' || text[end] == '#')))
        ++end;
    if (end == from)
        return from;
    text.replace(from, end - from, "****");
    return from + 4;
}

// Masks the text of an XML element up to the next "<" or line end.
// `open` tells whether the text ended before the element's value did.
size_t maskElementText(std::string& text, size_t from, bool* open = nullptr)
{
    size_t end = from;
    while (end < text.size() && text[end] != '<' && !isLineEnd(text[end]))
        ++end;
    if (open)
        *open = end == text.size();
    if (end == from)
        return from;
    text.replace(from, end - from, "****");
    return from + 4;
}

constexpr std::string_view kSecretTags[] = {"<LOSEN>", "<AUTHENTICATION>"};

// True when `text` is the beginning, short of its end, of a secret element's start tag.
bool isSecretTagStart(std::string_view text)
{
    const std::string upper = toUpperCp1252(text);
    for (std::string_view tag : kSecretTags)
        if (upper.size() < tag.size() && tag.substr(0, upper.size()) == upper)
            return true;
    return false;
}

// Length of the secret element's start tag at `at`, or 0.
size_t secretTagAt(std::string_view text, size_t at)
{
    for (std::string_view tag : kSecretTags)
        if (startsWithNoCase(text, at, tag))
            return tag.size();
    return 0;
}

} // namespace

std::string MaskTraceSecrets(std::string_view Data)
{
    std::string text(Data);
    size_t i = 0;
    while (i < text.size()) {
        const bool lineStart = i == 0 || isLineEnd(text[i - 1]);
        if (lineStart && startsWithNoCase(text, i, "PASS ")) {
            i = maskValue(text, i + 5, false);
            continue;
        }
        if (startsWithNoCase(text, i, "AT+CPIN=")) {
            i = maskValue(text, i + 8, false);
            continue;
        }
        if ((text[i] == '?' || text[i] == '&') && startsWithNoCase(text, i + 1, "PASS=")) {
            i = maskValue(text, i + 6, true);
            continue;
        }
        // Credentials of the XML alarm formats travel as element text.
        if (text[i] == '<') {
            if (const size_t tag = secretTagAt(text, i)) {
                i = maskElementText(text, i + tag);
                continue;
            }
        }
        ++i;
    }
    return text;
}

std::string MaskTraceSecrets(std::string_view Data, TraceMaskState& State)
{
    std::string text(Data);
    size_t from = 0;
    // A secret value that the previous chunk left open goes on here.
    if (State.inSecret) {
        bool open = false;
        from = maskElementText(text, 0, &open);
        State.inSecret = open;
    }
    // A secret element's start tag split between the chunks.
    if (!State.partialTag.empty() && !State.inSecret) {
        const std::string joined = State.partialTag + text.substr(0, 32);
        if (const size_t tag = secretTagAt(joined, 0); tag > State.partialTag.size()) {
            bool open = false;
            from = maskElementText(text, tag - State.partialTag.size(), &open);
            State.inSecret = open;
        } else if (isSecretTagStart(joined)) {
            // Still only the beginning of the tag: wait for more.
            State.partialTag = joined;
            return text;
        }
    }
    State.partialTag.clear();
    if (State.inSecret)
        return text;
    std::string rest = MaskTraceSecrets(std::string_view(text).substr(from));
    text.replace(from, std::string::npos, rest);
    // The last secret element of the chunk may still be open at its end.
    const size_t lastOpen = text.rfind('<');
    if (lastOpen != std::string::npos && lastOpen >= from) {
        if (const size_t tag = secretTagAt(text, lastOpen)) {
            bool open = false;
            maskElementText(text, lastOpen + tag, &open);
            State.inSecret = open;
        } else {
            // A tail such as "<Lo" may be the start of a secret element.
            const std::string_view tail = std::string_view(text).substr(lastOpen);
            if (isSecretTagStart(tail))
                State.partialTag = std::string(tail);
        }
    }
    return text;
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
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd == 0) {
            // 0 means "closed" for the file number: move the file off it.
            const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
            ::close(fd);
            fd = moved;
        }
        if (fd < 0)
            return;
        st.ContinuousDebugFileNumber = fd;
    }
    WriteAllToDescriptor(st.ContinuousDebugFileNumber, line);
}

void CloseContinuousDebugFile()
{
    Station& st = station();
    if (st.ContinuousDebugFileNumber != 0) {
        ::close(st.ContinuousDebugFileNumber);
        st.ContinuousDebugFileNumber = 0;
    }
}

void DebugTrace(std::string_view Data, int16_t Direction, std::string_view PortName)
{
    Station& st = station();
    // Secrets may be split between chunks, so each port and direction keeps
    // what the masking saw at the end of its last chunk.
    static std::map<std::string, TraceMaskState> states;
    std::string key(PortName);
    key += Direction == DirectionSent ? '>' : '<';
    const std::string data = MaskTraceSecrets(Data, states[key]);
    if (st.ContinousDebugToFile)
        WriteDebugFile(data, Direction, PortName);
    if (!st.DebugShown)
        return;

    DebugListModel& list = *st.DebugList;
    if (!list.isPortShown(PortName))
        return;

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
