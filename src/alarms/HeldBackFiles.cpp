// What the event store does when a file cannot be written (a full disk): a
// new alarm is refused or held to be written, a reset event held for its
// alarm keeps its own file, and what waits is written once storing works.
#include "alarms/AlarmFiles.h"
#include "alarms/AlarmProcessing.h"
#include "alarms/EventStore.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/cAlarm.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/FileIo.h"
#include "platform/OneLine.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane {

namespace {

bool g_refuseUnstored = false;
uint64_t g_refused = 0;

constexpr int32_t RetryIntervalMs = 1000;
// Files written in one pass: many held through a long outage are written
// over several turns of the loop, which serves the ports in between.
constexpr size_t FilesPerPass = 64;

std::string senderOf(const cAlarm& a)
{
    return a.m_PortDescription.empty() ? std::string("the station") : a.m_PortDescription;
}

std::string whatOf(const cAlarm& a)
{
    return std::string(a.m_Files.held ? "reset event " : "alarm ") + Str(a.m_AlarmId) + " '" + a.m_AlarmCodeToStore +
           "'";
}

// One line about storing: in the system log (whose file may sit on the same
// full disk; its list still shows it) and to the program's syslog. It quotes
// what a sender sent, so it is made one line.
void tell(bool storing, const std::string& text)
{
    const std::string line = OneLineText(text);
    WriteLog(line, storing ? LogNormal : LogFailure);
    if (const auto& told = station().AlarmStoreStateChanged)
        told(storing, line);
}

std::string cannotBeStored(const std::string& path, int error)
{
    std::string text = "New alarms cannot be stored (the file '" + path + "' could not be written";
    if (error != 0)
        text += std::string(": ") + std::strerror(error);
    return text + ")";
}

void noteWritten()
{
    Station& s = station();
    if (!s.AlarmStoreFailing)
        return;
    s.AlarmStoreFailing = false;
    s.AlarmStoreRefusedSenders.clear();
    tell(true, "New alarms are stored again");
}

void noteHeld(const cAlarm& a, const std::string& path, int error)
{
    station().AlarmStoreFailing = true;
    tell(false, cannotBeStored(path, error) + ": " + whatOf(a) + " from '" + senderOf(a) + "' is " +
                    (a.m_Files.held ? "held for its alarm" : "kept in the lists") + " and held to be written");
}

bool writeHeldEventFile(cAlarm& e)
{
    const std::string path = HeldEventFilePath(e.m_FilePointer);
    MakeDir(station().DataPath + "Data/HeldResetEvents");
    if (!WriteNewFileAtomic(path, EncodeHeldEvent(e)))
        return false;
    e.m_Files.heldFileOnDisk = true;
    e.m_Files.toBeWritten = false;
    return true;
}

// Writes what waits, oldest first, until a file fails or `most` files are
// written; the alarm `skip` is being stored by its caller and keeps its
// place. True when nothing failed.
bool writeHeldBack(size_t most, const cAlarm* skip = nullptr)
{
    Station& s = station();
    if (s.FilesHeldBack.empty())
        return true;
    std::vector<std::shared_ptr<cAlarm>> left;
    std::string written;
    size_t count = 0;
    bool failed = false;
    for (const auto& entry : s.FilesHeldBack) {
        cAlarm* a = entry.get();
        // Written meanwhile (an operator's change of the alarm).
        if (!a || !a->m_Files.toBeWritten)
            continue;
        if (failed || a == skip || count >= most) {
            left.push_back(entry);
            continue;
        }
        // Archived before it could be written: nothing is left to write, and
        // no held-event file of it may bring it back.
        if (!a->m_Files.held && a->m_Status == Deleted) {
            a->m_Files.toBeWritten = false;
            if (a->m_Files.heldFileOnDisk && DeleteFile(HeldEventFilePath(a->m_FilePointer)))
                a->m_Files.heldFileOnDisk = false;
            continue;
        }
        if (!(a->m_Files.held ? writeHeldEventFile(*a) : a->WriteItsFile())) {
            failed = true;
            left.push_back(entry);
            continue;
        }
        written += (written.empty() ? "" : ", ") + whatOf(*a);
        ++count;
    }
    s.FilesHeldBack = std::move(left);
    if (!written.empty()) {
        noteWritten();
        tell(true, "Held to be written while alarms could not be stored, now written: " + written);
    }
    return !failed;
}

bool numberKept(const std::vector<std::shared_ptr<cAlarm>>& alarms, int32_t n)
{
    for (const auto& a : alarms)
        if (a && a->m_Files.numberKept && a->m_FilePointer == n)
            return true;
    return false;
}

} // namespace

void HoldInList(const std::shared_ptr<cAlarm>& Event)
{
    const cAlarm& e = *Event;
    station().UnAssociatedResetEvents.Hold(Event, HeldResetEventList::KeyOf(e.m_TranslationFile, e.m_IdCode),
                                           e.m_Files.numberKept ? int32_t(e.m_FilePointer) : -1,
                                           DateMs(e.m_ArrivedTime));
}

RefuseUnstoredAlarms::RefuseUnstoredAlarms(bool refuse) : m_before(g_refuseUnstored)
{
    g_refuseUnstored = refuse;
}

RefuseUnstoredAlarms::~RefuseUnstoredAlarms() { g_refuseUnstored = m_before; }

bool UnstoredAlarmsAreRefused() { return g_refuseUnstored; }

uint64_t AlarmsNotStored() { return g_refused; }

void NoteAlarmRefused(const cAlarm& a, const std::string& path, int error)
{
    Station& s = station();
    ++g_refused;
    s.AlarmStoreFailing = true;
    const std::string sender = senderOf(a);
    auto& refused = s.AlarmStoreRefusedSenders;
    if (std::find(refused.begin(), refused.end(), sender) != refused.end())
        return;
    refused.push_back(sender);
    tell(false, cannotBeStored(path, error) + ": alarms from '" + sender +
                    "' are refused until they can be, and their sender gives them again");
}

bool EventFileNumberKept(int32_t n)
{
    const Station& s = station();
    return s.UnAssociatedResetEvents.FileNumberHeld(n) || numberKept(s.FilesHeldBack, n);
}

NewAlarmStored StoreNewAlarm(const std::shared_ptr<cAlarm>& alarm)
{
    Station& s = station();
    if (s.IsNetworkClient || !alarm)
        return NewAlarmStored::Stored;
    cAlarm& a = *alarm;
    writeHeldBack(FilesPerPass, &a);
    if (!a.m_Files.numberKept)
        a.m_FilePointer = NewEventFilePointer();
    errno = 0;
    const bool stored = a.UpdateToDisk(NEWEVENT);
    const int error = errno;
    // Serialising the record marks it stored; only the written file makes it so.
    a.m_IsStored = stored;
    if (stored) {
        noteWritten();
        return NewAlarmStored::Stored;
    }
    const std::string path = EventFilePath(a.m_FilePointer);
    // A reset event that was held had been taken already: never refused.
    if (UnstoredAlarmsAreRefused() && !a.m_Files.heldFileOnDisk) {
        NoteAlarmRefused(a, path, error);
        return NewAlarmStored::Refused;
    }
    a.m_Files.numberKept = true;
    if (!a.m_Files.toBeWritten) {
        a.m_Files.toBeWritten = true;
        s.FilesHeldBack.push_back(alarm);
    }
    if (s.IsNetworkServer && s.SendAlarmToClients)
        s.SendAlarmToClients(2, -1, a, NEWEVENT);
    noteHeld(a, path, error);
    return NewAlarmStored::HeldToBeWritten;
}

bool HoldResetEvent(const std::shared_ptr<cAlarm>& event)
{
    Station& s = station();
    if (!event)
        return false;
    cAlarm& e = *event;
    if (s.IsNetworkClient) {
        HoldInList(event);
        return true;
    }
    writeHeldBack(FilesPerPass);
    if (!e.m_Files.numberKept) {
        e.m_FilePointer = NewEventFilePointer();
        e.m_Files.numberKept = true;
    }
    e.m_Files.held = true;
    errno = 0;
    if (writeHeldEventFile(e)) {
        noteWritten();
        HoldInList(event);
        return true;
    }
    const int error = errno;
    const std::string path = HeldEventFilePath(e.m_FilePointer);
    if (UnstoredAlarmsAreRefused()) {
        e.m_Files = {};
        NoteAlarmRefused(e, path, error);
        return false;
    }
    e.m_Files.toBeWritten = true;
    s.FilesHeldBack.push_back(event);
    HoldInList(event);
    noteHeld(e, path, error);
    return true;
}

void LoadHeldResetEvents()
{
    Station& s = station();
    if (s.IsNetworkClient)
        return;
    const std::string folder = s.DataPath + "Data/HeldResetEvents/";
    std::vector<std::shared_ptr<cAlarm>> held;
    std::string bytes;
    for (const std::string& name : ListFiles(folder, "A???????.EVE")) {
        int32_t n = 0;
        if (!EventFileNumberOf(name, n))
            continue;
        const std::string path = folder + name;
        // Its alarm file was written when it was presented; the stop came
        // before its held-event file was removed.
        if (FileExists(EventFilePath(n))) {
            DeleteFile(path);
            continue;
        }
        auto e = std::make_shared<cAlarm>();
        if (!ReadWholeFile(path, bytes) || !DecodeHeldEvent(bytes, *e)) {
            WriteLog("Held reset event file " + name + " could not be read; it is skipped", LogFailure);
            continue;
        }
        e->m_FilePointer = n;
        e->m_Files.numberKept = true;
        e->m_Files.held = true;
        e->m_Files.heldFileOnDisk = true;
        held.push_back(std::move(e));
    }
    if (held.empty())
        return;
    // In the order they were held; their time counts on from their arrival.
    std::stable_sort(held.begin(), held.end(), [](const auto& x, const auto& y) {
        return x->m_ArrivedTime != y->m_ArrivedTime ? x->m_ArrivedTime < y->m_ArrivedTime
                                                    : x->m_AlarmId < y->m_AlarmId;
    });
    if (s.UnAssociatedResetEventsTimeout > 0) {
        WriteLog(Str(int32_t(held.size())) + " reset events held before the stop wait for their alarms again",
                 LogNormal);
        for (auto& e : held)
            HoldInList(e);
        // Alarms loaded before them may be what they reset.
        s.UnAssociatedResetEvents.TouchAll();
        return;
    }
    // Holding has been switched off since: they wait no longer. Each resets
    // what it finds among the stored alarms and is presented.
    for (auto& e : held) {
        ApplyResetToEarlierAlarms(*e);
        e->m_Files.held = false;
        PresentAlarm(e);
    }
}

void WriteHeldBackFiles(int32_t intervalMs)
{
    Station& s = station();
    if (s.FilesHeldBack.empty())
        return;
    s.FilesHeldBackCountdown -= intervalMs;
    if (s.FilesHeldBackCountdown > 0)
        return;
    // A pass that failed waits a second; one that stopped at its share goes
    // on at the next tick.
    s.FilesHeldBackCountdown = writeHeldBack(FilesPerPass) && !s.FilesHeldBack.empty() ? 0 : RetryIntervalMs;
}

void WriteHeldBackFilesAtStop()
{
    Station& s = station();
    if (writeHeldBack(s.FilesHeldBack.size()))
        return;
    std::string lost;
    for (const auto& a : s.FilesHeldBack)
        if (a && a->m_Files.toBeWritten)
            lost += (lost.empty() ? "" : ", ") + whatOf(*a);
    tell(false, "Held to be written, not written before the stop: " + lost);
}

} // namespace orvane
