/*
 * Appends length-prefixed texts, hands out bounded views of a record's bytes and folds bytes into
 * a running checksum.
 */
#include "platform/RecordCodec.h"

namespace orvane {

void RecordWriter::PutText16(std::string_view Text)
{
    if (Text.size() > 0xFFFF)
        Text = Text.substr(0, 0xFFFF);
    Put16(uint16_t(Text.size()));
    PutBytes(Text);
}

void RecordWriter::PutText32(std::string_view Text)
{
    Put32(uint32_t(Text.size()));
    PutBytes(Text);
}

std::string_view RecordReader::Bytes(size_t Count)
{
    if (!need(Count))
        return {};
    const std::string_view out = m_bytes.substr(m_at, Count);
    m_at += Count;
    return out;
}

uint32_t Fnv1a32(std::string_view Bytes, uint32_t Start)
{
    uint32_t h = Start;
    for (char c : Bytes) {
        // Without the cast a signed char of 0x80 would widen to 0xFFFFFF80 and change the upper
        // bits too.
        h ^= uint8_t(c);
        h *= 16777619u;
    }
    return h;
}

} // namespace orvane
