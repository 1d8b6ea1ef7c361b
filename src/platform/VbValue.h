#pragma once
// Value conversions with the rules of the station's original runtime:
// numbers in texts always use "." as decimal point whatever the locale,
// Integer is 16 bits, Long is 32 bits, True is -1.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

constexpr int16_t VbTrue = -1;
constexpr int16_t VbFalse = 0;

// Numeric value of the leading number of a text, like Val():
// leading blanks, tabs and line feeds are skipped, blanks between digits are
// ignored ("1 2" is 12), optional sign, digits with one ".", an exponent with
// "E" or "D"; "&H" hex and "&O" octal read as a 16-bit Integer when the
// value fits 16 bits ("&HFFFF" is -1), else as a 32-bit Long ("&HFFFF&" with
// the Long mark is 65535); more than 32 bits gives 0. 0 when the text starts
// with no number. A number too large for a double gives +/-infinity.
double Val(std::string_view text);

// Round half to even and convert; saturate at the type's limits (NaN -> 0).
int16_t CInt(double value);
int32_t CLng(double value);
// Same rounding; false (and out untouched) when the value does not fit.
bool TryCInt(double value, int16_t& out);
bool TryCLng(double value, int32_t& out);

// Plain decimal text of a whole number, no leading blank.
std::string Str(long long value);

} // namespace orvane
