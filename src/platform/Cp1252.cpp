/*
 * Converts between Windows-1252 bytes and UTF-16 and maps the case of such bytes. Only 0x80..0x9F
 * need the table kHigh, as other bytes equal their character's value. The string functions apply
 * the same rules unit by unit, and the case functions work on the bytes directly, without a
 * QString.
 */
#include "platform/Cp1252.h"

#include <array>

namespace orvane {

namespace {

// 0x80..0x9F; the bytes Windows-1252 leaves undefined keep their own value.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

char16_t cp1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kHigh[byte - 0x80];
    return char16_t(byte);
}

// Searches kHigh backwards from character to byte: U+20AC sits at index 0 and gives 0x80. U+0081
// is found at index 1, but U+0080 is not in the table and fails. On failure byte is left
// unchanged.
bool unicodeToCp1252(char16_t ch, unsigned char& byte)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
        byte = static_cast<unsigned char>(ch);
        return true;
    }
    for (size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == ch) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

// Converts there and back and compares, so a '?' already in the text passes while one put in for
// another character does not. The converted text is in out even when the result is false.
bool toCp1252Exactly(const QString& text, std::string& out)
{
    out = toCp1252(text);
    return fromCp1252(out) == text;
}

QString fromCp1252(std::string_view bytes)
{
    // Left uninitialized because the loop fills every place: one character per byte.
    QString out(qsizetype(bytes.size()), Qt::Uninitialized);
    QChar* p = out.data();
    // Taking each byte as unsigned keeps 0x80 and above positive for the comparison and the index.
    for (unsigned char c : bytes)
        *p++ = QChar(c >= 0x80 && c <= 0x9F ? kHigh[c - 0x80] : char16_t(c));
    return out;
}

std::string toCp1252(const QString& text)
{
    std::string out;
    out.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i; // one character outside the BMP becomes one '?'
            out += '?';
            continue;
        }
        unsigned char b = 0;
        out += unicodeToCp1252(ch, b) ? char(b) : '?';
    }
    return out;
}

unsigned char upperCp1252(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) // à..þ except ÷
        return c - 32;
    // These pairs do not lie 32 apart. ÿ (0xFF) minus 32 would be 0xDF, which is ß; ß itself has
    // no capital here and stays.
    switch (c) {
    case 0x9A: return 0x8A; // š
    case 0x9C: return 0x8C; // œ
    case 0x9E: return 0x8E; // ž
    case 0xFF: return 0x9F; // ÿ
    default: return c;
    }
}

unsigned char lowerCp1252(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) // À..Þ except ×
        return c + 32;
    switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
    }
}

std::string toUpperCp1252(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(upperCp1252(static_cast<unsigned char>(c)));
    return out;
}

std::string toLowerCp1252(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(lowerCp1252(static_cast<unsigned char>(c)));
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // Case mapping swaps one byte for one byte, so texts of different length cannot be equal.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] &&
            upperCp1252(static_cast<unsigned char>(a[i])) != upperCp1252(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace orvane
