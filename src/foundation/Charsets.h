#pragma once
// Older character sets spoken by receivers, modems and printers, and the two
// check values receiver telegrams carry. Every conversion maps one byte to one
// byte, so lengths are kept; none keeps state.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// DOS code page 850: the Swedish letters ÄÅÖäåö, "°" and "³" to Windows-1252;
// every other byte unchanged.
std::string DosToAnsiChars(std::string_view Text);

// Windows-1252 to the DOS code page for the line printer: the letters above
// to their DOS codes, every other byte from 127 to 255 to "~".
std::string AnsiToDosChars(std::string_view Text);

// Swedish ISO 646 (7-bit): "[\]{|}" become "ÄÖÅäöå"; nothing else changes.
std::string Swedish7BitToAnsi(std::string_view Text);

// SMS text in the GSM 7-bit default alphabet (one code per byte) to
// Windows-1252. Code 10 becomes "\", code 36 stays "$", the Greek capitals,
// the escape code 27 and codes 128..255 stay as they are.
std::string GsmAlphabetToAnsi(std::string_view Text);

// Exclusive or of all byte codes (0..255); "" gives 0.
int16_t XorChecksum(std::string_view Text);

// Sum of all byte codes as two bytes, high byte first. The sum stays below
// 65536 for texts of up to 257 bytes; longer texts keep the low 16 bits.
std::string Sum16Checksum(std::string_view Text);

} // namespace orvane
