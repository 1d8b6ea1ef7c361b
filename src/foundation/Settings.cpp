/*
 * Reads and writes INI keys and whole sections, from local files or from the text a network client
 * gets from its server. Local keys go through the profile functions, while text in memory is
 * searched in a capitalised copy and the result cut from the original, so values keep their case.
 * Section readers produce one flat text of entries, each closed by a NUL, which SplitSectionList
 * takes apart again. IsNetworkClient picks the source in ReadMainIniString and ReadIniSection;
 * writes go to the local file even on a client, so ReadMainIniString does not see them there.
 */
#include "foundation/Settings.h"

#include "foundation/Helpers.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <algorithm>

namespace orvane {

namespace {

std::string chooseFile(std::string_view iniFile)
{
    if (iniFile.empty())
        return station().MainIniFile();
    return std::string(iniFile);
}

// Position of needle in haystack at or after from, ignoring case; npos when absent.
// Both texts are compared in capitals; upperHaystack is the haystack already in capitals.
size_t findNoCase(std::string_view upperHaystack, std::string_view needle, size_t from = 0)
{
    // Position and length must mean the same in the capitals as in the original text, because
    // callers use what is found here to cut from the original.
    const std::string upperNeedle = toUpperCp1252(needle);
    return upperHaystack.find(upperNeedle, from);
}

// Writes one entry and its NUL at position count of the buffer when it fits.
bool putEntry(std::string& buffer, int32_t bufferSize, int32_t& count, std::string_view entry)
{
    const int64_t length = int64_t(entry.size());
    // At least one character of the buffer stays unused. With bufferSize 10 and count 0, an entry
    // of 8 characters takes 9 and fits, one of 9 would take 10 and is refused. The sum is made in
    // 64 bits so that it cannot overflow.
    if (int64_t(count) + length + 1 >= int64_t(bufferSize))
        return false;
    // The check above has shown that bufferSize is larger than what is needed, so growing to the
    // full size once also serves the entries that follow.
    if (buffer.size() < size_t(count + length + 1))
        buffer.resize(size_t(bufferSize), ' ');
    std::copy(entry.begin(), entry.end(), buffer.begin() + count);
    buffer[size_t(count + length)] = '\0';
    count += int32_t(length + 1);
    return true;
}

// Returns the characters used, 0 when the file cannot be read. Once an entry is refused, refused
// stays set, so a shorter entry further on is not taken either and the list is an unbroken
// beginning of the section.
int32_t readLocalSection(std::string_view section, std::string& buffer, int32_t bufferSize,
                         std::string_view relativeFile)
{
    std::string bytes;
    if (!ReadWholeFile(station().DataPath + NativePath(relativeFile), bytes))
        return 0;

    int32_t count = 0;
    bool refused = false;
    const std::vector<std::string> lines = SplitLines(bytes);

    if (section.empty()) {
        // Every header line of the file, without its first and last character.
        for (const std::string& raw : lines) {
            const std::string_view line = TrimSpacesView(raw);
            if (line.empty() || line.front() != '[' || line.find(']') == std::string_view::npos)
                continue;
            if (refused)
                continue;
            const int64_t l = int64_t(line.size());
            // Measured with both brackets, so stricter by two than putEntry: "[AB]" asks for 5
            // characters though "AB" and its NUL take 3. What passes here therefore fits in
            // putEntry, and its result needs no check.
            if (int64_t(count) + l + 1 >= int64_t(bufferSize)) {
                refused = true;
                continue;
            }
            const std::string_view name = line.substr(1, line.size() >= 2 ? line.size() - 2 : 0);
            putEntry(buffer, bufferSize, count, name);
        }
        return count;
    }

    bool inSection = false;
    for (const std::string& raw : lines) {
        const std::string_view line = TrimSpacesView(raw);
        const bool isHeader = !line.empty() && line.front() == '[' && line.find(']') != std::string_view::npos;
        if (!inSection) {
            // The name ends at the first "]", so text after the bracket does not keep a header
            // from matching.
            if (isHeader && equalsNoCase(line.substr(1, line.find(']') - 1), section))
                inSection = true;
            continue;
        }
        // The next header ends the reading, even one of the same name: a section that appears
        // twice gives only the entries of its first place.
        if (isHeader)
            return count;
        if (line.empty() || line.front() == ';')
            continue;
        if (refused)
            continue;
        if (!putEntry(buffer, bufferSize, count, line))
            refused = true;
    }
    return count;
}

} // namespace

std::string ReadIniString(std::string_view Section, std::string_view Key, std::string_view Default,
                          std::string_view IniFile)
{
    return GetPrivateProfileString(Section, Key, Default, chooseFile(IniFile), IniValueBufferSize);
}

// The two sources follow different parsers: a value with a second "=" is cut there when it comes
// from ServerIniText, as ReadIniStringFromText describes.
std::string ReadMainIniString(std::string_view Section, std::string_view Key, std::string_view Default)
{
    Station& st = station();
    if (st.IsNetworkClient)
        return ReadIniStringFromText(st.ServerIniText, Section, Key, Default);
    return GetPrivateProfileString(Section, Key, Default, st.MainIniFile(), IniValueBufferSize);
}

std::string ReadPortIniString(std::string_view PortName, std::string_view Section, std::string_view Key,
                              std::string_view Default)
{
    const std::string file = station().DataPath + "Settings/" + std::string(PortName) + ".ini";
    return GetPrivateProfileString(Section, Key, Default, file, IniValueBufferSize);
}

bool WriteIniString(std::string_view Section, std::string_view Key, std::string_view Value,
                    std::string_view IniFile)
{
    return WritePrivateProfileString(Section, Key, Value, chooseFile(IniFile));
}

InPlaceWrite WriteMainIniStringInPlace(std::string_view Section, std::string_view Key, std::string_view Value)
{
    return WritePrivateProfileStringInPlace(Section, Key, Value, chooseFile({}));
}

int32_t ReadIniSection(std::string_view Section, std::string& Buffer, int32_t BufferSize,
                       std::string_view RelativeFile)
{
    Station& st = station();
    if (!st.IsNetworkClient)
        return readLocalSection(Section, Buffer, BufferSize, RelativeFile);

    // Emptied first, so that without a ReadTextFileFromServer function an earlier reply is not
    // taken for this file; the section then counts as absent and the result is 0.
    st.NetworkReplyText.clear();
    if (st.ReadTextFileFromServer)
        st.NetworkReplyText = st.ReadTextFileFromServer(std::string(RelativeFile));
    const std::string list = ReadIniSectionFromText(st.NetworkReplyText, Section);
    // A negative BufferSize counts as 0. The count can include the extra NUL that closes the list,
    // where SplitSectionList stops.
    const int32_t n = BufferSize < 0 ? 0 : int32_t(std::min<int64_t>(int64_t(list.size()), BufferSize));
    if (Buffer.size() < size_t(n))
        Buffer.resize(size_t(n), ' ');
    std::copy(list.begin(), list.begin() + n, Buffer.begin());
    return n;
}

int32_t ReadLocalIniSection(std::string_view Section, std::string& Buffer, int32_t BufferSize,
                            std::string_view RelativeFile)
{
    return readLocalSection(Section, Buffer, BufferSize, RelativeFile);
}

std::vector<std::string> SplitSectionList(std::string_view Buffer, int32_t Count)
{
    std::vector<std::string> entries;
    // A negative Count gives no entries, and one beyond the end of Buffer is cut to its length by
    // substr.
    std::string_view rest = Buffer.substr(0, size_t(std::max<int32_t>(0, Count)));
    while (!rest.empty()) {
        const size_t nul = rest.find('\0');
        const std::string_view entry = rest.substr(0, nul);
        if (entry.empty())
            break;
        entries.emplace_back(entry);
        // A last entry without its NUL is still taken, then the loop ends.
        if (nul == std::string_view::npos)
            break;
        rest.remove_prefix(nul + 1);
    }
    return entries;
}

std::string ReadIniStringFromText(std::string_view Text, std::string_view Section, std::string_view Key,
                                  std::string_view Default)
{
    const std::string upper = toUpperCp1252(Text);
    const std::string header = "[" + std::string(Section) + "]\r\n";
    const size_t start = findNoCase(upper, header);
    if (start == std::string::npos)
        return std::string(Default);
    // The search begins at the header itself, so its own line end counts: a header directly below
    // ends the section at once and no key of the next section is found.
    size_t end = upper.find("\r\n[", start);
    if (end == std::string::npos)
        end = upper.size();
    const std::string_view sectionUpper = std::string_view(upper).substr(start, end - start);

    // The line end in front ties the key to the start of a line, so "Port" is not found inside
    // "XPort="; for the first key the header's line end serves. In "[Net]\r\nPort=80\r\n[X]" the
    // section ends at 14, keyPos is 5 and the line runs from 7 to 14, giving "80".
    const size_t keyPos = findNoCase(sectionUpper, "\r\n" + std::string(Key) + "=");
    if (keyPos == std::string::npos)
        return std::string(Default);
    const size_t lineStart = keyPos + 2;
    size_t lineEnd = sectionUpper.find("\r\n", lineStart);
    if (lineEnd == std::string::npos)
        lineEnd = sectionUpper.size();
    // Back to the original text at the same position, for the value in its own case.
    const std::string_view line = Text.substr(start + lineStart, lineEnd - lineStart);
    return std::string(TrimSpacesView(GetField(line, 1, "=")));
}

std::string ReadIniSectionFromText(std::string_view Text, std::string_view Section)
{
    const std::string upper = toUpperCp1252(Text);
    const std::string header = "[" + std::string(Section) + "]\r\n";
    const size_t start = findNoCase(upper, header);
    if (start == std::string::npos)
        return {};
    const size_t bodyStart = start + header.size();
    // Searching from the header's own line end lets a section with an empty
    // body end at the header that follows it.
    size_t bodyEnd = upper.find("\r\n[", bodyStart - 2);
    // A match on the header's own line end lies before bodyStart; without setting it to bodyStart
    // the length below would wrap around to a huge number.
    if (bodyEnd == std::string::npos || bodyEnd < bodyStart)
        bodyEnd = bodyEnd == std::string::npos ? upper.size() : bodyStart;
    std::string body(Text.substr(bodyStart, bodyEnd - bodyStart));

    // One pass of CR LF CR LF -> CR LF.
    std::string collapsed;
    collapsed.reserve(body.size());
    // Three line ends in a row become two, not one, as a replaced pair is not looked at again. The
    // empty lines left over are dropped in the next loop.
    for (size_t i = 0; i < body.size();) {
        if (body.compare(i, 4, "\r\n\r\n") == 0) {
            collapsed += "\r\n";
            i += 4;
        } else {
            collapsed += body[i++];
        }
    }

    std::string result;
    size_t pos = 0;
    while (pos <= collapsed.size()) {
        size_t next = collapsed.find("\r\n", pos);
        if (next == std::string::npos)
            next = collapsed.size();
        const std::string_view line = TrimSpacesView(std::string_view(collapsed).substr(pos, next - pos));
        if (!line.empty() && line.front() != ';') {
            result += line;
            result += '\0';
        }
        pos = next + 2;
    }
    // A section without entries thus gives a single NUL, which sets it apart from the empty text
    // of an absent one.
    result += '\0';
    return result;
}

void CopyDefaultFiles(const std::string& SourceFolder, std::string_view DefaultExtension,
                      const std::string& TargetFolder, std::string_view Extension)
{
    const std::vector<std::string> files = ListFiles(SourceFolder, "*." + std::string(DefaultExtension));
    if (files.empty())
        return;
    // A first start has no Settings folder yet; the copies need it.
    MakeDir(TargetFolder);
    for (const std::string& name : files) {
        const size_t dot = name.find('.');
        if (dot == std::string::npos)
            continue;
        // The dot stays in the stem, so both extensions are passed without one: "Main.def" with
        // "ini" becomes "Main.ini".
        const std::string stem = name.substr(0, dot + 1);
        const std::string target = TargetFolder + stem + std::string(Extension);
        // A file already there is kept, so repeated calls do not overwrite changed settings.
        if (FileExists(target))
            continue;
        CopyFile(FindPathNoCase(SourceFolder + stem + std::string(DefaultExtension)), target);
    }
}

uint32_t ColorTextToRgb(std::string_view Text)
{
    auto pair = [&](size_t from) {
        // substr throws when it starts past the end, so a pair that is not there is given as
        // empty.
        return from < Text.size() ? Text.substr(from, std::min<size_t>(2, Text.size() - from)) : std::string_view{};
    };
    // The pairs are joined in reverse so that a missing last pair becomes missing leading digits,
    // which count 0. "FFFF" gives 0x00FFFF, with red FF, green FF and blue 0, and is returned as
    // 0xFFFF00; read in its own order it would come out as 0x00FFFF.
    const std::string bgr = std::string(pair(4)) + std::string(pair(2)) + std::string(pair(0));
    const uint32_t value = uint32_t(HexToLong(bgr));
    const uint32_t red = value & 0xFF, green = (value >> 8) & 0xFF, blue = (value >> 16) & 0xFF;
    return (red << 16) | (green << 8) | blue;
}

} // namespace orvane
