#include "alarms/store/FullDiskReserve.h"

#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteInsideFile.h"
#include "platform/Paths.h"
#include "platform/RecordCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_set>

namespace orvane {

namespace {

// The file: a header in its first sector, then records one after the other,
// each at an offset that is a multiple of 8.
//   header:  "ORVANE RESERVE1\n", then the generation (4 bytes)
//   record:  "HREC", generation (4), payload length (4), kind (1),
//            progress (1), 0 (2), number (4), checksum (4), payload
// The checksum covers everything but the progress byte, which changes in
// place; a record of another generation, or whose checksum fails, ends the
// records.
constexpr std::string_view HeaderMagic = "ORVANE RESERVE1\n";
constexpr int64_t FirstRecord = 512;
constexpr size_t RecordHead = 24;
constexpr size_t ProgressOffset = 13;
constexpr std::string_view RecordMagic = "HREC";

// FNV-1a over the head but its progress byte, and the payload.
uint32_t checksumOf(std::string_view head, std::string_view payload)
{
    uint32_t h = Fnv1a32(head.substr(0, ProgressOffset));
    h = Fnv1a32(head.substr(ProgressOffset + 1, 20 - ProgressOffset - 1), h);
    return Fnv1a32(payload, h);
}

int64_t aligned(int64_t n) { return (n + 7) & ~int64_t(7); }

uint64_t numberKey(ReserveKind kind, int32_t number) { return (uint64_t(kind) << 32) | uint32_t(number); }

} // namespace

class FullDiskReserve {
public:
    std::string path;
    int64_t size = 0;
    uint32_t generation = 0;
    int64_t next = FirstRecord;
    bool usable = false;     // records can be written
    bool takesNew = false;   // a reserve is set aside (its size setting is above 0)
    int refusedError = 0;    // why the last record was not written (0: no room for it)
    struct Live {
        ReserveKind kind;
        int32_t number;
        uint8_t progress;
        std::string payload;  // kept to write it again under another number
    };
    std::map<int64_t, Live> live;
    std::unordered_multiset<uint64_t> numbers;
    std::vector<ReserveRecord> loaded;

    bool writeHeader(uint32_t newGeneration)
    {
        std::string header(HeaderMagic);
        RecordWriter(header).Put32(newGeneration);
        if (!WriteAtOffset(path, 0, header))
            return false;
        generation = newGeneration;
        next = FirstRecord;
        return true;
    }

    void read(const std::string& bytes)
    {
        if (bytes.size() < size_t(FirstRecord) || std::string_view(bytes).substr(0, HeaderMagic.size()) != HeaderMagic)
            return;
        generation = RecordReader(bytes, HeaderMagic.size()).U32();
        size_t at = size_t(FirstRecord);
        while (at + RecordHead <= bytes.size()) {
            RecordReader in(bytes, at);
            const std::string_view head = std::string_view(bytes).substr(at, RecordHead);
            if (in.Bytes(RecordMagic.size()) != RecordMagic || in.U32() != generation)
                break;
            const size_t length = in.U32();
            const auto kind = ReserveKind(in.U8());
            const uint8_t progress = in.U8();
            in.Skip(2);
            const int32_t number = in.I32();
            const uint32_t checksum = in.U32();
            const std::string_view payload = in.Bytes(length);
            if (!in.Ok() || checksum != checksumOf(head, payload))
                break;
            ReserveRecord r;
            r.Kind = kind;
            r.Progress = progress;
            r.Number = number;
            r.Payload = std::string(payload);
            r.Slot = int64_t(at);
            if (!(r.Progress & ReserveRecordDone)) {
                live[r.Slot] = {r.Kind, r.Number, r.Progress, r.Payload};
                numbers.insert(numberKey(r.Kind, r.Number));
                loaded.push_back(std::move(r));
            }
            at = size_t(aligned(int64_t(at + RecordHead + length)));
        }
        next = int64_t(at);
    }

    void mark(int64_t slot, uint8_t progress)
    {
        const auto it = live.find(slot);
        if (it == live.end())
            return;
        it->second.progress = uint8_t(it->second.progress | progress);
        WriteAtOffset(path, slot + int64_t(ProgressOffset), std::string(1, char(it->second.progress)));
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
    // A new file, or one whose records are all done: from its start again.
    if (r->live.empty() && !r->writeHeader(r->generation + 1)) {
        WriteLog("The reserve for a full disk '" + r->path + "' cannot be written", LogFailure, LogKind::Station);
        return false;
    }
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

namespace {

// A record's bytes, appended to Out.
void encodeRecord(std::string& Out, uint32_t Generation, ReserveKind Kind, int32_t Number, std::string_view Payload,
                  uint8_t Progress)
{
    const size_t start = Out.size();
    RecordWriter out(Out);
    out.PutBytes(RecordMagic);
    out.Put32(Generation);
    out.Put32(uint32_t(Payload.size()));
    out.Put8(uint8_t(Kind));
    out.Put8(Progress);
    out.Put16(0);
    out.PutI32(Number);
    out.Put32(checksumOf(std::string_view(Out).substr(start), Payload));
    out.PutBytes(Payload);
}

} // namespace

int64_t PutInReserve(ReserveKind Kind, int32_t Number, std::string_view Payload, uint8_t Progress)
{
    Progress = uint8_t(Progress & ~ReserveRecordDone);
    FullDiskReserve* r = reserve();
    if (!r || !r->usable || !r->takesNew)
        return -1;
    r->refusedError = 0;
    const int64_t length = int64_t(RecordHead + Payload.size());
    if (int64_t(Payload.size()) > r->size || r->next + length > r->size)
        return -1;
    std::string record;
    encodeRecord(record, r->generation, Kind, Number, Payload, Progress);
    if (!WriteAtOffset(r->path, r->next, record)) {
        r->refusedError = errno != 0 ? errno : EIO;
        return -1;
    }
    const int64_t slot = r->next;
    r->next = aligned(r->next + length);
    r->live[slot] = {Kind, Number, Progress, std::string(Payload)};
    r->numbers.insert(numberKey(Kind, Number));
    return slot;
}

size_t PutInReserveAtStop(const std::vector<ReserveRecord>& Records)
{
    FullDiskReserve* r = reserve();
    if (!r || !r->usable || !r->takesNew || Records.empty())
        return 0;
    // The records as they lie one after the other from the reserve's end,
    // and where each ends.
    std::string bytes;
    std::vector<int64_t> starts, ends;
    for (const ReserveRecord& rec : Records) {
        starts.push_back(r->next + int64_t(bytes.size()));
        encodeRecord(bytes, r->generation, rec.Kind, rec.Number, rec.Payload,
                     uint8_t(rec.Progress & ~ReserveRecordDone));
        ends.push_back(r->next + int64_t(bytes.size()));
        bytes.resize(size_t(aligned(r->next + int64_t(bytes.size())) - r->next), '\0');
    }
    // Room for all of them, or for as many as the reserve's own room takes.
    size_t count = Records.size();
    int64_t end = ends.back();
    if (end > r->size) {
        if (PreallocateFile(r->path, end)) {
            r->size = end;
        } else {
            count = size_t(std::upper_bound(ends.begin(), ends.end(), r->size) - ends.begin());
            if (count == 0)
                return 0;
            end = ends[count - 1];
        }
    }
    if (!WriteAtOffset(r->path, r->next, std::string_view(bytes).substr(0, size_t(end - r->next))))
        return 0;
    r->next = aligned(end);
    // They are records like the others from now on: the room is not used
    // from its start again while they are not done.
    for (size_t i = 0; i < count; ++i) {
        const ReserveRecord& rec = Records[i];
        r->live[starts[i]] = {rec.Kind, rec.Number, uint8_t(rec.Progress & ~ReserveRecordDone), rec.Payload};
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

void ReleaseReserve(int64_t Slot)
{
    FullDiskReserve* r = reserve();
    if (!r || Slot < 0)
        return;
    const auto it = r->live.find(Slot);
    if (it == r->live.end())
        return;
    r->mark(Slot, ReserveRecordDone);
    if (const auto n = r->numbers.find(numberKey(it->second.kind, it->second.number)); n != r->numbers.end())
        r->numbers.erase(n);
    r->live.erase(it);
    // Every record done: the room is used from the start again.
    if (r->live.empty() && r->loaded.empty())
        r->writeHeader(r->generation + 1);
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
