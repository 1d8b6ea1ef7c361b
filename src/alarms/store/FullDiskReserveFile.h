#pragma once
// The reserve for a full disk as its two files share it: the file's layout,
// the state kept of it, and the reserve of the current station. Private to
// FullDiskReserve.cpp (the records) and FullDiskReserveStart.cpp (the file
// made, taken up at the start and looked at while the station runs).
#include "alarms/store/FullDiskReserve.h"

#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/files/OwnPlainFile.h"
#include "platform/RecordCodec.h"

#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <unordered_set>
#include <utility>

namespace orvane {

namespace reservefile {


// The file: a header in its first sector, then records, each at an offset
// that is a multiple of 8.
//   header:  "ORVANE RESERVE3\n", then the file's key (8 bytes, random)
//   record:  "HREC", lap (4), payload length (4), kind (1), progress (1),
//            form (1), 0 (1), number (4), checksum (4), second checksum (4),
//            0 (4), payload
// The two checksums (FNV-1a, each begun from one half of the key) cover
// everything but the progress byte, which may change in place. The lap
// counts the rounds of the writing through the file: records were written in
// the order of their lap, then of their place. A done record is written over
// with zeros, so everything between the records is zeros: a start takes
// every record whose checksums hold wherever it lies, and bytes that begin
// as a record but whose checksums do not hold are damage, said with their
// bytes.
//
// Files of the layouts before are read once and then written anew in this
// layout (a new file put in place of the old one): "ORVANE RESERVE2\n" with
// the same records (form 0), a done one marked by bit 7 of its progress and
// left in place, so that the remains of done records written over in part
// are no damage there; and "ORVANE RESERVE1\n" with a generation, its records
// one after the other from the first, of the header's generation, a head of
// 24 bytes with one checksum without a key.
constexpr std::string_view HeaderMagic = "ORVANE RESERVE3\n";
constexpr std::string_view KeyedHeaderMagic = "ORVANE RESERVE2\n";
constexpr std::string_view ChainHeaderMagic = "ORVANE RESERVE1\n";
constexpr int64_t FirstRecord = 512;
constexpr size_t RecordHead = 32;
constexpr size_t ChainRecordHead = 24;
constexpr size_t ProgressOffset = 13;
constexpr size_t ChecksumOffset = 20;
constexpr std::string_view RecordMagic = "HREC";
// How often a running station looks whether the reserve is still its file.
constexpr int32_t LookEveryMs = 1000;
// A new file is written a page at a time (OwnPlainFile::ZerosTo says why).
constexpr int64_t WritePiece = 4096;
// The most bytes of a damaged record the system log shows.
constexpr size_t MostBytesShown = 1024;

enum class Layout { None, Chained, Keyed, Now };

// FNV-1a from Start over the head but its progress byte and checksums, and
// the payload.
inline uint32_t checksumOf(std::string_view head, std::string_view payload, uint32_t start)
{
    uint32_t h = Fnv1a32(head.substr(0, ProgressOffset), start);
    h = Fnv1a32(head.substr(ProgressOffset + 1, ChecksumOffset - ProgressOffset - 1), h);
    return Fnv1a32(payload, h);
}

// Both keyed checksums in one pass over the bytes: the two chains do not
// wait on each other, so the processor runs them side by side (the same
// values as two passes, so records written before read alike).
inline void fnv1aBoth(std::string_view bytes, uint32_t& a, uint32_t& b)
{
    for (const char c : bytes) {
        a = (a ^ uint8_t(c)) * 16777619u;
        b = (b ^ uint8_t(c)) * 16777619u;
    }
}

inline std::pair<uint32_t, uint32_t> checksumsOf(std::string_view head, std::string_view payload, uint32_t startA,
                                          uint32_t startB)
{
    uint32_t a = startA, b = startB;
    fnv1aBoth(head.substr(0, ProgressOffset), a, b);
    fnv1aBoth(head.substr(ProgressOffset + 1, ChecksumOffset - ProgressOffset - 1), a, b);
    fnv1aBoth(payload, a, b);
    return {a, b};
}

inline int64_t aligned(int64_t n) { return (n + 7) & ~int64_t(7); }

inline uint64_t numberKey(ReserveKind kind, int32_t number) { return (uint64_t(kind) << 32) | uint32_t(number); }

inline uint64_t newKey()
{
    std::random_device random;
    uint64_t key = 0;
    while (key == 0)
        key = (uint64_t(random()) << 32) ^ uint64_t(random());
    return key;
}

inline std::string keyBytesOf(uint64_t key)
{
    std::string bytes;
    RecordWriter(bytes).Put64(key);
    return bytes;
}

// Bytes as the system log can show them: printable ones as they are, the
// others as \xNN; at most MostBytesShown.
inline std::string shownBytes(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes.substr(0, MostBytesShown)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(u));
            out += hex;
        }
    }
    if (bytes.size() > MostBytesShown)
        out += "...";
    return out;
}

inline std::string kindText(ReserveKind kind)
{
    switch (kind) {
    case ReserveKind::Alarm:
        return "an alarm held to be written";
    case ReserveKind::Lines:
        return "the lines of an alarm";
    case ReserveKind::ResetEvent:
        return "a held reset event";
    case ReserveKind::WaitingSiaRecord:
        return "a waiting SIA record";
    case ReserveKind::NotedArrival:
        return "an event noted during a load";
    }
    return "a record of kind " + std::to_string(int(kind));
}

} // namespace reservefile

using namespace reservefile;

class FullDiskReserve {
public:
    std::string path;
    std::unique_ptr<OwnPlainFile> file = std::make_unique<OwnPlainFile>();
    Layout layout = Layout::None;  // the file's (a file of a layout before is only cleared)
    int64_t size = 0;
    uint64_t key = 0;          // keys the checksums
    uint32_t lap = 1;          // of the records written now
    int64_t next = FirstRecord;
    int64_t noRoomFor = INT64_MAX;  // no room for a record this long until one is done
    bool usable = false;       // records can be written
    bool takesNew = false;     // a reserve is set aside (its size setting is above 0)
    // A new record can be written into it now.
    bool takesRecords() const { return usable && takesNew; }
    int refusedError = 0;      // why the last record was not written (0: no room for it)
    uint64_t unnotedSteps = 0;   // progress notes that failed since the last that worked
    uint64_t unclearedDone = 0;  // done records that could not be written over since the last that could
    int32_t lookCountdown = LookEveryMs;
    std::string noNew;         // why the reserve takes no new records ("" while it does)
    // The start could not write it anew as it had to (a full disk): tried
    // again at each look, with these, until it is.
    bool renewDue = false;
    int64_t wantedSize = 0;
    bool setAside = false;  // its size setting is above 0
    std::string zeros;         // what a done record is written over with
    struct Live {
        ReserveKind kind;
        int32_t number;
        uint8_t progress;
        ReserveForm form;
        uint32_t lap;
        std::string payload;  // kept to write it again under another number
        int64_t extent;       // its bytes in the file, head and payload
    };
    std::map<int64_t, Live> live;
    std::unordered_multiset<uint64_t> numbers;
    std::vector<ReserveRecord> loaded;
    // The bytes of the record being written (put), kept for the next.
    std::string recordBytes;
    // A done record whose zeros are put off (ReleaseReserveWithNext): no
    // longer live, its bytes still in the file until written over with the
    // next record or on their own. The names it stands for, as the station
    // names them.
    int64_t putOffSlot = -1;
    int64_t putOffExtent = 0;
    std::vector<std::string> putOffNames;
    QMetaObject::Connection beforeWait;

    FullDiskReserve() = default;
    FullDiskReserve(const FullDiskReserve&) = delete;
    FullDiskReserve& operator=(const FullDiskReserve&) = delete;
    // (What is put off then is the stop's to write, ReleasePutOffRecord:
    // the station it belongs to is gone by now.)
    ~FullDiskReserve() { QObject::disconnect(beforeWait); }

    // The zeros put off written now.
    void releasePutOff()
    {
        if (putOffSlot < 0)
            return;
        const int64_t slot = std::exchange(putOffSlot, -1);
        forgetPutOffNames();
        clear(slot, putOffExtent);
    }
    // A done record no longer held: its room may take a new one.
    void forget(std::map<int64_t, Live>::iterator it)
    {
        if (const auto n = numbers.find(numberKey(it->second.kind, it->second.number)); n != numbers.end())
            numbers.erase(n);
        live.erase(it);
        noRoomFor = INT64_MAX;
    }
    // The file that held it is gone (written anew without it, given up).
    void forgetPutOff()
    {
        putOffSlot = -1;
        forgetPutOffNames();
    }
    // The names emptied, their room kept for the next.
    void forgetPutOffNames()
    {
        for (std::string& name : putOffNames)
            name.clear();
    }

    // Where the two checksums begin: from each half of the key, taken once
    // per key.
    uint32_t startA() const { return starts().first; }
    uint32_t startB() const { return starts().second; }
    std::pair<uint32_t, uint32_t> starts() const
    {
        if (startsKey != key || key == 0) {
            const std::string bytes = keyBytesOf(key);
            startsOf = {Fnv1a32(std::string_view(bytes).substr(0, 4)), Fnv1a32(std::string_view(bytes).substr(4, 4))};
            startsKey = key;
        }
        return startsOf;
    }
    mutable uint64_t startsKey = 0;
    mutable std::pair<uint32_t, uint32_t> startsOf{};

    // A record's bytes under the file's key, appended to Out.
    void encode(std::string& Out, const Live& l) const
    {
        const size_t start = Out.size();
        RecordWriter out(Out);
        out.PutBytes(RecordMagic);
        out.Put32(l.lap);
        out.Put32(uint32_t(l.payload.size()));
        out.Put8(uint8_t(l.kind));
        out.Put8(uint8_t(l.progress & ~ReserveRecordDone));
        out.Put8(uint8_t(l.form));
        out.Put8(0);
        out.PutI32(l.number);
        const std::string_view head = std::string_view(Out).substr(start);
        const auto [a, b] = checksumsOf(head, l.payload, startA(), startB());
        out.Put32(a);
        out.Put32(b);
        out.Put32(0);
        out.PutBytes(l.payload);
    }

    // The record at At when one is there whole (its checksums hold, Start
    // A and B; one checksum and a shorter head for the chained layout): its
    // lap and bytes. Damaged: bytes begin there as a record's head but it
    // does not hold.
    std::optional<uint32_t> recordAt(std::string_view bytes, size_t at, bool chained, uint32_t a0, uint32_t b0,
                                     ReserveRecord& r, bool& damaged) const
    {
        damaged = false;
        const size_t head = chained ? ChainRecordHead : RecordHead;
        if (at + head > bytes.size() || bytes.substr(at, 4) != RecordMagic)
            return std::nullopt;
        damaged = true;
        RecordReader in(bytes, at + RecordMagic.size());
        const std::string_view headBytes = bytes.substr(at, head);
        const uint32_t recordLap = in.U32();
        const size_t length = in.U32();
        const auto kind = ReserveKind(in.U8());
        const uint8_t progress = in.U8();
        const uint8_t form = in.U8();
        in.Skip(1);
        const int32_t number = in.I32();
        const uint32_t a = in.U32();
        const uint32_t b = chained ? 0 : in.U32();
        if (!chained)
            in.Skip(4);
        const std::string_view payload = in.Bytes(length);
        if (!in.Ok())
            return std::nullopt;
        if (chained ? a != checksumOf(headBytes, payload, a0)
                    : checksumsOf(headBytes, payload, a0, b0) != std::pair{a, b})
            return std::nullopt;
        damaged = false;
        r.Kind = kind;
        r.Progress = progress;
        r.Form = form == uint8_t(ReserveForm::Now) ? ReserveForm::Now : ReserveForm::WholePaths;
        r.Number = number;
        r.Payload = std::string(payload);
        r.Slot = int64_t(at);
        return recordLap;
    }

    // What the file holds: its layout, and the records not done (in
    // `loaded`, in the order they were written, and as live records). The
    // damage a file of this layout shows is said.
    Layout read(const std::string& bytes)
    {
        std::vector<std::pair<uint32_t, ReserveRecord>> found;
        if (bytes.size() < size_t(FirstRecord))
            return Layout::None;
        const std::string_view magic = std::string_view(bytes).substr(0, HeaderMagic.size());
        Layout layout = Layout::None;
        ReserveRecord r;
        bool damaged = false;
        if (magic == ChainHeaderMagic) {
            layout = Layout::Chained;
            const uint32_t generation = RecordReader(bytes, ChainHeaderMagic.size()).U32();
            size_t at = size_t(FirstRecord);
            for (auto seen = recordAt(bytes, at, true, Fnv1aStart, 0, r, damaged); seen && *seen == generation;
                 seen = recordAt(bytes, at, true, Fnv1aStart, 0, r, damaged)) {
                at = size_t(aligned(int64_t(at + ChainRecordHead + r.Payload.size())));
                if (!(r.Progress & ReserveRecordDone))
                    found.emplace_back(*seen, r);
            }
        } else if (magic == KeyedHeaderMagic || magic == HeaderMagic) {
            layout = magic == HeaderMagic ? Layout::Now : Layout::Keyed;
            key = RecordReader(bytes, HeaderMagic.size()).U64();
            const uint32_t a0 = startA(), b0 = startB();
            uint32_t lastLap = 0;
            size_t damagedUntil = 0;  // the bytes of the damaged record said last
            for (size_t at = size_t(FirstRecord); at + RecordHead <= bytes.size();) {
                const auto seen = recordAt(bytes, at, false, a0, b0, r, damaged);
                if (!seen) {
                    // In the layout before, done records are left as they
                    // were and written over in part: their remains are no
                    // damage.
                    if (damaged && layout == Layout::Now && at >= damagedUntil)
                        damagedUntil = sayDamage(bytes, at);
                    at += 8;
                    continue;
                }
                at = size_t(aligned(int64_t(at + RecordHead + r.Payload.size())));
                lastLap = std::max(lastLap, *seen);
                if (!(layout == Layout::Keyed && (r.Progress & ReserveRecordDone)))
                    found.emplace_back(*seen, r);
            }
            // This run writes a round of its own, from the start, past what is held.
            lap = lastLap + 1;
            next = FirstRecord;
        }
        this->layout = layout;
        std::stable_sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
            return x.first != y.first ? x.first < y.first : x.second.Slot < y.second.Slot;
        });
        for (auto& [recordLap, rec] : found) {
            rec.Progress = uint8_t(rec.Progress & ~ReserveRecordDone);
            live[rec.Slot] = {rec.Kind, rec.Number, rec.Progress, rec.Form, recordLap, rec.Payload,
                              int64_t((layout == Layout::Chained ? ChainRecordHead : RecordHead) + rec.Payload.size())};
            numbers.insert(numberKey(rec.Kind, rec.Number));
            loaded.push_back(std::move(rec));
        }
        return layout;
    }

    // Says the damaged record at At with its bytes (as far as its head says
    // it reaches, within the file); where its bytes end.
    size_t sayDamage(const std::string& bytes, size_t at) const
    {
        RecordReader in(bytes, at + RecordMagic.size() + 4);
        const size_t length = in.U32();
        size_t end = at + RecordHead + length;
        if (!in.Ok() || end > bytes.size() || end < at)
            end = std::min(bytes.size(), at + RecordHead);
        WriteLog("A damaged record in the reserve for a full disk '" + path + "' at byte " + std::to_string(at) +
                     " is passed over (" + std::to_string(end - at) +
                     " bytes; what it held is lost): " + shownBytes(std::string_view(bytes).substr(at, end - at)),
                 LogFailure, LogKind::Station);
        return end;
    }

    // The file made anew in place (a file of this station's own that holds
    // no reserve): zeros to its size, then its header under a new key.
    bool makeInPlace(int64_t upTo)
    {
        key = newKey();
        lap = 1;
        next = FirstRecord;
        noRoomFor = INT64_MAX;
        std::string header(HeaderMagic);
        RecordWriter(header).Put64(key);
        if (!file->CutTo(0))
            return false;
        const bool room = file->ZerosTo(upTo);
        layout = Layout::Now;
        return file->WriteAt(0, header) && (room || file->Size() >= FirstRecord);
    }

    // A new file written in place of the one at the name, under a new key,
    // holding Records in their places, its room up to UpTo written with
    // zeros (as far as the disk takes them once the old file is gone); it is
    // the reserve's file, and Records its live records, from then on. False
    // (errno set) when it could not be written or named: the file open
    // before stays the reserve's, with its key.
    bool writeAnew(std::map<int64_t, Live> records, int64_t upTo)
    {
        auto fresh = std::make_unique<OwnPlainFile>();
        fresh->CachedByNothing();
        if (!fresh->StartAnewBeside(path))
            return false;
        const uint64_t was = key;
        key = newKey();
        std::map<int64_t, std::string> bytes;
        int64_t end = FirstRecord;
        for (const auto& [slot, l] : records) {
            std::string record;
            encode(record, l);
            end = std::max(end, aligned(slot + int64_t(record.size())));
            bytes.emplace(slot, std::move(record));
        }
        std::string header(HeaderMagic);
        RecordWriter(header).Put64(key);
        // The header and the records with zeros between them, a piece at a
        // time; then the name; then the rest of the room.
        std::string piece;
        bool written = true;
        for (int64_t at = 0; at < end && written; at += WritePiece) {
            piece.assign(size_t(std::min(WritePiece, end - at)), '\0');
            if (at == 0)
                piece.replace(0, header.size(), header);
            const int64_t pieceEnd = at + int64_t(piece.size());
            for (auto it = bytes.begin(); it != bytes.end() && it->first < pieceEnd; ++it) {
                const int64_t from = std::max(at, it->first);
                const int64_t to = std::min(pieceEnd, it->first + int64_t(it->second.size()));
                if (from < to)
                    piece.replace(size_t(from - at), size_t(to - from),
                                  it->second.substr(size_t(from - it->first), size_t(to - from)));
            }
            written = fresh->WriteAt(at, piece);
        }
        if (!written || !fresh->TakeName()) {
            const int error = errno;
            fresh->Close();
            key = was;
            errno = error;
            return false;
        }
        file = std::move(fresh);
        forgetPutOff();
        file->ZerosTo(std::max(upTo, end));
        size = file->Size();
        live = std::move(records);
        layout = Layout::Now;
        noRoomFor = INT64_MAX;
        return true;
    }

    // Where a record of Length bytes goes: the first room from where the
    // last one ended that holds no record not done, from the start of the
    // file again past its end (a new lap); -1 when none has room for it.
    int64_t place(int64_t length, bool& newLap)
    {
        newLap = false;
        if (length >= noRoomFor)
            return -1;
        int64_t at = next;
        for (;;) {
            if (at + length > size) {
                if (newLap) {
                    noRoomFor = length;
                    return -1;
                }
                newLap = true;
                at = FirstRecord;
            }
            auto it = live.lower_bound(at);
            if (it != live.begin()) {
                const auto before = std::prev(it);
                if (before->first + before->second.extent > at) {
                    at = aligned(before->first + before->second.extent);
                    continue;
                }
            }
            if (it == live.end() || it->first >= at + length)
                return at;
            at = aligned(it->first + it->second.extent);
        }
    }

    void mark(int64_t slot, uint8_t progress)
    {
        const auto it = live.find(slot);
        if (it == live.end())
            return;
        it->second.progress = uint8_t(it->second.progress | progress);
        if (!file->WriteAt(slot + int64_t(ProgressOffset), std::string(1, char(it->second.progress)))) {
            // The record then still looks as it was: a start after a kill
            // does those steps again (a line may come twice), nothing less.
            if (unnotedSteps++ == 0)
                WriteLog("A step of an alarm's writing could not be noted in the reserve for a full disk '" + path +
                             "' (" + std::strerror(errno) + "): a start after a kill may do it again",
                         LogFailure, LogKind::Station);
        } else if (unnotedSteps > 0) {
            WriteLog("The reserve for a full disk '" + path + "' takes notes again; " + std::to_string(unnotedSteps) +
                         " steps could not be noted before",
                     LogNormal, LogKind::Station);
            unnotedSteps = 0;
        }
    }

    // The record done: written over with zeros. One that cannot be stays as
    // it is, and a start after a kill takes it again (and finds its work
    // done where its files tell).
    void clear(int64_t slot, int64_t extent)
    {
        // A file of a layout before (kept as it was, a new one could not be
        // made) marks a done record in place as that layout does.
        if (zeros.size() < size_t(extent))
            zeros.resize(size_t(extent), '\0');
        const bool written = layout == Layout::Now
                                 ? file->WriteAt(slot, std::string_view(zeros).substr(0, size_t(extent)))
                                 : file->WriteAt(slot + int64_t(ProgressOffset), std::string(1, char(ReserveRecordDone)));
        if (!written) {
            if (unclearedDone++ == 0)
                WriteLog("A done record could not be cleared from the reserve for a full disk '" + path + "' (" +
                             std::strerror(errno) + "): a start after a kill takes it up again",
                         LogFailure, LogKind::Station);
        } else if (unclearedDone > 0) {
            WriteLog("The reserve for a full disk '" + path + "' clears done records again; " +
                         std::to_string(unclearedDone) + " could not be cleared before",
                     LogNormal, LogKind::Station);
            unclearedDone = 0;
        }
    }

    // Keeps nothing any more (its file could not be had again): every
    // record held is held in memory only from now on.
    void giveUp(const std::string& why)
    {
        noNew = why;
        usable = false;
        forgetPutOff();
        live.clear();
        numbers.clear();
        for (ReserveRecord& r : loaded)
            r.Slot = -1;
        file->Close();
    }
};

namespace reservefile {

inline FullDiskReserve* reserve()
{
    return station().FullDiskReserveState.get();
}

// The same from the loop's hooks, which may run while no station is current
// (one being made or taken down).
inline FullDiskReserve* reserveIfAny()
{
    const Station* s = Station::current();
    return s ? s->FullDiskReserveState.get() : nullptr;
}

} // namespace reservefile

} // namespace orvane
