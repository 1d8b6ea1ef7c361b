#pragma once
// What a full disk holds back to be written (alarms, held reset events, the
// lines of stored alarms) and the look-ups a new alarm asks of it; the event
// store (HeldBackFiles.cpp) fills it and writes it back.
#include "alarms/store/EventStore.h"
#include "alarms/cAlarm.h"
#include "foundation/SlicedJob.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvane {

// Alarms, held reset events and lines still to be written, oldest first.
// What a new alarm asks of them (the entries of an alarm, whether a file
// number is taken, how many wait) is looked up, never searched for: an alarm
// held costs the same with fifty thousand held as with none.
class HeldBackFiles {
public:
    struct Entry {
        std::shared_ptr<cAlarm> alarm;  // none: the lines of an alarm a start found written
        int32_t number = 0;             // its file number
        bool file = false;              // its own file (alarm or held-event file) is still to be written
        AlarmLines lines;
        int64_t slot = -1;              // its record in the reserve
        // Held in memory only: the record of the event it came from that
        // stands for it in the reserve until its file and lines are written.
        int64_t eventSlot = -1;
        uint64_t arrival = 0;           // its place in the order they came
    };
    using Entries = std::list<Entry>;

    Entries::iterator begin() { return entries.begin(); }
    Entries::iterator end() { return entries.end(); }
    const Entries& all() const { return entries; }
    bool empty() const { return entries.empty(); }
    size_t size() const { return entries.size(); }
    // Those with a file or lines still to be written (what the operator is told).
    size_t waiting() const { return waitingCount; }
    bool numberTaken(int32_t n) const { return ofNumber.find(n) != ofNumber.end(); }
    // Whether an entry under the file number still has its own file to
    // write and is in memory only (not in the reserve).
    bool inMemoryOnly(int32_t n) const
    {
        const auto [from, to] = ofNumber.equal_range(n);
        for (auto i = from; i != to; ++i)
            if (i->second->file && i->second->slot < 0)
                return true;
        return false;
    }

    void add(Entry e)
    {
        waitingCount += needsWriting(e);
        e.arrival = ++arrivals;
        const cAlarm* a = e.alarm.get();
        entries.push_back(std::move(e));
        ofNumber.emplace(entries.back().number, std::prev(entries.end()));
        if (a)
            ofAlarm.emplace(a, std::prev(entries.end()));
        growAhead();
    }
    Entries::iterator remove(Entries::iterator it)
    {
        waitingCount -= needsWriting(*it);
        forget(ofNumber, it->number, it);
        if (it->alarm)
            forget(ofAlarm, it->alarm.get(), it);
        const auto next = entries.erase(it);
        // All written: the look-ups' room goes too.
        if (entries.empty()) {
            ofAlarm = {};
            ofNumber = {};
        }
        return next;
    }
    // The entries of an alarm, oldest first.
    std::vector<Entries::iterator> entriesOf(const cAlarm* a) const
    {
        std::vector<Entries::iterator> out;
        const auto [from, to] = ofAlarm.equal_range(a);
        for (auto i = from; i != to; ++i)
            out.push_back(i->second);
        std::sort(out.begin(), out.end(), [](auto x, auto y) { return x->arrival < y->arrival; });
        return out;
    }
    void renumber(Entry& e, int32_t to)
    {
        const auto [from, end] = ofNumber.equal_range(e.number);
        for (auto i = from; i != end; ++i)
            if (&*i->second == &e) {
                const Entries::iterator it = i->second;
                ofNumber.erase(i);
                ofNumber.emplace(to, it);
                break;
            }
        e.number = to;
    }
    // Does what the entry still needs (Write) and keeps the count of those
    // that wait; Write's answer.
    template <class Write>
    bool write(Entry& e, Write&& w)
    {
        waitingCount -= needsWriting(e);
        const bool written = w(e);
        waitingCount += needsWriting(e);
        return written;
    }

    int32_t countdown = 0;
    // File numbers set aside for alarms still to come (SIA records waiting
    // for their text), and the one the next new alarm takes.
    std::unordered_multiset<int32_t> claimedNumbers;
    int32_t numberForNextAlarm = -1;
    // What moves with a file number (FollowFileNumber), innermost last.
    struct Follower {
        int32_t number;
        std::function<bool(int32_t)> follow;
    };
    std::vector<Follower> followers;
    size_t toldHeld = 0;  // the count the operator was last told
    // Where the files that took an alarm's lines end, as the station's own
    // appends left them (a file met for the first time is looked at once):
    // where the next line of each goes, noted ahead of it.
    std::unordered_map<std::string, int64_t> lineFileEnds;
    uint64_t unnotedLines = 0;  // lines written without their place noted since the last that was
    bool toldFolderLost = false;  // said outside that the data folder is gone
    // Writes what waits once storing works again, a slice at a time between
    // the turns of the loop, at the pace of the disk.
    SlicedJob writeBack{"job writing held files", 16};

private:
    static bool needsWriting(const Entry& e) { return e.file || !e.lines.AllWritten(); }
    // The look-ups take their room ahead of need, one of them an entry, so
    // that no alarm pays for both growing at once.
    void growAhead()
    {
        const auto grow = [](auto& table) {
            const size_t headroom = std::max<size_t>(table.size() / 4, 4);
            if (double(table.size() + headroom) > double(table.bucket_count()) * double(table.max_load_factor()))
                table.reserve(2 * (table.size() + headroom));
        };
        if (arrivals % 2 == 0)
            grow(ofAlarm);
        else
            grow(ofNumber);
    }
    // Takes the entry out of a look-up under its key.
    template <class Table, class Key>
    static void forget(Table& table, const Key& key, Entries::iterator it)
    {
        const auto [from, to] = table.equal_range(key);
        for (auto i = from; i != to; ++i)
            if (i->second == it) {
                table.erase(i);
                return;
            }
    }
    Entries entries;
    std::unordered_multimap<const cAlarm*, Entries::iterator> ofAlarm;
    std::unordered_multimap<int32_t, Entries::iterator> ofNumber;  // the entries under each file number
    size_t waitingCount = 0;
    uint64_t arrivals = 0;
};

// The station's held-back files, made at the first use.
HeldBackFiles& HeldBackOfStation();

} // namespace orvane
