/*
 * Looks up values, block names, combo items and menu captions in the text files that describe the
 * settings. ReadSettingsTemplateText makes line ends CR LF, and the look-ups depend on it: they
 * search for "\r\n" and would take a text with bare LF for one line. Searches that ignore letter
 * case run on a copy in capitals and apply the offsets found there to the original, so both must
 * have the same length. TemplateCache keeps one file's text and its capitals in step. A file,
 * block or attribute that is not there gives an empty result or the caller's default.
 */
#include "editors/core/SettingsTemplates.h"

#include "foundation/Helpers.h"
#include "platform/Cp1252.h"
#include "platform/files/ReadFile.h"
#include "platform/IniFile.h"

#include <cstdio>

namespace orvane {

namespace {

// Position of Needle in Haystack ignoring letter case, from From on.
size_t findNoCase(std::string_view Haystack, std::string_view Needle, size_t From = 0)
{
    const std::string hay = toUpperCp1252(Haystack);
    return hay.find(toUpperCp1252(Needle), From);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

} // namespace

std::string ReadSettingsTemplateText(const std::string& Path)
{
    std::string bytes;
    if (!ReadWholeFile(Path, bytes))
        return {};
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 32);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Only an LF without a CR before it gains one, also as the first byte; an existing CR LF
        // is not doubled.
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            text += '\r';
        text += bytes[i];
    }
    return text;
}

std::string GetTemplateValueFromText(std::string_view Text, std::string_view Block, std::string_view Attribute,
                                     std::string_view Default)
{
    return GetTemplateValueFromText(Text, toUpperCp1252(Text), Block, Attribute, Default);
}

std::string GetTemplateValueFromText(std::string_view Text, std::string_view upper, std::string_view Block,
                                     std::string_view Attribute, std::string_view Default)
{
    const size_t header = upper.find("[" + toUpperCp1252(Block) + "]");
    if (header == std::string::npos)
        return std::string(Default);
    size_t end = upper.find("\r\n[", header + 1);
    end = end == std::string::npos ? upper.size() : end + 2;
    const size_t found = upper.find(toUpperCp1252(Attribute) + "=", header + 1);
    if (found == std::string::npos || found >= end)
        return std::string(Default);
    // In "[Port]\r\nLevel=2\r\n" the attribute Level is found at 8, so its value starts at 8 + 5 +
    // 1 = 14 and ends before the CR at 15.
    const size_t start = found + Attribute.size() + 1;
    if (start < Text.size() && Text[start] == '{') {
        // This search is not limited to the block, so a braced text may hold lines that begin with
        // "["; without a "}" the value takes the rest of the text.
        size_t close = Text.find('}', start + 1);
        if (close == std::string_view::npos)
            close = Text.size();
        std::string value(Text.substr(start + 1, close - start - 1));
        // Done before the trimming, so that a written "\n" at either end is cut off like a real
        // line break.
        replaceAll(value, "\\n", "\r\n");
        while (value.size() >= 2 && value.compare(value.size() - 2, 2, "\r\n") == 0)
            value.resize(value.size() - 2);
        while (value.size() >= 2 && value.compare(0, 2, "\r\n") == 0)
            value.erase(0, 2);
        return value;
    }
    size_t lineEnd = Text.find("\r\n", start);
    if (lineEnd == std::string_view::npos)
        lineEnd = Text.size();
    return std::string(Text.substr(start, lineEnd - start));
}

std::vector<std::string> TemplateBlockNames(std::string_view Text)
{
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < Text.size()) {
        if (Text[pos] == '[') {
            const size_t close = Text.find(']', pos + 1);
            if (close != std::string_view::npos && Text.substr(close + 1, 2) == "\r\n") {
                std::string name(Text.substr(pos + 1, close - pos - 1));
                if (toUpperCp1252(GetField(name, 0, "/")) != "TEMPLATE")
                    names.push_back(std::move(name));
            }
        }
        const size_t next = Text.find("\r\n", pos);
        if (next == std::string_view::npos)
            break;
        pos = next + 2;
    }
    return names;
}

// Forgetting the name as well makes the next load read the file again, even for the same path.
void TemplateCache::clear()
{
    m_text.clear();
    m_upper.clear();
    m_fileName.clear();
}

void TemplateCache::load(const std::string& Path)
{
    if (Path == m_fileName)
        return;
    m_text = ReadSettingsTemplateText(Path);
    m_upper = toUpperCp1252(m_text);
    m_fileName = Path;
}

std::string SelectKind(std::string_view Select)
{
    return toUpperCp1252(GetField(Select, 0, "="));
}

std::string SelectArgument(std::string_view Select)
{
    const size_t eq = Select.find('=');
    if (eq == std::string_view::npos)
        return {};
    // A SECTION argument may itself hold "=": "SECTION=a=b" gives "a=b", while "COMBO=a=b" gives
    // "a".
    if (SelectKind(Select) == "SECTION")
        return std::string(Select.substr(eq + 1));
    return GetField(Select, 1, "=");
}

std::vector<std::string> ComboItems(std::string_view Argument)
{
    std::vector<std::string> items;
    for (int i = 0;; ++i) {
        std::string item = GetCsvField(Argument, i);
        if (item.empty())
            break;
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<std::string> FieldMenuItems(std::string_view FieldFormatText, std::string_view Section)
{
    std::vector<std::string> items;
    const size_t header = findNoCase(FieldFormatText, "[" + std::string(Section) + "]");
    if (header == std::string::npos)
        return items;
    // Past the header's line and the line after it.
    size_t pos = header;
    for (int skip = 0; skip < 2; ++skip) {
        const size_t next = FieldFormatText.find("\r\n", pos);
        if (next == std::string_view::npos)
            return items;
        pos = next + 2;
    }
    while (pos < FieldFormatText.size()) {
        size_t end = FieldFormatText.find("\r\n", pos);
        if (end == std::string_view::npos)
            end = FieldFormatText.size();
        const std::string_view line = FieldFormatText.substr(pos, end - pos);
        if (line.empty() || (line.front() == '[' && line.back() == ']'))
            break;
        std::string caption(line);
        // Eight blanks become four tabs here, then two, then one. A single blank stays, so
        // captions may contain words separated by one blank.
        replaceAll(caption, "  ", "\t");
        replaceAll(caption, "\t\t", "\t");
        replaceAll(caption, "\t\t", "\t");
        items.push_back(std::move(caption));
        // After a last line without CR LF this lies beyond the text, and the loop condition stops
        // before substr could be called with it.
        pos = end + 2;
    }
    return items;
}

std::string FieldMenuInsertion(std::string_view Caption)
{
    return GetField(Caption, 0, "\t");
}

std::vector<SettingCategory> ReadSettingCategories(const std::string& Path)
{
    std::vector<SettingCategory> categories;
    for (int16_t n = 0; n <= 99; ++n) {
        std::string name = TrimSpaces(GetPrivateProfileString("SettingCategories", std::to_string(n), "", Path));
        // Numbers without a name are skipped, so an entry's position is not its Number: with only
        // 0 and 5 named, 5 stands at position 1.
        if (!name.empty())
            categories.push_back({n, std::move(name)});
    }
    return categories;
}

std::string RgbToSettingsColor(uint32_t Rgb)
{
    char text[8];
    // The mask limits the text to six digits, which fit the buffer with the terminating zero;
    // leading zeros are kept, so 0x1FF gives "0001FF".
    std::snprintf(text, sizeof text, "%06X", unsigned(Rgb & 0xFFFFFF));
    return text;
}

} // namespace orvane
