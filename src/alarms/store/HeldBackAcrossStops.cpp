// What the held files are across a stop: at the start, the alarms a full
// disk held to be written are listed again from the reserve and the reset
// events held for their alarms are read back (from their files or the
// reserve) a slice at a time; at the stop, what was held in memory only is
// put in the reserve in one write.
#include "alarms/AlarmFiles.h"
#include "alarms/store/AlarmArchiving.h"
#include "alarms/store/AlarmIndex.h"
#include "alarms/store/AlarmLogLine.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/FullDiskReserve.h"
#include "alarms/store/HeldBackFiles.h"
#include "alarms/store/HeldBackShared.h"
#include "alarms/store/HeldEventPresenter.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/store/RoomState.h"
#include "alarms/cAlarm.h"
#include "foundation/FolderFilesInSteps.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/ReadFile.h"
#include "platform/Memory.h"
#include "platform/OneLine.h"
#include "platform/Paths.h"
#include "platform/RecordCodec.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>


namespace orvane {

namespace {

std::function<void(const std::shared_ptr<cAlarm>&)>& heldResetEventPresenter()
{
    static std::function<void(const std::shared_ptr<cAlarm>&)> present;
    return present;
}

} // namespace

void SetHeldResetEventPresenter(std::function<void(const std::shared_ptr<cAlarm>& Event)> present)
{
    heldResetEventPresenter() = std::move(present);
}

using namespace heldback;

namespace {

// A new alarm's file is made under its name and then written while its
// record stands for it: a kill in between leaves it empty, or cut short,
// which no load takes for an alarm. That file is the alarm's own and goes,
// so that the alarm is written whole under its number; any other file
// there is someone else's and stays.
void takeAwayCutFile(const cAlarm& held, int32_t number)
{
    const std::string path = EventFilePath(number);
    std::string there;
    if (!ReadWholeFile(path, there, MostAlarmFileBytes))
        return;
    std::string whole;
    cAlarm(held).WriteToDisk(whole, 0);
    if (there.size() >= whole.size() || whole.compare(0, there.size(), there) != 0)
        return;
    if (DeleteFile(path))
        WriteLog("Alarm file " + FileNameOf(path) + " was left cut short by a stop while it was written (" +
                     std::to_string(there.size()) + " of " + std::to_string(whole.size()) +
                     " bytes); it is written anew from its record in the reserve for a full disk",
                 LogNormal, LogKind::Station);
}

} // namespace

std::vector<std::shared_ptr<cAlarm>> TakeHeldAlarmsFromReserve(const std::function<bool(int32_t)>& Loaded)
{
    std::vector<std::shared_ptr<cAlarm>> Alarms;
    if (station().IsNetworkClient)
        return Alarms;
    HeldBackFiles& h = heldBack();
    const size_t waitingBefore = h.waiting();
    std::vector<ReserveRecord> records = TakeReserveRecords(ReserveKind::Alarm);
    // An alarm changed while held is written again at the stop, and its
    // record before the change is done after that: a kill in between leaves
    // both, and the later one tells it as it stands.
    std::unordered_map<int32_t, size_t> latest;
    for (size_t i = 0; i < records.size(); ++i)
        latest[records[i].Number] = i;
    for (size_t i = 0; i < records.size(); ++i) {
        ReserveRecord& r = records[i];
        if (latest[r.Number] != i) {
            ReleaseReserve(r.Slot);
            continue;
        }
        HeldBackFiles::Entry e;
        e.number = r.Number;
        e.slot = r.Slot;
        auto a = std::make_shared<cAlarm>();
        e.lines.done = uint8_t(r.Progress & LineSteps);
        e.lines.placesStale = (r.Progress & PlacesStale) != 0;
        if (!decodeHeldAlarm(r.Payload, r.Form, *a, e.lines)) {
            DropDamagedReserveRecord(r);
            continue;
        }
        // Its file was written before the stop (an operator's change, or
        // the last moment before a kill): it stands as it is; only lines
        // may still be due, and those found where their record placed them
        // are written.
        // A file or folder someone else put under a held alarm's number is
        // no file of it: only an alarm loaded from its file counts. One
        // archived before the kill (its line in, under the note, before its
        // record could say so) needs no file either.
        if ((r.Progress & FileStep) || Loaded(r.Number) || ArchivedBeforeStart(r.Number)) {
            findWrittenLines(e.lines);
            if (!e.lines.AllWritten())
                h.add(std::move(e));
            else
                ReleaseReserve(r.Slot);
            continue;
        }
        takeAwayCutFile(*a, r.Number);
        a->m_FilePointer = r.Number;
        a->m_Files.numberClaimed = true;
        a->m_Files.toBeWritten = true;
        e.alarm = a;
        e.file = true;
        Alarms.push_back(std::move(a));
        h.add(std::move(e));
    }
    // By time, those of one time in the order they were held.
    const size_t alarms = Alarms.size();
    std::stable_sort(Alarms.begin(), Alarms.end(),
                     [](const auto& x, const auto& y) { return x->m_TimeStamp < y->m_TimeStamp; });
    for (ReserveRecord& r : TakeReserveRecords(ReserveKind::Lines)) {
        HeldBackFiles::Entry e;
        e.number = r.Number;
        e.slot = r.Slot;
        e.lines.done = uint8_t(r.Progress & LineSteps);
        e.lines.placesStale = (r.Progress & PlacesStale) != 0;
        RecordReader in(r.Payload);
        if (!decodeLines(in, e.lines, r.Form)) {
            DropDamagedReserveRecord(r);
            continue;
        }
        findWrittenLines(e.lines);
        if (e.lines.AllWritten()) {
            ReleaseReserve(r.Slot);
            continue;
        }
        h.add(std::move(e));
    }
    if (alarms > 0)
        tell(false, std::to_string(alarms) + " alarms held to be written at the stop (kept in the reserve for a full "
                                             "disk) are listed again and written once there is room");
    updateHeldNotice(h.waiting() - waitingBefore);
    return Alarms;
}

namespace {

struct HeldResetEventsLoading {
    enum class Stage { Listing, Files, Reserve, Holding, Presenting, Done };
    Stage stage = Stage::Listing;
    std::string folder;
    std::optional<FolderFilesInSteps> files;
    size_t next = 0;
    std::vector<std::shared_ptr<cAlarm>> held;
    std::unordered_set<int32_t> heldNumbers;
    std::string bytes;

    bool step(SliceBudget& Budget);
};

bool HeldResetEventsLoading::step(SliceBudget& Budget)
{
    Station& s = station();
    // Presented already: its alarm is loaded (its file was written), or it
    // is held to be written in the reserve. Asked of what was loaded, not of
    // names in the folder: a file or folder someone else put under the
    // event's number is no alarm of it. The index of the loaded alarms is
    // asked for only when an event is there to ask about.
    const auto presented = [&s](int32_t n) {
        return AlarmIndex::Of(s.AlarmCollection).ByFilePointer(n) != nullptr ||
               ReserveHoldsNumber(ReserveKind::Alarm, n) || ReserveHoldsNumber(ReserveKind::Lines, n);
    };
    for (;;) {
        switch (stage) {
        case Stage::Listing:
            if (s.IsNetworkClient) {
                stage = Stage::Done;
                break;
            }
            folder = s.DataPath + "Data/HeldResetEvents/";
            files.emplace(folder, "A???????.EVE");
            stage = Stage::Files;
            break;
        case Stage::Files:
            if (!files->Step(Budget, [&](const std::string& name) {
                    int32_t n = 0;
                    if (!EventFileNumberOf(name, n))
                        return;
                    const std::string path = folder + name;
                    // Its alarm file was written when it was presented; the stop
                    // came before its held-event file was removed.
                    if (presented(n)) {
                        DeleteFile(path);
                        return;
                    }
                    auto e = std::make_shared<cAlarm>();
                    if (!ReadWholeFile(path, bytes) || !DecodeHeldEvent(bytes, *e)) {
                        WriteLog("Held reset event file " + name + " could not be read; it is skipped", LogFailure,
                                 LogKind::Station);
                        return;
                    }
                    e->m_FilePointer = n;
                    e->m_Files.numberClaimed = true;
                    e->m_Files.held = true;
                    e->m_Files.heldFileOnDisk = true;
                    heldNumbers.insert(n);
                    held.push_back(std::move(e));
                }))
                return false;
            files.reset();
            stage = Stage::Reserve;
            break;
        case Stage::Reserve: {
            // Those a full disk kept in the reserve (at most what it holds):
            // their files are written at the next pass of the held files.
            const size_t waitingBefore = heldBack().waiting();
            for (ReserveRecord& r : TakeReserveRecords(ReserveKind::ResetEvent)) {
                auto e = std::make_shared<cAlarm>();
                // Held from its file already (written once the disk had room).
                const bool fromItsFile = heldNumbers.count(r.Number) != 0;
                if (presented(r.Number) || fromItsFile) {
                    ReleaseReserve(r.Slot);
                    continue;
                }
                if (!DecodeHeldEvent(r.Payload, *e)) {
                    DropDamagedReserveRecord(r);
                    continue;
                }
                e->m_FilePointer = r.Number;
                e->m_Files.numberClaimed = true;
                e->m_Files.held = true;
                e->m_Files.toBeWritten = true;
                HeldBackFiles::Entry entry;
                entry.alarm = e;
                entry.number = r.Number;
                entry.file = true;
                entry.slot = r.Slot;
                heldBack().add(std::move(entry));
                heldNumbers.insert(r.Number);
                held.push_back(std::move(e));
            }
            if (const size_t taken = heldBack().waiting() - waitingBefore; taken > 0)
                updateHeldNotice(taken);
            heldNumbers = {};
            if (held.empty()) {
                stage = Stage::Done;
                break;
            }
            // In the order they were held; their time counts on from their
            // arrival.
            std::stable_sort(held.begin(), held.end(), [](const auto& x, const auto& y) {
                return x->m_ArrivedTime != y->m_ArrivedTime ? x->m_ArrivedTime < y->m_ArrivedTime
                                                            : x->m_AlarmId < y->m_AlarmId;
            });
            next = 0;
            if (s.UnAssociatedResetEventsTimeout > 0) {
                WriteLog(Str(int32_t(held.size())) + " reset events held before the stop wait for their alarms again",
                         LogNormal, LogKind::Station);
                stage = Stage::Holding;
            } else {
                stage = Stage::Presenting;
            }
            break;
        }
        case Stage::Holding:
            for (; next < held.size(); ++next) {
                if (Budget.Spent())
                    return false;
                HoldInList(held[next]);
            }
            // Alarms loaded before them may be what they reset.
            s.UnAssociatedResetEvents.TouchAll();
            held = {};
            stage = Stage::Done;
            break;
        case Stage::Presenting:
            // Holding has been switched off since: they wait no longer. Each
            // resets what it finds among the stored alarms and is presented.
            for (; next < held.size(); ++next) {
                if (Budget.Spent())
                    return false;
                const std::shared_ptr<cAlarm>& e = held[next];
                if (const auto& present = heldResetEventPresenter())
                    present(e);
                else
                    HoldInList(e);
            }
            held = {};
            stage = Stage::Done;
            break;
        case Stage::Done:
            return true;
        }
    }
}

} // namespace

std::function<bool(SliceBudget& Budget)> LoadHeldResetEventsInSteps()
{
    return InSteps<HeldResetEventsLoading>();
}

void LoadHeldResetEvents()
{
    RunWhole(LoadHeldResetEventsInSteps());
}


namespace {

// What an entry held in memory only keeps in the reserve, as it would have
// been put there had the reserve had room when it was held: the alarm with
// its lines, the held reset event, or the lines alone once its file is
// written (or needs none). False when nothing of it is left to write.
bool reserveRecordOf(const HeldBackFiles::Entry& e, ReserveRecord& r)
{
    const cAlarm* a = e.alarm.get();
    r.Number = e.number;
    if (e.file && a && a->m_Files.toBeWritten && a->m_Files.held) {
        r.Kind = ReserveKind::ResetEvent;
        r.Payload = EncodeHeldEvent(*a);
        r.Progress = 0;
        return true;
    }
    // Its lines' places are noted again before they are written: other
    // lines may have gone there since they were placed.
    r.Progress = uint8_t(e.lines.done | (e.lines.AllWritten() ? 0 : PlacesStale));
    if (e.file && a && a->m_Files.toBeWritten && a->m_Status != Deleted) {
        r.Kind = ReserveKind::Alarm;
        r.Payload = encodeHeldAlarm(*a, e.lines);
        return true;
    }
    if (e.lines.AllWritten())
        return false;
    r.Kind = ReserveKind::Lines;
    r.Payload = encodeLines(e.lines);
    return true;
}

} // namespace

void WriteHeldBackFilesAtStop()
{
    HeldBackFiles& h = heldBack();
    h.writeBack.Stop();
    if (h.empty())
        return;
    // What waits is not written in the stop: what the reserve for a full
    // disk holds stays there, as on a disk that is still full, and the next
    // start writes it. What is held in memory only goes there now, and so
    // does an alarm changed by an operator while its file could not be
    // written (its record in the reserve tells it as it was held), all in
    // one write. An alarm archived meanwhile needs no file: its record says
    // so, and only its lines wait.
    size_t kept = 0;
    std::vector<ReserveRecord> records, changes;
    std::vector<HeldBackFiles::Entry*> inMemory, changed;
    for (HeldBackFiles::Entry& e : h) {
        cAlarm* a = e.alarm.get();
        // Its record is in a reserve that had to be given up: held in
        // memory only.
        if (!ReserveKeeps(e.slot))
            e.slot = -1;
        if (e.slot < 0) {
            if (ReserveRecord r; reserveRecordOf(e, r)) {
                records.push_back(std::move(r));
                inMemory.push_back(&e);
            }
            continue;
        }
        ++kept;
        if (!e.file || !a || a->m_Files.held)
            continue;
        if (!a->m_Files.toBeWritten || a->m_Status == Deleted)
            h.write(e, writeEntryFile);
        else if (ReserveRecord r; a->m_Files.changedWhileHeld && reserveRecordOf(e, r)) {
            changed.push_back(&e);
            changes.push_back(std::move(r));
        }
    }
    // Those held in memory only first: without a place they are lost, where
    // a change left out only brings its alarm back as it was held.
    records.insert(records.end(), std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
    const size_t put = PutInReserveAtStop(records);
    kept += std::min(put, inMemory.size());
    // Their own records stand for them now, in place of their events'.
    for (size_t i = 0; i < std::min(put, inMemory.size()); ++i)
        ReleaseReserve(std::exchange(inMemory[i]->eventSlot, -1));
    // A change now in the reserve: its record as held is done.
    const size_t changesPut = put > inMemory.size() ? put - inMemory.size() : 0;
    for (size_t i = 0; i < changesPut; ++i)
        ReleaseReserve(std::exchange(changed[i]->slot, -1));
    const size_t changesLost = changed.size() - changesPut;
    // Without a reserve to keep them in (none set aside) they are written
    // now, while the disk takes them.
    size_t written = 0, lost = 0;
    std::string lostNames;
    bool takes = true;
    for (size_t i = std::min(put, inMemory.size()); i < inMemory.size(); ++i) {
        takes = takes && h.write(*inMemory[i], writeEntry);
        (takes ? written : lost) += 1;
        if (!takes)
            lostNames += (lostNames.empty() ? "" : ", ") + whatOf(*inMemory[i]);
    }
    // The system log names each one lost; the program's own channels get
    // their count.
    if (!lostNames.empty())
        WriteLog(OneLineText("Held in memory only, lost with the stop: " + lostNames), LogFailure, LogKind::Station);
    std::vector<std::string> told;
    if (kept > 0)
        told.push_back(std::to_string(kept) + " alarms, reset events and lines held to be written are kept in the "
                                              "reserve for a full disk and written after the next start");
    if (written > 0)
        told.push_back(std::to_string(written) + " held in memory only are written");
    if (lost > 0)
        told.push_back(std::to_string(lost) + " held in memory only are lost with the stop: the reserve for a full "
                                              "disk was full and the disk had no room for more");
    if (changesLost > 0)
        told.push_back(std::to_string(changesLost) +
                       " held alarms come back as they were held: a change made to them could not be kept");
    if (told.empty())
        return;
    std::string text = "At the stop:";
    for (size_t i = 0; i < told.size(); ++i)
        text += (i == 0 ? " " : "; ") + told[i];
    tell(false, text);
}


} // namespace orvane
