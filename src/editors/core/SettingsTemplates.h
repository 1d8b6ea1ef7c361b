#pragma once
// The files that describe the settings to the settings editor, all in
// Settings/Templates/ under the data folder and named with the language of
// [General] Language:
// - template files <prefix>_<section>_<language>.tpl, one per section of a
//   settings file (prefix: the settings file's name, "Port" for every port
//   file): blocks "[key]" followed by attribute lines "Name=value" (Path,
//   Level, Category, Select, Default, Description, Combo_<item>); a value
//   that begins with "{" runs to the next "}" over several lines, "\n" in it
//   standing for a line break;
// - SettingCategories_<language>.ini: [SettingCategories] 0..99 = name;
// - Format_<language>.fmt: sections of alarm-template fields that can be
//   inserted into text values.
// The files are read as plain text (a template saved as rich text is read as
// the text it holds, control words included). Lines may end with CR LF or LF.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The text of a template or field file with every line end made CR LF.
std::string ReadSettingsTemplateText(const std::string& Path);

// The value of attribute Attribute of block Block in a template text, or
// Default. The block is found at the first "[Block]" anywhere in the text and
// ends at the next "[" that begins a line; the attribute at the first
// "Attribute=" after the block's "[" (both ignoring letter case).
std::string GetTemplateValueFromText(std::string_view Text, std::string_view Block, std::string_view Attribute,
                                     std::string_view Default = {});
// The same with the text in capitals given (toUpperCp1252 of Text), for a
// caller that asks one text many times.
std::string GetTemplateValueFromText(std::string_view Text, std::string_view TextInCapitals, std::string_view Block,
                                     std::string_view Attribute, std::string_view Default);

// The names of the blocks of a template text, in text order: a header is a
// "[" at the start of a line whose first "]" ends that line. Blocks named
// "TEMPLATE" (or "TEMPLATE/...") in any letter case are left out.
std::vector<std::string> TemplateBlockNames(std::string_view Text);

// The one template file the settings editor holds at a time.
class TemplateCache {
public:
    void clear();
    // Makes the file the cached template; a path equal to the cached one
    // (letter case counts) is not read again, also when it could not be read.
    void load(const std::string& Path);
    std::string value(std::string_view Block, std::string_view Attribute) const
    {
        return GetTemplateValueFromText(m_text, m_upper, Block, Attribute, {});
    }
    const std::string& text() const { return m_text; }
    const std::string& fileName() const { return m_fileName; }

private:
    std::string m_text;
    std::string m_upper;  // m_text in capitals, for the case-ignoring look-ups
    std::string m_fileName;
};

// A Select value: the kind before its first "=" in capitals, and the
// argument (for SECTION everything after the first "=", otherwise the text
// between the first and a second "=").
std::string SelectKind(std::string_view Select);
std::string SelectArgument(std::string_view Select);

// The items of a COMBO or COMBOEDIT list: ","-separated, an item in double
// quotes may hold ","; the list ends at the first empty item.
std::vector<std::string> ComboItems(std::string_view Argument);

// The items of a section of the field format text, as menu captions: the
// line with each pair of blanks made a tab and runs of tabs merged, so the
// text to insert stands before the first tab. The line after the header is
// not an item; the items end at an empty line or the next header.
std::vector<std::string> FieldMenuItems(std::string_view FieldFormatText, std::string_view Section);
// The part of a field menu caption that is inserted.
std::string FieldMenuInsertion(std::string_view Caption);

struct SettingCategory {
    int16_t Number;
    std::string Name;
};
// The categories 0..99 of a category file that have a name, in number order.
std::vector<SettingCategory> ReadSettingCategories(const std::string& Path);

// Colours of settings files are "RRGGBB" (red first; read with
// ColorTextToRgb); a pair is two of them joined by ";". The text of a colour
// 0xRRGGBB, in capitals.
std::string RgbToSettingsColor(uint32_t Rgb);

} // namespace orvane
