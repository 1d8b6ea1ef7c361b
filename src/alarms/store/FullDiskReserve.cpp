#include "alarms/store/FullDiskReserveFile.h"

#include "platform/files/BeforeNameChange.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"

#include <QAbstractEventDispatcher>

namespace orvane {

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
    if (!r.takesRecords())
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
    // Made in a buffer kept from record to record: one is written for every
    // alarm, and its room is the same each time.
    std::string& record = r.recordBytes;
    record.clear();
    // The zeros put off over the record before go with this one where it
    // follows that one (what lies between them is zeros already); else
    // they are written first, so they never fall on this record.
    int64_t writeAt = slot;
    if (r.putOffSlot >= 0) {
        if (slot == aligned(r.putOffSlot + r.putOffExtent))
            writeAt = r.putOffSlot;
        else
            r.releasePutOff();
    }
    record.reserve(size_t(slot - writeAt) + RecordHead + l.payload.size());
    record.assign(size_t(slot - writeAt), '\0');
    r.encode(record, l);
    const bool written = r.file->WriteAt(writeAt, record);
    const int error = written ? 0 : errno != 0 ? errno : EIO;
    // A rare large record does not keep its room for the small ones.
    if (record.capacity() > 64 * 1024)
        std::string().swap(record);
    if (!written) {
        r.refusedError = error;
        r.lap = lap;
        return -1;
    }
    if (writeAt != slot)
        r.forgetPutOff();
    r.next = aligned(slot + length);
    r.numbers.insert(numberKey(l.kind, l.number));
    r.live[slot] = std::move(l);
    return slot;
}

} // namespace

int64_t PutInReserve(ReserveKind Kind, int32_t Number, std::string&& Payload, uint8_t Progress)
{
    FullDiskReserve* r = reserve();
    return r ? put(*r, {Kind, Number, Progress, ReserveForm::Now, 0, std::move(Payload), 0}) : -1;
}

int64_t PutInReserve(ReserveKind Kind, int32_t Number, std::string_view Payload, uint8_t Progress)
{
    return PutInReserve(Kind, Number, std::string(Payload), Progress);
}

bool ReserveTakesRecords()
{
    const FullDiskReserve* r = reserve();
    return r && r->takesRecords();
}

size_t PutInReserveAtStop(const std::vector<ReserveRecord>& Records)
{
    ReleasePutOffRecord();
    FullDiskReserve* r = reserve();
    if (!r || !r->takesRecords() || Records.empty())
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

namespace {

// The reserve when it holds a record not done at Slot (It then names it).
FullDiskReserve* holding(int64_t Slot, std::map<int64_t, FullDiskReserve::Live>::iterator& It)
{
    FullDiskReserve* r = reserve();
    if (!r || Slot < 0)
        return nullptr;
    It = r->live.find(Slot);
    return It != r->live.end() ? r : nullptr;
}

} // namespace

void ReleaseReserve(int64_t Slot)
{
    std::map<int64_t, FullDiskReserve::Live>::iterator it;
    if (FullDiskReserve* r = holding(Slot, it)) {
        r->clear(Slot, it->second.extent);
        r->forget(it);
    }
}

namespace {

// A name about to be removed, renamed or replaced: a record put off that
// stands for it is done first (a name not known may be any). Names match
// ignoring case as the station finds its files; a match too many only
// clears the record sooner, as it was cleared before it could be put off.
void beforeNameChange(std::string_view Native)
{
    FullDiskReserve* r = reserveIfAny();
    if (!r || r->putOffSlot < 0)
        return;
    bool stands = Native.empty();
    for (size_t i = 0; i < r->putOffNames.size() && !stands; ++i)
        stands = !r->putOffNames[i].empty() && equalsNoCase(NativePathBytes(r->putOffNames[i]), Native);
    if (stands)
        r->releasePutOff();
}

} // namespace

void ReleaseReserveWithNext(int64_t Slot, std::initializer_list<std::string_view> Names)
{
    std::map<int64_t, FullDiskReserve::Live>::iterator it;
    FullDiskReserve* r = holding(Slot, it);
    if (!r)
        return;
    r->releasePutOff();
    if (!r->beforeWait) {
        if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance())
            r->beforeWait = QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, [] { ReleasePutOffRecord(); });
        SetBeforeNameChange(beforeNameChange);
    }
    r->putOffSlot = Slot;
    r->putOffExtent = it->second.extent;
    // Copied into the names kept before, whose room they reuse (one put
    // off for each stored alarm).
    r->putOffNames.resize(Names.size());
    size_t i = 0;
    for (const std::string_view name : Names)
        r->putOffNames[i++].assign(name);
    r->forget(it);
}

void ReleasePutOffRecord()
{
    if (FullDiskReserve* r = reserveIfAny())
        r->releasePutOff();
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
    if (!r || !r->takesRecords())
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
