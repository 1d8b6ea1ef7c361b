#pragma once
// MD5 message digest (RFC 1321). The HTTP event-queue poll proves its
// password with the digest of a text built from the poll's fields.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

class cMD5 {
public:
    cMD5();

    // Digest of the text's Windows-1252 bytes as 32 upper-case hex digits.
    std::string DigestStrToHexStr(std::string_view SourceString);

    // The steps DigestStrToHexStr is made of.
    void MD5Init();
    void MD5Update(int32_t InputLen, const unsigned char* InputBuffer);
    void MD5Final();
    // State words A, B, C, D, each least significant byte first, as
    // upper-case hex (the standard digest byte order).
    std::string GetValues() const;

private:
    void transform(const unsigned char block[64]);

    uint32_t m_State[4];
    // Bytes fed so far. The bit count written by MD5Final is derived from
    // it, so a digest covers texts of fewer than 2^28 bytes.
    int32_t m_ByteCount;
    unsigned char m_Buffer[64];
};

} // namespace orvane
