#include "alarms/store/EventStore.h"

#include "alarms/AlarmFiles.h"
#include "alarms/store/AlarmIndex.h"
#include "alarms/store/AlarmArchiving.h"
#include "alarms/AlarmViews.h"
#include "alarms/store/EventStoreMemory.h"
#include "alarms/store/EventStoreOrder.h"
#include "alarms/store/FullDiskReserve.h"
#include "alarms/store/ReadNoteNames.h"
#include "alarms/cAlarm.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "foundation/TestSwitches.h"
#include "platform/HoldWatch.h"
#include "platform/files/InterruptedWrites.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/files/PlainFileOpen.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <bit>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace orvane {

bool IsTestAlarm(const cAlarm& Alarm, int16_t AliveTest2ResetTimerPrio)
{
    // Length first: trimming asks this of every alarm after each new one,
    // and the characters of a one-digit priority need not be read.
    const std::string& prio = Alarm.m_TranslatedPrio;
    if (prio.size() == 2 && prio[0] == '-' && prio[1] == '1')
        return true;
    return AliveTest2ResetTimerPrio != 9999 && Val(prio) == double(AliveTest2ResetTimerPrio);
}

bool IsTestAlarm(const cAlarm& Alarm)
{
    return IsTestAlarm(Alarm, station().AliveTest2ResetTimerPrio);
}

namespace {

// Whether an alarm file of the number is there, as the station's kept listing
// of Data/Events tells (its own writes and removals are in it): no look at
// the disk per alarm. A file someone else put there since is found when its
// name is refused (WriteFileUnderNewNumber), which renews the listing.
bool alarmFileListed(int32_t n)
{
    const std::string path = EventFilePath(n);
    switch (CachedListingOf(path)) {
    case ListedName::Listed:
        return true;
    case ListedName::NotListed:
        return false;
    case ListedName::Unknown:
        break;
    }
    return FileExists(path);
}

} // namespace

int32_t NewEventFilePointer()
{
    Station& s = station();
    for (;;) {
        const int32_t n = CLng(s.Rnd() * 9999999.0);
        if (!EventFileNumberClaimed(n) && !alarmFileListed(n))
            return n;
    }
}

bool WriteFileUnderNewNumber(int32_t& Number, std::string (*PathOf)(int32_t), std::string_view Bytes)
{
    for (int tries = 0;; ++tries) {
        const std::string path = PathOf(Number);
        // A number chosen while the folder could not be looked at (an alarm
        // held while its folder was away) may name a file the kept listing
        // knows of: that file only takes the number, and the listing stays.
        const bool listed = CachedListingOf(path) == ListedName::Listed;
        if (WriteNewFileAtomic(path, Bytes))
            return true;
        if (errno != EEXIST || tries >= 100)
            return false;
        // What the station knew of the folder missed that file: it is read
        // again before the next number is chosen. (Read again for every such
        // number, a folder of a hundred thousand alarm files held the loop a
        // quarter of a second each time.)
        if (!listed)
            ForgetFolderListing(FolderOf(path));
        // What follows the number moves with it; what could not take a
        // number tried is moved again from there.
        std::vector<int32_t> followedFrom{Number};
        for (;;) {
            Number = NewEventFilePointer();
            bool moved = true;
            for (const int32_t from : followedFrom)
                moved = FileNumberMoves(from, Number) && moved;
            if (moved || ++tries >= 100)
                break;
            followedFrom.push_back(Number);
        }
        WriteLog("File " + FileNameOf(path) + " was there already and is left as it is; " + FileNameOf(PathOf(Number)) +
                     " is written instead",
                 LogFailure, LogKind::Station);
    }
}

bool InsertAlarmSorted(std::vector<std::shared_ptr<cAlarm>>& Alarms, std::shared_ptr<cAlarm>& Alarm,
                       int32_t MaxCount)
{
    const double ts = Alarm->m_TimeStamp;
    const int64_t at = SortedPlace(int64_t(Alarms.size()), [&](int64_t i) {
        const double t = Alarms[size_t(i)]->m_TimeStamp;
        return ts < t ? -1 : ts > t ? 1 : 0;
    });
    Alarms.insert(Alarms.begin() + at, Alarm);

    if (MaxCount > 0 && int64_t(Alarms.size()) > MaxCount) {
        std::shared_ptr<cAlarm> oldest = Alarms.front();
        oldest->ArchiveToFile();
        oldest->m_Status = Deleted;
        oldest->UpdateToDisk(OLDEVENT);
        Alarms.erase(Alarms.begin());
        Alarm = oldest;
        return false;
    }
    return true;
}

namespace {

// Converts Data/Events.DAT into alarm files, once. The old store is renamed
// to Data/Events.OLD before any alarm file is written, so a failed rename
// or an interrupted conversion can never convert the same records again.
void ConvertOldEventStore()
{
    Station& s = station();
    const std::string datPath = s.DataPath + "Data/Events.DAT";
    if (!FileExists(datPath))
        return;
    std::string bytes;
    if (!ReadWholeFile(datPath, bytes)) {
        WriteLog("Data/Events.DAT could not be read; it is not converted", 1, LogKind::Station);
        return;
    }
    const std::string oldPath = s.DataPath + "Data/Events.OLD";
    DeleteFile(oldPath);
    if (!RenameFile(FindPathNoCase(datPath), oldPath)) {
        WriteLog("Data/Events.DAT could not be renamed to Events.OLD; it is not converted", 1, LogKind::Station);
        return;
    }
    const int64_t length = int64_t(bytes.size());
    int64_t p = 1;
    while (p < length) {
        cAlarm a;
        const int32_t step = a.ReadFromDisk(bytes, int32_t(p));
        if (step <= 0)
            break;  // a record that does not advance (or is cut) ends the store
        p += step;
        if (a.m_Status == Deleted)
            continue;
        int32_t number = NewEventFilePointer();
        a.m_FilePointer = number;
        std::string out;
        a.WriteToDisk(out, 0);
        if (!WriteFileUnderNewNumber(number, EventFilePath, out))
            WriteLog("Alarm file " + EventFileName(number) + " could not be written", 1, LogKind::Station);
    }
}

} // namespace

namespace {

// A load of the stored alarms: each of its steps a slice at a time, so that
// a start on a million stored alarms answers its receivers throughout (the
// load in one go runs them all at once).
// The alarms past their age or their limit are archived after it by
// trimming's pass, under the archiving note, their files removed by the
// deleting thread.
// An alarm file's number has seven digits.
constexpr int64_t MaxFileNumber = 9999999;
// What the load's slices are called where holds are watched.
constexpr const char* LoadJobName = "job loading the stored alarms";

enum class LoadStep { Listing, Reading, Ordering, Trimming, Collection, Lists, Index, HeldEvents, Relisting, Done };
// The steps in their order, by the names the hold watch's phase marks, the
// job's detail and the test hold of the start know them (the benchmarks read
// them from the holds log: they stay as they are).
constexpr std::array<const char*, size_t(LoadStep::Done) + 1> LoadStepNames = {
    "listing",      // the names of Data/Events, which are kept as the folder's
                    // listing (a new alarm's file number is looked up in it)
    "reading",      // the files in the order of their names, as a listing of a
                    // case-ignoring file system gives them
    "ordering",     // every alarm placed as inserting each at its sorted place
                    // in turn would place it, trimming over the limits too
    "trimming",     // the alarms over the limits set aside
    "collection",   // the alarms kept, and those a full disk held to be
                    // written, into AlarmCollection in their order
    "lists",        // their rows in both alarm lists
    "index",        // the index of the alarms
    "held-events",  // the reset events held at the stop held again
    "relisting",    // a listing read within a tick of another program's change
                    // to the folder read again in parts
    "done",
};

struct StoreLoad {
    using Step = LoadStep;
    static const char* nameOf(Step step) { return LoadStepNames[size_t(step)]; }

    Station& s = station();
    AlarmViews& views = alarmViews();
    // The load in one go leaves the index to be made after it, a slice at a
    // time (a load while the station runs).
    bool indexHere = true;
    Step step = Step::Listing;
    // The step the watch's reports were told of last.
    Step marked = Step::Done;
    // Where the step stands (items done).
    size_t next = 0;
    int16_t progress = 0;
    bool unackedVisible = false;
    bool ackedVisible = false;
    int32_t agedOut = 0;
    int32_t fileCount = 0;
    // Alarms older than MaxAlarmDays, in the order found.
    std::vector<std::shared_ptr<cAlarm>> aged;
    // Files of alarms stored as deleted that could not be removed, and why.
    int32_t deletedLeft = 0;
    int deletedLeftError = 0;
    // Every alarm is read first and ordered once, as inserting each at its
    // sorted place in turn would order it (trimming over the limits too),
    // and handed to the collection whole, which files each alarm once.
    std::vector<std::shared_ptr<cAlarm>> read;
    std::vector<double> times;
    std::vector<char> isTest;
    double now = 0;
    std::string folder;
    std::string bytes;
    std::unique_ptr<FolderListingInSteps> listing;
    // The temporary files of whole-file writes a stop interrupted, met in
    // the listing at a start (the walk of the data folder before the ports
    // open passes this folder by): removed once it is read.
    std::vector<std::string> interrupted;
    // Folders met in the listing at the name of an alarm file.
    std::vector<std::string> foldersAtFileNames;
    // The alarm files are read in the order of their names as a listing of
    // a case-ignoring file system gives them: by file number, the spellings
    // of one number by their bytes. A bit for each number a file is there
    // for (1.25 MB for the ten million there can be, cleared a part at a
    // time), so that no list of a million names is sorted; the few names in
    // another spelling than the station's own (A0000123.eve) are kept apart
    // by their number.
    std::vector<uint64_t> numbersThere;
    std::unordered_map<int32_t, std::vector<std::string>> otherSpellings;
    size_t namesThere = 0;
    int64_t nextNumber = 0;
    // The names of the number being read, and the next of them.
    std::vector<std::string> spellings;
    size_t nextSpelling = 0;
    // Files of alarms archived before the start: left to the deleting thread.
    std::vector<std::string> archived;
    // The folder is opened once and each file read within it into one
    // buffer: a file costs its system calls and its alarm, little more.
    std::unique_ptr<FolderFileReader> files;
    // The numbers of the alarms read whose number the reserve for a full
    // disk holds an alarm under.
    std::unordered_set<int32_t> inReserve;
    std::unique_ptr<LoadedAlarmOrdering> ordering;
    LoadedAlarmOrder order;
    // Those past their limit, in the order the limits took them: they leave
    // after the load, by trimming's pass.
    std::vector<std::shared_ptr<cAlarm>> trimmed;
    // Alarms a full disk held to be written at the stop: listed again, and
    // written at the first pass of the held files once there is room.
    std::vector<std::shared_ptr<cAlarm>> held;
    // Alarms past a limit that a port's note of presented input names
    // (ReadNoteNames.h): kept in the collection with the held ones, so the
    // play-back finds them presented.
    std::vector<std::shared_ptr<cAlarm>> named;
    bool heldTaken = false;
    bool collectionReserved = false;
    size_t keptAt = 0;
    size_t heldAt = 0;
    NewestStoredAlarms newest;
    size_t acked = 0;
    bool rowsReserved[2] = {false, false};
    std::function<bool(SliceBudget&)> heldEvents;

    void begin();
    // The steps while the budget lasts; true once the load is whole. Job:
    // the job the slices run in (test holds wait in it), none in one go.
    bool run(SliceBudget& Budget, SlicedJob* Job);
    bool listSome(SliceBudget& Budget);
    void removeInterruptedWrites();
    // Reads files while the budget lasts; true once every file is read.
    bool readSome(SliceBudget& Budget);
    bool trimSome(SliceBudget& Budget);
    bool collectSome(SliceBudget& Budget);
    bool showSome(SliceBudget& Budget);
};

void StoreLoad::begin()
{
    if (!s.StartupComplete) {
        progress = 85;
        views.SetStartupProgress(progress);
    }

    s.AlarmCollection.clear();

    FinishInterruptedArchiving();
    ConvertOldEventStore();

    unackedVisible = views.IsListVisible(AlarmList::Unacked);
    ackedVisible = views.IsListVisible(AlarmList::Acked);
    views.SetListVisible(AlarmList::Unacked, false);
    views.SetListVisible(AlarmList::Acked, false);
    views.ClearList(AlarmList::Unacked);
    views.ClearList(AlarmList::Acked);

    now = Now();
    folder = s.DataPath + "Data/Events/";
    listing = std::make_unique<FolderListingInSteps>(folder);
}

namespace {

// "A???????.EVE" ignoring case, with the file number it names; a name that
// is no number is no alarm file and is left alone.
bool alarmFileName(const std::string& Name, int32_t& Number)
{
    return Name.size() == 12 && upperCp1252(uint8_t(Name[0])) == 'A' && Name[8] == '.' &&
           toUpperCp1252(Name.substr(9)) == "EVE" && EventFileNumberOf(Name, Number);
}

} // namespace

bool StoreLoad::listSome(SliceBudget& Budget)
{
    // A name costs a few hundred nanoseconds: a budget's item is many.
    constexpr size_t NamesAnItem = 256;
    // The bits' room, cleared a part an item before the first name.
    constexpr size_t Words = size_t(MaxFileNumber / 64 + 1);
    constexpr size_t WordsAnItem = 16384;
    if (numbersThere.capacity() < Words)
        numbersThere.reserve(Words);
    while (numbersThere.size() < Words) {
        if (Budget.Spent())
            return false;
        numbersThere.resize(std::min(Words, numbersThere.size() + WordsAnItem));
    }
    while (listing) {
        if (Budget.Spent())
            return false;
        if (listing->Read(NamesAnItem, [this](std::string name) {
                int32_t n = 0;
                if (!alarmFileName(name, n))
                    return;
                uint64_t& word = numbersThere[size_t(n) / 64];
                const uint64_t bit = uint64_t(1) << (n % 64);
                const bool own = name == EventFileName(n);
                if (own && !(word & bit)) {
                    word |= bit;
                } else {
                    // The number's names side by side: the own one too, if
                    // it came first.
                    auto [spelled, made] = otherSpellings.try_emplace(n);
                    if (made && (word & bit))
                        spelled->second.push_back(EventFileName(n));
                    spelled->second.push_back(std::move(name));
                    word |= bit;
                }
                ++namesThere;
            }, [this](std::string name) {
                if (!s.StartupComplete && InterruptedWriteIn(EventFolderInDataFolder, name))
                    interrupted.push_back(std::move(name));
            }, [this](std::string name) {
                int32_t n = 0;
                if (alarmFileName(name, n))
                    foldersAtFileNames.push_back(std::move(name));
            }))
            listing.reset();
    }
    removeInterruptedWrites();
    // A folder (or a link to one) at an alarm file's name holds no alarm the
    // station can read: set aside and said once the listing is whole, not
    // passed over without a word.
    for (const std::string& name : foldersAtFileNames)
        (void)PlainFileIsAt(folder + name);
    foldersAtFileNames.clear();
    for (auto& [n, names] : otherSpellings)
        std::sort(names.begin(), names.end());
    // Room for what is read, taken as it fills.
    read.reserve(namesThere);
    times.reserve(namesThere);
    isTest.reserve(namesThere);
    return true;
}

void StoreLoad::removeInterruptedWrites()
{
    if (interrupted.empty())
        return;
    std::vector<std::string> paths;
    for (const std::string& name : interrupted)
        paths.push_back(folder + name);
    std::vector<std::pair<std::string, int>> refused;
    DeleteFiles(paths, &refused);
    std::vector<std::string> removed;
    for (const std::string& name : interrupted)
        if (std::none_of(refused.begin(), refused.end(),
                         [&](const auto& r) { return r.first == folder + name; }))
            removed.push_back(std::string(EventFolderInDataFolder) + "/" + name);
    interrupted.clear();
    std::sort(removed.begin(), removed.end());
    if (!removed.empty())
        WriteLog(InterruptedWritesRemovedText(removed), LogWarning, LogKind::Station);
}

bool StoreLoad::readSome(SliceBudget& Budget)
{
    if (!files)
        files = std::make_unique<FolderFileReader>(folder, MostAlarmFileBytes);
    for (;;) {
        if (nextSpelling == spellings.size()) {
            // The next number a file is there for.
            int64_t n = nextNumber;
            const int64_t end = int64_t(numbersThere.size()) * 64;
            while (n < end) {
                const uint64_t word = numbersThere[size_t(n / 64)] >> (n % 64);
                if (word) {
                    n += std::countr_zero(word);
                    break;
                }
                n = (n / 64 + 1) * 64;
            }
            if (n >= end)
                break;
            nextNumber = n + 1;
            spellings.clear();
            nextSpelling = 0;
            if (const auto it = otherSpellings.find(int32_t(n)); it != otherSpellings.end())
                spellings = std::move(it->second);
            else
                spellings.push_back(EventFileName(int32_t(n)));
        }
        if (Budget.Spent())
            return false;
        const std::string name = spellings[nextSpelling++];
        ++next;
        const int32_t n = int32_t(nextNumber - 1);
        if (ArchivedBeforeStart(n)) {
            archived.push_back(folder + name);
            continue;
        }
        auto alarm = NewAlarmInBlocks();
        if (!files->ReadWhole(name, bytes) || alarm->ReadFromDisk(bytes, 1) == 0) {
            // A file cut inside its record is left alone, like a foreign file.
            WriteLog("Alarm file " + name + " could not be read; it is skipped", 1, LogKind::Station);
            continue;
        }
        alarm->m_FilePointer = n;

        if (s.MaxAlarmDays > 0 && alarm->m_Status != Deleted
            && alarm->m_ArrivedTime + double(s.MaxAlarmDays) < now) {
            aged.push_back(std::move(alarm));
        } else if (alarm->m_Status == Deleted) {
            std::vector<std::pair<std::string, int>> refused;
            DeleteFiles({folder + name}, &refused);
            if (!refused.empty()) {
                ++deletedLeft;
                deletedLeftError = refused.front().second;
            }
        } else {
            if (ReserveHoldsNumber(ReserveKind::Alarm, n))
                inReserve.insert(n);
            times.push_back(alarm->m_TimeStamp);
            isTest.push_back(IsTestAlarm(*alarm) ? 1 : 0);
            read.push_back(std::move(alarm));
        }

        if (!s.StartupComplete) {
            if (++fileCount > 500) {
                if (progress < 99) {
                    views.SetStartupProgress(++progress);
                }
                fileCount = 0;
            }
        }
    }
    numbersThere = {};
    otherSpellings = {};
    spellings = {};
    files.reset();
    return true;
}

bool StoreLoad::trimSome(SliceBudget& Budget)
{
    constexpr size_t AlarmsAnItem = 256;
    trimmed.reserve(order.trimmed.size());
    while (next < order.trimmed.size()) {
        if (Budget.Spent())
            return false;
        for (const size_t end = std::min(order.trimmed.size(), next + AlarmsAnItem); next < end; ++next) {
            std::shared_ptr<cAlarm>& a = read[order.trimmed[next]];
            (NamedByReadNote(a->m_AlarmId) ? named : trimmed).push_back(std::move(a));
        }
    }
    return true;
}

bool StoreLoad::collectSome(SliceBudget& Budget)
{
    const auto earlier = [](const std::shared_ptr<cAlarm>& a, const std::shared_ptr<cAlarm>& b) {
        return a->m_TimeStamp < b->m_TimeStamp;
    };
    if (!heldTaken) {
        heldTaken = true;
        // An alarm whose file was read is stored, also one that goes past
        // a limit now: only its lines still due are written, never the
        // alarm again.
        held = TakeHeldAlarmsFromReserve([this](int32_t n) { return inReserve.count(n) != 0; });
        inReserve = {};
        for (std::shared_ptr<cAlarm>& a : named)
            held.insert(std::upper_bound(held.begin(), held.end(), a, earlier), std::move(a));
        named = {};
    }
    const size_t total = order.kept.size() + held.size();
    if (!collectionReserved) {
        // The room of a million alarms, in a slice of its own, and as much
        // again: the list's first growth, which room for these alarms alone
        // left to the first alarm after the load, moving every alarm within
        // its turn. Taken only, the room costs nothing until alarms fill it.
        if (Budget.LargeItemWaits())
            return false;
        s.AlarmCollection.reserve(2 * total);
        collectionReserved = true;
    }
    // The held ones after the loaded ones of their time.
    constexpr size_t AlarmsAnItem = 64;
    while (s.AlarmCollection.size() < total) {
        if (Budget.Spent())
            return false;
        for (size_t done = 0; done < AlarmsAnItem && s.AlarmCollection.size() < total; ++done) {
            std::shared_ptr<cAlarm> a;
            if (heldAt < held.size() &&
                (keptAt == order.kept.size() || earlier(held[heldAt], read[order.kept[keptAt]])))
                a = std::move(held[heldAt++]);
            else
                a = std::move(read[order.kept[keptAt++]]);
            newest.Add(*a);
            acked += a->m_Status == Closed ? 1 : 0;
            s.AlarmCollection.push_back(std::move(a));
        }
    }
    return true;
}

bool StoreLoad::showSome(SliceBudget& Budget)
{
    // The room of each list's rows, each in a slice of its own.
    const size_t rows[2] = {s.AlarmCollection.size() - acked, acked};
    for (int list = 0; list < 2; ++list)
        if (!rowsReserved[list]) {
            if (Budget.LargeItemWaits())
                return false;
            views.ReserveRows(list == 1 ? AlarmList::Acked : AlarmList::Unacked, rows[list]);
            rowsReserved[list] = true;
        }
    for (; next < s.AlarmCollection.size(); ++next) {
        if (Budget.Spent())
            return false;
        views.ShowAlarmInList("", s.AlarmCollection[next], false, false);
    }

    for (AlarmList list : {AlarmList::Unacked, AlarmList::Acked}) {
        if (views.ListRowCount(list) > 0) {
            views.ScrollLastRowIntoView(list);
            views.DeselectFirstRow(list);
        }
    }

    views.RenumberAlarmLists();
    views.SetListVisible(AlarmList::Unacked, unackedVisible);
    views.SetListVisible(AlarmList::Acked, ackedVisible);
    views.RepaintMainWindow();

    if (deletedLeft > 0)
        WriteLog(Str(deletedLeft) + " alarm files stored as deleted could not be removed" +
                     (deletedLeftError != 0 ? std::string(" (") + std::strerror(deletedLeftError) + ")" : "") +
                     "; the next start removes them",
                 LogFailure, LogKind::Station);
    return true;
}

bool StoreLoad::run(SliceBudget& Budget, SlicedJob* Job)
{
    for (;;) {
        if (Job) {
            Job->SetDetail(nameOf(step));
            if (step != marked) {
                marked = step;
                MarkHoldPhase(LoadJobName, nameOf(step));
            }
            if (HeldForTestsAt(*Job, TestSwitchesOfTheRun().holdStart, nameOf(step)) ||
                (step == Step::Reading && HeldForTests(*Job, TestSwitchesOfTheRun().holdLoad, next)))
                return false;
        }
        switch (step) {
        case Step::Listing:
            if (!listSome(Budget))
                return false;
            next = 0;
            step = Step::Reading;
            break;
        case Step::Reading:
            if (!readSome(Budget))
                return false;
            ordering = std::make_unique<LoadedAlarmOrdering>(std::move(times), std::move(isTest), s.MaxAlarms,
                                                             s.MaxTestAlarms);
            times = {};
            isTest = {};
            step = Step::Ordering;
            break;
        case Step::Ordering:
            if (!ordering->Step(Budget))
                return false;
            order = ordering->Take();
            ordering.reset();
            next = 0;
            step = Step::Trimming;
            break;
        case Step::Trimming:
            if (!trimSome(Budget))
                return false;
            step = Step::Collection;
            break;
        case Step::Collection:
            if (!collectSome(Budget))
                return false;
            read = {};
            order = {};
            held = {};
            ContinueAlarmCounterAfterStoredAlarms(newest);
            next = 0;
            step = Step::Lists;
            break;
        case Step::Lists:
            if (!showSome(Budget))
                return false;
            step = Step::Index;
            break;
        case Step::Index:
            // The index of the alarms before the held reset events ask it
            // which alarms are there.
            if (indexHere && !AlarmIndex::MakeStationIndexStep(Budget))
                return false;
            heldEvents = LoadHeldResetEventsInSteps();
            step = Step::HeldEvents;
            break;
        case Step::HeldEvents:
            if (!heldEvents(Budget))
                return false;
            heldEvents = {};
            // Made in the first turns after a load in one go, unless
            // something asked for it already.
            if (!indexHere)
                AlarmIndex::MakeStationIndexInSlices();
            DeleteFilesArchivedBeforeStart(std::move(archived));
            ArchiveAlarmsFoundPastTheirLimits(std::move(aged), std::move(trimmed));
            step = Step::Relisting;
            break;
        case Step::Relisting:
            // A listing read within a tick of another's change to the folder
            // is not trusted as complete: it is read again here, a part at a
            // time, so that the first lookups after the load do not read the
            // folder whole in one turn. (In one go, the first lookup does.)
            if (Job && !ReadFolderListingInParts(folder, [&Budget] { return Budget.Spent(); }))
                return false;
            step = Step::Done;
            break;
        case Step::Done:
            return true;
        }
    }
}

// The load under way in slices, if any.
std::unique_ptr<StoreLoad> g_load;

SlicedJob& loadJob()
{
    static auto* job = new SlicedJob(LoadJobName);
    return *job;
}

} // namespace

void LoadEventStore()
{
    StoreLoad load;
    load.indexHere = false;
    load.begin();
    SliceBudget whole = SliceBudget::Unlimited();
    load.run(whole, nullptr);
}

void LoadEventStoreInSlices(std::function<void()> Loaded, std::function<void()> Stopped)
{
    g_load = std::make_unique<StoreLoad>();
    g_load->begin();
    loadJob().Start(
        [Loaded = std::move(Loaded)](SliceBudget& Budget) {
            if (!g_load->run(Budget, &loadJob()))
                return false;
            g_load.reset();
            if (Loaded)
                Loaded();
            return true;
        },
        [Stopped = std::move(Stopped)] {
            // What was read goes with the process, at once, instead of a
            // million alarms freed one by one; the files stay as they are
            // for the next start.
            LeaveToExit(std::move(g_load));
            if (Stopped)
                Stopped();
        });
}

bool EventStoreLoading()
{
    return bool(g_load);
}

SlicedJob& EventStoreLoadJobForTests()
{
    return loadJob();
}

} // namespace orvane
