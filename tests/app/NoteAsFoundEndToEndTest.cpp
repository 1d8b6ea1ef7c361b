// The real program started on whatever an earlier run (or anything else)
// left at the name of its note of events that come during the load: a note
// damaged in its middle (a byte of a record's body, its state, its length; a
// note of the older text layout), a link (to a text file outside, to a note
// outside, leading nowhere), a folder, a sparse file of 2 GiB, a note whose
// presented records take more than its bound. Every acknowledged event is
// stored once after the start, the events of the damaged records only are
// lost (and said), nothing outside the data folder is touched, and the
// receivers are answered while the note is read. A kill while the note is
// read past a damaged record, or while it is played, loses nothing either.
#include "ExampleStation.h"
#include "PeakMemory.h"

#include "alarms/intake/ArrivalRecord.h"
#include "platform/RecordCodec.h"
#include "platform/files/FileEntries.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"

#include <fstream>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int StoredCount = 50;
// The records of a damaged note, and the one damaged (from 0).
constexpr int Records = 20;
constexpr int Damaged = 9;
// Events sent during the load.
constexpr int Sent = 4;

std::string notedCode(int i)
{
    char text[16];
    std::snprintf(text, sizeof text, "NOTED %02d", i);
    return text;
}

std::string zone(int i)
{
    char text[16];
    std::snprintf(text, sizeof text, "NBA%02d", i + 1);
    return text;
}

// A record of today's layout for the i-th event an earlier run noted; Extra
// makes it as long as a sender's long text would.
std::string noteRecord(int i, char state = NoteRecordNoted, size_t extra = 0)
{
    ArrivalRecord r;
    r.Sequence = uint64_t(i + 1);
    r.Arrived = Now() - 0.01;
    r.Args.AlarmTime = r.Arrived;
    r.Args.ProtocolType = "Earlier";
    r.Args.DefaultAlarmCode = notedCode(i);
    r.Args.ExtraText = std::string(extra, 'x');
    std::string bytes = NoteRecordOf(EncodeArrivalBody(r));
    bytes[NoteRecordStateAt] = state;
    return bytes;
}

// A record of the older text layout.
std::string textRecord(int i)
{
    std::string payload;
    for (const std::string& field :
         {std::string("45366.5"), std::string("Earlier"), std::string("-1"), std::string("-1"), notedCode(i),
          std::string(), std::string(), std::string(), std::string("PNone"), std::string("0"), std::string("-"),
          std::string(), std::string("0"), std::string("0"), std::string(), std::string(), std::string(),
          notedCode(i), std::string(), std::string(), std::string(), std::string()})
        payload += std::to_string(field.size()) + ":" + field;
    char head[16];
    std::snprintf(head, sizeof head, "N%010zu\n", payload.size());
    return head + payload + "\n";
}

// A note of Records records with the Damaged one changed by Damage (its
// bytes and where they begin in the note).
std::string damagedNote(const std::function<void(std::string& record)>& damage,
                        const std::function<std::string(int)>& make = [](int i) { return noteRecord(i); })
{
    std::string note;
    for (int i = 0; i < Records; ++i) {
        std::string r = make(i);
        if (i == Damaged)
            damage(r);
        note += r;
    }
    return note;
}

// What a row leaves at the note's name before the start, and what it expects.
struct FoundCase {
    const char* name;
    // Makes it: the data folder and a folder outside it.
    void (*make)(const std::string& data, const std::string& outside);
    // The earlier events (NOTED nn) stored after the start, each once.
    std::vector<int> kept;
    // A line of the system log after the start.
    const char* logged;
    // What must be as it was outside the data folder ("" for nothing):
    // a file name in the outside folder, and whether it must not be there.
    const char* untouched;
    bool absent;
};
void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.name; }

std::vector<int> allBut(int lost)
{
    std::vector<int> kept;
    for (int i = 0; i < Records; ++i)
        if (i != lost)
            kept.push_back(i);
    return kept;
}

std::string notePath(const std::string& data) { return data + "Data/Arrivals.Noted"; }

void writeNote(const std::string& data, const std::string& bytes)
{
    ASSERT_TRUE(WriteFileAtomic(notePath(data), bytes));
}

// The text an outside file holds, as the test left it.
constexpr const char* OutsideText = "a file of someone else's, not the station's\n";

class NoteFixture : public ExampleStationTest {
protected:
    void SetUp() override
    {
        ExampleStationTest::SetUp();
        writeStoredAlarms(StoredCount, 2000, 7);
        outside = dir.path() + "outside/";
        ASSERT_TRUE(MakeDir(outside));
    }

    std::string release() const { return dir.path() + "release"; }
    void letGo() const { ASSERT_TRUE(WriteFileAtomic(release(), "go")); }
    std::string send(QTcpSocket& receiver, int i) { return record("S011[#1234|" + zone(i) + "]", receiver); }

    // How often each earlier event and each sent one is stored.
    std::map<std::string, int> storedTimes() const
    {
        std::map<std::string, int> times;
        for (const StoredAlarm& a : storedAlarms()) {
            ++times[a.alarm.m_AlarmCodeToStore];
            for (int i = 0; i < Sent; ++i)
                if (a.alarm.m_RawAlarmCode.find(zone(i)) != std::string::npos)
                    ++times[zone(i)];
        }
        return times;
    }
    // Every event sent, acknowledged while the load is held.
    void sendWhileLoading(StationProcess& station)
    {
        QTcpSocket receiver;
        ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort)) << station.standardError();
        for (int i = 0; i < Sent; ++i)
            ASSERT_EQ(send(receiver, i), std::string(1, ACK)) << "event " << i << " answered during the load";
    }
    void expectStoredOnce(const std::vector<int>& kept)
    {
        const std::map<std::string, int> times = storedTimes();
        const auto timesOf = [&](const std::string& key) {
            const auto it = times.find(key);
            return it == times.end() ? 0 : it->second;
        };
        for (int i = 0; i < Records; ++i) {
            const bool isKept = std::find(kept.begin(), kept.end(), i) != kept.end();
            EXPECT_EQ(timesOf(notedCode(i)), isKept ? 1 : 0) << "earlier event " << i;
        }
        for (int i = 0; i < Sent; ++i)
            EXPECT_EQ(timesOf(zone(i)), 1) << "event " << i << " sent during the load";
        int stored = 0;
        for (const auto& [code, n] : times)
            stored += code.starts_with("Stored ") ? n : 0;
        EXPECT_EQ(stored, StoredCount) << "every stored alarm kept once";
    }

    std::string outside;
};

class NoteAsFound : public NoteFixture, public ::testing::WithParamInterface<FoundCase> {};

TEST_P(NoteAsFound, EveryAcknowledgedEventIsStoredOnceAndNothingOutsideIsTouched)
{
    const FoundCase& c = GetParam();
    c.make(data, outside);
    std::string before;
    if (*c.untouched && !c.absent) {
        ASSERT_TRUE(ReadWholeFile(outside + c.untouched, before));
    }

    auto station = launch({{"ORVANE_TEST_HOLD_LOAD", "0:" + release()}});
    sendWhileLoading(*station);
    // Noted in a plain file of the data folder, whatever stood at its name.
    struct stat st {};
    ASSERT_EQ(::lstat(notePath(data).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the events of this load are noted in a plain file of the data folder";
    letGo();
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    EXPECT_LT(PeakResidentKb(station->pid()), 512 * 1024) << "the note is not read whole into memory";
    EXPECT_EQ(station->stop(), 0);

    expectStoredOnce(c.kept);
    EXPECT_FALSE(EntryExists(notePath(data))) << "the note goes once played";
    EXPECT_NE(SystemLogText(data).find(c.logged), std::string::npos) << SystemLogText(data);
    if (c.absent) {
        EXPECT_FALSE(EntryExists(outside + c.untouched)) << "nothing is made outside the data folder";
    } else if (*c.untouched) {
        std::string after;
        EXPECT_TRUE(ReadWholeFile(outside + c.untouched, after));
        EXPECT_EQ(after, before) << "the file outside the data folder is as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Found, NoteAsFound,
    ::testing::Values(
        FoundCase{"AByteOfARecordsBody",
                  [](const std::string& data, const std::string&) {
                      writeNote(data, damagedNote([](std::string& r) { r[NoteRecordHead + 20] ^= 0x01; }));
                  },
                  allBut(Damaged), "(1 record lost) are passed over to the next whole record", "", false},
        FoundCase{"ARecordsState",
                  [](const std::string& data, const std::string&) {
                      writeNote(data, damagedNote([](std::string& r) { r[NoteRecordStateAt] = 'X'; }));
                  },
                  allBut(Damaged), "(1 record lost) are passed over to the next whole record", "", false},
        FoundCase{"ARecordsLength",
                  [](const std::string& data, const std::string&) {
                      // A length field gone huge: bytes 5 to 8 of the head.
                      writeNote(data, damagedNote([](std::string& r) { r[8] = char(0x7F); }));
                  },
                  // No head is read there: only the bytes are known.
                  allBut(Damaged), "(the records they held, if any, lost) are passed over to the next whole record",
                  "", false},
        FoundCase{"ARecordOfTheOlderTextLayout",
                  [](const std::string& data, const std::string&) {
                      // Its length says a byte more than it holds.
                      writeNote(data, damagedNote(
                                          [](std::string& r) {
                                              const size_t length = std::stoul(r.substr(1, 10));
                                              char digits[16];
                                              std::snprintf(digits, sizeof digits, "%010zu", length + 1);
                                              r.replace(1, 10, digits);
                                          },
                                          textRecord));
                  },
                  // Its head is read: one record is lost.
                  allBut(Damaged), "(1 record lost) are passed over to the next whole record", "", false},
        FoundCase{"AnOlderTextRecordsLengthRaisedPastTheEnd",
                  [](const std::string& data, const std::string&) {
                      // Its length says 100000 bytes more than it holds: it
                      // would run past the end of the note, yet whole
                      // records follow it.
                      writeNote(data, damagedNote(
                                          [](std::string& r) {
                                              const size_t length = std::stoul(r.substr(1, 10));
                                              char digits[16];
                                              std::snprintf(digits, sizeof digits, "%010zu", length + 100000);
                                              r.replace(1, 10, digits);
                                          },
                                          textRecord));
                  },
                  // Its head is read: one record is lost.
                  allBut(Damaged), "(1 record lost) are passed over to the next whole record", "", false},
        FoundCase{"ALinkToATextFileOutside",
                  [](const std::string& data, const std::string& outside) {
                      std::ofstream(outside + "text.txt") << OutsideText;
                      ASSERT_EQ(::symlink((outside + "text.txt").c_str(), notePath(data).c_str()), 0);
                  },
                  {}, "not a plain file of the data folder: it is not followed but set aside", "text.txt", false},
        FoundCase{"ALinkToANoteOutside",
                  [](const std::string& data, const std::string& outside) {
                      ASSERT_TRUE(WriteFileAtomic(outside + "other.Noted", noteRecord(1) + noteRecord(2)));
                      ASSERT_EQ(::symlink((outside + "other.Noted").c_str(), notePath(data).c_str()), 0);
                  },
                  {}, "not a plain file of the data folder: it is not followed but set aside", "other.Noted",
                  false},
        FoundCase{"ALinkThatLeadsNowhere",
                  [](const std::string& data, const std::string& outside) {
                      ASSERT_EQ(::symlink((outside + "nowhere.Noted").c_str(), notePath(data).c_str()), 0);
                  },
                  {}, "not a plain file of the data folder: it is not followed but set aside", "nowhere.Noted",
                  true},
        FoundCase{"AFolder",
                  [](const std::string& data, const std::string&) {
                      ASSERT_TRUE(MakeDir(notePath(data)));
                      ASSERT_TRUE(WriteFileAtomic(notePath(data) + "/inside", noteRecord(1)));
                  },
                  {}, "is a folder, not a plain file of the data folder", "", false},
        FoundCase{"ASparseFileOf2GiB",
                  [](const std::string& data, const std::string&) {
                      writeNote(data, "");
                      ASSERT_EQ(::truncate(notePath(data).c_str(), off_t(2) << 30), 0);
                  },
                  {}, "2147483648 bytes from byte 0 on (the records they held, if any, lost)", "", false},
        // The earlier records presented take more than the note's bound in
        // bytes: they wait no more, so they do not count.
        FoundCase{"PresentedRecordsPastTheBound",
                  [](const std::string& data, const std::string&) {
                      std::string note;
                      for (int i = 0; note.size() <= (size_t(17) << 20); ++i)
                          note += noteRecord(100 + i, NoteRecordPresented, 64 * 1024);
                      writeNote(data, note + noteRecord(3) + noteRecord(4));
                  },
                  {3, 4}, "", "", false}),
    [](const ::testing::TestParamInfo<FoundCase>& i) { return std::string(i.param.name); });

// Where a kill lands: while the note is read past its damaged record, or
// while it is played after it.
struct KillCase {
    const char* name;
    const char* hold;  // the test hold the kill waits for
    int at;            // its count
    bool released;     // the load let go first
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class NoteKilled : public NoteFixture, public ::testing::WithParamInterface<KillCase> {};

TEST_P(NoteKilled, EveryAcknowledgedEventIsStoredOnceAfterTheNextStart)
{
    const KillCase& c = GetParam();
    writeNote(data, damagedNote([](std::string& r) { r[NoteRecordHead + 20] ^= 0x01; }));
    const std::string held = dir.path() + "never";
    auto station = launch({{"ORVANE_TEST_HOLD_LOAD", "0:" + release()}, {c.hold, std::to_string(c.at) + ":" + held}});
    sendWhileLoading(*station);
    if (c.released)
        letGo();
    ASSERT_TRUE(WaitFor([&] { return FileExists(held + ".held"); }, PatientMs)) << station->standardError();
    ::kill(pid_t(station->pid()), SIGKILL);
    station->waitForExit();

    station = StartServiceStation(program, data);
    EXPECT_EQ(station->stop(), 0);
    expectStoredOnce(allBut(Damaged));
    EXPECT_FALSE(EntryExists(notePath(data)));
}

INSTANTIATE_TEST_SUITE_P(Points, NoteKilled,
                         ::testing::Values(KillCase{"WhileReadPastTheDamage", "ORVANE_TEST_HOLD_READING_NOTE",
                                                    Damaged + 4, false},
                                           KillCase{"WhilePlayedAfterTheDamage", "ORVANE_TEST_HOLD_PLAYING",
                                                    Damaged + 2, true}),
                         [](const ::testing::TestParamInfo<KillCase>& i) { return std::string(i.param.name); });

} // namespace
