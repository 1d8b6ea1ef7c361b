#include "alarms/store/FullDiskReserve.h"

#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/files/ReadFile.h"
#include "platform/files/OwnPlainFile.h"
#include "platform/files/WriteInsideFile.h"
#include "platform/Paths.h"
#include "platform/RecordCodec.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <unordered_set>

namespace orvane {

namespace {

// The file: a header in its first sector, then records, each at an offset
// that is a multiple of 8.
//   header:  "ORVANE RESERVE2\n", then the file's key (8 bytes, random)
//   record:  "HREC", lap (4), payload length (4), kind (1), progress (1),
//            0 (2), number (4), checksum (4), second checksum (4), 0 (4),
//            payload
// The two checksums (FNV-1a, each begun from one half of the key) cover
// everything but the progress byte, which changes in place. The lap counts
// the rounds of the writing through the file: records were written in the
// order of their lap, then of their place. A start takes every record whose
// checksums hold wherever it lies, and passes over its bytes.
//
// A file of the layout before (its header "ORVANE RESERVE1\n" with a
// generation) is read and written as then: its records one after the other
// from the first, of the header's generation, one checksum without a key,
// each written behind the last. Once none of its records is held any more it
// is made a file of the layout above.
constexpr std::string_view HeaderMagic = "ORVANE RESERVE2\n";
constexpr std::string_view ChainHeaderMagic = "ORVANE RESERVE1\n";
constexpr int64_t FirstRecord = 512;
constexpr size_t RecordHead = 32;
constexpr size_t ChainRecordHead = 24;
constexpr size_t ProgressOffset = 13;
constexpr size_t ChecksumOffset = 20;
constexpr std::string_view RecordMagic = "HREC";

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

} // namespace

class FullDiskReserve {
public:
    std::string path;
    OwnPlainFile file;
    int64_t size = 0;
    bool chained = false;     // the layout before: records one behind the other
    uint64_t key = 0;         // keys the checksums (0 for the layout before)
    uint32_t lap = 1;         // of the records written now (the generation for the layout before)
    int64_t next = FirstRecord;
    int64_t noRoomFor = INT64_MAX;  // no room for a record this long until one is done
    bool usable = false;      // records can be written
    bool takesNew = false;    // a reserve is set aside (its size setting is above 0)
    int refusedError = 0;     // why the last record was not written (0: no room for it)
    uint64_t unnotedSteps = 0;  // progress notes that failed since the last that worked
    struct Live {
        ReserveKind kind;
        int32_t number;
        uint8_t progress;
        std::string payload;  // kept to write it again under another number
        int64_t extent;       // its bytes in the file, head and payload
    };
    std::map<int64_t, Live> live;
    std::unordered_multiset<uint64_t> numbers;
    std::vector<ReserveRecord> loaded;

    size_t head() const { return chained ? ChainRecordHead : RecordHead; }
    uint32_t startA() const { return chained ? Fnv1aStart : Fnv1a32(keyBytes().substr(0, 4)); }
    uint32_t startB() const { return Fnv1a32(keyBytes().substr(4, 4)); }
    std::string keyBytes() const
    {
        std::string bytes;
        RecordWriter(bytes).Put64(key);
        return bytes;
    }

    // A record's bytes, appended to Out.
    void encode(std::string& Out, ReserveKind Kind, int32_t Number, std::string_view Payload, uint8_t Progress) const
    {
        const size_t start = Out.size();
        RecordWriter out(Out);
        out.PutBytes(RecordMagic);
        out.Put32(lap);
        out.Put32(uint32_t(Payload.size()));
        out.Put8(uint8_t(Kind));
        out.Put8(Progress);
        out.Put16(0);
        out.PutI32(Number);
        const std::string_view head = std::string_view(Out).substr(start);
        const uint32_t a = checksumOf(head, Payload, startA());
        const uint32_t b = chained ? 0 : checksumOf(head, Payload, startB());
        out.Put32(a);
        if (!chained) {
            out.Put32(b);
            out.Put32(0);
        }
        out.PutBytes(Payload);
    }

    // The file made anew in the layout of keyed records (nothing in it is
    // read back from now on).
    bool writeHeader()
    {
        const uint64_t was = key;
        key = newKey();
        std::string header(HeaderMagic);
        RecordWriter(header).Put64(key);
        if (!file.WriteAt(0, header)) {
            key = was;
            return false;
        }
        chained = false;
        lap = 1;
        next = FirstRecord;
        noRoomFor = INT64_MAX;
        return true;
    }

    void take(ReserveRecord r, uint32_t recordLap, std::vector<std::pair<uint32_t, ReserveRecord>>& found)
    {
        if (r.Progress & ReserveRecordDone)
            return;
        live[r.Slot] = {r.Kind, r.Number, r.Progress, r.Payload, int64_t(head() + r.Payload.size())};
        numbers.insert(numberKey(r.Kind, r.Number));
        found.emplace_back(recordLap, std::move(r));
    }

    // The record at At when one is there whole (its checksums hold): its
    // lap, and where the next one may lie.
    std::optional<std::pair<uint32_t, size_t>> recordAt(const std::string& bytes, size_t at, ReserveRecord& r) const
    {
        if (at + head() > bytes.size() || std::string_view(bytes).substr(at, 4) != RecordMagic)
            return std::nullopt;
        RecordReader in(bytes, at + RecordMagic.size());
        const std::string_view headBytes = std::string_view(bytes).substr(at, head());
        const uint32_t recordLap = in.U32();
        const size_t length = in.U32();
        const auto kind = ReserveKind(in.U8());
        const uint8_t progress = in.U8();
        in.Skip(2);
        const int32_t number = in.I32();
        const uint32_t a = in.U32();
        const uint32_t b = chained ? 0 : in.U32();
        if (!chained)
            in.Skip(4);
        const std::string_view payload = in.Bytes(length);
        if (!in.Ok() || a != checksumOf(headBytes, payload, startA()) ||
            (!chained && b != checksumOf(headBytes, payload, startB())))
            return std::nullopt;
        r.Kind = kind;
        r.Progress = progress;
        r.Number = number;
        r.Payload = std::string(payload);
        r.Slot = int64_t(at);
        return std::make_pair(recordLap, size_t(aligned(int64_t(at + head() + length))));
    }

    void read(const std::string& bytes)
    {
        std::vector<std::pair<uint32_t, ReserveRecord>> found;
        if (bytes.size() < size_t(FirstRecord))
            return;
        const std::string_view magic = std::string_view(bytes).substr(0, HeaderMagic.size());
        if (magic == ChainHeaderMagic) {
            chained = true;
            lap = RecordReader(bytes, ChainHeaderMagic.size()).U32();
            size_t at = size_t(FirstRecord);
            ReserveRecord r;
            for (auto seen = recordAt(bytes, at, r); seen && seen->first == lap; seen = recordAt(bytes, at, r)) {
                at = seen->second;
                take(std::move(r), lap, found);
            }
            next = int64_t(at);
        } else if (magic == HeaderMagic) {
            key = RecordReader(bytes, HeaderMagic.size()).U64();
            uint32_t lastLap = 0;
            ReserveRecord r;
            for (size_t at = size_t(FirstRecord); at + RecordHead <= bytes.size();) {
                const auto seen = recordAt(bytes, at, r);
                if (!seen) {
                    at += 8;
                    continue;
                }
                at = seen->second;
                lastLap = std::max(lastLap, seen->first);
                take(std::move(r), seen->first, found);
            }
            // This run writes a round of its own, from the start, past what is held.
            lap = lastLap + 1;
            next = FirstRecord;
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
            return x.first != y.first ? x.first < y.first : x.second.Slot < y.second.Slot;
        });
        for (auto& [recordLap, r] : found)
            loaded.push_back(std::move(r));
    }

    // Where a record of Length bytes goes: the first room from where the
    // last one ended that holds no record not done, from the start of the
    // file again past its end (a new lap); -1 when none has room for it.
    // The layout before only writes behind its last record.
    int64_t place(int64_t length, bool& newLap)
    {
        newLap = false;
        if (chained)
            return next + length <= size ? next : -1;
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
        if (!file.WriteAt(slot + int64_t(ProgressOffset), std::string(1, char(it->second.progress)))) {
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
    s.FullDiskReserveState = r;
    int64_t present = FileSize(r->path);
    if (SizeBytes > 0 && present < SizeBytes && !PreallocateFile(r->path, std::max(SizeBytes, FirstRecord)))
        WriteLog("No room could be set aside for a full disk in '" + r->path +
                     "': alarms that cannot be written while the disk is full are kept in memory only",
                 LogFailure, LogKind::Station);
    present = FileSize(r->path);
    if (present < FirstRecord) {
        if (present >= 0 && SizeBytes <= 0)
            DeleteFile(r->path);
        return false;
    }
    r->size = present;
    std::string bytes;
    if (ReadWholeFile(r->path, bytes, std::max(MostWholeFileBytes, size_t(std::max<int64_t>(SizeBytes, 0)))))
        r->read(bytes);
    if (r->live.empty() && SizeBytes <= 0) {
        DeleteFile(r->path);
        return false;
    }
    // A new file, one of the layout before whose records are all done, or one
    // that is neither layout: made anew.
    const bool anew = r->key == 0 && (r->live.empty() || !r->chained);
    // What it holds is read back at a start only: its writes change nothing
    // the station keeps of files.
    r->file.KeptByNothing();
    if (!r->file.Open(r->path, false) || (anew && !r->writeHeader())) {
        WriteLog("The reserve for a full disk '" + r->path + "' cannot be written", LogFailure, LogKind::Station);
        return false;
    }
    // Its records are checked by a key kept in its header: whoever could
    // read the key could make alarm text that a start takes for a record.
    if (!r->file.OwnerOnly())
        WriteLog("The reserve for a full disk '" + r->path + "' could not be made readable by this station's user only (" +
                     std::strerror(errno) + ")",
                 LogFailure, LogKind::Station);
    r->usable = true;
    if (!r->live.empty())
        WriteLog(std::to_string(r->live.size()) + " records kept in the reserve for a full disk before the stop are "
                                                  "taken up again",
                 LogNormal, LogKind::Station);
    return true;
}

void CloseFullDiskReserve() { station().FullDiskReserveState.reset(); }

bool FullDiskReserveOpened() { return reserve() != nullptr; }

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

int64_t PutInReserve(ReserveKind Kind, int32_t Number, std::string_view Payload, uint8_t Progress)
{
    Progress = uint8_t(Progress & ~ReserveRecordDone);
    FullDiskReserve* r = reserve();
    if (!r || !r->usable || !r->takesNew)
        return -1;
    r->refusedError = 0;
    const int64_t length = int64_t(r->head() + Payload.size());
    bool newLap = false;
    const int64_t slot = int64_t(Payload.size()) > r->size ? -1 : r->place(length, newLap);
    if (slot < 0)
        return -1;
    const uint32_t lap = r->lap;
    if (newLap)
        ++r->lap;
    std::string record;
    r->encode(record, Kind, Number, Payload, Progress);
    // Written through the file kept open: a file removed since is no place
    // for it (what it is written into is gone).
    if (!r->file.StillNamed() || !r->file.WriteAt(slot, record)) {
        r->refusedError = errno != 0 ? errno : EIO;
        r->lap = lap;
        return -1;
    }
    r->next = aligned(slot + length);
    r->live[slot] = {Kind, Number, Progress, std::string(Payload), length};
    r->numbers.insert(numberKey(Kind, Number));
    return slot;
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
        total += int64_t(r->head() + rec.Payload.size());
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
        const int64_t behind = r->chained ? r->next : r->size;
        if (PreallocateFile(r->path, behind + ends.back())) {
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
    for (size_t i = 0; i < count; ++i) {
        bytes.resize(size_t(starts[i]), '\0');
        r->encode(bytes, Records[i].Kind, Records[i].Number, Records[i].Payload,
                  uint8_t(Records[i].Progress & ~ReserveRecordDone));
    }
    if (!r->file.WriteAt(at, bytes)) {
        r->lap = lap;
        return 0;
    }
    r->next = aligned(at + ends[count - 1]);
    // They are records like the others from now on: their room is not used
    // again while they are not done.
    for (size_t i = 0; i < count; ++i) {
        const ReserveRecord& rec = Records[i];
        r->live[at + starts[i]] = {rec.Kind, rec.Number, uint8_t(rec.Progress & ~ReserveRecordDone), rec.Payload,
                                   ends[i] - starts[i]};
        r->numbers.insert(numberKey(rec.Kind, rec.Number));
    }
    return count;
}

int64_t MoveReserveRecord(int64_t Slot, int32_t Number)
{
    FullDiskReserve* r = reserve();
    if (!r || Slot < 0)
        return -1;
    const auto it = r->live.find(Slot);
    if (it == r->live.end())
        return -1;
    const FullDiskReserve::Live record = it->second;
    const int64_t moved = PutInReserve(record.kind, Number, record.payload, record.progress);
    if (moved >= 0)
        ReleaseReserve(Slot);
    return moved;
}

void MarkReserveProgress(int64_t Slot, uint8_t Progress)
{
    if (FullDiskReserve* r = reserve(); r && Slot >= 0)
        r->mark(Slot, Progress);
}

void ReleaseReserve(int64_t Slot, uint8_t Progress)
{
    FullDiskReserve* r = reserve();
    if (!r || Slot < 0)
        return;
    const auto it = r->live.find(Slot);
    if (it == r->live.end())
        return;
    r->mark(Slot, uint8_t(Progress | ReserveRecordDone));
    if (const auto n = r->numbers.find(numberKey(it->second.kind, it->second.number)); n != r->numbers.end())
        r->numbers.erase(n);
    r->live.erase(it);
    r->noRoomFor = INT64_MAX;
    // A file of the layout before, its records all done: made anew in the
    // layout whose room is used again.
    if (r->chained && r->live.empty() && r->loaded.empty())
        r->writeHeader();
}

std::string WhyNotInReserve()
{
    const FullDiskReserve* r = reserve();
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
