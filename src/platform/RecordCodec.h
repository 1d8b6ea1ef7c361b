#pragma once
// The fields of the station's own binary records (the alarm file, the
// reserve for a full disk and the records it holds, the waiting SIA
// records, a port's kept input, the events noted during a start's load):
// integers of 1, 2, 4 and 8 bytes and
// doubles, least significant byte first, and texts after their length in 2
// or 4 bytes. A record is written by appending its fields to a string and
// read back field by field, with one check of the bounds for every field.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace orvane {

// Appends fields to a string (which may hold bytes already).
class RecordWriter {
public:
    explicit RecordWriter(std::string& Out) : m_out(Out) {}

    void Put8(uint8_t V) { m_out.push_back(char(V)); }
    void Put16(uint16_t V) { put(V, 2); }
    void Put32(uint32_t V) { put(V, 4); }
    void Put64(uint64_t V) { put(V, 8); }
    void PutI16(int16_t V) { put(uint16_t(V), 2); }
    void PutI32(int32_t V) { put(uint32_t(V), 4); }
    // The 8 bytes of the IEEE double as they are (a date is a double).
    void PutDouble(double V)
    {
        uint64_t u;
        std::memcpy(&u, &V, 8);
        put(u, 8);
    }
    // Bytes as they are, with no length before them (a magic, a payload).
    void PutBytes(std::string_view Bytes) { m_out.append(Bytes); }
    // The text's length in 2 bytes, then its bytes; a longer text than the
    // field can give the length of is cut to 65,535 bytes, so the length
    // always tells where the next field begins.
    void PutText16(std::string_view Text);
    // The text's length in 4 bytes, then its bytes.
    void PutText32(std::string_view Text);

private:
    void put(uint64_t V, int Bytes)
    {
        char b[8];
        for (int i = 0; i < Bytes; ++i)
            b[i] = char((V >> (8 * i)) & 0xFF);
        m_out.append(b, size_t(Bytes));
    }

    std::string& m_out;
};

// Reads fields one after the other from a view of the bytes. A field that
// runs past the end of the view fails: it reads as 0 or empty, nothing is
// read past the end, and every later field fails too, so a record is read
// whole and then asked once whether it read (Ok).
class RecordReader {
public:
    // Reading begins at At; one that lies past the end has failed already.
    explicit RecordReader(std::string_view Bytes, size_t At = 0)
        : m_bytes(Bytes), m_at(At), m_ok(At <= Bytes.size())
    {
    }

    // Whether every field so far was there whole.
    bool Ok() const { return m_ok; }
    // Where the next field begins.
    size_t At() const { return m_at; }
    // The bytes left after it (0 once failed).
    size_t Left() const { return m_ok ? m_bytes.size() - m_at : 0; }

    uint8_t U8() { return uint8_t(get(1)); }
    uint16_t U16() { return uint16_t(get(2)); }
    uint32_t U32() { return uint32_t(get(4)); }
    uint64_t U64() { return get(8); }
    int16_t I16() { return int16_t(U16()); }
    int32_t I32() { return int32_t(U32()); }
    double Double()
    {
        const uint64_t u = get(8);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    // The next Count bytes (a view into the bytes read).
    std::string_view Bytes(size_t Count);
    void Skip(size_t Count) { Bytes(Count); }
    // A text after its length in 2 or 4 bytes (a view into the bytes read).
    std::string_view Text16() { return Bytes(U16()); }
    std::string_view Text32() { return Bytes(U32()); }

private:
    bool need(size_t Count)
    {
        if (m_ok && m_bytes.size() - m_at < Count)
            m_ok = false;
        return m_ok;
    }
    uint64_t get(size_t Count)
    {
        if (!need(Count))
            return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < Count; ++i)
            v |= uint64_t(uint8_t(m_bytes[m_at + i])) << (8 * i);
        m_at += Count;
        return v;
    }

    std::string_view m_bytes;
    size_t m_at;
    bool m_ok;
};

// FNV-1a of 32 bits over the bytes, going on from Start (a checksum taken
// over several pieces passes each piece's result on to the next).
constexpr uint32_t Fnv1aStart = 2166136261u;
uint32_t Fnv1a32(std::string_view Bytes, uint32_t Start = Fnv1aStart);

} // namespace orvane
