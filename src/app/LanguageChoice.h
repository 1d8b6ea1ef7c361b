#pragma once
// What the language chooser offers and stores: the language files of the
// program folder and the choice written to [General] Language.
#include <string>
#include <vector>

namespace orvane {

struct LanguageFileEntry {
    int Number = 0;     // the file's extension read as a number
    std::string Name;   // the text after "0=" (Windows-1252)
};

// Every file "OX_Lang." + three characters forming a number, with the text
// after "0=" of its first line that begins with "0=" and is longer than two
// characters; unreadable files and files without such a line are left out.
std::vector<LanguageFileEntry> ListLanguageFiles(const std::string& ProgramPath);

// Writes the number with three digits ("044") to [General] Language of the
// station's own main settings file.
void SaveLanguageChoice(int Number);

} // namespace orvane
