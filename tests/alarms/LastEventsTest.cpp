// Object state across a restart (.LastEvents) and the service-mode record
// (.ServiceOut).
#include "AlarmsFixture.h"

#include "alarms/LastEvents.h"
#include "alarms/cTranslate.h"
#include "platform/FileIo.h"

#include <functional>

using namespace orvane;
using namespace orvane::test;

class LastEventsTest : public AlarmsFixture {
protected:
    // A new station on the same data folder, as after a restart.
    void Restart(const QDateTime& at)
    {
        st.reset();
        st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
        setNow(at);
    }
};

TEST_F(LastEventsTest, StampsHaveFourteenDigits)
{
    EXPECT_EQ(FormatStamp14(0), "18991230000000");
    EXPECT_EQ(FormatStamp14(At(2024, 3, 5, 7, 8, 9)), "20240305070809");
    EXPECT_EQ(ParseStamp14("18991230000000"), 0);
    EXPECT_NEAR(ParseStamp14("20240305070809"), At(2024, 3, 5, 7, 8, 9), 1e-9);
    EXPECT_EQ(ParseStamp14(""), 0);
}

TEST_F(LastEventsTest, StateSurvivesARestart)
{
    dir.write("Settings/T.IDCode",
              "1;kept;60\r\n"        // alive test, has reported, expired
              "2;fresh;60\r\n"       // alive test, never reported: not written
              "3;service;\r\n"       // in service without alive test: written
              "4;idle;\r\n"          // nothing worth keeping
              "5;test2;;;;;;;;;30\r\n"  // only alive test 2 in use, has reported
              "6;silent;60\r\n");       // alive test, never reported, expired: written
    auto t = FindOrReloadTranslation("T", true);
    cIDCode& one = *t->m_IdCodes[0];
    one.m_LastIncomingEvent = At(2024, 3, 15, 8, 59, 30);
    one.m_AliveTestIntervalHasExceeded = true;
    one.SetNextAliveTestExpirationTime(1, At(2024, 3, 15, 9, 59, 30));
    one.SetNextAliveTestExpirationTime(2, At(2024, 3, 16, 1, 2, 3));
    one.m_AliveTest2IntervalHasExceeded = true;
    cIDCode& three = *t->m_IdCodes[2];
    three.m_ServiceMode = LoggingOnlyPeriod;
    three.m_ServicePeriodBegin = At(2024, 3, 20, 8);
    three.m_ServicePeriodEnd = At(2024, 3, 21, 17, 30);
    t->m_IdCodes[4]->m_LastIncomingEvent = At(2024, 3, 15, 9);
    cIDCode& six = *t->m_IdCodes[5];
    six.m_AliveTestIntervalHasExceeded = true;
    six.SetNextAliveTestExpirationTime(1, At(2024, 3, 15, 10, 0, 0));

    ASSERT_TRUE(SaveLastEvents());
    EXPECT_EQ(dir.read("Data/T.LastEvents"),
              "1;20240315085930;20240315095930;-1;0;18991230000000;18991230000000;20240316010203;-1\r\n"
              "3;18991230000000;18991230000000;0;2;20240320080000;20240321173000;18991230000000;0\r\n"
              "5;20240315090000;18991230000000;0;0;18991230000000;18991230000000;"
                  + FormatStamp14(t->m_IdCodes[4]->GetNextAliveTestExpirationTime(2)) + ";0\r\n"
              "6;18991230000000;20240315100000;-1;0;18991230000000;18991230000000;"
                  + FormatStamp14(six.GetNextAliveTestExpirationTime(2)) + ";0\r\n");

    Restart(QDateTime(QDate(2024, 3, 16), QTime(12, 0)));
    auto r = FindOrReloadTranslation("T", true);
    const cIDCode& r1 = *r->m_IdCodes[0];
    EXPECT_EQ(r1.m_LastIncomingEvent, At(2024, 3, 15, 8, 59, 30));
    EXPECT_TRUE(r1.m_AliveTestIntervalHasExceeded);
    EXPECT_NEAR(r1.GetNextAliveTestExpirationTime(1), At(2024, 3, 15, 9, 59, 30), 1e-9);
    EXPECT_NEAR(r1.GetNextAliveTestExpirationTime(2), At(2024, 3, 16, 1, 2, 3), 1e-9);
    EXPECT_TRUE(r1.m_AliveTest2IntervalHasExceeded);
    // Never reported: its test starts from the time of the load.
    EXPECT_NEAR(r->m_IdCodes[1]->GetNextAliveTestExpirationTime(1), At(2024, 3, 16, 13, 0), 1e-9);
    const cIDCode& r3 = *r->m_IdCodes[2];
    EXPECT_EQ(r3.m_ServiceMode, LoggingOnlyPeriod);
    EXPECT_NEAR(r3.m_ServicePeriodBegin, At(2024, 3, 20, 8), 1e-9);
    EXPECT_NEAR(r3.m_ServicePeriodEnd, At(2024, 3, 21, 17, 30), 1e-9);
    EXPECT_EQ(r->m_IdCodes[3]->m_ServiceMode, InUse);
    // Never heard, but its alive test had failed: still failed, and its
    // alarm is not due again before its kept expiry.
    const cIDCode& r6 = *r->m_IdCodes[5];
    EXPECT_TRUE(r6.m_AliveTestIntervalHasExceeded);
    EXPECT_EQ(r6.m_LastIncomingEvent, 0);
    EXPECT_NEAR(r6.GetNextAliveTestExpirationTime(1), At(2024, 3, 15, 10, 0, 0), 1e-9);
}

TEST_F(LastEventsTest, TheStopReplacesTheFileWithTheStateOfNow)
{
    dir.write("Settings/T.IDCode", "1;x;;\r\n");
    dir.write("Data/T.LastEvents", "old content");
    auto t = FindOrReloadTranslation("T", false);
    t->m_IdCodes[0]->m_ServiceMode = LoggingOnly;
    ASSERT_TRUE(SaveLastEvents());
    EXPECT_EQ(dir.read("Data/T.LastEvents"),
              "1;18991230000000;18991230000000;0;3;18991230000000;18991230000000;18991230000000;0\r\n");
}

// What the port timer's second-by-second save writes after each kind of
// change of an object's state, and that it writes nothing without one.
struct ChangeCase {
    const char* name;
    std::function<void(cIDCode&)> change;
    std::string line;  // the object's line afterwards; "untouched": nothing written
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class LastEventsChange : public LastEventsTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(LastEventsChange, IsWrittenByTheNextSaveAndOnlyThen)
{
    dir.write("Settings/T.IDCode", "1;one;60\r\n2;two;\r\n");
    auto t = FindOrReloadTranslation("T", true);
    cIDCode& one = *t->m_IdCodes[0];
    one.SetNextAliveTestExpirationTime(1, At(2024, 3, 15, 11));
    one.SetNextAliveTestExpirationTime(2, 0);
    SaveChangedLastEvents();
    EXPECT_EQ(dir.read("Data/T.LastEvents"), "") << "nothing worth keeping yet";

    // Without a change nothing is written: a file put there stays as it is.
    dir.write("Data/T.LastEvents", "untouched");
    SaveChangedLastEvents();
    EXPECT_EQ(dir.read("Data/T.LastEvents"), "untouched");

    GetParam().change(one);
    SaveChangedLastEvents();
    EXPECT_EQ(dir.read("Data/T.LastEvents"), GetParam().line == "untouched" ? GetParam().line : GetParam().line + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LastEventsChange,
    ::testing::Values(
        ChangeCase{"Heard",
                   [](cIDCode& o) {
                       o.m_LastIncomingEvent = At(2024, 3, 15, 10);
                       o.SetNextAliveTestExpirationTime(1, At(2024, 3, 15, 11));
                   },
                   "1;20240315100000;20240315110000;0;0;18991230000000;18991230000000;18991230000000;0"},
        ChangeCase{"AliveTestFailed", [](cIDCode& o) { o.m_AliveTestIntervalHasExceeded = true; },
                   "1;18991230000000;20240315110000;-1;0;18991230000000;18991230000000;18991230000000;0"},
        ChangeCase{"AliveTest2Failed",
                   [](cIDCode& o) {
                       o.m_AliveTestIntervalHasExceeded = true;
                       o.m_AliveTest2IntervalHasExceeded = true;
                   },
                   "1;18991230000000;20240315110000;-1;0;18991230000000;18991230000000;18991230000000;-1"},
        ChangeCase{"ServicePeriod",
                   [](cIDCode& o) {
                       o.m_ServiceMode = LoggingOnlyPeriod;
                       o.m_ServicePeriodBegin = At(2024, 3, 20, 8);
                       o.m_ServicePeriodEnd = At(2024, 3, 21, 17, 30);
                   },
                   "1;18991230000000;20240315110000;0;2;20240320080000;20240321173000;18991230000000;0"},
        ChangeCase{"ExpiryMovedOfAFailedTest",
                   [](cIDCode& o) {
                       o.m_AliveTestIntervalHasExceeded = true;
                       o.SetNextAliveTestExpirationTime(1, At(2024, 3, 15, 12));
                   },
                   "1;18991230000000;20240315120000;-1;0;18991230000000;18991230000000;18991230000000;0"},
        // A period without service mode is nothing the file keeps.
        ChangeCase{"PeriodOfAnObjectNotInService", [](cIDCode& o) { o.m_ServicePeriodEnd = At(2024, 4, 1); },
                   "untouched"}),
    [](const ::testing::TestParamInfo<ChangeCase>& i) { return std::string(i.param.name); });

TEST_F(LastEventsTest, FileThatCannotBeWrittenIsTriedAgainAndReportedOnce)
{
    dir.write("Settings/T.IDCode", "1;x\r\n");
    auto t = FindOrReloadTranslation("T", true);
    t->m_IdCodes[0]->m_ServiceMode = LoggingOnly;
    dir.write("Data/T.LastEvents", "");
    ASSERT_TRUE(SetReadOnly(dir.path() + "Data/T.LastEvents", true));
    SaveChangedLastEvents();
    SaveChangedLastEvents();
    EXPECT_EQ(dir.read("Data/T.LastEvents"), "");
    const std::string log = logText();
    const size_t said = log.find("T.LastEvents");
    ASSERT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find("T.LastEvents", said + 1), std::string::npos) << "reported once";

    ASSERT_TRUE(SetReadOnly(dir.path() + "Data/T.LastEvents", false));
    SaveChangedLastEvents();
    EXPECT_EQ(dir.read("Data/T.LastEvents"),
              "1;18991230000000;18991230000000;0;3;18991230000000;18991230000000;18991230000000;0\r\n");
}

TEST_F(LastEventsTest, ClientStationWritesNoFile)
{
    dir.write("Settings/T.IDCode", "1;x\r\n");
    auto t = FindOrReloadTranslation("T", true);
    t->m_IdCodes[0]->m_ServiceMode = LoggingOnly;
    s().IsNetworkClient = true;
    SaveChangedLastEvents();
    EXPECT_FALSE(dir.exists("Data/T.LastEvents"));
}

TEST_F(LastEventsTest, TranslationWithNothingToKeepGetsAnEmptyFile)
{
    dir.write("Settings/T.IDCode", "1;x\r\n");
    FindOrReloadTranslation("T", false);
    ASSERT_TRUE(SaveLastEvents());
    EXPECT_TRUE(dir.exists("Data/T.LastEvents"));
    EXPECT_EQ(dir.read("Data/T.LastEvents"), "");
}

TEST_F(LastEventsTest, MissingDataFolderEndsTheSave)
{
    QDir(QString::fromStdString(dir.path() + "Data")).removeRecursively();
    dir.write("Settings/T.IDCode", "1;x\r\n");
    FindOrReloadTranslation("T", false);
    EXPECT_FALSE(SaveLastEvents());
}

TEST_F(LastEventsTest, RestoreMatchesIdCodesExactlyAndAppliesDuplicatesToTheFirst)
{
    dir.write("Settings/T.IDCode", "ab;first\r\nab/x;second\r\n12;other\r\n");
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
    auto t = FindOrReloadTranslation("T", false);
    EXPECT_EQ(t->m_IdCodes[0]->m_ServiceMode, InUse);
}

TEST_F(LastEventsTest, ServiceOutLines)
{
    dir.write("Settings/T.IDCode", "1;x\r\n2;y\r\n");
    auto t = FindOrReloadTranslation("T", false);
    auto o = t->m_IdCodes[0];
    AppendServiceOut(t, o);
    o->m_ServiceMode = LoggingOnlyPeriod;
    o->m_ServicePeriodBegin = At(2024, 3, 15, 8);
    o->m_ServicePeriodEnd = At(2024, 3, 15, 18, 30, 5);
    AppendServiceOut(t, o);
    AppendServiceOut(nullptr, o);
    AppendServiceOut(t, nullptr);
    EXPECT_EQ(dir.read("Data/T.ServiceOut"),
              "1;0;18991230000000;18991230000000\r\n"
              "1;2;20240315080000;20240315183005\r\n");

    s().IsNetworkClient = true;
    AppendServiceOut(t, o);
    EXPECT_EQ(dir.read("Data/T.ServiceOut").size(), 70u);
}
