/*
 * Checks cMD5 against known digests in upper-case hex and against itself. Texts go whole through
 * DigestStrToHexStr, except where one is fed by hand through MD5Init, MD5Update and MD5Final.
 * Objects are reused between digests, so state left from one would spoil the next.
 */
#include "foundation/Md5.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;

namespace {

TEST(Md5, Rfc1321Suite)
{
    const struct { std::string text; const char* digest; } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    cMD5 md5;
    for (const auto& c : cases)
        EXPECT_EQ(md5.DigestStrToHexStr(c.text), c.digest) << "'" << c.text << "'";
}

// Padding adds one marker byte and an eight-byte length: 55 + 9 = 64 still fits one block, while
// 56 needs a second. Likewise 119 fills two blocks and 120 needs a third.
TEST(Md5, PaddingBoundaries)
{
    // Digests of runs of "a" around the 56- and 64-byte boundaries.
    const struct { size_t length; const char* digest; } cases[] = {
        {55, "EF1772B6DFF9A122358552954AD0DF65"},
        {56, "3B0C8AC703F828B04C6C197006D17218"},
        {57, "652B906D60AF96844EBD21B674F35E93"},
        {63, "B06521F39153D618550606BE297466D5"},
        {64, "014842D480B571495A4A0363793F7367"},
        {119, "8A7BD0732ED6A28CE75F6DABC90E1613"},
        {120, "5F61C0CCAD4CAC44C75FF505E1F1E537"},
        {121, "F6ACFCA2D47C87F2B14CA038234D3614"},
    };
    cMD5 md5;
    for (const auto& c : cases)
        EXPECT_EQ(md5.DigestStrToHexStr(std::string(c.length, 'a')), c.digest) << c.length;
}

TEST(Md5, HighBytesAreSingleBytes)
{
    cMD5 md5;
    // "\xE5" is the Windows-1252 byte of "å", fed as one byte.
    EXPECT_EQ(md5.DigestStrToHexStr("\xE5"), "73203361CC9BED582F2D0EAEA099CB38");
}

TEST(Md5, StepsFedInPieces)
{
    cMD5 md5;
    md5.MD5Init();
    const std::string text(200, 'q');
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // The pieces meet the 64-byte block differently: 3 bytes leave it partly filled, 61 more
    // complete it exactly, and 136 make two full blocks with 8 bytes left for MD5Final.
    md5.MD5Update(3, bytes);
    md5.MD5Update(61, bytes + 3);
    md5.MD5Update(136, bytes + 64);
    md5.MD5Final();
    cMD5 whole;
    EXPECT_EQ(md5.GetValues(), whole.DigestStrToHexStr(text));
    // The object is reusable: a new digest starts from scratch.
    EXPECT_EQ(md5.DigestStrToHexStr("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

} // namespace
