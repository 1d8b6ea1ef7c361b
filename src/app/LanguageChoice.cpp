/*
 * Builds the chooser's entries from the language files' own text and stores the chosen number in
 * the settings.
 */
#include "app/LanguageChoice.h"

#include "foundation/Settings.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/Paths.h"

#include <cstdio>

namespace orvane {

std::vector<LanguageFileEntry> ListLanguageFiles(const std::string& ProgramPath)
{
    std::vector<LanguageFileEntry> out;
    for (const auto& name : ListFiles(ProgramPath, "OX_Lang.???")) {
        // The fixed part "OX_Lang." is 8 characters long, so "OX_Lang.044" leaves "044", stored as
        // 44.
        const std::string ext = name.substr(8);
        // The pattern lets letters through too; std::stoi below would throw on an extension such
        // as "abc".
        if (ext.size() != 3 || ext.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string text;
        if (!ReadWholeFile(ProgramPath + name, text))
            continue;
        for (const auto& line : SplitLines(text)) {
            // A bare "0=" does not count, and the search goes on to later lines.
            if (line.size() > 2 && line.compare(0, 2, "0=") == 0) {
                out.push_back({std::stoi(ext), line.substr(2)});
                break;
            }
        }
    }
    return out;
}

void SaveLanguageChoice(int Number)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", Number);
    WriteIniString("General", "Language", digits, "");
}

} // namespace orvane
