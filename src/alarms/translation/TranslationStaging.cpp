// A reload that does not hold the station: a translation's files read and
// set against its loaded objects a slice at a time (StageTranslationSlice),
// then put in place in one go by FindOrReloadTranslation.
#include "alarms/translation/cTranslate.h"

#include "alarms/translation/LastEvents.h"
#include "alarms/translation/TranslationParts.h"
#include "foundation/Helpers.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "platform/BlockList.h"
#include "platform/Cp1252.h"
#include "platform/files/FileStamp.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/HoldWatch.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace orvane {

using translation::ApplyRecord;
using translation::FileTime;
using translation::HoldsRecord;
using translation::IdCodeLineReader;
using translation::IdCodeRecord;
using translation::ReadTypeCodeFile;
using translation::RecordKey;

struct StagedTranslation {
    std::string name;
    // The loaded translation when the staging began (none: a new one), its
    // objects then, and where its list of objects lay and how long it was:
    // a list changed since (a reload read as usual swaps it or changes its
    // length) no longer fits the staging, which is then read as usual.
    std::shared_ptr<cTranslate> existing;
    std::vector<std::shared_ptr<cIDCode>> old;
    const void* oldListAt = nullptr;
    size_t oldListLength = 0;
    double now = 0;

    // The header fields as the file gives them, over those loaded.
    cTranslate header;
    IdCodeLineReader reader;

    // The .IDCode file, read a piece at a time from `offset`.
    bool idFound = false;
    FileStamp idStamp;
    double idTime = 0;
    bool idTimeValid = false;
    int64_t offset = 0;
    std::string text;
    size_t pos = 0;
    bool atEnd = false;
    // The piece read last (its room is read into again).
    std::string piece;
    // The .TypeCode file.
    bool typeFound = false;
    FileStamp typeStamp;
    double typeTime = 0;
    bool typeTimeValid = false;
    std::vector<cTypeCode> typeCodes;

    enum class Phase { Begin, Keys, Records, TypeCodes, Objects, Index, Done };
    Phase phase = Phase::Begin;
    size_t next = 0;
    // The shards of the phase's tables given their room so far.
    size_t roomNext = 0;

    // The loaded objects by the record that describes them (the first in
    // collection order wins); which of them a record confirms; the latest
    // record of each one it would change; the objects the file adds.
    ShardedHashMap<int32_t> byRecord;
    std::vector<uint8_t> confirmed;
    // The latest record of each loaded object that it changes, by the
    // object's position (-1: none). The records are only added to, so a
    // million of them never move or are filed again within one item.
    std::vector<int32_t> changeOf;
    BlockList<IdCodeRecord> records;
    ShardedHashMap<size_t> createdByRecord;
    BlockList<std::shared_ptr<cIDCode>> created;

    // What is put in place: the objects in their new order (each with its
    // position among the old ones, -1 for a new one), those that go, the
    // lookups over the new order and the objects whose alive tests the load
    // may start.
    std::vector<std::shared_ptr<cIDCode>> objects;
    std::vector<int32_t> oldPositionOf;
    BlockList<std::shared_ptr<cIDCode>> removed;
    cTranslate::ObjectIndex index;
    std::vector<std::shared_ptr<cIDCode>> startCandidates;

    // The put-in-place, a slice at a time: the records written into the
    // objects they change and the objects that go marked before the swap
    // (applyNext: the position of the next object; removedNext: the next
    // object that goes),
    // the alive tests of a first load started after it (startNext).
    bool applyBegun = false;
    bool applied = false;
    size_t applyNext = 0;
    size_t removedNext = 0;
    double appliedAt = 0;
    // The translation it went into and whether the alive tests of a first
    // load are still to start.
    const cTranslate* adoptedInto = nullptr;
    bool startPending = false;
    size_t startNext = 0;
};

namespace {

constexpr size_t StagedPieceBytes = size_t(64) << 10;

// What one slice of a reload does at most, counted: a record read and set
// against its object, an object taken, filed in the lookups or given its
// record. Each writes up to a few hundred bytes of memory that may be
// fresh, and on a machine where a fresh page costs the thread far more
// than the work on it the clock alone lets a slice touch megabytes; the
// count bounds what a slice touches, the slice's clock its own time. A step
// that writes more (the room of a table's shard) counts as the items that
// write as much.
constexpr int StagedItemsPerSlice = 1024;
constexpr size_t StagedItemBytes = 256;

// Room in one shard of a table that will hold about count entries in all,
// with a little to spare. A table filled as its entries come has every
// shard grow at about the same count, since the entries spread evenly: each
// shard would then file all its entries again within the same few slices,
// several in one item when two tables share a key. Given room beforehand, a
// shard a step, they are filed once. A table planned for its count
// (ShardedHashMap::Plan) has a share of at most MostPerShard entries a
// shard: a shard's room, and a shard's growth where no room was made, cost
// the same at any size.
// Below a thousand entries a shard, growing costs a shard little: no room
// is made beforehand.
constexpr size_t RoomMadeFrom = ShardedHashMap<int32_t>::ShardCount * 1024;

template <class Table>
size_t roomOfShard(const Table& table, size_t count)
{
    const size_t share = count / table.shards().size();
    return share + share / 8 + 16;
}
// The items a shard's room counts as: a bucket (a pointer) an entry.
template <class Table>
int roomItems(const Table& table, size_t count)
{
    return int(roomOfShard(table, count) * sizeof(void*) / StagedItemBytes) + 1;
}
template <class Table>
void makeRoomInShard(Table& table, size_t shard, size_t count)
{
    table.shards()[shard].reserve(roomOfShard(table, count));
}

// The most records a file of this many bytes holds: a record's line has an
// ID code, its fields' separators and a line end.
constexpr int64_t LeastRecordBytes = 4;

// The share of a slice, with the count above on top of it (none for a
// share without limit).
class CountedBudget {
public:
    CountedBudget(SliceBudget& Budget, int MaxItems) : m_budget(Budget), m_maxItems(MaxItems) {}
    // Items: what the next step counts as; the first step of a slice is
    // done whatever it counts as.
    bool Spent(int Items = 1)
    {
        const bool first = m_done == 0;
        m_done += Items;
        return (m_maxItems > 0 && m_done > m_maxItems && !first) || m_budget.Spent();
    }

private:
    SliceBudget& m_budget;
    int m_maxItems;
    int m_done = 0;
};

void copyHeader(const cTranslate& from, cTranslate& to)
{
    to.m_IdCode_Format_StartPos = from.m_IdCode_Format_StartPos;
    to.m_IdCode_Format_Length = from.m_IdCode_Format_Length;
    to.m_TypeCode_Format_StartPos = from.m_TypeCode_Format_StartPos;
    to.m_TypeCode_Format_Length = from.m_TypeCode_Format_Length;
    to.m_Prio_Format_StartPos = from.m_Prio_Format_StartPos;
    to.m_Prio_Format_Length = from.m_Prio_Format_Length;
    to.m_Group_Format_StartPos = from.m_Group_Format_StartPos;
    to.m_Group_Format_Length = from.m_Group_Format_Length;
    to.m_Zone_Format_StartPos = from.m_Zone_Format_StartPos;
    to.m_Zone_Format_Length = from.m_Zone_Format_Length;
    to.m_Padding_Count = from.m_Padding_Count;
    to.m_Padding_Character = from.m_Padding_Character;
    to.m_ZeroTrim = from.m_ZeroTrim;
}

// The next whole line of the .IDCode file, reading pieces as needed; false
// at its end.
bool nextStagedLine(StagedTranslation& st, std::string_view& line)
{
    for (;;) {
        if (st.text.find('\n', st.pos) != std::string::npos || (st.atEnd && st.pos < st.text.size())) {
            line = NextLine(st.text, st.pos);
            return true;
        }
        if (st.atEnd)
            return false;
        // Into the room of the pieces before: a fresh piece of memory
        // costs the thread far more than reading into it.
        std::string& piece = st.piece;
        if (!ReadFilePiece(IdCodeFilePath(st.name), st.offset, StagedPieceBytes, piece) || piece.empty())
            st.atEnd = true;
        st.offset += int64_t(piece.size());
        st.text.erase(0, st.pos);
        st.pos = 0;
        st.text += piece;
    }
}

void stageRecord(StagedTranslation& st, const IdCodeRecord& r)
{
    const std::string key = RecordKey(r.id, r.originator);
    if (const int32_t* found = st.byRecord.find(key)) {
        const size_t at = size_t(*found);
        st.confirmed[at] = 1;
        // The latest record of an object counts.
        int32_t& change = st.changeOf[at];
        if (HoldsRecord(*st.old[at], r)) {
            change = -1;
        } else if (change >= 0) {
            st.records[size_t(change)] = r;
        } else {
            change = int32_t(st.records.size());
            st.records.push_back(r);
        }
        return;
    }
    auto [c, inserted] = st.createdByRecord.try_emplace(key, st.created.size());
    if (inserted) {
        auto o = std::make_shared<cIDCode>();
        o->m_IdCode = r.id;
        st.created.push_back(std::move(o));
    }
    ApplyRecord(*st.created[*c], r, st.now);
}

// The fields the lookups use, as they will be once the staged records are
// in place.
const IdCodeRecord* stagedChange(const StagedTranslation& st, size_t position)
{
    const int32_t at = st.oldPositionOf[position];
    if (at < 0)
        return nullptr;
    const int32_t change = st.changeOf[size_t(at)];
    return change < 0 ? nullptr : &st.records[size_t(change)];
}

std::vector<std::shared_ptr<StagedTranslation>>& offered()
{
    static std::vector<std::shared_ptr<StagedTranslation>> staged;
    return staged;
}

std::unordered_set<const cTranslate*>& adopted()
{
    static std::unordered_set<const cTranslate*> translations;
    return translations;
}

std::shared_ptr<StagedTranslation> takeOffered(const std::string& name)
{
    auto& all = offered();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (*it && equalsNoCase((*it)->name, name)) {
            std::shared_ptr<StagedTranslation> st = *it;
            all.erase(it);
            return st;
        }
    return nullptr;
}

// The staging was set against the objects its translation holds now.
bool fitsTranslation(const StagedTranslation& st, const cTranslate& t)
{
    const bool sameTranslation = st.existing ? st.existing.get() == &t : t.m_IdCodes.empty();
    return sameTranslation && t.m_IdCodes.data() == st.oldListAt && t.m_IdCodes.size() == st.oldListLength &&
           st.old.size() == st.oldListLength;
}

// Writes the staged records into the objects they change and marks the
// objects that go, as far as the budget reaches; true once all is done.
// Each object takes its whole record within one slice.
bool applyStaged(StagedTranslation& st, cTranslate& t, CountedBudget& budget)
{
    if (!st.applyBegun) {
        st.applyBegun = true;
        st.applyNext = 0;
        st.removedNext = 0;
        st.appliedAt = Now();
    }
    if (st.idFound) {
        for (; st.applyNext < st.changeOf.size(); ++st.applyNext) {
            const int32_t change = st.changeOf[st.applyNext];
            if (change < 0)
                continue;
            if (budget.Spent())
                return false;
            const auto& o = st.old[st.applyNext];
            if (ApplyRecord(*o, st.records[size_t(change)], st.appliedAt))
                NoteObjectStateChanged(t, o);
        }
    }
    // The journal takes each one's going, so that a kill does not give an
    // object of its ID code added later its state back.
    for (; st.removedNext < st.removed.size(); ++st.removedNext) {
        if (budget.Spent())
            return false;
        const auto& o = st.removed[st.removedNext];
        o->m_IsToBeDeleted = true;
        NoteObjectRemoved(t, o);
    }
    st.applied = true;
    return true;
}

// Starts the alive tests of a first load that are not running, as far as
// the budget reaches; true once all is done.
bool startStaged(StagedTranslation& st, cTranslate& t, CountedBudget& budget)
{
    const Station& s = station();
    for (; st.startNext < st.startCandidates.size(); ++st.startNext) {
        if (budget.Spent())
            return false;
        const auto& o = st.startCandidates[st.startNext];
        if (StartAliveTestTimersOfLoad(*o, st.appliedAt) && s.StartupComplete)
            NoteObjectStateChanged(t, o);
    }
    st.startPending = false;
    return true;
}

// The translation a staging went into, while the station still holds it.
cTranslate* adoptedTranslation(const StagedTranslation& st)
{
    if (!st.adoptedInto)
        return nullptr;
    for (const auto& t : station().TranslationCollection)
        if (t.get() == st.adoptedInto)
            return t.get();
    return nullptr;
}

// Puts the staged reading in place; false when it no longer fits the
// translation (it is then read as usual). What PutStagedInPlaceSlice has
// not done yet is done here; the swap itself costs the same at any size.
bool adoptStaged(cTranslate& t, StagedTranslation& st, bool FirstLoad)
{
    if (!fitsTranslation(st, t))
        return false;
    SliceBudget unlimited = SliceBudget::Unlimited();
    CountedBudget all(unlimited, 0);
    applyStaged(st, t, all);
    if (st.idTimeValid)
        t.m_FileTimeStampIDCode = st.idTime;
    t.m_ZeroTrim = st.header.m_ZeroTrim;
    // The old list goes with the staging, a slice at a time.
    t.m_IdCodes.swap(st.objects);
    if (!st.idFound) {
        // No .IDCode file: every object goes, the type codes stay.
        t.InvalidateIndex();
        return true;
    }
    copyHeader(st.header, t);
    t.AdoptIndex(std::move(st.index));
    if (st.typeTimeValid)
        t.m_FileTimeStampTypeCode = st.typeTime;
    t.m_TypeCodes.swap(st.typeCodes);
    if (FirstLoad) {
        t.m_StateJournal.LoadedAt = st.appliedAt;
        st.adoptedInto = &t;
        st.startPending = true;
        st.startNext = 0;
    }
    return true;
}

} // namespace

std::shared_ptr<StagedTranslation> BeginStagedTranslation(const std::string& Name)
{
    Station& s = station();
    auto st = std::make_shared<StagedTranslation>();
    st->name = Name;
    for (const auto& c : s.TranslationCollection)
        if (c && equalsNoCase(c->m_FileName, Name)) {
            st->existing = c;
            break;
        }
    if (st->existing) {
        // The handles of its objects are taken a slice at a time, with
        // their keys.
        // (Room taken now is touched only as it is filled.)
        st->old.reserve(st->existing->m_IdCodes.size());
        st->confirmed.reserve(st->existing->m_IdCodes.size());
        st->changeOf.reserve(st->existing->m_IdCodes.size());
        copyHeader(*st->existing, st->header);
    }
    st->header.m_ZeroTrim = s.ZeroTrimObjectId ? VbTrue : 0;
    st->now = Now();
    return st;
}

const cTranslate* TranslationOfStaged(const StagedTranslation& Staged) { return Staged.existing.get(); }

bool StagedTranslationIsCurrent(const StagedTranslation& Staged)
{
    FileStamp id, type;
    const bool idNow = StampOfFile(FindPathNoCase(IdCodeFilePath(Staged.name)), id);
    const bool typeNow = StampOfFile(FindPathNoCase(TypeCodeFilePath(Staged.name)), type);
    return idNow == Staged.idFound && (!idNow || id == Staged.idStamp) && typeNow == Staged.typeFound &&
           (!typeNow || type == Staged.typeStamp);
}

namespace {

// What the watch over the loop calls each phase of the staging.
const char* phaseName(StagedTranslation::Phase Phase)
{
    using P = StagedTranslation::Phase;
    switch (Phase) {
    case P::Begin: return "reload begin";
    case P::Keys: return "reload keys";
    case P::Records: return "reload records";
    case P::TypeCodes: return "reload type codes";
    case P::Objects: return "reload objects";
    case P::Index: return "reload index";
    case P::Done: return "reload done";
    }
    return "reload";
}

} // namespace

bool StageTranslationSlice(StagedTranslation& st, SliceBudget& Budget)
{
    using Phase = StagedTranslation::Phase;
    CountedBudget budget(Budget, StagedItemsPerSlice);
    // A turn held long is reported with the phase it was in.
    std::optional<HoldName> named;
    std::optional<Phase> namedPhase;
    for (;;) {
        if (namedPhase != st.phase) {
            named.reset();
            named.emplace(phaseName(st.phase));
            namedPhase = st.phase;
        }
        switch (st.phase) {
        case Phase::Begin: {
            st.idTimeValid = FileTime(IdCodeFilePath(st.name), st.idTime);
            st.idFound = StampOfFile(FindPathNoCase(IdCodeFilePath(st.name)), st.idStamp);
            // Tables that grow with the objects: each planned for the most
            // it can hold, so that no shard outgrows its share.
            if (st.existing)
                st.byRecord.Plan(st.existing->m_IdCodes.size());
            if (st.idFound && st.idStamp.size > 0)
                st.createdByRecord.Plan(size_t(st.idStamp.size / LeastRecordBytes));
            st.phase = Phase::Keys;
            st.next = 0;
            break;
        }
        case Phase::Keys:
            // Objects that came or went meanwhile show when the staging is
            // put in place: it is then read as usual.
            if (st.existing && st.next == 0) {
                st.oldListAt = st.existing->m_IdCodes.data();
                st.oldListLength = st.existing->m_IdCodes.size();
            }
            if (st.existing && (st.existing->m_IdCodes.data() != st.oldListAt ||
                                st.existing->m_IdCodes.size() != st.oldListLength)) {
                // Changed while its handles were taken: what was taken no
                // longer fits, and the rest is not taken.
                st.oldListAt = nullptr;
                st.next = st.existing->m_IdCodes.size();
            }
            while (st.existing && st.idFound && st.next == 0 && st.oldListLength >= RoomMadeFrom &&
                   st.roomNext < st.byRecord.shards().size()) {
                if (budget.Spent(roomItems(st.byRecord, st.oldListLength)))
                    return false;
                makeRoomInShard(st.byRecord, st.roomNext++, st.oldListLength);
            }
            while (st.existing && st.next < st.existing->m_IdCodes.size()) {
                if (budget.Spent())
                    return false;
                st.old.push_back(st.existing->m_IdCodes[st.next]);
                // Filled an object at a time, not a million at once.
                st.confirmed.push_back(0);
                st.changeOf.push_back(-1);
                const cIDCode& o = *st.old.back();
                if (st.idFound)
                    st.byRecord.try_emplace(RecordKey(o.m_IdCode, o.m_Originator), int32_t(st.next));
                ++st.next;
            }
            st.phase = st.idFound ? Phase::Records : Phase::Objects;
            st.next = 0;
            break;
        case Phase::Records: {
            IdCodeRecord r;
            std::string_view line;
            for (;;) {
                if (budget.Spent())
                    return false;
                if (!nextStagedLine(st, line))
                    break;
                if (st.reader.Read(line, st.header, r))
                    stageRecord(st, r);
            }
            std::string().swap(st.text);
            std::string().swap(st.piece);
            ReleaseShardsInSlices(st.byRecord);
            ReleaseShardsInSlices(st.createdByRecord);
            st.phase = Phase::TypeCodes;
            break;
        }
        case Phase::TypeCodes: {
            if (budget.Spent())
                return false;
            st.typeTimeValid = FileTime(TypeCodeFilePath(st.name), st.typeTime);
            st.typeFound = StampOfFile(FindPathNoCase(TypeCodeFilePath(st.name)), st.typeStamp);
            std::string text;
            if (st.typeFound && ReadWholeFile(TypeCodeFilePath(st.name), text)) {
                cTranslate scratch;
                ReadTypeCodeFile(scratch, text);
                st.typeCodes.swap(scratch.m_TypeCodes);
            }
            st.phase = Phase::Objects;
            st.next = 0;
            break;
        }
        case Phase::Objects:
            // The objects the file still names keep their places; the new
            // ones follow in the order the file first names them. Their
            // room is taken at once: a list of a million objects that grew
            // by doubling would be copied whole into fresh memory within
            // one item, the turn then as long as touching all of it.
            if (st.next == 0 && st.objects.empty()) {
                st.objects.reserve(st.old.size() + st.created.size());
                st.oldPositionOf.reserve(st.old.size() + st.created.size());
            }
            while (st.next < st.old.size() + st.created.size()) {
                if (budget.Spent())
                    return false;
                const size_t at = st.next++;
                if (at >= st.old.size()) {
                    st.objects.push_back(std::move(st.created[at - st.old.size()]));
                    st.oldPositionOf.push_back(-1);
                } else if (st.idFound && st.confirmed[at]) {
                    st.objects.push_back(st.old[at]);
                    st.oldPositionOf.push_back(int32_t(at));
                } else {
                    st.removed.push_back(st.old[at]);
                }
            }
            // Handles moved out: what is left is the room they took.
            ReleaseInSlices(std::move(st.created));
            st.index.zeroTrim = st.header.m_ZeroTrim;
            st.startCandidates.reserve(st.objects.size());
            st.phase = Phase::Index;
            st.next = 0;
            st.roomNext = 0;
            break;
        case Phase::Index: {
            const Station& s = station();
            const bool everyTimer = s.ResetAliveTestTimers || s.ResetAliveTest2Timers;
            // Every object has a key and an ID code in the lookups.
            if (st.next == 0 && st.roomNext == 0) {
                st.index.byIdKey.Plan(st.objects.size());
                st.index.byIdCode.Plan(st.objects.size());
                st.index.byResetKey.Plan(st.objects.size());
                st.index.byAliveTestCallerId.Plan(st.objects.size());
            }
            const size_t shards = st.index.byIdKey.shards().size();
            while (st.next == 0 && st.objects.size() >= RoomMadeFrom && st.roomNext < 2 * shards) {
                if (budget.Spent(roomItems(st.index.byIdCode, st.objects.size())))
                    return false;
                const size_t shard = st.roomNext++;
                if (shard < shards)
                    makeRoomInShard(st.index.byIdKey, shard, st.objects.size());
                else
                    makeRoomInShard(st.index.byIdCode, shard - shards, st.objects.size());
            }
            while (st.next < st.objects.size()) {
                if (budget.Spent())
                    return false;
                const size_t at = st.next++;
                const std::shared_ptr<cIDCode>& o = st.objects[at];
                if (const IdCodeRecord* r = stagedChange(st, at)) {
                    st.index.Add(o->m_IdCode, r->resetId, r->matchAlive, r->originator);
                    st.startCandidates.push_back(o);
                    continue;
                }
                st.index.Add(o->m_IdCode, o->m_ResetIdCode, o->m_MatchCLIDForAliveTest, o->m_Originator);
                // The load starts the alive tests not yet running; an event
                // can only set an expiry, never clear one.
                if (o->AliveTestIsToBeUsed(1) &&
                    (everyTimer || o->GetNextAliveTestExpirationTime(1) == 0 || o->GetNextAliveTestExpirationTime(2) == 0))
                    st.startCandidates.push_back(o);
            }
            st.phase = Phase::Done;
            break;
        }
        case Phase::Done:
            return true;
        }
    }
}

bool PutStagedInPlaceSlice(StagedTranslation& Staged, SliceBudget& Budget)
{
    if (Staged.applied || Staged.phase != StagedTranslation::Phase::Done)
        return true;
    // A translation that is new has nothing to change yet; one whose list of
    // objects changed since is read as usual when it is put in place.
    if (!Staged.existing || !fitsTranslation(Staged, *Staged.existing))
        return true;
    CountedBudget counted(Budget, StagedItemsPerSlice);
    return applyStaged(Staged, *Staged.existing, counted);
}

bool StartStagedAliveTestsSlice(StagedTranslation& Staged, SliceBudget& Budget)
{
    if (!Staged.startPending)
        return true;
    cTranslate* t = adoptedTranslation(Staged);
    if (!t) {
        Staged.startPending = false;
        return true;
    }
    CountedBudget counted(Budget, StagedItemsPerSlice);
    return startStaged(Staged, *t, counted);
}

void OfferStagedTranslations(std::vector<std::shared_ptr<StagedTranslation>> Staged)
{
    adopted().clear();
    offered() = std::move(Staged);
}

bool TranslationWasStaged(const cTranslate& Translation) { return adopted().count(&Translation) != 0; }

void ReleaseStagedTranslation(std::shared_ptr<StagedTranslation> Staged)
{
    if (!Staged)
        return;
    StagedTranslation& st = *Staged;
    ReleaseInSlices(std::move(st.old));
    ReleaseInSlices(std::move(st.objects));
    ReleaseInSlices(std::move(st.removed));
    ReleaseInSlices(std::move(st.created));
    ReleaseInSlices(std::move(st.startCandidates));
    ReleaseShardsInSlices(st.byRecord);
    ReleaseShardsInSlices(st.createdByRecord);
    ReleaseInSlices(std::move(st.records));
    ReleaseInSlices(std::move(st.changeOf));
    translation::ReleaseIndex(st.index);
    ReleaseInSlices(std::move(st.oldPositionOf));
    ReleaseInSlices(std::move(st.confirmed));
    st.old.clear();
    st.objects.clear();
    st.removed.clear();
    st.created.clear();
    st.startCandidates.clear();
}

bool translation::AdoptOfferedStaging(cTranslate& t, const std::string& Name, bool FirstLoad)
{
    const std::shared_ptr<StagedTranslation> staged = takeOffered(Name);
    if (!staged)
        return false;
    if (adoptStaged(t, *staged, FirstLoad)) {
        adopted().insert(&t);
        return true;
    }
    // It no longer fits: read as usual, the objects marked first.
    for (const auto& o : t.m_IdCodes)
        o->m_IsToBeDeleted = true;
    return false;
}

} // namespace orvane
