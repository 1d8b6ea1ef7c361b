/*
 * Turns a held event into the bytes of a note record and back. Encoding writes the fixed fields,
 * then each text as stretches of its own bytes or copies from texts already written; decoding
 * rebuilds the texts in the same order, so a copy can always be resolved from what was read before
 * it. A separate layer puts a head with a checksum before the body and checks it on reading. Both
 * directions share one list of texts, which keeps their order in step.
 */
#include "alarms/ArrivalRecord.h"

#include "platform/RecordCodec.h"

#include <array>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane {

namespace {

constexpr std::string_view Magic = "ARR";
// Cannot be mistaken for a text's place, since the places run from 0 to 15.
constexpr uint8_t OwnBytes = 255;
// The most bytes a text of a record may come to (a decoder's whole input is
// at most a megabyte; a text of the note never comes near this).
constexpr size_t MostTextBytes = size_t(16) << 20;

// These bits are stored in the note, so their values must stay: speech together with a port is
// written as 5.
enum Flag : uint8_t { Speech = 1, ConfirmationSms = 2, Port = 4, Translation = 8 };

// The texts of a record in their order; a copy names a text by its place.
constexpr size_t TextCount = 16;
// A template so that encoding gets pointers to const strings and decoding gets writable ones from
// the same list. The order is part of the stored format: swapping two entries would make notes
// already on disk decode into the wrong fields without an error.
template <class Record, class Args>
std::array<decltype(&std::declval<Args&>().ProtocolType), TextCount> textsOf(Record& r, Args& a)
{
    return {&a.ProtocolType, &a.DefaultAlarmCode, &a.ExtraText,      &a.Originator,
            &a.ObjectID,     &r.PortName,         &r.TranslationName, &a.LineCardNumber,
            &a.XMLDocument,  &a.ForcedTypeCode,   &a.SIAModifier,     &a.RawAlarmCode,
            &a.SIABlockType, &a.SIAPrefixText,    &a.SIASuffixText,   &a.URL};
}

// Repeats are found a block at a time: the blocks of the texts before, at
// every multiple of Block, by a rolling hash over each window of the text
// being written.
constexpr size_t Block = 32;
// Neither this factor nor Block is written to the record. Changing them alters which repeats are
// found, not whether older records can be read.
constexpr uint64_t HashFactor = 1099511628211ull;

// The sum wraps at 64 bits, which the rolling step in stretchesOf relies on when it subtracts.
uint64_t hashOf(std::string_view window)
{
    uint64_t h = 0;
    for (const char c : window)
        h = h * HashFactor + uint8_t(c);
    return h;
}

// HashFactor to the power Block - 1: what the byte leaving the window
// weighed in its hash.
uint64_t leavingWeight()
{
    uint64_t w = 1;
    for (size_t i = 1; i < Block; ++i)
        w *= HashFactor;
    return w;
}

struct Stretch {
    bool copy = false;
    uint8_t text = 0;  // a copy: the text it copies
    size_t from = 0;   // where its bytes begin (in the text copied, or in its own)
    size_t length = 0;
};

// Keeps views of the texts put, not copies, so the strings must outlive the writer and stay
// unchanged while it is used.
class TextWriter {
public:
    explicit TextWriter(std::string& out) : m_out(out) {}

    void put(std::string_view text)
    {
        const std::vector<Stretch> stretches = stretchesOf(text);
        m_out.Put32(uint32_t(stretches.size()));
        for (const Stretch& p : stretches) {
            if (p.copy) {
                m_out.Put8(p.text);
                m_out.Put32(uint32_t(p.from));
                m_out.Put32(uint32_t(p.length));
            } else {
                m_out.Put8(OwnBytes);
                m_out.PutText32(text.substr(p.from, p.length));
            }
        }
        // Its blocks, for the texts after it.
        const auto place = uint8_t(m_before.size());
        // Only whole blocks are indexed, so a tail under 32 bytes is reached only by extending a
        // match. When a hash is already present, emplace keeps the earlier place.
        for (size_t at = 0; at + Block <= text.size(); at += Block)
            m_blocks.emplace(hashOf(text.substr(at, Block)), std::make_pair(place, uint32_t(at)));
        m_before.push_back(text);
    }

private:
    // Splits the text into stretches that cover it without gap or overlap. If an earlier text of
    // 40 bytes recurs at offset 5 of a 50-byte text, its block at 0 matches there and grows to 40,
    // giving 5 own bytes, a copy of 40 and 5 own bytes.
    std::vector<Stretch> stretchesOf(std::string_view text) const
    {
        std::vector<Stretch> stretches;
        size_t own = 0;  // where the bytes not yet in a stretch begin
        if (text.size() >= Block && !m_blocks.empty()) {
            static const uint64_t leaving = leavingWeight();
            size_t at = 0;
            uint64_t h = hashOf(text.substr(0, Block));
            while (at + Block <= text.size()) {
                if (const auto found = m_blocks.find(h); found != m_blocks.end()) {
                    const std::string_view source = m_before[found->second.first];
                    size_t from = found->second.second;
                    // Equal hashes do not prove equal bytes, so the block itself is compared
                    // before a copy is made.
                    if (source.substr(from, Block) == text.substr(at, Block)) {
                        // The run of equal bytes around the block, as long as it goes.
                        size_t begin = at;
                        // Stops at own, because the bytes before it already belong to a stretch.
                        while (begin > own && from > 0 && text[begin - 1] == source[from - 1]) {
                            --begin;
                            --from;
                        }
                        size_t length = at - begin + Block;
                        while (begin + length < text.size() && from + length < source.size() &&
                               text[begin + length] == source[from + length])
                            ++length;
                        if (begin > own)
                            stretches.push_back({false, 0, own, begin - own});
                        stretches.push_back({true, found->second.first, from, length});
                        at = own = begin + length;
                        if (at + Block <= text.size())
                            h = hashOf(text.substr(at, Block));
                        continue;
                    }
                }
                // Slides the window one byte: the leaving byte's weight is taken out, the rest
                // moves up and the next byte enters. At the last window there is no next byte, and
                // the loop ends.
                if (at + Block < text.size())
                    h = (h - uint8_t(text[at]) * leaving) * HashFactor + uint8_t(text[at + Block]);
                ++at;
            }
        }
        if (own < text.size())
            stretches.push_back({false, 0, own, text.size() - own});
        return stretches;
    }

    RecordWriter m_out;
    std::vector<std::string_view> m_before;
    std::unordered_map<uint64_t, std::pair<uint8_t, uint32_t>> m_blocks;
};

// One text of a record, after those before it (Before).
bool takeText(RecordReader& in, const std::vector<const std::string*>& before, std::string& out)
{
    out.clear();
    // The count comes from the input, so it is held against the bytes left before the loop trusts
    // it.
    const uint32_t count = in.U32();
    // Every stretch takes a byte at least.
    if (!in.Ok() || count > in.Left())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t kind = in.U8();
        if (kind == OwnBytes) {
            const std::string_view bytes = in.Text32();
            if (!in.Ok() || bytes.size() > MostTextBytes - out.size())
                return false;
            out += bytes;
            continue;
        }
        const uint32_t from = in.U32();
        const uint32_t length = in.U32();
        if (!in.Ok() || kind >= before.size())
            return false;
        const std::string& source = *before[kind];
        // The order matters: from is checked first so that the subtraction after it cannot wrap
        // below zero.
        if (from > source.size() || length > source.size() - from || length > MostTextBytes - out.size())
            return false;
        out.append(source, from, length);
    }
    return in.Ok();
}

uint32_t checksumOf(std::string_view headAfterState, std::string_view body)
{
    // The head's hash seeds the body's, so a changed length field is noticed as well as a changed
    // body.
    return Fnv1a32(body, Fnv1a32(headAfterState));
}

} // namespace

std::string EncodeArrivalBody(const ArrivalRecord& r)
{
    const AppendAlarmArgs& a = r.Args;
    std::string body;
    RecordWriter out(body);
    out.Put64(r.Sequence);
    out.PutDouble(r.Arrived);
    out.PutDouble(a.AlarmTime);
    out.PutI16(a.DefaultPrio);
    out.PutI16(a.DefaultType);
    out.PutI16(a.TranslationNumberToUse);
    out.Put8(uint8_t((a.MessageIsFollowedBySpeech ? Speech : 0) | (a.IsAConfirmationSMS ? ConfirmationSms : 0) |
                     (r.HasPort ? Port : 0) | (r.HasTranslation ? Translation : 0)));
    TextWriter texts(body);
    for (const std::string* text : textsOf(r, a))
        texts.put(*text);
    return body;
}

// Fills the record as it reads, so after false it may be partly overwritten and must not be used.
// The port and translation pointers come back null; the caller has to find them by name.
bool DecodeArrivalBody(std::string_view Body, ArrivalRecord& r)
{
    AppendAlarmArgs& a = r.Args;
    RecordReader in(Body);
    r.Sequence = in.U64();
    r.Arrived = in.Double();
    a.AlarmTime = in.Double();
    a.DefaultPrio = in.I16();
    a.DefaultType = in.I16();
    a.TranslationNumberToUse = in.I16();
    const uint8_t flags = in.U8();
    a.MessageIsFollowedBySpeech = (flags & Speech) != 0;
    a.IsAConfirmationSMS = (flags & ConfirmationSms) != 0;
    r.HasPort = (flags & Port) != 0;
    r.HasTranslation = (flags & Translation) != 0;
    a.PortObject = nullptr;
    a.SpecificTranslationToUse = nullptr;
    std::vector<const std::string*> before;
    for (std::string* text : textsOf(r, a)) {
        if (!takeText(in, before, *text))
            return false;
        before.push_back(text);
    }
    // Bytes left over after the last text also make the body invalid.
    return in.Ok() && in.Left() == 0;
}

std::string NoteRecordOf(std::string_view Body)
{
    std::string record;
    RecordWriter out(record);
    out.Put8(uint8_t(NoteRecordNoted));
    out.PutBytes(Magic);
    out.Put32(uint32_t(Body.size()));
    // At this point the record holds 8 bytes, so the checksum covers the 7 after the state.
    // Leaving the state out lets it be overwritten in place without a new checksum.
    out.Put32(checksumOf(std::string_view(record).substr(1), Body));
    out.PutBytes(Body);
    return record;
}

// Trusts the length field without checking the checksum; a body of 100 bytes gives 112.
size_t NoteRecordLength(std::string_view Head)
{
    RecordReader in(Head);
    in.U8();
    if (in.Bytes(Magic.size()) != Magic)
        return 0;
    const uint32_t length = in.U32();
    return in.Ok() ? NoteRecordHead + length : 0;
}

bool ReadNoteRecord(std::string_view Bytes, size_t At, NoteRecordRead& Out)
{
    RecordReader in(Bytes, At);
    const char state = char(in.U8());
    if (in.Bytes(Magic.size()) != Magic)
        return false;
    const uint32_t length = in.U32();
    const uint32_t checksum = in.U32();
    const std::string_view body = in.Bytes(length);
    // Ok is tested first, as substr throws when its start lies beyond the end of Bytes.
    if (!in.Ok() || (state != NoteRecordNoted && state != NoteRecordPresented) ||
        checksum != checksumOf(Bytes.substr(At + 1, 7), body))
        return false;
    Out.State = state;
    Out.Body = body;
    Out.Next = in.At();
    return true;
}

} // namespace orvane
