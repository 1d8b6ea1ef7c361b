#include "ports/SurGardWaiting.h"

#include "alarms/intake/ArrivalNote.h"

#include "alarms/AlarmFiles.h"
#include "alarms/store/AlarmIndex.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/FullDiskReserve.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/HeldResetEvents.h"
#include "foundation/FolderFilesInSteps.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/FileEntries.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"
#include "platform/RecordCodec.h"
#include "ports/SiaParser.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace orvane {

namespace {

constexpr double SecondsPerDay = 86400.0;

std::string waitingFolder() { return station().DataPath + "Data/WaitingSIARecords/"; }

// "W" + the seven digits of the record's number + ".SIA"
std::string waitingFileName(int32_t number)
{
    const std::string digits = "0000000" + std::to_string(number);
    return "W" + digits.substr(digits.size() - 7) + ".SIA";
}

std::string waitingFilePath(int32_t number) { return waitingFolder() + waitingFileName(number); }

bool numberOfWaitingFile(const std::string& name, int32_t& number)
{
    if (name.size() != 12 || (name[0] != 'W' && name[0] != 'w'))
        return false;
    int32_t v = 0;
    for (size_t i = 1; i <= 7; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        v = v * 10 + (name[i] - '0');
    }
    number = v;
    return true;
}

// A record on disk: "SIAW", then the port's name, the account, the packet,
// the originator and the line card (each a 4-byte length and its bytes),
// the message format (2 bytes), the speech flag (1), the arrival time (an
// 8-byte date) and its place in the order of arrival (8), little-endian.
constexpr std::string_view Magic = "SIAW";

std::string encode(const std::string& portName, const cMRL5SIAEvent& r, uint64_t order)
{
    std::string bytes;
    RecordWriter out(bytes);
    out.PutBytes(Magic);
    out.PutText32(portName);
    out.PutText32(r.m_SenderID);
    out.PutText32(r.m_Packet);
    out.PutText32(r.m_SenderNumber);
    out.PutText32(r.m_LineCardNumber);
    out.PutI16(r.m_MessageFormat);
    out.Put8(r.m_MessageIsFollowedBySpeech ? 1 : 0);
    out.PutDouble(r.m_TimeStamp);
    out.Put64(order);
    return bytes;
}

bool decode(std::string_view bytes, std::string& portName, cMRL5SIAEvent& r, uint64_t& order)
{
    RecordReader in(bytes);
    if (in.Bytes(Magic.size()) != Magic)
        return false;
    portName = in.Text32();
    r.m_SenderID = in.Text32();
    r.m_Packet = in.Text32();
    r.m_SenderNumber = in.Text32();
    r.m_LineCardNumber = in.Text32();
    r.m_MessageFormat = in.I16();
    r.m_MessageIsFollowedBySpeech = in.U8() != 0;
    r.m_TimeStamp = in.Double();
    order = in.U64();
    return in.Ok();
}

// Its first alarm is stored or held: the record was raised before a kill.
// Asked of what the start loaded (the alarms, the held reset events, the
// reserve), not of names in the folders: a file or folder someone else put
// under the record's number is no alarm of it.
bool raisedAlready(int32_t number, const AlarmIndex& loadedAlarms)
{
    return loadedAlarms.ByFilePointer(number) != nullptr || ReserveHoldsNumber(ReserveKind::Alarm, number) ||
           ReserveHoldsNumber(ReserveKind::Lines, number) || ReserveHoldsNumber(ReserveKind::ResetEvent, number) ||
           EventFileNumberClaimed(number);
}

// An alarm (or a reset event held for its alarm) stands under the number:
// stored, in the reserve, or held.
bool numberTaken(int32_t number)
{
    const Station& s = station();
    return AlarmIndex::Of(s.AlarmCollection).ByFilePointer(number) != nullptr ||
           ReserveHoldsNumber(ReserveKind::Alarm, number) || ReserveHoldsNumber(ReserveKind::ResetEvent, number) ||
           s.UnAssociatedResetEvents.FileNumberHeld(number);
}

// The number is a record's of an earlier run that does not wait again yet:
// its file, or its record in the reserve for a full disk, names it.
bool numberOfAnEarlierRecord(int32_t number)
{
    return ReserveHoldsNumber(ReserveKind::WaitingSiaRecord, number) || EntryExists(waitingFilePath(number));
}

// The packet is a text block: its second field is its text.
bool isTextBlock(const std::string& packet) { return GetField(packet, 1, "|").starts_with('A'); }

// What a record counts against the bound of all waiting records.
size_t bytesOf(const cMRL5SIAEvent& r)
{
    return r.m_Packet.size() + r.m_SenderID.size() + r.m_SenderNumber.size() + r.m_LineCardNumber.size();
}

// A record whose port is gone, from the reserve to a file of its own; false
// (errno kept) while the file cannot be written.
bool moveOutOfReserve(const std::string& portName, const cMRL5SIAEvent& r, uint64_t order, int32_t number,
                      int64_t slot)
{
    MakeDir(waitingFolder());
    if (!WriteNewFileAtomic(waitingFilePath(number), encode(portName, r, order)))
        return false;
    ReleaseReserve(slot);
    return true;
}

// The notes that an account spoke during a load (AccountSpokeDuringTheLoad):
// records of "SIAM", the port's name and the account (each a 4-byte length
// and its bytes) and the place in the order of arrival (8 bytes),
// little-endian, appended one at a time. The start that lets the records of
// the runs before wait again takes them into account and removes the file.
constexpr std::string_view SpokeMagic = "SIAM";
std::string spokePath() { return waitingFolder() + "AccountsSpoke"; }

struct Spoke {
    std::string port;
    std::string account;
    uint64_t order = 0;
};

// The notes as far as they are whole (an append goes in whole or not at all).
std::vector<Spoke> readSpoke()
{
    std::vector<Spoke> spoke;
    std::string bytes;
    if (!ReadWholeFile(spokePath(), bytes, MaxWaitingSiaBytes))
        return spoke;
    RecordReader in(bytes);
    while (in.Left() > 0) {
        Spoke s;
        if (in.Bytes(SpokeMagic.size()) != SpokeMagic)
            break;
        s.port = in.Text32();
        s.account = in.Text32();
        s.order = in.U64();
        if (!in.Ok())
            break;
        spoke.push_back(std::move(s));
    }
    return spoke;
}

void removeFromDisk(int32_t number, const std::string& file, int64_t slot)
{
    if (!file.empty())
        DeleteFile(file);
    ReleaseReserve(slot);
    ReleaseFileNumber(number);
}

// Notes that the account spoke on the port at the place; said once in the
// system log while it cannot be (those records then wait for their time
// after a start that follows a stopped or killed load).
void NoteAccountSpoke(const std::string& Port, const std::string& Account, uint64_t Place)
{
    static uint64_t failed = 0;
    std::string bytes;
    RecordWriter out(bytes);
    out.PutBytes(SpokeMagic);
    out.PutText32(Port);
    out.PutText32(Account);
    out.Put64(Place);
    MakeDir(waitingFolder());
    const int error = AppendToFile(spokePath(), bytes) ? 0 : errno;
    if (error == 0) {
        if (failed > 0)
            WriteLog("The accounts whose Sur-Gard records came during the load are noted in " + spokePath() +
                         " again; " + std::to_string(failed) + " could not be",
                     LogNormal, LogKind::Station);
        failed = 0;
        return;
    }
    if (failed++ == 0)
        WriteLog("Could not note in " + spokePath() + " that an account's Sur-Gard record came during the load (" +
                     std::strerror(error) +
                     "): after a stop or a kill before the load is whole, the records of its account that waited at "
                     "the last stop wait for their time",
                 LogFailure, LogKind::Station);
}

} // namespace

SurGardWaitingRecords::SurGardWaitingRecords() = default;
SurGardWaitingRecords::~SurGardWaitingRecords() = default;

std::vector<cMRL5SIAEvent> SurGardWaitingRecords::InOrder() const
{
    std::vector<cMRL5SIAEvent> out;
    out.reserve(m_records.size());
    for (const auto& [order, e] : m_records)
        out.push_back(e.record);
    return out;
}

bool SurGardWaitingRecords::MayWait(const cMRL5SIAEvent& Record) const
{
    if (Record.m_Packet.size() > SIARawTextShown)
        return false;
    size_t count = m_records.size() + m_standing.size();
    size_t bytes = m_bytes;
    for (const auto& p : station().PortCollection)
        if (p && &p->m_MLR2_SIA_EventCollection != this) {
            count += p->m_MLR2_SIA_EventCollection.m_records.size() + p->m_MLR2_SIA_EventCollection.m_standing.size();
            bytes += p->m_MLR2_SIA_EventCollection.m_bytes;
        }
    return count < MaxWaitingSiaRecords && bytes + bytesOf(Record) <= MaxWaitingSiaBytes;
}

void SurGardWaitingRecords::insert(uint64_t order, Entry entry)
{
    m_bytes += bytesOf(entry.record);
    // A text block waiting for its record is no record of its account.
    if (!entry.record.m_SenderID.empty() && !isTextBlock(entry.record.m_Packet))
        m_byAccount[entry.record.m_SenderID].insert(order);
    m_byTime.emplace(entry.record.m_TimeStamp, order);
    m_records.emplace(order, std::move(entry));
    m_next = std::max(m_next, order + 1);
}

SurGardWaitingRecords::Entry SurGardWaitingRecords::take(uint64_t order)
{
    const auto it = m_records.find(order);
    Entry entry = std::move(it->second);
    m_records.erase(it);
    m_bytes -= bytesOf(entry.record);
    m_byTime.erase({entry.record.m_TimeStamp, order});
    if (!entry.record.m_SenderID.empty()) {
        const auto a = m_byAccount.find(entry.record.m_SenderID);
        if (a != m_byAccount.end()) {
            a->second.erase(order);
            if (a->second.empty())
                m_byAccount.erase(a);
        }
    }
    return entry;
}

bool SurGardWaitingRecords::Wait(cPort& Port, cMRL5SIAEvent Record)
{
    Station& s = station();
    Entry entry;
    entry.record = std::move(Record);
    const uint64_t order = nextPlace();
    if (!s.IsNetworkClient) {
        const std::string bytes = encode(Port.m_PortName, entry.record, order);
        MakeDir(waitingFolder());
        entry.number = NewEventFilePointer();
        // Until the records of the last run wait again (the start reads
        // them back after the stored alarms), their numbers are kept only
        // by their files and the reserve.
        while (ArrivalsHeld() && numberOfAnEarlierRecord(entry.number))
            entry.number = NewEventFilePointer();
        errno = 0;
        const bool written = WriteFileUnderNewNumber(entry.number, waitingFilePath, bytes);
        const int error = errno;
        entry.file = waitingFilePath(entry.number);
        if (!written) {
            entry.slot = PutInReserve(ReserveKind::WaitingSiaRecord, entry.number, bytes);
            if (entry.slot < 0) {
                cAlarm refused;
                refused.m_PortDescription = Port.m_PortDescription;
                NoteAlarmRefused(refused, entry.file, error);
                return false;
            }
            entry.file.clear();
        }
        ClaimFileNumber(entry.number);
    }
    // Until the records of the last run wait again, the accounts of this
    // run's records are kept: one of theirs came after those.
    if (!isTextBlock(entry.record.m_Packet))
        AccountSpokeDuringTheLoad(Port, entry.record.m_SenderID, true);
    entry.order = order;
    insert(order, std::move(entry));
    return true;
}

bool SurGardWaitingRecords::follow(const cPort& Port, Entry& entry, int32_t to)
{
    const std::string moved = waitingFilePath(to);
    if (!entry.file.empty()) {
        if (!RenameNoReplace(entry.file, moved)) {
            if (errno == EEXIST) {
                WriteLog("File " + FileNameOf(moved) + " was there already and is left as it is",
                         LogFailure, LogKind::Station);
                return false;
            }
            // Its alarm is stored all the same; the record keeps its number.
            WriteLog("Waiting SIA record file " + FileNameOf(entry.file) + " could not be renamed to " +
                         FileNameOf(moved) + ": " + std::strerror(errno),
                     LogFailure, LogKind::Station);
            return true;
        }
        entry.file = moved;
    } else if (entry.slot >= 0) {
        // A kill while it is written again under the new number leaves it
        // under both, which the start takes as one.
        const int64_t slot = MoveReserveRecord(entry.slot, to);
        if (slot < 0) {
            // No room left there; files are written again (its alarm's is).
            MakeDir(waitingFolder());
            if (!WriteNewFileAtomic(moved, encode(Port.m_PortName, entry.record, entry.order))) {
                if (errno == EEXIST)
                    return false;
                WriteLog("Waiting SIA record file " + FileNameOf(moved) + " could not be written: " +
                             std::strerror(errno),
                         LogFailure, LogKind::Station);
                return true;
            }
            entry.file = moved;
            ReleaseReserve(entry.slot);
        }
        entry.slot = slot;
    }
    ClaimFileNumber(to);
    ReleaseFileNumber(entry.number);
    entry.number = to;
    return true;
}

uint64_t SurGardWaitingRecords::nextPlace()
{
    // This run's records come after every record of the runs before (which
    // a start reads back after the stored alarms, and which may then still
    // be to come): their places in the order of arrival begin past those
    // and past the time this run's first record came, in microseconds.
    if (m_runFirst == 0) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        m_runFirst = std::max<uint64_t>(
            m_next, uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
        m_next = m_runFirst;
    }
    return m_next;
}

void SurGardWaitingRecords::AccountSpokeDuringTheLoad(const cPort& Port, const std::string& Account,
                                                      bool RecordWaits)
{
    if (!ArrivalsHeld() || m_lastRunRestored || Account.empty())
        return;
    if (m_accountsOfThisRun.size() < MaxWaitingSiaRecords)
        m_accountsOfThisRun.insert(Account);
    if (RecordWaits || station().IsNetworkClient || m_accountsNoted.size() >= MaxWaitingSiaRecords ||
        !m_accountsNoted.insert(Account).second)
        return;
    // Its place comes before the record's own (which may wait itself): it
    // lets go only what came before it.
    const uint64_t place = nextPlace();
    ++m_next;
    NoteAccountSpoke(Port.m_PortName, Account, place);
}

bool SurGardWaitingRecords::MayWaitForItsRecord() const { return ArrivalsHeld() && !m_lastRunRestored; }

std::string SurGardWaitingRecords::JoinedPacket(std::string WaitingPacket, const std::string& Second)
{
    if (WaitingPacket.ends_with(']'))
        WaitingPacket.pop_back();
    return WaitingPacket + "\\" + Second;
}

void SurGardWaitingRecords::JoinWaitingTextBlocks(cPort& Port)
{
    m_lastRunRestored = true;
    std::vector<uint64_t> blocks;
    for (const auto& [order, e] : m_records)
        if (isTextBlock(e.record.m_Packet))
            blocks.push_back(order);
    for (const uint64_t order : blocks) {
        Entry block = take(order);
        const auto a = m_byAccount.find(block.record.m_SenderID);
        if (block.record.m_SenderID.empty() || a == m_byAccount.end() || a->second.empty() ||
            *a->second.begin() > order) {
            // No record of its account came before it: raised alone, as it
            // would have been as it came.
            const std::string packet = block.record.m_Packet;
            const std::string lineCard = block.record.m_LineCardNumber;
            raise(Port, std::move(block), packet, lineCard);
            continue;
        }
        Entry entry = take(*a->second.begin());
        const std::string packet = JoinedPacket(entry.record.m_Packet, GetField(block.record.m_Packet, 1, "|"));
        // The block is an alarm no more: its disk copy goes once the joined
        // alarm is kept (a kill before that finds both again).
        raise(Port, std::move(entry), packet, block.record.m_LineCardNumber);
        removeFromDisk(block.number, block.file, block.slot);
    }
}

bool SurGardWaitingRecords::HasAccount(const std::string& Account) const
{
    return !Account.empty() && m_byAccount.count(Account) != 0;
}

bool SurGardWaitingRecords::RaiseOfAccount(cPort& Port, const std::string& Account)
{
    const auto a = m_byAccount.find(Account);
    if (Account.empty() || a == m_byAccount.end() || a->second.empty())
        return false;
    Entry entry = take(*a->second.begin());
    const std::string packet = entry.record.m_Packet;
    const std::string lineCard = entry.record.m_LineCardNumber;
    raise(Port, std::move(entry), packet, lineCard);
    return true;
}

SurGardWaitingRecords::Joined
SurGardWaitingRecords::JoinOfAccount(cPort& Port, const std::string& Account,
                                     const std::function<std::string(std::string WaitingPacket)>& Join,
                                     const std::string& LineCardNumber)
{
    const auto a = m_byAccount.find(Account);
    if (Account.empty() || a == m_byAccount.end() || a->second.empty())
        return Joined::None;
    Entry entry = take(*a->second.begin());
    const std::string packet = Join(entry.record.m_Packet);
    return raise(Port, std::move(entry), packet, LineCardNumber, true) ? Joined::Kept : Joined::Refused;
}

bool SurGardWaitingRecords::raise(cPort& Port, Entry entry, const std::string& Packet,
                                  const std::string& LineCardNumber, bool Refusable)
{
    TelegramIntake intake(Refusable);
    {
        // Without a sender to answer (the receiver had its answer when the
        // record came) its alarm is never refused: one that cannot be
        // written is held. Its first alarm takes the record's number, and
        // the record moves with it to another.
        cPort& port = entry.record.m_Port ? *entry.record.m_Port : Port;
        const UseFileNumberForNextAlarm number(entry.number);
        const FollowFileNumber record(entry.number, [&port, &entry](int32_t to) { return follow(port, entry, to); });
        ParseSIABlocks(port, Packet, entry.record.m_MessageFormat, entry.record.m_SenderNumber, LineCardNumber,
                       entry.record.m_MessageIsFollowedBySpeech, "", intake);
    }
    const bool refused = !intake.AllStored();
    if (refused && !numberTaken(entry.number)) {
        // Nothing of it was kept: it waits on as it was, on disk.
        const uint64_t order = entry.order;
        insert(order, std::move(entry));
        return false;
    }
    // Its disk copy goes once its alarm is on disk; a first alarm held in
    // memory only (the reserve is full) has it stand for it until then.
    if (FileNumberHeldInMemoryOnly(entry.number)) {
        m_standing.push_back(std::move(entry));
        return !refused;
    }
    removeFromDisk(entry.number, entry.file, entry.slot);
    return !refused;
}

void SurGardWaitingRecords::settleStanding()
{
    for (auto it = m_standing.begin(); it != m_standing.end();) {
        if (FileNumberHeldInMemoryOnly(it->number)) {
            ++it;
            continue;
        }
        removeFromDisk(it->number, it->file, it->slot);
        it = m_standing.erase(it);
    }
}

void SurGardWaitingRecords::RaiseTimedOut(cPort& Port, int32_t WaitSeconds)
{
    if (!m_standing.empty())
        settleStanding();
    for (auto it = m_portless.begin(); it != m_portless.end();)
        it = moveOutOfReserve(it->port, it->record, it->order, it->number, it->slot) ? m_portless.erase(it) : it + 1;
    if (WaitSeconds <= 0 || m_byTime.empty() || m_raising.Running())
        return;
    const auto due = [WaitSeconds](VbDate arrived) { return arrived + WaitSeconds / SecondsPerDay < Now(); };
    if (!due(m_byTime.begin()->first))
        return;
    // A stop between two slices leaves the rest on disk: they are raised
    // after the next start.
    m_raising.Start([this, &Port, due](SliceBudget& budget) {
        while (!m_byTime.empty() && due(m_byTime.begin()->first)) {
            if (budget.Spent())
                return false;
            Entry entry = take(m_byTime.begin()->second);
            const std::string packet = entry.record.m_Packet;
            const std::string lineCard = entry.record.m_LineCardNumber;
            raise(Port, std::move(entry), packet, lineCard);
        }
        return true;
    });
}

void SurGardWaitingRecords::RaiseAll(cPort& Port)
{
    SliceBudget whole = SliceBudget::Unlimited();
    RaiseSome(Port, whole);
}

bool SurGardWaitingRecords::RaiseSome(cPort& Port, SliceBudget& Budget)
{
    while (!m_records.empty()) {
        if (Budget.Spent())
            return false;
        Entry entry = take(m_records.begin()->first);
        const std::string packet = entry.record.m_Packet;
        const std::string lineCard = entry.record.m_LineCardNumber;
        raise(Port, std::move(entry), packet, lineCard);
    }
    return true;
}

void SurGardWaitingRecords::clear()
{
    m_raising.Stop();
    for (const auto& [order, e] : m_records)
        ReleaseFileNumber(e.number);
    for (const Entry& e : m_standing)
        ReleaseFileNumber(e.number);
    m_standing.clear();
    m_portless.clear();
    m_bytes = 0;
    m_records.clear();
    m_accountsOfThisRun.clear();
    m_accountsNoted.clear();
    m_byAccount.clear();
    m_byTime.clear();
}

bool SurGardWaitingRecords::Restore(cPort& Port, cMRL5SIAEvent Record, int32_t Number, std::string File, int64_t Slot,
                                    uint64_t Order, bool LetGo)
{
    Entry entry;
    entry.record = std::move(Record);
    entry.record.m_Port = &Port;
    entry.number = Number;
    entry.file = std::move(File);
    entry.slot = Slot;
    ClaimFileNumber(Number);
    // Before this run's records, in the order the restore hands them over,
    // whatever the clock said when they came.
    if (m_runFirst != 0 && (m_records.count(Order) != 0 || Order >= m_runFirst))
        Order = m_runFirst - (uint64_t(1) << 32) + m_earlierPlaced++;
    else if (m_records.count(Order) != 0)
        Order = m_next;  // two earlier runs' records under one place: after those before
    entry.order = Order;
    // A record of this run of the same account came after it: that one let
    // it go without its text when it came.
    if (!isTextBlock(entry.record.m_Packet) && (LetGo || LaterOfAccount(entry.record.m_SenderID, Order) ||
                                                m_accountsOfThisRun.count(entry.record.m_SenderID) != 0)) {
        const std::string packet = entry.record.m_Packet;
        const std::string lineCard = entry.record.m_LineCardNumber;
        raise(Port, std::move(entry), packet, lineCard);
        return false;
    }
    insert(Order, std::move(entry));
    return true;
}

bool SurGardWaitingRecords::LaterOfAccount(const std::string& Account, uint64_t Order) const
{
    const auto a = m_byAccount.find(Account);
    return !Account.empty() && a != m_byAccount.end() && !a->second.empty() && *a->second.rbegin() > Order;
}

// The restore a slice at a time (a friend of the ports' waiting records,
// whose records of ports that are gone it keeps).
struct WaitingSiaRecordsRestore {
    enum class Stage { Listing, Files, Settle, Place, Raise, Done };
    struct Found {
        std::string port;
        cMRL5SIAEvent record;
        uint64_t order = 0;
        int32_t number = 0;
        std::string file;
        int64_t slot = -1;
        bool raised = false;
        bool letGo = false;  // a later record of its account came
    };
    Stage stage = Stage::Listing;
    std::string folder;
    std::optional<FolderFilesInSteps> files;
    size_t next = 0;
    std::vector<Found> found;
    std::string bytes;
    size_t waiting = 0;
    size_t released = 0;
    std::vector<std::string> missingPorts;
    // The numbers of the records of this run (come while the stored alarms
    // loaded): their files are no records to read back.
    std::unordered_set<int32_t> ofThisRun;

    bool step(SliceBudget& Budget);
    // Each record found that a later record of its port and account let go
    // without its text: the note that the account spoke during a load that
    // ended before the records of the runs before it waited again.
    void letGoByLaterRecords();
};

void WaitingSiaRecordsRestore::letGoByLaterRecords()
{
    std::map<std::pair<std::string, std::string>, uint64_t> latest;
    for (const Spoke& s : readSpoke()) {
        uint64_t& at = latest[{toUpperCp1252(s.port), s.account}];
        at = std::max(at, s.order);
    }
    for (Found& f : found) {
        const auto it = latest.find({toUpperCp1252(f.port), f.record.m_SenderID});
        f.letGo = it != latest.end() && it->second > f.order;
    }
}

bool WaitingSiaRecordsRestore::step(SliceBudget& Budget)
{
    Station& s = station();
    for (;;) {
        switch (stage) {
        case Stage::Listing:
            folder = waitingFolder();
            if (s.IsNetworkClient) {
                stage = Stage::Done;
                break;
            }
            files.emplace(folder, "W???????.SIA");
            stage = Stage::Files;
            break;
        case Stage::Files:
            if (!files->Step(
                    Budget,
                    [&](const std::string& name) {
                        Found f;
                        if (!numberOfWaitingFile(name, f.number) || ofThisRun.count(f.number) != 0)
                            return;
                        f.file = folder + name;
                        if (!ReadWholeFile(f.file, bytes) || !decode(bytes, f.port, f.record, f.order)) {
                            WriteLog("Waiting SIA record file " + name + " could not be read; it is skipped",
                                     LogFailure, LogKind::Station);
                            return;
                        }
                        found.push_back(std::move(f));
                    },
                    [&] {
                        // The records of this run so far, as the listing ends.
                        for (const auto& p : s.PortCollection)
                            if (p) {
                                for (const auto& [order, e] : p->m_MLR2_SIA_EventCollection.m_records)
                                    ofThisRun.insert(e.number);
                                for (const auto& e : p->m_MLR2_SIA_EventCollection.m_standing)
                                    ofThisRun.insert(e.number);
                            }
                    }))
                return false;
            files.reset();
            stage = Stage::Settle;
            break;
        case Stage::Settle: {
            // The records of every port together (within the bound of each
            // port's waiting records): in one go.
            
            for (ReserveRecord& r : TakeReserveRecords(ReserveKind::WaitingSiaRecord)) {
                Found f;
                f.number = r.Number;
                f.slot = r.Slot;
                if (!decode(r.Payload, f.port, f.record, f.order)) {
                    DropDamagedReserveRecord(r);
                    continue;
                }
                found.push_back(std::move(f));
            }
            if (found.empty()) {
                stage = Stage::Done;
                break;
            }
            std::stable_sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
                return x.record.m_TimeStamp != y.record.m_TimeStamp ? x.record.m_TimeStamp < y.record.m_TimeStamp
                                                                    : x.order < y.order;
            });
            const AlarmIndex& loadedAlarms = AlarmIndex::Of(s.AlarmCollection);
            for (Found& f : found)
                f.raised = raisedAlready(f.number, loadedAlarms);
            // One record under two numbers: a kill while it moved with its
            // first alarm's number (a reserve record written again, or a
            // file system without a rename that never replaces). Kept once;
            // raised when either number's alarm is there.
            for (size_t i = 0; i < found.size(); ++i)
                for (size_t j = i + 1; j < found.size() && found[j].record.m_TimeStamp == found[i].record.m_TimeStamp &&
                                       found[j].order == found[i].order;) {
                    const Found& twin = found[j];
                    if (!equalsNoCase(twin.port, found[i].port) || twin.record.m_Packet != found[i].record.m_Packet ||
                        twin.record.m_SenderID != found[i].record.m_SenderID) {
                        ++j;
                        continue;
                    }
                    found[i].raised = found[i].raised || twin.raised;
                    removeFromDisk(twin.number, twin.file, twin.slot);
                    found.erase(found.begin() + std::ptrdiff_t(j));
                }
            letGoByLaterRecords();
            next = 0;
            stage = Stage::Place;
            break;
        }
        case Stage::Place:
            // A record a budget's item.
            for (; next < found.size(); ++next) {
                if (Budget.Spent())
                    return false;
                Found& f = found[next];
                if (f.raised) {
                    removeFromDisk(f.number, f.file, f.slot);
                    continue;
                }
                cPort* port = nullptr;
                for (const auto& p : s.PortCollection)
                    if (p && equalsNoCase(p->m_PortName, f.port)) {
                        port = p.get();
                        break;
                    }
                if (!port) {
                    // Kept on disk with its number, for when its port is
                    // back: in a file of its own, not in the reserve, which
                    // is used from its start again only once none of its
                    // records is left. The disk still full: the first port
                    // moves it once there is room.
                    if (f.slot >= 0 && !moveOutOfReserve(f.port, f.record, f.order, f.number, f.slot)) {
                        WriteLog("Waiting SIA record file " + waitingFileName(f.number) + " could not be written: " +
                                     std::strerror(errno) +
                                     "; the record stays in the reserve for a full disk until it can be",
                                 LogFailure, LogKind::Station);
                        for (const auto& p : s.PortCollection)
                            if (p) {
                                p->m_MLR2_SIA_EventCollection.m_portless.push_back(
                                    {f.port, f.record, f.order, f.number, f.slot});
                                break;
                            }
                    }
                    ClaimFileNumber(f.number);
                    if (std::find(missingPorts.begin(), missingPorts.end(), f.port) == missingPorts.end())
                        missingPorts.push_back(f.port);
                    continue;
                }
                if (port->m_MLR2_SIA_EventCollection.Restore(*port, std::move(f.record), f.number, std::move(f.file),
                                                             f.slot, f.order, f.letGo))
                    ++waiting;
                else
                    ++released;
            }
            found = {};
            if (released > 0)
                WriteLog(std::to_string(released) +
                             " Sur-Gard SIA records that waited for their text at the stop are raised without it: "
                             "a record of the same account came after them while the stored alarms loaded",
                         LogNormal, LogKind::Station);
            if (waiting > 0 && s.WaitForMLR2SIAASCIIBlockTimeout <= 0) {
                // Waiting has been switched off since: they wait no longer.
                WriteLog(std::to_string(waiting) +
                             " Sur-Gard SIA records that waited for their text at the stop are raised "
                             "(waiting is switched off)",
                         LogNormal, LogKind::Station);
                next = 0;
                stage = Stage::Raise;
                break;
            }
            if (waiting > 0)
                WriteLog(std::to_string(waiting) + " Sur-Gard SIA records that waited for their text at the stop "
                                                     "wait again",
                         LogNormal, LogKind::Station);
            stage = Stage::Done;
            break;
        case Stage::Raise:
            // A record a budget's item, port after port.
            for (; next < s.PortCollection.size(); ++next)
                if (const auto& p = s.PortCollection[next];
                    p && !p->m_MLR2_SIA_EventCollection.RaiseSome(*p, Budget))
                    return false;
            stage = Stage::Done;
            break;
        case Stage::Done:
            for (const auto& p : s.PortCollection)
                if (p) {
                    p->m_MLR2_SIA_EventCollection.m_accountsOfThisRun = {};
                    p->m_MLR2_SIA_EventCollection.m_accountsNoted = {};
                    p->m_MLR2_SIA_EventCollection.JoinWaitingTextBlocks(*p);
                }
            // What they noted is done with: every record it let go is raised.
            if (!s.IsNetworkClient)
                DeleteFile(spokePath());
            for (const std::string& p : missingPorts)
                WriteLog("Sur-Gard SIA records of the port '" + p +
                             "' waited for their text at the stop; the port is not there any more, so they stay in " +
                             folder + " until it is",
                         LogFailure, LogKind::Station);
            missingPorts.clear();
            return true;
        }
    }
}

std::function<bool(SliceBudget& Budget)> RestoreWaitingSiaRecordsInSteps()
{
    return InSteps<WaitingSiaRecordsRestore>();
}

void RestoreWaitingSiaRecords()
{
    RunWhole(RestoreWaitingSiaRecordsInSteps());
}

} // namespace orvane
