#include "alarms/store/FullDiskReserve.h"

#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/files/OwnPlainFile.h"
#include "platform/files/PlainFileOpen.h"
#include "platform/files/ReadFile.h"
#include "platform/Paths.h"
#include "platform/RecordCodec.h"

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

namespace orvane {

namespace {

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
uint32_t checksumOf(std::string_view head, std::string_view payload, uint32_t start)
{
    uint32_t h = Fnv1a32(head.substr(0, ProgressOffset), start);
    h = Fnv1a32(head.substr(ProgressOffset + 1, ChecksumOffset - ProgressOffset - 1), h);
    return Fnv1a32(payload, h);
}

int64_t aligned(int64_t n) { return (n + 7) & ~int64_t(7); }

uint64_t numberKey(ReserveKind kind, int32_t number) { return (uint64_t(kind) << 32) | uint32_t(number); }

uint64_t newKey()
{
    std::random_device random;
    uint64_t key = 0;
    while (key == 0)
        key = (uint64_t(random()) << 32) ^ uint64_t(random());
    return key;
}

std::string keyBytesOf(uint64_t key)
{
    std::string bytes;
    RecordWriter(bytes).Put64(key);
    return bytes;
}

// Bytes as the system log can show them: printable ones as they are, the
// others as \xNN; at most MostBytesShown.
std::string shownBytes(std::string_view bytes)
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

std::string kindText(ReserveKind kind)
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

} // namespace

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

    uint32_t startA() const { return Fnv1a32(keyBytesOf(key).substr(0, 4)); }
    uint32_t startB() const { return Fnv1a32(keyBytesOf(key).substr(4, 4)); }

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
        const uint32_t a = checksumOf(head, l.payload, startA());
        const uint32_t b = checksumOf(head, l.payload, startB());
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
        if (!in.Ok() || a != checksumOf(headBytes, payload, a0) ||
            (!chained && b != checksumOf(headBytes, payload, b0)))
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
        live.clear();
        numbers.clear();
        for (ReserveRecord& r : loaded)
            r.Slot = -1;
        file->Close();
    }
};

namespace {

FullDiskReserve* reserve()
{
    return station().FullDiskReserveState.get();
}

} // namespace

std::string FullDiskReservePath() { return station().DataPath + "Data/FullDisk.reserve"; }

bool OpenFullDiskReserve(int64_t SizeBytes)
{
    Station& s = station();
    auto r = std::make_shared<FullDiskReserve>();
    r->path = FullDiskReservePath();
    r->takesNew = SizeBytes > 0;
    r->setAside = r->takesNew;
    s.FullDiskReserveState = r;
    // What it holds is read back at a start only: its writes change nothing
    // the station keeps of files.
    r->file->CachedByNothing();
    bool created = false;
    if (!r->file->OpenOwnerOnly(r->path, SizeBytes > 0, created)) {
        if (errno == ENOENT && SizeBytes <= 0)
            return false;
        WriteLog("The reserve for a full disk '" + r->path + "' cannot be opened (" + std::strerror(errno) +
                     "): alarms that cannot be written while the disk is full are kept in memory only",
                 LogFailure, LogKind::Station);
        return false;
    }
    const int64_t present = r->file->Size();
    const size_t most = std::max(MostWholeFileBytes, size_t(std::max<int64_t>(SizeBytes, 0)));
    std::string bytes;
    if (present > int64_t(most))
        TellFileTooLarge(NativePathBytes(r->path), present, most);
    else if (present > 0 && !r->file->ReadAt(0, size_t(present), bytes))
        bytes.clear();
    const Layout layout = r->read(bytes);
    if (r->live.empty() && SizeBytes <= 0) {
        r->file->Remove();
        return false;
    }
    // Whoever could read its key could write alarm text that a start takes
    // for a record: a file others may have read (or may still hold open) is
    // given up for a new one under a new key, with what it held.
    const std::string seen = r->file->SeenByOthers();
    if (!seen.empty())
        WriteLog("The reserve for a full disk '" + r->path + "' was " + seen +
                     ": its records are taken once, and it is written anew under a new key, readable and writable "
                     "by this station's user only",
                 LogWarning, LogKind::Station);
    const int64_t upTo = std::max(SizeBytes, FirstRecord);
    r->wantedSize = upTo;
    bool ready = true;
    if (layout == Layout::None && seen.empty()) {
        // Made now (or left half made by a kill): this station's own file.
        ready = r->makeInPlace(upTo);
    } else if (layout != Layout::Now || !seen.empty()) {
        // Written anew, its records one after the other from the first
        // place, in the order they were written.
        std::map<int64_t, FullDiskReserve::Live> placed;
        std::vector<int64_t> places;
        int64_t at = FirstRecord;
        for (const ReserveRecord& rec : r->loaded) {
            FullDiskReserve::Live l = r->live[rec.Slot];
            l.lap = 1;
            l.extent = int64_t(RecordHead + l.payload.size());
            places.push_back(at);
            placed.emplace(at, std::move(l));
            at = aligned(at + int64_t(RecordHead + rec.Payload.size()));
        }
        if (r->writeAnew(std::move(placed), upTo)) {
            for (size_t i = 0; i < places.size(); ++i)
                r->loaded[i].Slot = places[i];
            r->lap = 1;
            r->next = at;
        } else {
            // Where no new file can be made (a full disk), the old one stays
            // as it is: its records are taken up, and cleared as they are
            // done, but it takes no new ones until it is written anew, in
            // their places, once the disk has room (a file of the chained
            // layout, whose records lie closer, at the next start).
            r->noNew = std::string("the reserve for a full disk could not be written anew: ") + std::strerror(errno);
            WriteLog("The reserve for a full disk '" + r->path + "' could not be written anew in its new form (" +
                         std::strerror(errno) + "): what it holds is taken up, and it takes nothing new until it "
                         "can be written anew",
                     LogFailure, LogKind::Station);
            r->takesNew = false;
            r->renewDue = layout != Layout::Chained;
            // Its key is given up, but nobody else opens it again meanwhile.
            if (!seen.empty() && !r->file->NarrowToOwner())
                WriteLog("The reserve for a full disk '" + r->path + "' could not be made readable by this "
                             "station's user only (" + std::strerror(errno) + ")",
                         LogFailure, LogKind::Station);
        }
    } else if (present < SizeBytes) {
        ready = r->file->ZerosTo(SizeBytes) || r->file->Size() >= FirstRecord;
    }
    if (!ready) {
        WriteLog("The reserve for a full disk '" + r->path + "' cannot be written (" + std::strerror(errno) +
                     "): alarms that cannot be written while the disk is full are kept in memory only",
                 LogFailure, LogKind::Station);
        r->giveUp("the reserve for a full disk could not be written");
        r->renewDue = true;
        return false;
    }
    r->size = r->file->Size();
    if (SizeBytes > 0 && r->size < SizeBytes)
        WriteLog("No room could be set aside for a full disk in '" + r->path + "' (" + std::to_string(r->size) +
                     " of " + std::to_string(SizeBytes) +
                     " bytes): alarms that cannot be written while the disk is full are kept in memory only once "
                     "that is full",
                 LogFailure, LogKind::Station);
    r->usable = r->size >= FirstRecord;
    if (!r->live.empty())
        WriteLog(std::to_string(r->live.size()) + " records kept in the reserve for a full disk before the stop are "
                                                  "taken up again",
                 LogNormal, LogKind::Station);
    return r->usable;
}

void CloseFullDiskReserve() { station().FullDiskReserveState.reset(); }

bool FullDiskReserveOpened() { return reserve() != nullptr; }

void LookAtFullDiskReserve(int32_t IntervalMs)
{
    FullDiskReserve* r = reserve();
    if (!r || (!r->usable && !r->renewDue))
        return;
    r->lookCountdown -= IntervalMs;
    if (r->lookCountdown > 0)
        return;
    r->lookCountdown = LookEveryMs;
    if (station().DataFolderLost)
        return;
    if (r->renewDue) {
        // Until then new alarms go without their write-ahead, and a file
        // others could read stays at the name: written anew as soon as the
        // disk takes it, its records in their places (their owners keep
        // their slots).
        if (!r->writeAnew(r->live, r->wantedSize))
            return;
        r->renewDue = false;
        r->usable = r->size >= FirstRecord;
        r->takesNew = r->setAside;
        r->noNew.clear();
        WriteLog("The reserve for a full disk '" + r->path +
                     "' is written anew now, under a new key and readable and writable by this station's user only, "
                     "with the " + std::to_string(r->live.size()) + " records it held: new alarms are written into it again",
                 LogNormal, LogKind::Station);
        return;
    }
    if (r->file->StillNamed())
        return;
    // Its name leads elsewhere: records written into it would be lost with
    // a kill. Made anew at its name with what it holds, in the same places.
    const size_t held = r->live.size();
    const std::string was = "The reserve for a full disk '" + r->path +
                            "' was removed or replaced while the station ran";
    if (r->writeAnew(r->live, r->size)) {
        WriteLog(was + ": it is made anew there with the " + std::to_string(held) + " records it held", LogWarning,
                 LogKind::Station);
        return;
    }
    const std::string why = std::strerror(errno);
    r->giveUp("the reserve for a full disk was removed and could not be made again: " + why);
    WriteLog(was + " and cannot be made anew (" + why + "): it takes no more records, and the " +
                 std::to_string(held) + " it held are held in memory only",
             LogFailure, LogKind::Station);
}

std::vector<ReserveRecord> TakeReserveRecords(ReserveKind Kind)
{
    std::vector<ReserveRecord> out;
    FullDiskReserve* r = reserve();
    if (!r)
        return out;
    std::vector<ReserveRecord> rest;
    for (ReserveRecord& rec : r->loaded)
        (rec.Kind == Kind ? out : rest).push_back(std::move(rec));
    r->loaded = std::move(rest);
    return out;
}

void DropDamagedReserveRecord(const ReserveRecord& Record)
{
    const std::string where = Record.Slot >= 0 ? " at byte " + std::to_string(Record.Slot) : std::string();
    WriteLog("A record of the reserve for a full disk" + where + " (" + kindText(Record.Kind) + ", number " +
                 std::to_string(Record.Number) + ") cannot be read and is passed over (" +
                 std::to_string(Record.Payload.size()) + " bytes; what it held is lost): " +
                 shownBytes(Record.Payload),
             LogFailure, LogKind::Station);
    ReleaseReserve(Record.Slot);
}

namespace {

// Writes the record into the first room it fits in; its slot, or -1.
int64_t put(FullDiskReserve& r, FullDiskReserve::Live l)
{
    if (!r.usable || !r.takesNew)
        return -1;
    r.refusedError = 0;
    const int64_t length = int64_t(RecordHead + l.payload.size());
    bool newLap = false;
    const int64_t slot = int64_t(l.payload.size()) > r.size ? -1 : r.place(length, newLap);
    if (slot < 0)
        return -1;
    const uint32_t lap = r.lap;
    if (newLap)
        ++r.lap;
    l.lap = r.lap;
    l.extent = length;
    l.progress = uint8_t(l.progress & ~ReserveRecordDone);
    std::string record;
    r.encode(record, l);
    if (!r.file->WriteAt(slot, record)) {
        r.refusedError = errno != 0 ? errno : EIO;
        r.lap = lap;
        return -1;
    }
    r.next = aligned(slot + length);
    r.numbers.insert(numberKey(l.kind, l.number));
    r.live[slot] = std::move(l);
    return slot;
}

} // namespace

int64_t PutInReserve(ReserveKind Kind, int32_t Number, std::string_view Payload, uint8_t Progress)
{
    FullDiskReserve* r = reserve();
    return r ? put(*r, {Kind, Number, Progress, ReserveForm::Now, 0, std::string(Payload), 0}) : -1;
}

size_t PutInReserveAtStop(const std::vector<ReserveRecord>& Records)
{
    FullDiskReserve* r = reserve();
    if (!r || !r->usable || !r->takesNew || Records.empty())
        return 0;
    // Where each of the records ends when they lie one after the other.
    std::vector<int64_t> starts, ends;
    int64_t total = 0;
    for (const ReserveRecord& rec : Records) {
        starts.push_back(total);
        total += int64_t(RecordHead + rec.Payload.size());
        ends.push_back(total);
        total = aligned(total);
    }
    // Room for all of them, in the reserve's room or behind its end, the file
    // made larger where the disk has room now; or for as many as the
    // reserve's own room takes.
    size_t count = Records.size();
    bool newLap = false;
    int64_t at = r->place(ends.back(), newLap);
    if (at < 0) {
        const int64_t behind = r->size;
        if (r->file->ZerosTo(behind + ends.back())) {
            r->size = behind + ends.back();
            r->noRoomFor = INT64_MAX;
            at = behind;
            newLap = false;
        } else {
            // The most that fit, found by halves (what fits, fewer fit too).
            size_t low = 0, high = count;
            while (low < high) {
                const size_t mid = (low + high + 1) / 2;
                bool lap = false;
                if (r->place(ends[mid - 1], lap) >= 0)
                    low = mid;
                else
                    high = mid - 1;
            }
            count = low;
            if (count == 0)
                return 0;
            at = r->place(ends[count - 1], newLap);
        }
    }
    const uint32_t lap = r->lap;
    if (newLap)
        ++r->lap;
    std::string bytes;
    std::vector<FullDiskReserve::Live> put;
    for (size_t i = 0; i < count; ++i) {
        bytes.resize(size_t(starts[i]), '\0');
        put.push_back({Records[i].Kind, Records[i].Number, uint8_t(Records[i].Progress & ~ReserveRecordDone),
                       ReserveForm::Now, r->lap, Records[i].Payload, ends[i] - starts[i]});
        r->encode(bytes, put.back());
    }
    if (!r->file->WriteAt(at, bytes)) {
        r->lap = lap;
        return 0;
    }
    r->next = aligned(at + ends[count - 1]);
    // They are records like the others from now on: their room is not used
    // again while they are not done.
    for (size_t i = 0; i < count; ++i) {
        r->numbers.insert(numberKey(put[i].kind, put[i].number));
        r->live[at + starts[i]] = std::move(put[i]);
    }
    return count;
}

int64_t RewriteReserveRecord(int64_t Slot, ReserveKind Kind, int32_t Number, std::string_view Payload,
                             uint8_t Progress)
{
    FullDiskReserve* r = reserve();
    if (!r || Slot < 0 || r->live.count(Slot) == 0)
        return -1;
    const int64_t moved = PutInReserve(Kind, Number, Payload, Progress);
    if (moved >= 0)
        ReleaseReserve(Slot);
    return moved;
}

int64_t MoveReserveRecord(int64_t Slot, int32_t Number)
{
    FullDiskReserve* r = reserve();
    if (!r || Slot < 0)
        return -1;
    const auto it = r->live.find(Slot);
    if (it == r->live.end())
        return -1;
    // Its payload as it is, in the form it has.
    FullDiskReserve::Live moved = it->second;
    moved.number = Number;
    const int64_t slot = put(*r, std::move(moved));
    if (slot >= 0)
        ReleaseReserve(Slot);
    return slot;
}

void MarkReserveProgress(int64_t Slot, uint8_t Progress)
{
    if (FullDiskReserve* r = reserve(); r && Slot >= 0)
        r->mark(Slot, uint8_t(Progress & ~ReserveRecordDone));
}

void ReleaseReserve(int64_t Slot)
{
    FullDiskReserve* r = reserve();
    if (!r || Slot < 0)
        return;
    const auto it = r->live.find(Slot);
    if (it == r->live.end())
        return;
    r->clear(Slot, it->second.extent);
    if (const auto n = r->numbers.find(numberKey(it->second.kind, it->second.number)); n != r->numbers.end())
        r->numbers.erase(n);
    r->live.erase(it);
    r->noRoomFor = INT64_MAX;
}

bool ReserveKeeps(int64_t Slot)
{
    const FullDiskReserve* r = reserve();
    return r && Slot >= 0 && r->live.count(Slot) != 0;
}

std::string WhyNotInReserve()
{
    const FullDiskReserve* r = reserve();
    if (r && !r->noNew.empty())
        return r->noNew;
    if (!r || !r->usable || !r->takesNew)
        return "no reserve for a full disk is set aside";
    if (r->refusedError != 0)
        return std::string("the reserve for a full disk could not be written: ") + std::strerror(r->refusedError);
    return "the reserve for a full disk is full";
}

bool ReserveHoldsNumber(ReserveKind Kind, int32_t Number)
{
    const FullDiskReserve* r = reserve();
    return r && r->numbers.count(numberKey(Kind, Number)) != 0;
}

size_t ReserveRecordsHeld()
{
    const FullDiskReserve* r = reserve();
    return r ? r->live.size() : 0;
}

} // namespace orvane
