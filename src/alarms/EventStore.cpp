#include "alarms/EventStore.h"

#include "alarms/AlarmFiles.h"
#include "alarms/AlarmIndex.h"
#include "alarms/AlarmProcessing.h"
#include "alarms/AlarmViews.h"
#include "alarms/EventStoreMemory.h"
#include "alarms/EventStoreOrder.h"
#include "alarms/cAlarm.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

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
    switch (KeptListingOf(path)) {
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
        if (!EventFileNumberKept(n) && !alarmFileListed(n))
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
        const bool listed = KeptListingOf(path) == ListedName::Listed;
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

// A load of the stored alarms under way: the files are read a slice at a
// time (in the order of the folder's listing, as the load in one go reads
// them), and what follows the reading (ordering, the reserve, the lists,
// the held reset events) runs in one go after the last. The alarms past
// their age or their limit are archived after it by trimming's pass, under
// the archiving note, their files removed by the deleting thread.
struct StoreLoad {
    Station& s = station();
    AlarmViews& views = alarmViews();
    int16_t progress = 0;
    bool unackedVisible = false;
    bool ackedVisible = false;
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
    std::vector<std::string> names;
    size_t next = 0;
    // Files of alarms archived before the start: left to the deleting thread.
    std::vector<std::string> archived;
    // The folder is opened once and each file read within it into one
    // buffer: a file costs its system calls and its alarm, little more.
    std::unique_ptr<FolderFileReader> files;
    std::unique_ptr<alarmblocks::LargePages> largePages;

    void begin();
    // Reads files while the budget lasts; true once every file is read.
    bool readSome(SliceBudget& Budget);
    void finish();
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
    files = std::make_unique<FolderFileReader>(folder);
    largePages = std::make_unique<alarmblocks::LargePages>();
    names = ListFiles(folder, "A???????.EVE");
}

bool StoreLoad::readSome(SliceBudget& Budget)
{
    for (; next < names.size(); ++next) {
        if (Budget.Spent())
            return false;
        const std::string& name = names[next];
        int32_t n = 0;
        if (!EventFileNumberOf(name, n))
            continue;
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
    return true;
}

void StoreLoad::finish()
{
    names = {};
    files.reset();
    largePages.reset();
    const LoadedAlarmOrder order = OrderLoadedAlarms(times, isTest, s.MaxAlarms, s.MaxTestAlarms);
    times = {};
    isTest = {};
    // Those past their limit leave after the load, by trimming's pass.
    std::vector<std::shared_ptr<cAlarm>> trimmed;
    trimmed.reserve(order.trimmed.size());
    for (const size_t i : order.trimmed)
        trimmed.push_back(std::move(read[i]));
    std::vector<std::shared_ptr<cAlarm>> alarms;
    alarms.reserve(order.kept.size());
    for (const size_t i : order.kept)
        alarms.push_back(std::move(read[i]));
    read = {};
    // Alarms a full disk held to be written at the stop: listed again, and
    // written at the first pass of the held files once there is room.
    LoadHeldAlarmsFromReserve(alarms);
    s.AlarmCollection.assign(std::move(alarms));
    ContinueAlarmCounterAfterStoredAlarms();

    size_t acked = 0;
    for (const auto& a : s.AlarmCollection)
        acked += a && a->m_Status == Closed ? 1 : 0;
    views.ReserveRows(AlarmList::Acked, acked);
    views.ReserveRows(AlarmList::Unacked, s.AlarmCollection.size() - acked);
    for (const auto& a : s.AlarmCollection)
        views.ShowAlarmInList("", a, false, false);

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
    LoadHeldResetEvents();
    // The index of the alarms is made in the first turns after the start,
    // unless something asked for it already.
    AlarmIndex::MakeStationIndexInSlices();
    DeleteFilesArchivedBeforeStart(std::move(archived));
    // A new alarm's file number is looked up in the listing of Data/Events:
    // it is read with the stored alarms, so that the first alarm after the
    // start does not wait while a folder of many thousand files is listed.
    ReadFolderListing(FolderOf(EventFilePath(0)));
    ArchiveAlarmsFoundPastTheirLimits(std::move(aged), std::move(trimmed));
}

// The load under way in slices, if any.
std::unique_ptr<StoreLoad> g_load;

SlicedJob& loadJob()
{
    static auto* job = new SlicedJob("job loading the stored alarms");
    return *job;
}

} // namespace

void LoadEventStore()
{
    StoreLoad load;
    load.begin();
    SliceBudget whole = SliceBudget::Unlimited();
    load.readSome(whole);
    load.finish();
}

void LoadEventStoreInSlices(std::function<void()> Loaded, std::function<void()> Stopped)
{
    g_load = std::make_unique<StoreLoad>();
    g_load->begin();
    loadJob().Start(
        [Loaded = std::move(Loaded)](SliceBudget& Budget) {
            if (HeldForTests(loadJob(), "ORVANE_TEST_HOLD_LOAD", g_load->next))
                return false;
            if (!g_load->readSome(Budget))
                return false;
            g_load->finish();
            g_load.reset();
            if (Loaded)
                Loaded();
            return true;
        },
        [Stopped = std::move(Stopped)] {
            // What was read goes with the process; the files stay as they
            // are for the next start.
            g_load.reset();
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
