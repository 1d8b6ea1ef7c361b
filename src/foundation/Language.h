#pragma once
// The numbered texts of the chosen language file "OX_Lang.<nnn>" in the
// program folder. Every text an operator sees is looked up here by number.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvane {

// The texts of one language file. The first line of an id counts.
class LanguageTable {
public:
    // Reads a language file; false when it cannot be read.
    bool loadFile(const std::string& path);
    // Parses language file bytes: one "id=text" entry per line.
    void parse(std::string_view bytes);
    void clear() { m_texts.clear(); }
    // The text of id, or nullptr when the table lacks it.
    const std::string* find(int32_t id) const
    {
        const auto it = m_texts.find(id);
        return it == m_texts.end() ? nullptr : &it->second;
    }
    size_t size() const { return m_texts.size(); }

private:
    std::unordered_map<int32_t, std::string> m_texts;
};

// Loads ProgramPath + "OX_Lang." + [General] Language of the station's own
// settings file. False when no language is set or the file does not exist.
bool LoadLanguageFile();

// The text of Id; "Invalid Text (" Id ")" when the loaded file lacks it.
std::string GetLanguageText(int32_t Id);

} // namespace orvane
