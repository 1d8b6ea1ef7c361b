#pragma once
// The Sur-Gard SIA records that wait for their text block (one collection
// per port). A record is on disk before its sender is answered: a file of its
// own in Data/WaitingSIARecords/, or, when that cannot be written (a full
// disk), a record in the reserve for a full disk (alarms/store/FullDiskReserve.h).
// A start lets each wait again for what is left of its time.
//
// A record that comes while the stored alarms load waits as any other, and
// its text block joins it then too (their alarm is noted with the events of
// the load, alarms/intake/ArrivalNote.h). The records of the last run wait again
// only once the load is whole; they are older than this run's, so they come
// first in their accounts, and one whose account had a record of this run
// come meanwhile is raised without its text, as that record's arrival would
// have raised it. A text block that comes during the load and finds no
// record of its account waiting waits itself (on disk as a record does)
// until the records of the last run wait again: it joins the oldest of its
// account then, raised together as after the load, or is raised alone.
//
// Each record keeps a file number for the first alarm it becomes, so that a
// start can tell a record that was raised before a kill (that alarm is
// stored, or held) from one that still waits: it is raised once.
//
// The records are found by account and by the time they time out, and leave
// without moving the others; the records that time out together are raised
// a slice at a time (foundation/SlicedJob.h), in the order they time out.
//
// What outside senders can make wait is bounded: a record longer than an
// alarm keeps of its text, or one that would take the records of every port
// together past their bound in count or bytes, does not wait. It is raised
// at once, as it would be when its time ran out: nothing of it is lost, and
// it is answered as any other record is (ACK once its alarm is kept).
//
// A record's disk copy goes only once what replaces it is on disk: its
// alarm stored, or in the reserve for a full disk. One raised on a full disk
// whose alarm is held in memory only (the reserve full too) stays on disk
// and stands for that alarm until its file is written; a start before that
// raises it again.

#include "foundation/SlicedJob.h"
#include "platform/OleDate.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvane {

class cPort;

// The bound of the records waiting in all ports together, and the longest
// packet that waits (what an alarm keeps of a message's raw text,
// ports/SiaParser.h).
constexpr size_t MaxWaitingSiaRecords = 4096;
constexpr size_t MaxWaitingSiaBytes = size_t(4) << 20;

// One Sur-Gard SIA record waiting for its ASCII text block.
class cMRL5SIAEvent {
public:
    cPort* m_Port = nullptr;
    std::string m_SenderID;
    std::string m_Packet;
    int16_t m_MessageFormat = 0;
    std::string m_SenderNumber;
    std::string m_LineCardNumber;
    bool m_MessageIsFollowedBySpeech = false;
    VbDate m_TimeStamp = 0;  // when the record arrived
};

class SurGardWaitingRecords {
public:
    SurGardWaitingRecords();
    ~SurGardWaitingRecords();
    SurGardWaitingRecords(const SurGardWaitingRecords&) = delete;
    SurGardWaitingRecords& operator=(const SurGardWaitingRecords&) = delete;

    bool empty() const { return m_records.empty(); }
    size_t size() const { return m_records.size(); }
    // The records in the order they came.
    std::vector<cMRL5SIAEvent> InOrder() const;

    // Whether a record with this packet may wait: it is not longer than an
    // alarm keeps, and the records of every port together stay within their
    // bound with it. One that may not is raised at once.
    bool MayWait(const cMRL5SIAEvent& Record) const;
    // A record that arrived: put on disk and made to wait. False, with
    // nothing kept, when it can be put nowhere: its sender is to be refused
    // (told once in the system log while storing fails).
    bool Wait(cPort& Port, cMRL5SIAEvent Record);
    // The oldest waiting record of the account (none for an empty one) is
    // taken out and raised alone: its sender had its answer. False when the
    // account has none waiting.
    bool RaiseOfAccount(cPort& Port, const std::string& Account);
    // The oldest waiting record of the account is joined with its text block
    // (Join makes the text of the record's packet) and raised with
    // LineCardNumber, the line card of the block's record. The block's
    // sender is answered by what became of it: Kept (ACK), or Refused (its
    // alarm could be put nowhere; the record waits on as it was, and the
    // receiver sends the block again); None when the account has none
    // waiting.
    enum class Joined { None, Kept, Refused };
    Joined JoinOfAccount(cPort& Port, const std::string& Account,
                         const std::function<std::string(std::string WaitingPacket)>& Join,
                         const std::string& LineCardNumber);
    bool HasAccount(const std::string& Account) const;
    // The text a waiting record's packet and its text block make together
    // (Second: the block's second field, its text).
    static std::string JoinedPacket(std::string WaitingPacket, const std::string& Second);
    // A record of the account came while the records of the last run did not
    // wait again yet: the oldest of the account among those is raised
    // without its text once they do. Any record but a text block (which
    // joins it then: MayWaitForItsRecord). Unless the record is to wait
    // itself (its own file tells a later start as much), this is noted on
    // disk before the record is answered: a start after this one is stopped
    // or killed before those records wait again lets them go all the same.
    void AccountSpokeDuringTheLoad(const cPort& Port, const std::string& Account, bool RecordWaits = false);
    // A text block that finds no record of its account waiting waits for
    // the records of the last run to wait again (they may hold its record):
    // true until they do.
    bool MayWaitForItsRecord() const;

    // The port timer's step: the records whose time is up (arrival plus
    // WaitSeconds before now) are raised, a slice at a time; the disk copies
    // of raised records whose alarms are now written go.
    void RaiseTimedOut(cPort& Port, int32_t WaitSeconds);
    // Raised records whose disk copy stands for an alarm held in memory only.
    size_t Standing() const { return m_standing.size(); }

    // Raises every waiting record now, in the order they came (a start
    // after waiting was switched off).
    void RaiseAll(cPort& Port);
    // The same while the budget lasts (a record an item); true once none waits.
    bool RaiseSome(cPort& Port, SliceBudget& Budget);

    // Forgets every record (their disk copies stay); for a port's end.
    void clear();

    // The records of a port as a start reads them back (the station's own),
    // oldest first: each waits again before the records of this run, or, when
    // a record of this run of the same account came after it, or LetGo (one
    // of a run before came after it during a load, as its note that the
    // account spoke says), is raised (that one let it go without its text as
    // it came).
    // True when it waits again.
    bool Restore(cPort& Port, cMRL5SIAEvent Record, int32_t Number, std::string File, int64_t Slot, uint64_t Order,
                 bool LetGo = false);

private:
    struct Entry {
        cMRL5SIAEvent record;
        int32_t number = 0;     // the file number of its first alarm
        std::string file;       // its own file, or
        int64_t slot = -1;      // its place in the reserve
        uint64_t order = 0;     // its place in the order of arrival
    };
    // Moves the record to its first alarm's new number (FileNumberMoves).
    static bool follow(const cPort& Port, Entry& entry, int32_t To);
    // Raises the record as the decoder does, with its number. Its disk copy
    // goes once its alarm is kept (stored or in the reserve); one held in
    // memory only leaves it standing. With Refusable, an alarm that can be
    // put nowhere is refused instead (false): the record is put back to wait.
    bool raise(cPort& Port, Entry entry, const std::string& Packet, const std::string& LineCardNumber,
               bool Refusable = false);
    void insert(uint64_t order, Entry entry);
    Entry take(uint64_t order);
    // The disk copies of raised records whose alarms are written now go.
    void settleStanding();

    // A record of the account waits that came after the place Order.
    bool LaterOfAccount(const std::string& Account, uint64_t Order) const;
    // The text blocks that waited for the records of the last run: each
    // joins the oldest record of its account that came before it, or is
    // raised alone. The records of the last run wait again from now on.
    void JoinWaitingTextBlocks(cPort& Port);
    bool m_lastRunRestored = false;
    // The place in the order of arrival of this run's next record (its
    // first one fixes where this run's places begin).
    uint64_t nextPlace();

    uint64_t m_next = 0;
    uint64_t m_runFirst = 0;       // the place of this run's first record (0: none yet)
    uint64_t m_earlierPlaced = 0;  // records of earlier runs placed before this run's
    // The accounts of records of this run come before those of the last run
    // wait again (bounded as the records are; a start's restore forgets them).
    std::unordered_set<std::string> m_accountsOfThisRun;
    // Those of them noted on disk (NoteAccountSpoke).
    std::unordered_set<std::string> m_accountsNoted;
    size_t m_bytes = 0;  // the packets and accounts of the records waiting
    std::vector<Entry> m_standing;                                // raised, their alarms held in memory only
    // Records of ports that are gone, left in the reserve by a start on a
    // full disk: moved to files of their own once there is room (kept by the
    // first port, whose timer tries).
    struct Portless {
        std::string port;
        cMRL5SIAEvent record;
        uint64_t order = 0;
        int32_t number = 0;
        int64_t slot = -1;
    };
    std::vector<Portless> m_portless;
    friend struct WaitingSiaRecordsRestore;
    std::map<uint64_t, Entry> m_records;                          // by arrival
    std::unordered_map<std::string, std::set<uint64_t>> m_byAccount;  // accounts that are not empty
    std::set<std::pair<VbDate, uint64_t>> m_byTime;               // by arrival time
    SlicedJob m_raising{"job raising waiting SIA records", 8};
};

// Reads back at the start the records that waited at the stop (their files
// and those in the reserve), after the stored alarms and held reset events
// are loaded: one whose alarm is stored or held was raised already and goes;
// the others wait again in their ports (by the port's name). A record whose
// port is gone stays on disk, and the system log says so; one the reserve
// for a full disk held is moved to a file of its own, so that it does not
// keep the reserve from being used from its start again.
void RestoreWaitingSiaRecords();
// The same as steps of a job, once the index of the stored alarms is whole:
// each call goes on while the budget lasts (a file, then a record, a
// budget's item); true once every record waits again.
std::function<bool(SliceBudget& Budget)> RestoreWaitingSiaRecordsInSteps();

} // namespace orvane
