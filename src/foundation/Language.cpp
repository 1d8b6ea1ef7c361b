/*
 * Fills the station's table of numbered texts from the language file its settings name, and looks
 * texts up by number. LoadLanguageFile empties the table before its first check, so after a failed
 * load no text of an earlier language is left and lookups give the "Invalid Text" form.
 */
#include "foundation/Language.h"

#include "foundation/Helpers.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "platform/files/ReadFile.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

namespace orvane {

void LanguageTable::parse(std::string_view bytes)
{
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // For a last line without a line feed this lands past the end and stops the loop.
        pos = end + 1;
        if (line.find('=') == std::string_view::npos)
            continue;
        int32_t id = 0;
        // An id beyond 32 bits names no text that could be asked for: skip it.
        if (!TryCLng(Val(GetField(line, 0, "=")), id))
            continue;
        m_texts.try_emplace(id, GetField(line, 1, "="));
    }
}

bool LanguageTable::loadFile(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    // Cleared only once the bytes are there, so a failed read leaves the table as it was.
    clear();
    parse(bytes);
    return true;
}

bool LoadLanguageFile()
{
    Station& st = station();
    st.Language->clear();
    const std::string language = ReadIniString("General", "Language", "", "");
    if (language.empty())
        return false;
    const std::string path = st.ProgramPath + "OX_Lang." + language;
    if (!FileExists(path))
        return false;
    return st.Language->loadFile(path);
}

std::string GetLanguageText(int32_t Id)
{
    // Without a current station the placeholder is returned too.
    if (const Station* st = Station::current())
        if (const std::string* text = st->Language->find(Id))
            return *text;
    return "Invalid Text (" + std::to_string(Id) + ")";
}

} // namespace orvane
