#pragma once
// Small text, number, time and path helpers shared by every part of the
// station. Each one is a pure function of its arguments (SwapLongs excepted):
// no state, no settings, no logging. Text is Windows-1252 bytes; positions
// in comments are 1-based, field indexes 0-based.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Text without the spaces at both ends. Only the space character counts
// (tabs and other blanks stay), the trim every stored text format uses.
inline std::string_view TrimSpacesView(std::string_view Text)
{
    size_t b = 0, e = Text.size();
    while (b < e && Text[b] == ' ')
        ++b;
    while (e > b && Text[e - 1] == ' ')
        --e;
    return Text.substr(b, e - b);
}

inline std::string TrimSpaces(std::string_view Text) { return std::string(TrimSpacesView(Text)); }

// Field Index (from 0) of Text split at Separator (exact comparison).
// A field after the first starts one character after the FIRST character of
// the separator, so with a CR LF separator fields 1.. begin with the LF; the
// stored record formats rely on that. Negative Index or too few separators
// give "".
std::string GetField(std::string_view Text, int Index, std::string_view Separator);

// Field Index of a comma line in which double-quoted stretches keep their
// commas; every double quote is removed from the result. A byte 255 in the
// line also separates fields.
std::string GetCsvField(std::string_view Line, int Index);

// Text between "<Tag>" and the following "</Tag>", both found without regard
// to case; "" when either is missing. No trimming, no entity decoding; an
// element written with attributes is not found.
std::string GetXMLTagValue(std::string_view Text, std::string_view Tag);

// Single-pass "*"/"?" match without backtracking, case counts ("*ab" does not
// match "abxab": the first "ab" is taken). At most 31 pattern parts are used.
bool MatchesWildcard(std::string_view Text, std::string_view Pattern);

// With DoStrip every leading "0" is removed; an all-zero text gives "0".
std::string StripLeadingZeros(std::string_view Text, bool DoStrip);

// Spaces trimmed at both ends and every inner run of spaces reduced to one.
// Only the space character counts.
std::string CollapseSpaces(std::string_view Text);

// Non-overlapping occurrences of Find in Text, letter case ignored;
// 0 when either is empty.
int CountOccurrences(std::string_view Text, std::string_view Find);

// Hexadecimal text to a number. Each character takes one place from the
// right; a character that is not a hex digit adds nothing but keeps its place
// ("1 2" = 0x102). "" gives 0. A value beyond 7FFFFFFF gives -1, which no
// hexadecimal text of range yields, so callers can tell it apart.
int32_t HexToLong(std::string_view HexText);

// Pairs of hexadecimal characters from the left, one byte per pair; an odd
// last character forms a pair by itself.
std::string HexToString(std::string_view HexText);

// Typed control characters of a manual send: "[n]" with a number n becomes
// the byte n (rounded, limited to 0..255), then the names "<STX>", "<CR>",
// ... (any case) become their control characters. Line feed is "[10]".
std::string NamesToControlChars(std::string_view Text);

// A duration of Hours:Minutes:Seconds as a day count with the time of day as
// fraction (one hour = 1/24), to be added to a date-time value. Seconds carry
// into minutes and minutes into hours (truncating toward zero, the remainder
// keeps its sign); an hour total outside -32768..32767 gives 0.
double MakeTimeChecked(int32_t Hours, int32_t Minutes, int32_t Seconds);

// Exchanges the two values.
void SwapLongs(int32_t& First, int32_t& Second);

// Path text in capitals after its last separator; without a separator the
// whole text in capitals; a path ending in a separator gives "". Both "\"
// (paths typed on Windows-configured stations) and "/" separate.
std::string GetLastPathPart(std::string_view Path);

// Folder of a file path in capitals, up to and including its last separator
// ("\" or "/"), after cutting everything from the last "." on; "" when the
// text holds no separator.
std::string GetPathFolder(std::string_view Path);

} // namespace orvane
