#pragma once
// Googol T1 telegrams as a receiver sends them.
#include "platform/Companion.h"

#include <string>

namespace orvane::test {

namespace googol {
inline std::string byteOf(int c) { return std::string(1, static_cast<char>(c)); }
} // namespace googol

// SOH, kind, number, two unused bytes, the length n of data, data, CRC high, low.
inline std::string frame(const std::string& data, char kind = '0', int number = 0)
{
    using googol::byteOf;
    std::string f = "\x01" + std::string(1, kind) + byteOf(number) + byteOf(0) + byteOf(0) +
                    byteOf(static_cast<int>(data.size())) + data;
    const int32_t crc = CRC16(f, static_cast<int32_t>(f.size()));
    return f + byteOf((crc >> 8) & 0xFF) + byteOf(crc & 0xFF);
}

// The data block of an event frame: time, three unused bytes, type, speech, text.
inline std::string eventData(int type, const std::string& text, int speech = 0, int yy = 24, int month = 3,
                             int day = 15, int hour = 9, int minute = 30, int second = 15)
{
    using googol::byteOf;
    return byteOf(yy) + byteOf(month) + byteOf(day) + byteOf(hour) + byteOf(minute) + byteOf(second) + byteOf(0) +
           byteOf(0) + byteOf(0) + byteOf(type) + byteOf(speech) + text;
}

} // namespace orvane::test
