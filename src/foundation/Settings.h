#pragma once
// Reading and writing the station's INI settings files. Key values follow the
// Windows profile-function rules (platform/IniFile.h); whole sections are read
// by the station's own line parser into a NUL-separated section list. On a
// network client the main settings file's keys come from the server's copy
// (ServerIniText) and sections are fetched from the server.
#include "platform/IniFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Value buffer of the key readers: values come back with at most 2047 characters.
constexpr size_t IniValueBufferSize = 2048;

// A key of the station's own main settings file (IniFile empty) or of the
// file IniFile (a full path); always the local file.
std::string ReadIniString(std::string_view Section, std::string_view Key, std::string_view Default,
                          std::string_view IniFile = {});

// A key of the main settings file; on a network client from ServerIniText.
std::string ReadMainIniString(std::string_view Section, std::string_view Key, std::string_view Default);

// A key of the port settings file DataPath + "Settings/" + PortName + ".ini".
std::string ReadPortIniString(std::string_view PortName, std::string_view Section, std::string_view Key,
                              std::string_view Default);

// Writes a key of the main settings file (IniFile empty) or of IniFile;
// always the local file. False when the file could not be written (most
// callers have nothing to do about it; the alarm counter has).
bool WriteIniString(std::string_view Section, std::string_view Key, std::string_view Value,
                    std::string_view IniFile = {});
// A key of the main settings file written only where it can be in place
// (WritePrivateProfileStringInPlace): for the alarm counter, which is
// written while receivers wait.
InPlaceWrite WriteMainIniStringInPlace(std::string_view Section, std::string_view Key, std::string_view Value);

// Section readers. Buffer is the caller's text buffer (filled with BufferSize
// blanks by the caller; it is enlarged when shorter). The entries of the
// section (lines trimmed of blanks; empty lines and ";" comments left out)
// are written into it, each followed by one NUL; the result is the number of
// characters used. An entry is written only while count + length + 1 stays
// below BufferSize; from the first entry that does not fit, the rest of the
// section is left out. RelativeFile is a path under DataPath ("\" allowed).
// On a network client the file is asked from the server.
int32_t ReadIniSection(std::string_view Section, std::string& Buffer, int32_t BufferSize,
                       std::string_view RelativeFile);
// As ReadIniSection, always the local file; an empty Section lists the
// section names of the file.
int32_t ReadLocalIniSection(std::string_view Section, std::string& Buffer, int32_t BufferSize,
                            std::string_view RelativeFile);

// Splits the first Count characters of a section list into its entries,
// stopping at the first empty entry.
std::vector<std::string> SplitSectionList(std::string_view Buffer, int32_t Count);

// Readers of INI text held in memory (lines separated by CR LF). A header is
// found only as "[" Section "]" directly followed by CR LF, a key only at the
// start of a line directly followed by "=", and the value ends at a second
// "=" (all searches ignore case).
std::string ReadIniStringFromText(std::string_view Text, std::string_view Section, std::string_view Key,
                                  std::string_view Default);
// Section list: entries each followed by NUL, one more NUL at the end; the
// empty text when the section is absent.
std::string ReadIniSectionFromText(std::string_view Text, std::string_view Section);

// Copies every SourceFolder file "*." + DefaultExtension to TargetFolder as
// stem + Extension, unless such a file is already there. Errors are ignored.
void CopyDefaultFiles(const std::string& SourceFolder, std::string_view DefaultExtension,
                      const std::string& TargetFolder, std::string_view Extension);

// A colour key "RRGGBB" as 0xRRGGBB. The pairs are positional: a pair beyond
// the end of the text counts as nothing ("FFFF" is yellow), characters after
// the sixth are ignored, a character that is no hexadecimal digit counts 0.
uint32_t ColorTextToRgb(std::string_view Text);

} // namespace orvane
