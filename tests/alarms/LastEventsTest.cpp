// Object state across a restart (.LastEvents) and the service-mode record
// (.ServiceOut).
#include "AlarmsFixture.h"

#include "alarms/store/EventStore.h"
#include "alarms/translation/LastEvents.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/SlicedJob.h"
#include "platform/VbValue.h"
#include "alarms/translation/cTranslate.h"
#include "platform/files/FileEntries.h"

#include <functional>

using namespace orvane;
using namespace orvane::test;

// Checks how the state of alarm objects (last event, alive-test expiries and failures, service
// mode) reaches the disk and comes back at the next start. A typical test writes
// Settings/T.IDCode, loads it with FindOrReloadTranslation, changes an object, reports the change
// and lets WriteObjectStateChanges or SaveLastEvents put it into Data/T.LastEvents.journal.
// Restart then opens another station on the same folder, where the load applies the file first and
// the journal after it. SettleObjectStateAtStart folds both into Data/T.LastEvents and removes the
// journal. Where alarms were on their way, LoadEventStore has to run before the settling, which
// decides by the alarms found there.
class LastEventsTest : public AlarmsFixture {
protected:
    // A new station on the same data folder, as after a restart.
    void Restart(const QDateTime& at)
    {
        // The old station has to be gone before the new one is built; a plain assignment would
        // construct the second while the first still lives on the same folder.
        st.reset();
        st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
        // The clock is set before the caller loads a translation, because the load starts fresh
        // alive tests from the current time.
        setNow(at);
    }
    // An alarm of that number, protocol type and time stored in the file
    // Data/Events/<name>, as the load finds it.
    void storeAlarm(int32_t id, const std::string& protocol, VbDate when, const std::string& name)
    {
        // The object number stays unset: what the tests match against the journal is the alarm's
        // number, protocol type and time.
        cAlarm a;
        a.m_AlarmId = id;
        a.m_ProtocolType = protocol;
        a.m_TimeStamp = when;
        a.m_ArrivedTime = when;
        std::string bytes;
        a.WriteToDisk(bytes, 0);
        dir.write("Data/Events/" + name, bytes);
    }
};

TEST_F(LastEventsTest, StampsHaveFourteenDigits)
{
    // A VbDate counts days from 30 December 1899, so zero, which stands for "no time", still gives
    // fourteen digits and reads back as zero. An empty text is read as zero too.
    EXPECT_EQ(FormatStamp14(0), "18991230000000");
    EXPECT_EQ(FormatStamp14(At(2024, 3, 5, 7, 8, 9)), "20240305070809");
    EXPECT_EQ(ParseStamp14("18991230000000"), 0);
    // Seconds are fractions of a day in a double and need not come back bit for bit. The tolerance
    // of 1e-9 days is less than a tenth of a millisecond.
    EXPECT_NEAR(ParseStamp14("20240305070809"), At(2024, 3, 5, 7, 8, 9), 1e-9);
    EXPECT_EQ(ParseStamp14(""), 0);
}

TEST_F(LastEventsTest, StateSurvivesARestart)
{
    // The third field is the interval of alive test 1 in minutes, the eleventh that of alive test
    // 2.
    dir.write("Settings/T.IDCode",
              "1;kept;60\r\n"        // alive test, has reported, expired
              "2;fresh;60\r\n"       // alive test, never reported: not written
              "3;service;\r\n"       // in service without alive test: written
              "4;idle;\r\n"          // nothing worth keeping
              "5;test2;;;;;;;;;30\r\n"  // only alive test 2 in use, has reported
              "6;silent;60\r\n");       // alive test, never reported, expired: written
    auto t = FindOrReloadTranslation("T", true);
    // The objects stand in the order of the lines in the .IDCode file, so index 0 is object 1 and
    // index 5 is object 6.
    cIDCode& one = *t->m_IdCodes[0];
    one.m_LastIncomingEvent = At(2024, 3, 15, 8, 59, 30);
    one.m_AliveTestIntervalHasExceeded = true;
    one.SetNextAliveTestExpirationTime(1, At(2024, 3, 15, 9, 59, 30));
    // Object 1 has no interval for alive test 2, yet its expiry and failure are set as well, to
    // show that the line carries both tests regardless.
    one.SetNextAliveTestExpirationTime(2, At(2024, 3, 16, 1, 2, 3));
    one.m_AliveTest2IntervalHasExceeded = true;
    cIDCode& three = *t->m_IdCodes[2];
    three.m_ServiceMode = LoggingOnlyPeriod;
    three.m_ServicePeriodBegin = At(2024, 3, 20, 8);
    three.m_ServicePeriodEnd = At(2024, 3, 21, 17, 30);
    t->m_IdCodes[4]->m_LastIncomingEvent = At(2024, 3, 15, 9);
    cIDCode& six = *t->m_IdCodes[5];
    // The failure alone has to earn this object its line, since m_LastIncomingEvent stays zero.
    // Object 2 differs from it in just that and gets none.
    six.m_AliveTestIntervalHasExceeded = true;
    six.SetNextAliveTestExpirationTime(1, At(2024, 3, 15, 10, 0, 0));
    for (const auto& o : t->m_IdCodes)
        NoteObjectStateChanged(*t, o);
    // Fields of a line: object number, last event, expiry of alive test 1, its failure (-1 or 0),
    // service mode, begin and end of the service period, expiry of alive test 2, its failure.
    // Expiries that the test did not set come from the load and are therefore taken from the
    // objects.
    const std::string expected =
        "1;20240315085930;20240315095930;-1;0;18991230000000;18991230000000;20240316010203;-1\r\n"
        "3;18991230000000;18991230000000;0;2;20240320080000;20240321173000;18991230000000;0\r\n"
        "5;20240315090000;18991230000000;0;0;18991230000000;18991230000000;" +
        FormatStamp14(t->m_IdCodes[4]->GetNextAliveTestExpirationTime(2)) + ";0\r\n"
        "6;18991230000000;20240315100000;-1;0;18991230000000;18991230000000;" +
        FormatStamp14(six.GetNextAliveTestExpirationTime(2)) + ";0\r\n";

    // The stop writes what changed to the journal; the next start reads
    // both and folds them into the file.
    ASSERT_TRUE(SaveLastEvents());
    Restart(QDateTime(QDate(2024, 3, 16), QTime(12, 0)));
    auto r = FindOrReloadTranslation("T", true);
    SettleObjectStateAtStart();
    // Compares as many characters as expected has, so text after these four lines would not fail
    // the check.
    EXPECT_EQ(dir.read("Data/T.LastEvents").substr(0, expected.size()), expected);
    const cIDCode& r1 = *r->m_IdCodes[0];
    EXPECT_EQ(r1.m_LastIncomingEvent, At(2024, 3, 15, 8, 59, 30));
    EXPECT_TRUE(r1.m_AliveTestIntervalHasExceeded);
    EXPECT_NEAR(r1.GetNextAliveTestExpirationTime(1), At(2024, 3, 15, 9, 59, 30), 1e-9);
    EXPECT_NEAR(r1.GetNextAliveTestExpirationTime(2), At(2024, 3, 16, 1, 2, 3), 1e-9);
    // The restart is at 12:00 and the interval 60 minutes, which gives 13:00.
    EXPECT_TRUE(r1.m_AliveTest2IntervalHasExceeded);
    // Never reported: its test starts from the time of the load.
    EXPECT_NEAR(r->m_IdCodes[1]->GetNextAliveTestExpirationTime(1), At(2024, 3, 16, 13, 0), 1e-9);
    const cIDCode& r3 = *r->m_IdCodes[2];
    EXPECT_EQ(r3.m_ServiceMode, LoggingOnlyPeriod);
    EXPECT_NEAR(r3.m_ServicePeriodBegin, At(2024, 3, 20, 8), 1e-9);
    EXPECT_NEAR(r3.m_ServicePeriodEnd, At(2024, 3, 21, 17, 30), 1e-9);
    // An object without a line keeps what the load gives it, which is InUse.
    EXPECT_EQ(r->m_IdCodes[3]->m_ServiceMode, InUse);
    // Never heard, but its alive test had failed: still failed, and its
    // alarm is not due again before its kept expiry.
    const cIDCode& r6 = *r->m_IdCodes[5];
    EXPECT_TRUE(r6.m_AliveTestIntervalHasExceeded);
    EXPECT_EQ(r6.m_LastIncomingEvent, 0);
    EXPECT_NEAR(r6.GetNextAliveTestExpirationTime(1), At(2024, 3, 15, 10, 0, 0), 1e-9);
}

TEST_F(LastEventsTest, TheStopKeepsTheStateOfNowAndTheNextStartReplacesTheFileWithIt)
{
    dir.write("Settings/T.IDCode", "1;x;;\r\n");
    // Service mode 1 with an end in 2099: the stop must replace the mode but leave the end date as
    // it was read.
    dir.write("Data/T.LastEvents", "1;18991230000000;18991230000000;0;1;18991230000000;20990101000000;18991230000000;0\r\n");
    auto t = FindOrReloadTranslation("T", true);
    t->m_IdCodes[0]->m_ServiceMode = LoggingOnly;
    ObjectStateChanged(t, t->m_IdCodes[0]);
    // Puts the changed line into the journal. The file itself is rewritten by the settling after
    // the restart, which also removes the journal.
    ASSERT_TRUE(SaveLastEvents());
    Restart(QDateTime(QDate(2024, 3, 16), QTime(12, 0)));
    auto r = FindOrReloadTranslation("T", true);
    EXPECT_EQ(r->m_IdCodes[0]->m_ServiceMode, LoggingOnly);
    SettleObjectStateAtStart();
    EXPECT_EQ(dir.read("Data/T.LastEvents"),
              "1;18991230000000;18991230000000;0;3;18991230000000;20990101000000;18991230000000;0\r\n");
    EXPECT_FALSE(dir.exists("Data/T.LastEvents.journal"));
}

// What the journal takes after each kind of change of an object's state,
// by the port timer's next write, and that a change that leaves the object's
// line as it was writes nothing.
struct ChangeCase {
    const char* name;
    // Applied to object 1 after the settling; the test itself then calls ObjectStateChanged, so a
    // change must not do so.
    std::function<void(cIDCode&)> change;
    std::string record;  // the journal line afterwards; empty: nothing written
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class LastEventsChange : public LastEventsTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(LastEventsChange, ReachesTheJournalByTheNextWriteAndTheNextStartRestoresIt)
{
    dir.write("Settings/T.IDCode", "1;one;60\r\n2;two;\r\n");
    auto t = FindOrReloadTranslation("T", true);
    auto one = t->m_IdCodes[0];
    // Fixed expiries replace those reckoned from the load time, so the records below can hold
    // literal stamps: 20240315110000 and 20240316010203.
    one->SetNextAliveTestExpirationTime(1, At(2024, 3, 15, 11));
    one->SetNextAliveTestExpirationTime(2, At(2024, 3, 16, 1, 2, 3));
    // Settling before the change gives an empty file and no journal to start from; whatever the
    // journal holds later comes from the change under test.
    SettleObjectStateAtStart();
    EXPECT_EQ(dir.read("Data/T.LastEvents"), "") << "nothing worth keeping yet";
    EXPECT_FALSE(dir.exists("Data/T.LastEvents.journal"));

    GetParam().change(*one);
    // Marks the object as changed without touching the disk. The line is made up by
    // WriteObjectStateChanges, which finds out there whether it differs from the last one.
    ObjectStateChanged(t, one);
    EXPECT_FALSE(dir.exists("Data/T.LastEvents.journal")) << "written by the port timer, not at once";
    WriteObjectStateChanges();
    EXPECT_EQ(dir.read("Data/T.LastEvents"), "") << "the file stays as it is";
    // With no record there is no line to compare a restored object with, so these cases end before
    // the restart.
    if (GetParam().record.empty()) {
        EXPECT_FALSE(dir.exists("Data/T.LastEvents.journal"));
        return;
    }
    EXPECT_EQ(dir.read("Data/T.LastEvents.journal"), GetParam().record + "\r\n");
    // Written once: the next write has nothing new.
    WriteObjectStateChanges();
    EXPECT_EQ(dir.read("Data/T.LastEvents.journal"), GetParam().record + "\r\n");

    // A kill now: the next start reads the file and then the journal.
    Restart(QDateTime(QDate(2024, 3, 15), QTime(10, 30)));
    auto r = FindOrReloadTranslation("T", true);
    // Drops the leading "=", which leaves the same fields as a line of the file. GetField counts
    // from 0, so index 0 is the object number and index 1 the last event.
    const std::string line = GetParam().record.substr(1);
    const cIDCode& back = *r->m_IdCodes[0];
    EXPECT_EQ(FormatStamp14(back.m_LastIncomingEvent), GetField(line, 1, ";"));
    EXPECT_EQ(FormatStamp14(back.GetNextAliveTestExpirationTime(1)), GetField(line, 2, ";"));
    // Booleans are stored as -1 for true and 0 for false, in this field and in field 8.
    EXPECT_EQ(back.m_AliveTestIntervalHasExceeded, GetField(line, 3, ";") == "-1");
    EXPECT_EQ(Str(back.m_ServiceMode), GetField(line, 4, ";"));
    EXPECT_EQ(FormatStamp14(back.m_ServicePeriodEnd), GetField(line, 6, ";"));
    EXPECT_EQ(FormatStamp14(back.GetNextAliveTestExpirationTime(2)), GetField(line, 7, ";"));
    EXPECT_EQ(back.m_AliveTest2IntervalHasExceeded, GetField(line, 8, ";") == "-1");
}

// Each record is the whole line and not just the changed field, so the values set up by the test
// body appear in it too. The last argument names the cases; GoogleTest takes only letters, digits
// and underscores there, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(
    Changes, LastEventsChange,
    ::testing::Values(
        ChangeCase{"Heard",
                   [](cIDCode& o) {
                       // Being heard is what earns object 1 its line here; the expiry is set to
                       // the 11:00 it already had.
                       o.m_LastIncomingEvent = At(2024, 3, 15, 10);
                       o.SetNextAliveTestExpirationTime(1, At(2024, 3, 15, 11));
                   },
                   "=1;20240315100000;20240315110000;0;0;18991230000000;18991230000000;20240316010203;0"},
        ChangeCase{"AliveTestFailed", [](cIDCode& o) { o.m_AliveTestIntervalHasExceeded = true; },
                   "=1;18991230000000;20240315110000;-1;0;18991230000000;18991230000000;20240316010203;0"},
        ChangeCase{"AliveTest2Failed",
                   [](cIDCode& o) {
                       // The two failures are separate fields: -1 in field 3 for the first test,
                       // -1 in field 8 for the second.
                       o.m_AliveTestIntervalHasExceeded = true;
                       o.m_AliveTest2IntervalHasExceeded = true;
                   },
                   "=1;18991230000000;20240315110000;-1;0;18991230000000;18991230000000;20240316010203;-1"},
        ChangeCase{"ServicePeriod",
                   [](cIDCode& o) {
                       // LoggingOnlyPeriod is written as 2 and is followed by the begin and the
                       // end of the period, fields 5 and 6.
                       o.m_ServiceMode = LoggingOnlyPeriod;
                       o.m_ServicePeriodBegin = At(2024, 3, 20, 8);
                       o.m_ServicePeriodEnd = At(2024, 3, 21, 17, 30);
                   },
                   "=1;18991230000000;20240315110000;0;2;20240320080000;20240321173000;20240316010203;0"},
        ChangeCase{"ExpiryMovedOfAFailedTest",
                   [](cIDCode& o) {
                       o.m_AliveTestIntervalHasExceeded = true;
                       // Moves the expiry from the prepared 11:00 to 12:00, so the record must
                       // show 20240315120000 and not the stamp from the setup.
                       o.SetNextAliveTestExpirationTime(1, At(2024, 3, 15, 12));
                   },
                   "=1;18991230000000;20240315120000;-1;0;18991230000000;18991230000000;20240316010203;0"},
        // A period without service mode is nothing the file keeps.
        ChangeCase{"PeriodOfAnObjectNotInService", [](cIDCode& o) { o.m_ServicePeriodEnd = At(2024, 4, 1); }, ""}),
    [](const ::testing::TestParamInfo<ChangeCase>& i) { return std::string(i.param.name); });

TEST_F(LastEventsTest, ObjectThatIsNoLongerWorthKeepingLosesItsLine)
{
    dir.write("Settings/T.IDCode", "1;x\r\n");
    dir.write("Data/T.LastEvents",
              "1;18991230000000;18991230000000;0;3;18991230000000;18991230000000;18991230000000;0\r\n");
    auto t = FindOrReloadTranslation("T", true);
    auto o = t->m_IdCodes[0];
    // Makes sure that the line of the file was applied; otherwise setting InUse below would change
    // nothing and the test would prove nothing.
    ASSERT_EQ(o->m_ServiceMode, LoggingOnly);
    o->m_ServiceMode = InUse;
    ObjectStateChanged(t, o);
    WriteObjectStateChanges();
    // The minus sign marks a removal and 1 is the object number; it is not the -1 that stands for
    // true inside a state line.
    EXPECT_EQ(dir.read("Data/T.LastEvents.journal"), "-1\r\n");

    // The file still holds the line with mode 3, so InUse can come back only if the load applies
    // the removal after reading the file.
    Restart(QDateTime(QDate(2024, 3, 15), QTime(10, 30)));
    EXPECT_EQ(FindOrReloadTranslation("T", true)->m_IdCodes[0]->m_ServiceMode, InUse);
}

TEST_F(LastEventsTest, JournalIsReadAfterTheFileAndALineCutShortIsLeftOut)
{
    // Both texts begin with the separator and leave out the number, so that any object number,
    // with or without a journal sign, can be put in front.
    const std::string inService = ";18991230000000;18991230000000;0;3;18991230000000;18991230000000;18991230000000;0";
    const std::string inUse = ";20240315090000;20240315100000;0;0;18991230000000;18991230000000;18991230000000;0";
    dir.write("Settings/T.IDCode", "1;a\r\n2;b\r\n3;c\r\n4;d\r\n");
    dir.write("Data/T.LastEvents", "1" + inService + "\r\n2" + inService + "\r\n3" + inService + "\r\n");
    // 1 back in use, 2 gone from the file, 4 new; the last line never got
    // its end (a power cut while it was written).
    dir.write("Data/T.LastEvents.journal", "=1" + inUse + "\r\n-2\r\n=4" + inService + "\r\n=3" + inUse);
    auto t = FindOrReloadTranslation("T", true);
    EXPECT_EQ(t->m_IdCodes[0]->m_ServiceMode, InUse);
    EXPECT_NEAR(t->m_IdCodes[0]->m_LastIncomingEvent, At(2024, 3, 15, 9), 1e-9);
    EXPECT_EQ(t->m_IdCodes[1]->m_ServiceMode, InUse);
    EXPECT_EQ(t->m_IdCodes[2]->m_ServiceMode, LoggingOnly) << "the cut line is not applied";
    EXPECT_EQ(t->m_IdCodes[3]->m_ServiceMode, LoggingOnly);

    // The next line goes where the cut one began.
    auto two = t->m_IdCodes[1];
    // A change after the load makes the journal grow again. Were the new line simply appended, it
    // would run on from the remains of "=3" and neither could be read.
    two->m_ServiceMode = LoggingOnly;
    ObjectStateChanged(t, two);
    WriteObjectStateChanges();
    EXPECT_EQ(dir.read("Data/T.LastEvents.journal"),
              "=1" + inUse + "\r\n-2\r\n=4" + inService + "\r\n=2" + inService + "\r\n");
}

TEST_F(LastEventsTest, StartFoldsTheJournalIntoTheFile)
{
    const std::string inService = ";18991230000000;18991230000000;0;3;18991230000000;18991230000000;18991230000000;0";
    dir.write("Settings/T.IDCode", "1;a\r\n2;b\r\n");
    dir.write("Data/T.LastEvents", "1" + inService + "\r\n");
    dir.write("Data/T.LastEvents.journal", "-1\r\n=2" + inService + "\r\n");
    // The settling writes the state of loaded translations, so the load has to come first. From
    // the file's object 1 and the journal's "-1" and "=2" a single line for object 2 remains.
    FindOrReloadTranslation("T", true);
    SettleObjectStateAtStart();
    EXPECT_EQ(dir.read("Data/T.LastEvents"), "2" + inService + "\r\n");
    EXPECT_FALSE(dir.exists("Data/T.LastEvents.journal"));
}

TEST_F(LastEventsTest, JournalPastItsBoundIsFoldedIntoTheFileAndTheFileIsAsTheStopWritesIt)
{
    // Every object heard four times: the fourth round of journal lines
    // passes a megabyte, and the objects' state is written whole, a slice at
    // a time; the journal keeps only what came since (nothing).
    std::string objects;
    for (int i = 0; i < 3500; ++i)
        objects += std::to_string(1000 + i) + ";Object;60\r\n";
    dir.write("Settings/T.IDCode", objects);
    auto t = FindOrReloadTranslation("T", true);
    for (int round = 0; round < 4; ++round) {
        // Checked before each round, so it covers the first three writes. SettleObjectStateAtStart
        // is left out of this test because it would create the file at once.
        EXPECT_FALSE(dir.exists("Data/T.LastEvents")) << "folded before round " << round;
        for (const auto& o : t->m_IdCodes) {
            o->m_LastIncomingEvent = At(2024, 3, 15, 9, round);
            ObjectStateChanged(t, o);
        }
        WriteObjectStateChanges();
        // The fold runs in slices from the event loop, so the loop has to be pumped until the job
        // is done before the files can be looked at.
        ASSERT_TRUE(pumpUntil([&] { return !s().ObjectStateJournalJob->Running(); }));
    }
    EXPECT_FALSE(dir.exists("Data/T.LastEvents.journal"));
    const std::string folded = dir.read("Data/T.LastEvents");
    ASSERT_EQ(std::count(folded.begin(), folded.end(), '\n'), 3500);
    // The first line must carry minute 03, the time of the fourth round, and not that of an
    // earlier one.
    EXPECT_EQ(folded.substr(0, folded.find('\n') + 1),
              "1000;20240315090300;" + FormatStamp14(t->m_IdCodes[0]->GetNextAliveTestExpirationTime(1)) +
                  ";0;0;18991230000000;18991230000000;" +
                  FormatStamp14(t->m_IdCodes[0]->GetNextAliveTestExpirationTime(2)) + ";0\r\n");

    // One more round goes to the journal; read back after a kill, file and
    // journal give the state of now.
    for (const auto& o : t->m_IdCodes) {
        o->m_LastIncomingEvent = At(2024, 3, 15, 9, 4);
        ObjectStateChanged(t, o);
    }
    // This round's 308,000 bytes are far below the bound again, so they stay in the journal and
    // the file keeps the times of round four.
    WriteObjectStateChanges();
    ASSERT_TRUE(pumpUntil([&] { return !s().ObjectStateJournalJob->Running(); }));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, some 300 KB each, on a
    // failure.
    EXPECT_TRUE(dir.read("Data/T.LastEvents") == folded);
    Restart(QDateTime(QDate(2024, 3, 15), QTime(10, 30)));
    auto r = FindOrReloadTranslation("T", true);
    // The file says 09:03 and the journal 09:04, so a time of 09:04 shows that the journal was
    // applied on top for every object.
    for (const auto& o : r->m_IdCodes)
        ASSERT_NEAR(o->m_LastIncomingEvent, At(2024, 3, 15, 9, 4), 1e-9) << o->m_IdCode;
    // The start writes the same lines as a fold.
    SettleObjectStateAtStart();
    const std::string stopped = dir.read("Data/T.LastEvents");
    std::string expected = folded;
    // The separators on both sides keep the match to a whole field. Old and new text are both 16
    // characters long, so the length of the file and later positions do not shift.
    for (size_t at = expected.find(";20240315090300;"); at != std::string::npos;
         at = expected.find(";20240315090300;", at + 1))
        expected.replace(at, 16, ";20240315090400;");
    EXPECT_TRUE(stopped == expected) << stopped.substr(0, 200);
    EXPECT_FALSE(dir.exists("Data/T.LastEvents.journal"));
}

TEST_F(LastEventsTest, JournalThatCannotBeWrittenIsTriedAgainAndReportedOnce)
{
    dir.write("Settings/T.IDCode", "1;x\r\n");
    auto t = FindOrReloadTranslation("T", true);
    t->m_IdCodes[0]->m_ServiceMode = LoggingOnly;
    ObjectStateChanged(t, t->m_IdCodes[0]);
    // The journal must exist before it can be made read-only; an empty one also shows that nothing
    // was written.
    dir.write("Data/T.LastEvents.journal", "");
    ASSERT_TRUE(SetReadOnly(dir.path() + "Data/T.LastEvents.journal", true));
    WriteObjectStateChanges();
    // A second failure in a row must neither lose the change nor add another message to the log.
    WriteObjectStateChanges();
    EXPECT_EQ(dir.read("Data/T.LastEvents.journal"), "");
    const std::string log = logText();
    const size_t said = log.find("T.LastEvents.journal");
    ASSERT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find("T.LastEvents.journal", said + 1), std::string::npos) << "reported once";

    ASSERT_TRUE(SetReadOnly(dir.path() + "Data/T.LastEvents.journal", false));
    // ObjectStateChanged is not called again: the change has to have stayed pending through both
    // failed writes.
    WriteObjectStateChanges();
    EXPECT_EQ(dir.read("Data/T.LastEvents.journal"),
              "=1;18991230000000;18991230000000;0;3;18991230000000;18991230000000;18991230000000;0\r\n");
}

TEST_F(LastEventsTest, AliveTestAlarmOnItsWayAtAKillCountsWhenItWasStored)
{
    // Two alive-test alarms were on their way at a kill: the first one's
    // file was written, the second one's not.
    dir.write("Settings/T.IDCode", "1;a;60\r\n2;b;60\r\n");
    const std::string heard = ";20240315080000;20240315090000;0;0;18991230000000;18991230000000;20240315093000;0";
    const std::string reported = ";20240315080000;20240315100000;-1;0;18991230000000;18991230000000;20240315093000;0";
    dir.write("Data/T.LastEvents", "1" + heard + "\r\n2" + heard + "\r\n");
    // A "?" entry holds the alarm's number and time and then the object's line as it is to be once
    // that alarm is stored. Until the settling it is undecided, and the file's line stands.
    dir.write("Data/T.LastEvents.journal",
              "?41;20240315090100;1" + reported + "\r\n?42;20240315090100;2" + reported + "\r\n");
    // Number, protocol type and time agree with the first "?" entry. No alarm 42 is written, so
    // the second entry has nothing to confirm it.
    cAlarm stored;
    stored.m_AlarmId = 41;
    stored.m_ProtocolType = "T";
    stored.m_IdCode = "1";
    stored.m_TimeStamp = At(2024, 3, 15, 9, 1);
    stored.m_ArrivedTime = stored.m_TimeStamp;
    std::string bytes;
    stored.WriteToDisk(bytes, 0);
    dir.write("Data/Events/A0000007.eve", bytes);

    auto t = FindOrReloadTranslation("T", true);
    LoadEventStore();
    // Needs the loaded alarms: 41 is found, so object 1 takes the failure and the 10:00 expiry; 42
    // is not, so object 2 keeps the 09:00 expiry and no failure.
    SettleObjectStateAtStart();
    EXPECT_TRUE(t->m_IdCodes[0]->m_AliveTestIntervalHasExceeded) << "its alarm is in: not raised again";
    EXPECT_NEAR(t->m_IdCodes[0]->GetNextAliveTestExpirationTime(1), At(2024, 3, 15, 10), 1e-9);
    EXPECT_FALSE(t->m_IdCodes[1]->m_AliveTestIntervalHasExceeded) << "its alarm is not in: the next pass raises it";
    EXPECT_NEAR(t->m_IdCodes[1]->GetNextAliveTestExpirationTime(1), At(2024, 3, 15, 9), 1e-9);
    // Settled for good: the next start reads the file alone.
    EXPECT_EQ(dir.read("Data/T.LastEvents"), "1" + reported + "\r\n2" + heard + "\r\n");
    EXPECT_FALSE(dir.exists("Data/T.LastEvents.journal"));
}

TEST_F(LastEventsTest, AFailedAliveTestEndedByAnEventAtAKillIsOverWhenItsResetWasStored)
{
    // Events of three objects whose alive tests had failed ended them, and
    // their resets were on their way at a kill: the first one's was stored;
    // the second one's not; under the third one's number an alarm of
    // another protocol type was stored (numbers go round).
    dir.write("Settings/T.IDCode", "1;a;60\r\n2;b;60\r\n3;c;60\r\n");
    const std::string failed = ";20240315080000;20240315100000;-1;0;18991230000000;18991230000000;20240315093000;0";
    dir.write("Data/T.LastEvents", "1" + failed + "\r\n2" + failed + "\r\n3" + failed + "\r\n");
    auto t = FindOrReloadTranslation("T", true);
    // Folds the failed state into the file, so the journal holds nothing but the entries made
    // below.
    SettleObjectStateAtStart();
    const std::string protocol = "SIA;\r\nDC-09";  // separators of a journal line in it
    const VbDate when = At(2024, 3, 15, 9, 1);
    for (int32_t i = 0; i < 3; ++i) {
        cIDCode& o = *t->m_IdCodes[size_t(i)];
        ASSERT_TRUE(o.m_AliveTestIntervalHasExceeded);
        // The object is changed before the entry is made, because the entry carries the state that
        // holds once the reset is stored: no failure, last event 09:01.
        o.m_AliveTestIntervalHasExceeded = false;
        o.m_LastIncomingEvent = when;
        JournalEventAlarmOnItsWay(*t, o, o, 41 + i, when, protocol);
    }
    storeAlarm(41, protocol, when, "A0000007.eve");
    // Number 43 and the time agree with the third entry but the protocol type does not, so this
    // alarm must not confirm it.
    storeAlarm(43, "SIA", when, "A0000008.eve");

    Restart(QDateTime(QDate(2024, 3, 15), QTime(9, 2)));
    auto r = FindOrReloadTranslation("T", true);
    LoadEventStore();
    // Entry 41 is confirmed and ends the failure of object 1. Entries 42 and 43 are dropped, and
    // objects 2 and 3 stay failed as the file has them.
    SettleObjectStateAtStart();
    EXPECT_FALSE(r->m_IdCodes[0]->m_AliveTestIntervalHasExceeded) << "its reset is in: not reset again";
    EXPECT_TRUE(r->m_IdCodes[1]->m_AliveTestIntervalHasExceeded) << "its reset is not in: its event resets it";
    EXPECT_TRUE(r->m_IdCodes[2]->m_AliveTestIntervalHasExceeded) << "another alarm of its number";
    EXPECT_FALSE(dir.exists("Data/T.LastEvents.journal"));
}

TEST_F(LastEventsTest, OfTwoAlarmsOnTheirWayOfAnObjectTheLastStoredOneCounts)
{
    // One event ended both failed alive tests of an object, and a kill came
    // after the reset of the first was stored, before that of the second.
    dir.write("Settings/T.IDCode", "1;a;60;;;;;;;;30\r\n");
    // Both failures are set, and the two period fields are empty, which is read as no time.
    dir.write("Data/T.LastEvents", "1;20240315080000;20240315100000;-1;0;;;20240315093000;-1\r\n");
    auto t = FindOrReloadTranslation("T", true);
    SettleObjectStateAtStart();
    cIDCode& o = *t->m_IdCodes[0];
    ASSERT_TRUE(o.m_AliveTestIntervalHasExceeded);
    ASSERT_TRUE(o.m_AliveTest2IntervalHasExceeded);
    const VbDate when = At(2024, 3, 15, 9, 1);
    // The two entries differ by one step: 41 has the first failure cleared and the second still
    // set, 42 has both cleared. Clearing both before the first call would make 41 end a failure
    // whose reset was never stored.
    o.m_AliveTestIntervalHasExceeded = false;
    JournalEventAlarmOnItsWay(*t, o, o, 41, when, "SIA");
    o.m_AliveTest2IntervalHasExceeded = false;
    JournalEventAlarmOnItsWay(*t, o, o, 42, when, "SIA");
    storeAlarm(41, "SIA", when, "A0000007.eve");

    Restart(QDateTime(QDate(2024, 3, 15), QTime(9, 2)));
    auto r = FindOrReloadTranslation("T", true);
    LoadEventStore();
    // Entry 41 is confirmed and 42 is not, so the object gets the state of 41: first failure over,
    // second still there.
    SettleObjectStateAtStart();
    EXPECT_FALSE(r->m_IdCodes[0]->m_AliveTestIntervalHasExceeded) << "its reset is in: not reset again";
    EXPECT_TRUE(r->m_IdCodes[0]->m_AliveTest2IntervalHasExceeded) << "its reset is not in: the event resets it";
}

TEST_F(LastEventsTest, ClientStationWritesNoFile)
{
    dir.write("Settings/T.IDCode", "1;x\r\n");
    auto t = FindOrReloadTranslation("T", true);
    t->m_IdCodes[0]->m_ServiceMode = LoggingOnly;
    // Set after the load, so the object and its change are the same as on a server station, and
    // only the flag keeps the files from being written.
    s().IsNetworkClient = true;
    ObjectStateChanged(t, t->m_IdCodes[0]);
    WriteObjectStateChanges();
    EXPECT_FALSE(dir.exists("Data/T.LastEvents"));
    EXPECT_FALSE(dir.exists("Data/T.LastEvents.journal"));
}

TEST_F(LastEventsTest, TranslationWithNothingToKeepGetsAnEmptyFile)
{
    dir.write("Settings/T.IDCode", "1;x\r\n");
    FindOrReloadTranslation("T", false);
    // The file is written even without a line to put into it, so a settled translation has one
    // from its first start on.
    SettleObjectStateAtStart();
    EXPECT_TRUE(dir.exists("Data/T.LastEvents"));
    EXPECT_EQ(dir.read("Data/T.LastEvents"), "");
}

TEST_F(LastEventsTest, MissingDataFolderEndsTheSave)
{
    // With the folder gone the journal has nowhere to go, and the save has to report this by
    // returning false.
    QDir(QString::fromStdString(dir.path() + "Data")).removeRecursively();
    dir.write("Settings/T.IDCode", "1;x\r\n");
    auto t = FindOrReloadTranslation("T", false);
    t->m_IdCodes[0]->m_ServiceMode = LoggingOnly;
    ObjectStateChanged(t, t->m_IdCodes[0]);
    EXPECT_FALSE(SaveLastEvents());
}

TEST_F(LastEventsTest, RestoreMatchesIdCodesExactlyAndAppliesDuplicatesToTheFirst)
{
    dir.write("Settings/T.IDCode", "ab;first\r\nab/x;second\r\n12;other\r\n");
    // Mode 3, then mode 1 for AB, then mode 2 for ab. The object ends with mode 1, so the second
    // AB line replaced the first and the ab line did not match. "012" does not match 12 because
    // numbers are compared as text, and "gone" belongs to no object and is passed over.
    dir.write("Data/T.LastEvents",
              "AB;18991230000000;18991230000000;0;3;18991230000000;18991230000000;18991230000000;0\r\n"
              "AB;18991230000000;18991230000000;0;1;18991230000000;20240401000000;18991230000000;0\r\n"
              "ab;18991230000000;18991230000000;0;2;18991230000000;18991230000000;18991230000000;0\r\n"
              "gone;18991230000000;18991230000000;0;3;18991230000000;18991230000000;18991230000000;0\r\n"
              "012;18991230000000;18991230000000;0;3;18991230000000;18991230000000;18991230000000;0\r\n");
    auto t = FindOrReloadTranslation("T", true);
    EXPECT_EQ(t->m_IdCodes[0]->m_ServiceMode, LoggingOnlyUntilEnd);  // the later line wins
    EXPECT_NEAR(t->m_IdCodes[0]->m_ServicePeriodEnd, At(2024, 4, 1), 1e-9);
    EXPECT_EQ(t->m_IdCodes[1]->m_ServiceMode, InUse);
    EXPECT_EQ(t->m_IdCodes[2]->m_ServiceMode, InUse);
}

TEST_F(LastEventsTest, WithoutFirstLoadNothingIsRestored)
{
    dir.write("Settings/T.IDCode", "1;x\r\n");
    dir.write("Data/T.LastEvents",
              "1;18991230000000;18991230000000;0;3;18991230000000;18991230000000;18991230000000;0\r\n");
    // The second argument decides whether the stored state is applied. With false the mode stays
    // InUse although the file has a line with mode 3.
    auto t = FindOrReloadTranslation("T", false);
    EXPECT_EQ(t->m_IdCodes[0]->m_ServiceMode, InUse);
}

TEST_F(LastEventsTest, ServiceOutLines)
{
    dir.write("Settings/T.IDCode", "1;x\r\n2;y\r\n");
    auto t = FindOrReloadTranslation("T", false);
    auto o = t->m_IdCodes[0];
    // Each call adds one line with object number, service mode, begin and end of the period. An
    // object in use is recorded too, with zero times.
    AppendServiceOut(t, o);
    o->m_ServiceMode = LoggingOnlyPeriod;
    o->m_ServicePeriodBegin = At(2024, 3, 15, 8);
    o->m_ServicePeriodEnd = At(2024, 3, 15, 18, 30, 5);
    AppendServiceOut(t, o);
    // Without a translation or without an object the call writes nothing, so the file keeps its
    // two lines.
    AppendServiceOut(nullptr, o);
    AppendServiceOut(t, nullptr);
    EXPECT_EQ(dir.read("Data/T.ServiceOut"),
              "1;0;18991230000000;18991230000000\r\n"
              "1;2;20240315080000;20240315183005\r\n");

    s().IsNetworkClient = true;
    AppendServiceOut(t, o);
    // Two lines of 35 bytes each, CR LF included: the call on a client station added nothing.
    EXPECT_EQ(dir.read("Data/T.ServiceOut").size(), 70u);
}
