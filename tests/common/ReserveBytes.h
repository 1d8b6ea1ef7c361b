#pragma once
// The bytes of the reserve for a full disk (Data/FullDisk.reserve) as
// someone who knew its key could write them: for the tests of files of an
// earlier layout, damaged records and records a local user might forge.
#include "platform/RecordCodec.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::test {

// A keyed record: its head (lap, payload length, kind, progress, the form of
// its payload, file number), its two checksums begun from the halves of Key,
// and its payload. The layout before wrote form 0.
inline std::string KeyedReserveRecord(uint64_t Key, uint32_t Lap, uint8_t Kind, int32_t Number, uint8_t Progress,
                                      uint8_t Form, std::string_view Payload)
{
    std::string keyBytes;
    RecordWriter(keyBytes).Put64(Key);
    std::string head;
    RecordWriter out(head);
    out.PutBytes("HREC");
    out.Put32(Lap);
    out.Put32(uint32_t(Payload.size()));
    out.Put8(Kind);
    out.Put8(Progress);
    out.Put8(Form);
    out.Put8(0);
    out.PutI32(Number);
    const auto sum = [&](uint32_t start) {
        uint32_t h = Fnv1a32(std::string_view(head).substr(0, 13), start);
        h = Fnv1a32(std::string_view(head).substr(14, 6), h);
        return Fnv1a32(Payload, h);
    };
    out.Put32(sum(Fnv1a32(std::string_view(keyBytes).substr(0, 4))));
    out.Put32(sum(Fnv1a32(std::string_view(keyBytes).substr(4, 4))));
    out.Put32(0);
    return head + std::string(Payload);
}

// A whole reserve of Size bytes: its header (Magic, "ORVANE RESERVE3\n" or
// the layout before's "ORVANE RESERVE2\n", then Key) and the records at
// their places.
inline std::string KeyedReserveFile(std::string_view Magic, uint64_t Key, size_t Size,
                                    const std::vector<std::pair<size_t, std::string>>& Records)
{
    std::string file(Size, '\0');
    std::string header(Magic);
    RecordWriter(header).Put64(Key);
    file.replace(0, header.size(), header);
    for (const auto& [at, bytes] : Records)
        file.replace(at, bytes.size(), bytes);
    return file;
}

} // namespace orvane::test
