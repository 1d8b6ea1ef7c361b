/*
 * Converts text byte by byte through 256-entry tables built at compile time, and computes two
 * checksums over raw bytes. The tables start as the identity, so a byte without an entry of its
 * own passes unchanged, except towards DOS. Converted text keeps its length.
 */
#include "foundation/Charsets.h"

#include <array>

namespace orvane {

namespace {

using Table = std::array<unsigned char, 256>;

constexpr Table identity()
{
    Table t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    return t;
}

// One list feeds both directions, so these characters survive a round trip: 196 becomes 142 and
// comes back as 196.
struct Pair { unsigned char ansi; unsigned char dos; };
constexpr Pair kDosPairs[] = {
    {196, 142}, // Ä
    {197, 143}, // Å
    {214, 153}, // Ö
    {228, 132}, // ä
    {229, 134}, // å
    {246, 148}, // ö
    {176, 248}, // °
    {179, 252}, // ³
};

constexpr Table makeDosToAnsi()
{
    Table t = identity();
    for (const Pair& p : kDosPairs)
        t[p.dos] = p.ansi;
    return t;
}

constexpr Table makeAnsiToDos()
{
    Table t = identity();
    // This fill has to come before the pairs, or it would overwrite their entries; what has no
    // pair from 127 up ends as '~'.
    for (int i = 127; i < 256; ++i)
        t[i] = '~';
    for (const Pair& p : kDosPairs)
        t[p.ansi] = p.dos;
    return t;
}

constexpr Table makeSwedish7Bit()
{
    Table t = identity();
    t['['] = 196; // Ä
    t['\\'] = 214; // Ö
    t[']'] = 197; // Å
    t['{'] = 228; // ä
    t['|'] = 246; // ö
    t['}'] = 229; // å
    return t;
}

constexpr Table makeGsm()
{
    Table t = identity();
    t[0] = '@';
    t[1] = 163;  // £
    t[2] = '$';
    t[3] = 165;  // ¥
    t[4] = 232;  // è
    t[5] = 233;  // é
    t[6] = 249;  // ù
    t[7] = 236;  // ì
    t[8] = 242;  // ò
    t[9] = 199;  // Ç
    t[10] = '\\'; // the standard's line feed; modems deliver it so
    t[11] = 216; // Ø
    t[12] = 248; // ø
    t[14] = 197; // Å
    t[15] = 229; // å
    t[17] = '_';
    t[28] = 198; // Æ
    t[29] = 230; // æ
    t[30] = 223; // ß
    t[31] = 201; // É
    t[64] = 161; // ¡
    t[91] = 196; // Ä
    t[92] = 214; // Ö
    t[93] = 209; // Ñ
    t[94] = 220; // Ü
    t[95] = 167; // §
    t[96] = 191; // ¿
    t[123] = 228; // ä
    t[124] = 246; // ö
    t[125] = 241; // ñ
    t[126] = 252; // ü
    t[127] = 224; // à
    return t;
}

constexpr Table kDosToAnsi = makeDosToAnsi();
constexpr Table kAnsiToDos = makeAnsiToDos();
constexpr Table kSwedish7Bit = makeSwedish7Bit();
constexpr Table kGsm = makeGsm();

std::string mapBytes(std::string_view text, const Table& table)
{
    std::string out(text);
    // Without the unsigned cast, byte 196 would index as -60 where char is signed.
    for (char& c : out)
        c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    return out;
}

} // namespace

std::string DosToAnsiChars(std::string_view Text) { return mapBytes(Text, kDosToAnsi); }
std::string AnsiToDosChars(std::string_view Text) { return mapBytes(Text, kAnsiToDos); }
std::string Swedish7BitToAnsi(std::string_view Text) { return mapBytes(Text, kSwedish7Bit); }
std::string GsmAlphabetToAnsi(std::string_view Text) { return mapBytes(Text, kGsm); }

int16_t XorChecksum(std::string_view Text)
{
    // Stays within 0 to 255, and empty text gives 0; "AB" gives 65 ^ 66 = 3.
    unsigned x = 0;
    for (char c : Text)
        x ^= static_cast<unsigned char>(c);
    return static_cast<int16_t>(x);
}

std::string Sum16Checksum(std::string_view Text)
{
    unsigned sum = 0;
    for (char c : Text)
        sum += static_cast<unsigned char>(c);
    // Keeps the sum modulo 65536, sent out high byte first: 300 becomes the bytes 1 and 44. Either
    // byte can be zero, so the result must be handled by its length of 2, not as a C string.
    sum &= 0xFFFF;
    std::string out(2, '\0');
    out[0] = static_cast<char>(sum >> 8);
    out[1] = static_cast<char>(sum & 0xFF);
    return out;
}

} // namespace orvane
