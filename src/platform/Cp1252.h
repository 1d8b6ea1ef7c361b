#pragma once
// Windows-1252 text. Text inside the station is kept as Windows-1252 bytes in
// std::string (as in the files and on the wire); it becomes a QString only at
// the widget boundary.
#include <QString>
#include <string>
#include <string_view>

namespace orvane {

// Every byte maps to one character. The five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control characters of
// the same value, so any byte string survives a round trip.
QString fromCp1252(std::string_view bytes);
// Characters with no Windows-1252 byte become '?'.
std::string toCp1252(const QString& text);
// The same, false when some character has no Windows-1252 byte: the text
// then names something else than the one given (a file name, a folder).
bool toCp1252Exactly(const QString& text, std::string& out);

// Single-character conversions behind the above.
char16_t cp1252ToUnicode(unsigned char byte);
// Returns false when the character has no Windows-1252 byte.
bool unicodeToCp1252(char16_t ch, unsigned char& byte);

// Case mapping of Windows-1252 letters (ASCII, the accented Latin-1 letters,
// Š/š, Œ/œ, Ž/ž, Ÿ/ÿ), like UCase$/LCase$.
std::string toUpperCp1252(std::string_view text);
std::string toLowerCp1252(std::string_view text);
unsigned char upperCp1252(unsigned char byte);
unsigned char lowerCp1252(unsigned char byte);

// Equal ignoring the case of letters (Windows-1252 case mapping).
bool equalsNoCase(std::string_view a, std::string_view b);

} // namespace orvane
