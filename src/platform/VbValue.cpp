#include "platform/VbValue.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Next character of the text that is not a blank (Val ignores blanks
// everywhere inside the number); npos at the end.
size_t skipBlanks(std::string_view t, size_t i)
{
    while (i < t.size() && isBlank(t[i]))
        ++i;
    return i;
}

int digitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

// "&H" / "&O" numbers: a value that fits 16 bits is an Integer (so "&HFFFF"
// is -1), one that fits 32 bits a Long ("&HFFFFFFFF" is -1 too); larger ones
// overflow, which gives 0 here.
double radixValue(std::string_view t, size_t i, int base)
{
    uint64_t v = 0;
    bool any = false;
    for (i = skipBlanks(t, i); i < t.size(); i = skipBlanks(t, i + 1)) {
        const int d = digitValue(t[i], base);
        if (d < 0)
            break;
        any = true;
        v = v * uint64_t(base) + uint64_t(d);
        if (v > 0xFFFFFFFFull)
            return 0;
    }
    if (!any)
        return 0;
    // A trailing "&" (the Long type mark) keeps "&HFFFF&" at 65535.
    const bool asLong = i < t.size() && t[i] == '&';
    if (v <= 0xFFFF && !asLong)
        return double(int16_t(uint16_t(v)));
    return double(int32_t(uint32_t(v)));
}

} // namespace

double Val(std::string_view t)
{
    size_t i = skipBlanks(t, 0);
    if (i + 1 < t.size() && t[i] == '&') {
        const char p = t[i + 1];
        if (p == 'H' || p == 'h')
            return radixValue(t, i + 2, 16);
        if (p == 'O' || p == 'o')
            return radixValue(t, i + 2, 8);
        return 0;
    }

    // Collect the number without blanks, then convert it independently of
    // the locale.
    std::string n;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-')
            n += '-';
        i = skipBlanks(t, i + 1);
    }
    bool digits = false;
    bool point = false;
    for (; i < t.size(); i = skipBlanks(t, i + 1)) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            n += c;
            digits = true;
        } else if (c == '.' && !point) {
            n += c;
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return 0;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
        std::string e = "e";
        size_t j = skipBlanks(t, i + 1);
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) {
            e += t[j];
            j = skipBlanks(t, j + 1);
        }
        bool expDigits = false;
        for (; j < t.size() && t[j] >= '0' && t[j] <= '9'; j = skipBlanks(t, j + 1)) {
            e += t[j];
            expDigits = true;
        }
        if (expDigits)
            n += e;
    }
    double v = 0;
    const auto r = std::from_chars(n.data(), n.data() + n.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large gives infinity (the conversions below saturate it);
        // too small is 0.
        const bool big = n.find("e-") == std::string::npos;
        if (!big)
            return 0;
        return n[0] == '-' ? -std::numeric_limits<double>::infinity()
                           : std::numeric_limits<double>::infinity();
    }
    return v;
}

namespace {

// Round half to even, independent of the floating-point rounding mode.
double roundHalfEven(double v)
{
    const double f = std::floor(v);
    const double diff = v - f;
    if (diff > 0.5)
        return f + 1;
    if (diff < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

template <typename T>
bool tryConvert(double value, T& out)
{
    if (std::isnan(value))
        return false;
    const double r = roundHalfEven(value);
    if (r < double(std::numeric_limits<T>::min()) || r > double(std::numeric_limits<T>::max()))
        return false;
    out = T(r);
    return true;
}

template <typename T>
T saturate(double value)
{
    if (std::isnan(value))
        return 0;
    const double r = roundHalfEven(value);
    if (r < double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (r > double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(r);
}

} // namespace

int16_t CInt(double value) { return saturate<int16_t>(value); }
int32_t CLng(double value) { return saturate<int32_t>(value); }
bool TryCInt(double value, int16_t& out) { return tryConvert(value, out); }
bool TryCLng(double value, int32_t& out) { return tryConvert(value, out); }

std::string Str(long long value) { return std::to_string(value); }

} // namespace orvane
