#include "alarms/intake/ArrivalRecord.h"

#include "platform/RecordCodec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// Byte 1 on of a record's head in today's layout, and in the earlier one.
constexpr std::string_view Marker = "\x9D" "ARN";
constexpr std::string_view EarlierMagic = "ARR";
constexpr size_t EarlierHead = 12;
// A text record's head: the state, ten digits and a line end.
constexpr size_t TextHead = 12;
constexpr uint8_t OwnBytes = 255;
// The most bytes a text of a record may come to (a decoder's whole input is
// at most a megabyte; a text of the note never comes near this).
constexpr size_t MostTextBytes = size_t(16) << 20;

enum Flag : uint8_t { Speech = 1, ConfirmationSms = 2, Port = 4, Translation = 8 };

// The texts of a record in their order; a copy names a text by its place.
constexpr size_t TextCount = 16;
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
constexpr uint64_t HashFactor = 1099511628211ull;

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
        for (size_t at = 0; at + Block <= text.size(); at += Block)
            m_blocks.emplace(hashOf(text.substr(at, Block)), std::make_pair(place, uint32_t(at)));
        m_before.push_back(text);
    }

private:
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
                    if (source.substr(from, Block) == text.substr(at, Block)) {
                        // The run of equal bytes around the block, as long as it goes.
                        size_t begin = at;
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
        if (from > source.size() || length > source.size() - from || length > MostTextBytes - out.size())
            return false;
        out.append(source, from, length);
    }
    return in.Ok();
}

// ---- the text records of an earlier version ------------------------------------

// The payload: the arguments, each as its length, a colon and its bytes; the
// port by "P" and its name, a translation by "T" and its file name.
bool textField(std::string_view& in, std::string& out)
{
    const size_t colon = in.find(':');
    size_t length = 0;
    if (colon == std::string_view::npos || colon == 0 ||
        std::from_chars(in.data(), in.data() + colon, length).ptr != in.data() + colon ||
        length > in.size() - colon - 1)
        return false;
    out.assign(in.substr(colon + 1, length));
    in.remove_prefix(colon + 1 + length);
    return true;
}

bool textRecord(std::string_view in, ArrivalRecord& r)
{
    r = ArrivalRecord{};
    AppendAlarmArgs& x = r.Args;
    std::string fields[7];  // time, priority, type, port, kind, translation, speech
    std::string sms;
    if (!(textField(in, fields[0]) && textField(in, x.ProtocolType) && textField(in, fields[1]) &&
          textField(in, fields[2]) && textField(in, x.DefaultAlarmCode) && textField(in, x.ExtraText) &&
          textField(in, x.Originator) && textField(in, x.ObjectID) && textField(in, fields[3]) &&
          textField(in, fields[4]) && textField(in, fields[5]) && textField(in, x.LineCardNumber) &&
          textField(in, fields[6]) && textField(in, sms) && textField(in, x.XMLDocument) &&
          textField(in, x.ForcedTypeCode) && textField(in, x.SIAModifier) && textField(in, x.RawAlarmCode) &&
          textField(in, x.SIABlockType) && textField(in, x.SIAPrefixText) && textField(in, x.SIASuffixText) &&
          textField(in, x.URL) && in.empty()) ||
        fields[3].empty() || fields[5].empty())
        return false;
    char* end = nullptr;
    x.AlarmTime = std::strtod(fields[0].c_str(), &end);
    int32_t prio = 0, type = 0, kind = 0;
    const auto number = [](const std::string& t, int32_t& n) {
        return std::from_chars(t.data(), t.data() + t.size(), n).ptr == t.data() + t.size();
    };
    if (end != fields[0].c_str() + fields[0].size() || !number(fields[1], prio) || !number(fields[2], type) ||
        !number(fields[4], kind))
        return false;
    x.DefaultPrio = int16_t(prio);
    x.DefaultType = int16_t(type);
    x.TranslationNumberToUse = int16_t(kind);
    x.MessageIsFollowedBySpeech = fields[6] == "1";
    x.IsAConfirmationSMS = sms == "1";
    r.HasPort = fields[3][0] == 'P';
    r.PortName = r.HasPort ? fields[3].substr(1) : std::string();
    r.HasTranslation = fields[5][0] == 'T';
    r.TranslationName = r.HasTranslation ? fields[5].substr(1) : std::string();
    // When it came is not in it: its own time stands for it.
    r.Arrived = x.AlarmTime;
    return true;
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
    return in.Ok() && in.Left() == 0;
}

std::string NoteRecordOf(std::string_view Body)
{
    std::string record;
    RecordWriter out(record);
    out.Put8(uint8_t(NoteRecordNoted));
    out.PutBytes(Marker);
    out.Put32(uint32_t(Body.size()));
    out.Put32(Fnv1a32(Body));
    out.Put32(Fnv1a32(std::string_view(record).substr(1)));
    out.PutBytes(Body);
    return record;
}

namespace {

NoteRecordSeen seeRecord(std::string_view Bytes, size_t At, bool EndsNote)
{
    NoteRecordSeen s;
    if (At >= Bytes.size())
        return s;
    const std::string_view from = Bytes.substr(At);
    const bool stateKnown = from[0] == NoteRecordNoted || from[0] == NoteRecordPresented;
    // The record's bytes are there: whole or damaged by its checks; else cut
    // by the note's end, or more bytes are needed.
    const auto measured = [&](NoteLayout layout, size_t length, const auto& checks) {
        s.layout = layout;
        s.length = length;
        if (length > from.size()) {
            s.kind = EndsNote ? NoteRecordSeen::Cut : NoteRecordSeen::NeedBytes;
            return s;
        }
        s.kind = checks(from.substr(0, length)) ? (stateKnown ? NoteRecordSeen::Whole : NoteRecordSeen::Damaged)
                                                : NoteRecordSeen::NotOne;
        s.headRead = s.kind == NoteRecordSeen::NotOne;
        if (s.kind == NoteRecordSeen::Whole)
            s.state = from[0];
        return s;
    };
    // A head not yet whole: the beginning of a record cut by the note's end
    // when what is there agrees with a head.
    const auto partial = [&](NoteLayout layout, size_t head, const auto& agrees) {
        s.layout = layout;
        s.length = head;
        s.kind = !agrees() ? NoteRecordSeen::NotOne : EndsNote ? NoteRecordSeen::Cut : NoteRecordSeen::NeedBytes;
        return s;
    };
    const auto prefixOf = [&](std::string_view whole) {
        const size_t n = std::min(whole.size(), from.size() - 1);
        return from.substr(1, n) == whole.substr(0, n);
    };

    if (from.size() == 1)
        return partial(NoteLayout::Marked, NoteRecordHead, [&] { return stateKnown; });
    if (from[1] == Marker[0]) {
        if (from.size() < NoteRecordHead)
            return partial(NoteLayout::Marked, NoteRecordHead, [&] { return stateKnown && prefixOf(Marker); });
        RecordReader in(from);
        in.U8();
        const bool marked = in.Bytes(Marker.size()) == Marker;
        const uint32_t length = in.U32();
        const uint32_t bodySum = in.U32();
        const uint32_t headSum = in.U32();
        if (!marked || headSum != Fnv1a32(from.substr(1, NoteRecordHead - 5)) || length > MostNoteRecordBody)
            return s;
        // The head checks: its length holds, whatever the body says.
        s.layout = NoteLayout::Marked;
        s.length = NoteRecordHead + length;
        if (s.length > from.size()) {
            s.kind = EndsNote ? NoteRecordSeen::Cut : NoteRecordSeen::NeedBytes;
            return s;
        }
        s.body = from.substr(NoteRecordHead, length);
        s.kind = stateKnown && Fnv1a32(s.body) == bodySum ? NoteRecordSeen::Whole : NoteRecordSeen::Damaged;
        s.state = s.kind == NoteRecordSeen::Whole ? from[0] : 0;
        return s;
    }
    if (from[1] == EarlierMagic[0]) {
        if (from.size() < EarlierHead)
            return partial(NoteLayout::Headed, EarlierHead, [&] { return stateKnown && prefixOf(EarlierMagic); });
        RecordReader in(from);
        in.U8();
        const bool headed = in.Bytes(EarlierMagic.size()) == EarlierMagic;
        const uint32_t length = in.U32();
        const uint32_t sum = in.U32();
        if (!headed || length > MostNoteRecordBody)
            return s;
        measured(NoteLayout::Headed, EarlierHead + length, [&](std::string_view r) {
            return sum == Fnv1a32(r.substr(EarlierHead), Fnv1a32(r.substr(1, 7)));
        });
        if (s.kind == NoteRecordSeen::Whole || s.kind == NoteRecordSeen::Damaged)
            s.body = from.substr(EarlierHead, length);
        return s;
    }
    // A text record: ten digits and a line end after the state.
    const auto digits = [&](size_t n) {
        return std::all_of(from.begin() + 1, from.begin() + std::ptrdiff_t(1 + std::min<size_t>(n, 10)),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    if (from.size() < TextHead)
        return digits(from.size() - 1) ? partial(NoteLayout::Lines, TextHead, [&] { return stateKnown; }) : s;
    if (!digits(10) || from[TextHead - 1] != '\n')
        return s;
    size_t length = 0;
    std::from_chars(from.data() + 1, from.data() + TextHead - 1, length);
    if (length > MostNoteRecordBody)
        return s;
    measured(NoteLayout::Lines, TextHead + length + 1, [&](std::string_view r) {
        ArrivalRecord event;
        return r.back() == '\n' && textRecord(r.substr(TextHead, length), event);
    });
    if (s.kind == NoteRecordSeen::Whole || s.kind == NoteRecordSeen::Damaged)
        s.body = from.substr(TextHead, length);
    return s;
}

// Whether a record is known to begin at or after From: a whole one, or a
// damaged one whose head checks.
bool recordBeginsAfter(std::string_view Bytes, size_t From)
{
    for (size_t p = NextNoteRecordStart(Bytes, From); p != std::string_view::npos;
         p = NextNoteRecordStart(Bytes, p + 1)) {
        const NoteRecordSeen s = seeRecord(Bytes, p, true);
        if (s.kind == NoteRecordSeen::Whole || (s.kind == NoteRecordSeen::Damaged && s.layout == NoteLayout::Marked))
            return true;
    }
    return false;
}

} // namespace

NoteRecordSeen SeeNoteRecord(std::string_view Bytes, size_t At, bool EndsNote)
{
    NoteRecordSeen s = seeRecord(Bytes, At, EndsNote);
    // The older layouts' heads have no checksum of their own: a length that
    // runs past the end of the note is a damaged one wherever a record
    // begins after the head, and the reader goes on there (as a damaged
    // head of today's layout is passed over) rather than cutting the note
    // and losing every later record.
    if (s.kind == NoteRecordSeen::Cut && s.layout != NoteLayout::Marked && recordBeginsAfter(Bytes, At + 1)) {
        NoteRecordSeen damaged;
        damaged.headRead = true;
        return damaged;
    }
    return s;
}

size_t NextNoteRecordStart(std::string_view Bytes, size_t From)
{
    size_t best = std::string_view::npos;
    // A marker of today's layout or the earlier head, at a record's byte 1.
    for (const std::string_view marker : {Marker, EarlierMagic}) {
        if (From + 1 >= Bytes.size())
            break;
        for (size_t at = From + 1; at < Bytes.size() && at - 1 < best;) {
            const void* hit = std::memchr(Bytes.data() + at, marker[0], Bytes.size() - at);
            if (!hit)
                break;
            at = size_t(static_cast<const char*>(hit) - Bytes.data());
            if (at - 1 >= best)
                break;
            if (Bytes.size() - at >= marker.size() && Bytes.substr(at, marker.size()) == marker) {
                best = at - 1;
                break;
            }
            ++at;
        }
    }
    // The line end of a text record's head, ten digits before it.
    for (size_t at = From + TextHead - 1; at < Bytes.size();) {
        const void* hit = std::memchr(Bytes.data() + at, '\n', Bytes.size() - at);
        if (!hit)
            break;
        at = size_t(static_cast<const char*>(hit) - Bytes.data());
        const size_t start = at - (TextHead - 1);
        if (start >= best)
            break;
        if (std::all_of(Bytes.begin() + std::ptrdiff_t(start + 1), Bytes.begin() + std::ptrdiff_t(at),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            best = start;
            break;
        }
        ++at;
    }
    return best;
}

bool DecodeNoteRecord(NoteLayout Layout, std::string_view Body, ArrivalRecord& Record)
{
    return Layout == NoteLayout::Lines ? textRecord(Body, Record) : DecodeArrivalBody(Body, Record);
}

uint64_t NoteRecordOrder(NoteLayout Layout, std::string_view Body)
{
    return Layout == NoteLayout::Lines ? 0 : RecordReader(Body).U64();
}

bool ReadNoteRecord(std::string_view Bytes, size_t At, NoteRecordRead& Out)
{
    const NoteRecordSeen s = SeeNoteRecord(Bytes, At, true);
    if (s.kind != NoteRecordSeen::Whole)
        return false;
    Out.State = s.state;
    Out.Body = s.body;
    Out.Next = At + s.length;
    Out.Layout = s.layout;
    return true;
}

size_t NoteRecordLength(std::string_view Head)
{
    const NoteRecordSeen s = SeeNoteRecord(Head, 0, false);
    return s.kind == NoteRecordSeen::NotOne || s.kind == NoteRecordSeen::Cut ? 0 : s.length;
}

} // namespace orvane
