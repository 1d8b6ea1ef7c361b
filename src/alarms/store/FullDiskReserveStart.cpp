// The reserve for a full disk made or taken up at the start, and looked at
// once a second while the station runs (FullDiskReserve.h).
#include "alarms/store/FullDiskReserveFile.h"

#include "platform/files/PlainFileOpen.h"
#include "platform/files/ReadFile.h"
#include "platform/Paths.h"

namespace orvane {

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

} // namespace orvane
