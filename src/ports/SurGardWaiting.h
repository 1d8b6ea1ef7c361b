#pragma once
// The Sur-Gard SIA records that wait for their text block (one collection
// per port). A record is on disk before its sender is answered: a file of its
// own in Data/WaitingSIARecords/, or, when that cannot be written (a full
// disk), a record in the reserve for a full disk (alarms/FullDiskReserve.h).
// A start lets each wait again for what is left of its time.
//
// Each record keeps a file number for the first alarm it becomes, so that a
// start can tell a record that was raised before a kill (that alarm is
// stored, or held) from one that still waits: it is raised once.
//
// The records are found by account and by the time they time out, and leave
// without moving the others; the records that time out together are raised
// a slice at a time (foundation/SlicedJob.h), in the order they time out.

#include "foundation/SlicedJob.h"
#include "platform/OleDate.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane {

class cPort;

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

    // A record that arrived: put on disk and made to wait. False, with
    // nothing kept, when it can be put nowhere: its sender is to be refused
    // (told once in the system log while storing fails).
    bool Wait(cPort& Port, cMRL5SIAEvent Record);
    // The oldest waiting record of the account (none for an empty one) is
    // taken out and raised: alone, or joined with its text block (Join makes
    // the text of the record's packet, raised with LineCardNumber, the line
    // card of the block's record). False when the account has none waiting.
    bool RaiseOfAccount(cPort& Port, const std::string& Account,
                        const std::function<std::string(std::string WaitingPacket)>& Join = {},
                        const std::string& LineCardNumber = {});
    bool HasAccount(const std::string& Account) const;

    // The port timer's step: the records whose time is up (arrival plus
    // WaitSeconds before now) are raised, a slice at a time.
    void RaiseTimedOut(cPort& Port, int32_t WaitSeconds);

    // Raises every waiting record now, in the order they came (a start
    // after waiting was switched off).
    void RaiseAll(cPort& Port);

    // Forgets every record (their disk copies stay); for a port's end.
    void clear();

    // The records of a port as a start reads them back (the station's own).
    void Restore(cPort& Port, cMRL5SIAEvent Record, int32_t Number, std::string File, int64_t Slot, uint64_t Order);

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
    // Raises the record as the decoder does, with its number, and removes
    // its disk copy.
    void raise(cPort& Port, Entry entry, const std::string& Packet, const std::string& LineCardNumber);
    void insert(uint64_t order, Entry entry);
    Entry take(uint64_t order);

    uint64_t m_next = 0;
    std::map<uint64_t, Entry> m_records;                          // by arrival
    std::unordered_map<std::string, std::set<uint64_t>> m_byAccount;  // accounts that are not empty
    std::set<std::pair<VbDate, uint64_t>> m_byTime;               // by arrival time
    SlicedJob m_raising{"job raising waiting SIA records", 8};
};

// Reads back at the start the records that waited at the stop (their files
// and those in the reserve), after the stored alarms and held reset events
// are loaded: one whose alarm is stored or held was raised already and goes;
// the others wait again in their ports (by the port's name). A record whose
// port is gone stays on disk, and the system log says so.
void RestoreWaitingSiaRecords();

} // namespace orvane
