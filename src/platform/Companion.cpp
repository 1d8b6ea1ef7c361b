#include "platform/Companion.h"

#include <array>

namespace orvane {

namespace {

constexpr std::array<uint16_t, 256> makeXmodemTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr auto kXmodemTable = makeXmodemTable();

} // namespace

int32_t CRC16(std::string_view Data, int32_t Length)
{
    size_t count = Length > 0 ? static_cast<size_t>(Length) : 0;
    if (count > Data.size())
        count = Data.size();
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(Data[i]);
        crc = static_cast<uint16_t>((crc << 8) ^ kXmodemTable[((crc >> 8) ^ byte) & 0xFF]);
    }
    return crc;
}

} // namespace orvane
