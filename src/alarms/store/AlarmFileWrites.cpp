// An alarm's own file written, changed or left: the writes of the record
// that need the store's file numbers (a new file goes under a number no other
// file or held event takes) and tell the client stations.
#include "alarms/AlarmFiles.h"
#include "alarms/cAlarm.h"
#include "alarms/store/EventStore.h"
#include "foundation/Station.h"
#include "platform/files/FileEntries.h"
#include "platform/files/ReadFile.h"
#include "platform/files/RewriteInPlace.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <cerrno>
#include <optional>

namespace orvane {

bool cAlarm::UpdateToDisk(int16_t NetWorkEventType, std::string_view NewFileBytes)
{
    Station& s = station();
    if (s.IsNetworkClient) {
        m_User = AlarmUserField(s.LoggedInUserInitials);
        return s.SendChangedAlarmToServer && s.SendChangedAlarmToServer(*this);
    }
    const bool toClients = s.IsNetworkServer && s.SendAlarmToClients;
    if (NetWorkEventType == NEWEVENT && m_Status != Deleted) {
        // A new alarm reaches the client stations once its file is written:
        // one that cannot be stored is refused to its sender, who sends it
        // again, and must not stay on a client meanwhile.
        std::string bytes;
        if (NewFileBytes.empty())
            WriteToDisk(bytes, 0);
        else
            m_IsStored = true;  // as WriteToDisk marks it
        if (!writeNewFile(NewFileBytes.empty() ? std::string_view(bytes) : NewFileBytes))
            return false;
        if (toClients)
            s.SendAlarmToClients(2, -1, *this, NetWorkEventType);
        return true;
    }
    if (toClients)
        s.SendAlarmToClients(2, -1, *this, NetWorkEventType);
    const std::string path = EventFilePath(m_FilePointer);
    if (m_Status == Deleted) {
        DeleteFile(path);  // a missing file is fine
        hasItsFile(m_FilePointer);
        return true;
    }
    std::string bytes;
    WriteToDisk(bytes, 0);
    // A change of an alarm that keeps its record's length (a status, a time)
    // changes only its own bytes, in one write within one disk sector, as the
    // alarm counter does: the file is never seen half written, and no
    // temporary file and rename are needed.
    // An alarm still waiting for its first file has none to change: what
    // stands under its number is someone else's and is never written over
    // (its file is then written under another number as it stands).
    std::string before;
    const bool written = m_Files.toBeWritten ? WriteNewFileAtomic(path, bytes)
                         : ReadWholeFile(path, before, MostAlarmFileBytes) ? RewriteFileBytes(path, before, bytes, false)
                                                                           : WriteFileAtomic(path, bytes);
    // An alarm that still waits for its first file keeps a change that
    // cannot be written in memory: the file is written as the alarm then
    // stands, once storing works again.
    if (written)
        hasItsFile(m_FilePointer);
    else if (m_Files.toBeWritten)
        m_Files.changedWhileHeld = true;
    return written;
}

bool cAlarm::WriteItsFile()
{
    std::string bytes;
    WriteToDisk(bytes, 0);
    // A correction replaces the alarm's own file; an alarm still waiting
    // for its first file gets a new one.
    if (m_Files.toBeWritten ? writeNewFile(bytes) : WriteFileAtomic(EventFilePath(m_FilePointer), bytes)) {
        hasItsFile(m_FilePointer);
        return true;
    }
    m_IsStored = false;
    return false;
}

bool cAlarm::writeNewFile(std::string_view bytes)
{
    int32_t heldUnder = m_FilePointer;
    int32_t number = heldUnder;
    // A held reset event's file moves with its number: a kill before it is
    // removed leaves it beside its alarm file, where a start finds it done.
    std::optional<FollowFileNumber> heldFile;
    if (m_Files.heldFileOnDisk)
        heldFile.emplace(heldUnder, [&heldUnder](int32_t to) {
            if (!RenameNoReplace(HeldEventFilePath(heldUnder), HeldEventFilePath(to)))
                return errno != EEXIST;  // otherwise it stays where it is
            heldUnder = to;
            return true;
        });
    // Made unnamed and linked in whole, also where its record in the reserve
    // could rebuild it: the load at the next start, and whoever reads the
    // folder between a kill and that start, meet only whole alarm files.
    const bool written = WriteFileUnderNewNumber(number, EventFilePath, bytes);
    m_FilePointer = number;
    if (!written)
        return false;
    hasItsFile(heldUnder);
    return true;
}

void cAlarm::hasItsFile(int32_t heldUnder)
{
    m_IsStored = true;
    m_Files.toBeWritten = false;
    m_Files.changedWhileHeld = false;
    // The alarm file now stands for a reset event that was held: its
    // held-event file goes, so a restart does not hold the event again.
    if (m_Files.heldFileOnDisk) {
        DeleteFile(HeldEventFilePath(heldUnder));
        m_Files.heldFileOnDisk = false;
    }
}

std::vector<std::string> StoreDeletedAlarms(const std::vector<std::shared_ptr<cAlarm>>& alarms)
{
    Station& s = station();
    std::vector<std::string> files;
    files.reserve(alarms.size());
    for (const auto& a : alarms) {
        if (!a)
            continue;
        if (s.IsNetworkClient) {
            a->UpdateToDisk(OLDEVENT);
            continue;
        }
        if (s.IsNetworkServer && s.SendAlarmToClients)
            s.SendAlarmToClients(2, -1, *a, OLDEVENT);
        // An alarm held to be written has no file of its own yet, and never
        // will.
        if (!a->m_Files.toBeWritten)
            files.push_back(EventFilePath(a->m_FilePointer));
        else
            HeldAlarmArchived(*a);
    }
    return files;
}

} // namespace orvane
