/*
 * Computes an MD5 digest step by step: MD5Init sets the starting state, MD5Update runs full
 * 64-byte blocks through transform and keeps the remainder in m_Buffer, and MD5Final pads the
 * message and appends its length. GetValues then reads the digest out of m_State. The calls must
 * come in that order, and MD5Init is needed again before another message, because MD5Final leaves
 * the finished digest in the running state.
 */
#include "foundation/Md5.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {

constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// n must stay within 1 to 31, since a shift by 32 is undefined; kShift holds 4 to 23.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

} // namespace

cMD5::cMD5()
{
    MD5Init();
}

void cMD5::MD5Init()
{
    m_State[0] = 0x67452301;
    m_State[1] = 0xefcdab89;
    m_State[2] = 0x98badcfe;
    m_State[3] = 0x10325476;
    m_ByteCount = 0;
    std::memset(m_Buffer, 0, sizeof m_Buffer);
}

void cMD5::transform(const unsigned char block[64])
{
    uint32_t x[16];
    // Building the words from single bytes makes them little-endian on every host and asks no
    // alignment of block.
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8
             | uint32_t(block[i * 4 + 2]) << 16 | uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = m_State[0], b = m_State[1], c = m_State[2], d = m_State[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        // Adds the old b, already saved in c, so these assignments cannot be reordered.
        b = b + rotl(a + f + kT[i] + x[g], kShift[i]);
        a = t;
    }
    m_State[0] += a;
    m_State[1] += b;
    m_State[2] += c;
    m_State[3] += d;
}

void cMD5::MD5Update(int32_t InputLen, const unsigned char* InputBuffer)
{
    if (InputLen <= 0)
        return;
    // Bytes waiting in m_Buffer, taken before the count grows. The remainder survives a wrap of
    // the count, as 2^32 is a multiple of 64.
    size_t have = static_cast<uint32_t>(m_ByteCount) % 64;
    m_ByteCount = static_cast<int32_t>(static_cast<uint32_t>(m_ByteCount) + static_cast<uint32_t>(InputLen));
    size_t i = 0;
    const size_t len = static_cast<size_t>(InputLen);
    // With 10 bytes waiting, an input of 70 gives 54 to complete the block; its last 16 then start
    // the buffer afresh.
    if (have > 0) {
        const size_t take = std::min(len, 64 - have);
        std::memcpy(m_Buffer + have, InputBuffer, take);
        i = take;
        have += take;
        if (have < 64)
            return;
        transform(m_Buffer);
    }
    for (; i + 64 <= len; i += 64)
        transform(InputBuffer + i);
    if (i < len)
        std::memcpy(m_Buffer, InputBuffer + i, len - i);
}

void cMD5::MD5Final()
{
    // The bit count goes into the low four bytes of the length field; the
    // high four stay zero.
    const uint32_t bits = static_cast<uint32_t>(m_ByteCount) << 3;
    unsigned char length[8] = {
        static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
        static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24), 0, 0, 0, 0};
    const size_t have = static_cast<uint32_t>(m_ByteCount) % 64;
    // Leaves exactly 8 bytes of a block for the length: 3 waiting bytes take 53 of padding, while
    // 60 take 60 and spill into a second block. The result is 1 to 64, which padding can hold.
    const size_t padLen = have < 56 ? 56 - have : 120 - have;
    unsigned char padding[64] = {0x80};
    // This advances m_ByteCount too, so the bit count had to be taken beforehand.
    MD5Update(static_cast<int32_t>(padLen), padding);
    MD5Update(8, length);
}

std::string cMD5::GetValues() const
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(32);
    for (uint32_t word : m_State) {
        // Low byte first: the word 0x67452301 comes out as 01234567.
        for (int b = 0; b < 4; ++b) {
            const unsigned v = (word >> (8 * b)) & 0xFF;
            out += digits[v >> 4];
            out += digits[v & 0xF];
        }
    }
    return out;
}

std::string cMD5::DigestStrToHexStr(std::string_view SourceString)
{
    // Starting afresh lets one object digest several texts in turn.
    MD5Init();
    MD5Update(static_cast<int32_t>(SourceString.size()),
              reinterpret_cast<const unsigned char*>(SourceString.data()));
    MD5Final();
    return GetValues();
}

} // namespace orvane
