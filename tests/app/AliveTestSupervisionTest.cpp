// The supervision pass: alive-test alarms of silent objects and the ends of
// service periods by the clock.
#include "TimerFixture.h"

#include "alarms/translation/LastEvents.h"
#include "app/AliveTestSupervision.h"
#include "app/MainLoop.h"
#include "foundation/Helpers.h"
#include "foundation/SlicedJob.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"

#include <QTimer>

using namespace orvane;
using namespace orvane::test;

namespace {

// Runs the supervision pass over translation tables while the clock is moved by hand, so expiries
// can be checked to the minute. Loading a table starts its objects' alive tests at the current
// time, which is why tests set the clock first and load afterwards. A pass later than an expiry
// raises an alarm and counts the next expiry from itself; the same pass moves service periods on.
// It runs either in one call or as a sliced job of the main loop, and both ways must leave the
// same alarms, files and object state.
class AliveTestSupervision : public TimerFixture {
protected:
    // One pass at the fixture's clock.
    void pass() { SuperviseAliveTestsAndServicePeriods(Now()); }

    // A pass every minute for the given number of minutes.
    void minutes(int n)
    {
        // The clock moves before the pass, so minutes(11) from 10:00 makes passes at 10:01 to
        // 10:11, and none at 10:00.
        for (int i = 0; i < n; ++i) {
            advance(60);
            pass();
        }
    }
};

TEST_F(AliveTestSupervision, EventCodeIsWrittenAtTheTranslationsPositions)
{
    // The format puts the ID code at position 1 with length 6 and the type at position 7 with
    // length 2. "1234" with type 15 leaves two positions open, which are filled with zeros: 1234,
    // 00, 15. Type 5 is not padded, giving 1234005, and "12345678" is cut to 123456 before the 15.
    struct Case {
        const char* name;
        const char* idCode;
        int16_t type;
        const char* code;
    } cases[] = {
        {"two-digit type", "1234", 15, "12340015"},
        {"one-digit type", "1234", 5, "1234005"},
        {"ID code cut to its length", "12345678", 15, "12345615"},
    };
    std::vector<AppendAlarmArgs> events;
    SetAppendAlarmHookForTests([&](const AppendAlarmArgs& a) { events.push_back(a); });
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        s().AliveTestType = c.type;
        setNow(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)));
        // The table is loaded after the clock went back to 10:00, so its interval of 10 minutes
        // expires at 10:10. An object of an earlier case would next expire at 10:21, after the
        // last pass here, and so adds no event.
        const auto tr = translation("Objects" + std::to_string(n++),
                                    "FORMAT=1,6,0,0,7,2\r\n" + std::string(c.idCode) + ";Object;10;;;;;;;;\r\n");
        minutes(10);
        EXPECT_TRUE(events.empty()) << "the expiry 10:10 is not yet before the pass at 10:10";
        minutes(1);
        ASSERT_EQ(events.size(), 1u);
        const AppendAlarmArgs& a = events[0];
        EXPECT_EQ(a.DefaultAlarmCode, c.code);
        // The alarm carries the time of the pass that found the expiry, 10:11, and not the expiry
        // itself, 10:10.
        EXPECT_EQ(a.AlarmTime, Now());
        EXPECT_EQ(a.ProtocolType, tr->m_FileName);
        EXPECT_EQ(a.DefaultPrio, -1);
        EXPECT_EQ(a.DefaultType, c.type);
        EXPECT_EQ(a.ForcedTypeCode, std::to_string(c.type));
        EXPECT_EQ(a.SpecificTranslationToUse, tr);
        EXPECT_EQ(a.PortObject, nullptr);
        EXPECT_EQ(a.TranslationNumberToUse, 0);
        EXPECT_TRUE(a.ExtraText.empty() && a.ObjectID.empty() && a.XMLDocument.empty());
    }
}

// What a pass over many silent objects leaves: the alarms in collection
// order (number, code, time, status, object), the day file, the objects'
// state and the pass's own log lines.
struct PassResult {
    std::vector<std::string> alarms;
    std::string dayFile;
    std::string objects;
    std::vector<std::string> logLines;
    size_t files = 0;
};

class ManyObjects : public AliveTestSupervision {
protected:
    // 2000 objects whose alive tests (10 s with /SPEEDUPALIVETEST) have all
    // expired.
    void prepare()
    {
        s().AliveTestType = 15;
        s().AliveTestDebug = true;
        s().SpeedUpAliveTest = true;
        // The ID codes run from 1000 to 2999, so each fills the four positions of the format
        // exactly and no two objects share one.
        std::string objects = "FORMAT=1,4,0,0,5,2\r\n";
        for (int i = 0; i < 2000; ++i)
            objects += std::to_string(1000 + i) + ";Object " + std::to_string(i) + ";10;;;;;;;;\r\n";
        translation("Many", objects, "15;2;Alive test missing;\r\n");
        advance(30);
    }
    // Reads the alarms from the current station but the files from the given folder, so it must be
    // called while the station of that folder is still the current one.
    PassResult result(const TempFolder& folder)
    {
        PassResult r;
        // The alarm number is part of the text, so a different order of numbering shows up as a
        // difference too.
        for (const auto& a : s().AlarmCollection)
            r.alarms.push_back(std::to_string(a->m_AlarmId) + "|" + a->m_AlarmCode + "|" +
                               FormatVbDate(a->m_TimeStamp, "YYYYMMDDHHNNSS") + "|" + std::to_string(a->m_Status) +
                               "|" + a->m_TranslatedIDCode);
        r.dayFile = folder.read("AlarmFiles/2024-03-15.ALM");
        // The objects' state, folded into the file as a start does.
        SettleObjectStateAtStart();
        r.objects = folder.read("Data/Many.LastEvents");
        for (const std::string& line : SplitLines(test::systemLogText(folder.path())))
            if (line.find("AliveTest") != std::string::npos)
                r.logLines.push_back(line);
        r.files = ListFiles(folder.path() + "Data/Events", "*.eve").size();
        return r;
    }

    TempFolder other;  // the data folder of the pass in one go
};

TEST_F(ManyObjects, PortTimersPassGoesOnBetweenOtherEventsWithTheResultOfOneGo)
{
    prepare();
    bool servedBetween = false;
    // Queued before the pass starts, this runs at the first return to the event loop. A pass that
    // ran to its end without returning would no longer be under way by then.
    QTimer::singleShot(0, [&] { servedBetween = SupervisionPassUnderWay(); });
    Timer_Open_Timer();
    ASSERT_TRUE(pump([] { return !SupervisionPassUnderWay(); }));
    EXPECT_TRUE(servedBetween) << "the pass held the loop to its end";
    const PassResult inSlices = result(dir);
    // Stops here if the sliced pass raised too few alarms, as two empty results would compare
    // equal below.
    ASSERT_EQ(inSlices.alarms.size(), 2000u);

    // The same pass in one go, on a station of its own.
    for (const char* folder : {"Settings", "Data/Events", "LogFiles", "AlarmFiles"})
        MakeDir(other.path() + folder);
    // The old station must be gone before the new one is built. Assigning alone would construct
    // the second while the first still existed.
    st.reset();
    st = std::make_unique<ScopedStation>(other.path(), other.path());
    s().AlarmDateFormat = "YYYY-MM-DD";
    s().AlarmTimeFormat = "HH:NN:SS";
    // Both limits leave room for the 2000 alarms of the pass.
    s().MaxAlarms = 5000;
    s().MaxTestAlarms = 5000;
    InstallAlarmListViews(s());
    // Back to the start time of the first run, so that both passes take place at 10:00:30 and
    // their time stamps can be compared.
    setNow(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)));
    // Copying the files of the first run gives both stations the same table.
    other.write("Settings/Many.IDCode", dir.read("Settings/Many.IDCode"));
    other.write("Settings/Many.TypeCode", dir.read("Settings/Many.TypeCode"));
    // These settings belong to the new station and must match those in prepare(); otherwise a
    // difference in settings would look like one caused by slicing.
    s().AliveTestType = 15;
    s().AliveTestDebug = true;
    s().SpeedUpAliveTest = true;
    FindOrReloadTranslation("Many", true);
    advance(30);
    SuperviseAliveTestsAndServicePeriods(Now());
    const PassResult inOneGo = result(other);

    EXPECT_EQ(inSlices.alarms, inOneGo.alarms);
    EXPECT_EQ(inSlices.dayFile, inOneGo.dayFile);
    EXPECT_EQ(inSlices.objects, inOneGo.objects);
    EXPECT_EQ(inSlices.logLines, inOneGo.logLines);
    EXPECT_EQ(inSlices.files, inOneGo.files);
}

// The pass takes the objects of a translation a slice at a time as well:
// the more objects, the more slices (each a return to the event loop)
// before the first of them is looked at, where taking them all in one item
// would hold the loop as long as the table is large.
TEST_F(AliveTestSupervision, ThePassTakesItsObjectsOverSlicesThatGrowWithTheTable)
{
    s().AliveTestType = 15;
    s().SpeedUpAliveTest = true;
    SlicedJob& job = mainLoop().SupervisionJob;
    job.SetShare(1, 0);
    // Slices of one item each, run one after the other, until the first
    // object, the only one silent past its alive test, raised its alarm.
    auto slicesBeforeTheFirstAlarm = [&](const std::string& name, int objects) {
        // Just the first object has an interval of 10, the others 3600. With the sped-up test
        // these count as seconds, so after 30 seconds one object has expired, whatever the size of
        // the table.
        std::string text = "FORMAT=1,6,0,0,7,2\r\n";
        for (int i = 0; i < objects; ++i)
            text += std::to_string(100000 + i) + ";Object;" + (i == 0 ? "10" : "3600") + ";;;;;;;;\r\n";
        // Without this the objects of the previous table would still be in the pass and add to the
        // slices counted for the next one.
        s().TranslationCollection.clear();
        translation(name, text, "15;2;Alive test missing;\r\n");
        advance(30);
        const size_t before = s().AlarmCollection.size();
        StartSupervisionPass(Now());
        int slices = 1;
        // Stops at the alarm, at the end of the pass or at a limit well above the number of
        // objects, so a pass that makes no progress fails the test instead of hanging it.
        while (s().AlarmCollection.size() == before && SupervisionPassUnderWay() && slices < 10 * objects) {
            job.RunItemsNow(1);
            ++slices;
        }
        EXPECT_EQ(s().AlarmCollection.size(), before + 1);
        // Finishes the pass so that the next call starts a new one, and shows that the remaining
        // objects raise nothing.
        job.RunToEnd();
        EXPECT_EQ(s().AlarmCollection.size(), before + 1) << "one object silent, one alarm";
        return slices;
    };
    // Taking a whole table in one item would give about the same count for both sizes. The large
    // table has 15,000 objects more, which must show as at least ten more slices.
    const int small = slicesBeforeTheFirstAlarm("Small", 5000);
    const int large = slicesBeforeTheFirstAlarm("Large", 20000);
    job.SetShare(8, DefaultSliceMs);
    EXPECT_GE(large - small, 10) << small << " slices at 5,000 objects, " << large << " at 20,000";
}

TEST_F(AliveTestSupervision, SilentObjectRaisesAnAlarmPerIntervalOrOnceByBehaviour)
{
    for (int16_t behaviour : {0, 1}) {
        SCOPED_TRACE("behaviour " + std::to_string(behaviour));
        s().AlarmCollection.clear();
        s().AliveTestBehaviour = behaviour;
        s().AliveTestType = 15;
        setNow(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)));
        translation(behaviour == 0 ? "B0" : "B1", "FORMAT=1,4,0,0,5,2\r\n1234;Object;10;;;;;;;;\r\n",
                    "15;2;Alive test missing;\r\n");
        // The first expiry is 10:10, found at 10:11. The next are 10:21, found at 10:22, and
        // 10:32, found at 10:33; the one after that, 10:43, lies beyond the last pass at 10:35. An
        // object left from the first round therefore adds nothing to the second.
        minutes(35);
        const auto alarms = alarmsOfType("15");
        if (behaviour == 0) {
            ASSERT_EQ(alarms.size(), 3u);
            // Each next expiry counts from the pass that found the last one.
            EXPECT_EQ(ms(alarms[0]->m_TimeStamp), ms(at(10, 11)));
            EXPECT_EQ(ms(alarms[1]->m_TimeStamp), ms(at(10, 22)));
            EXPECT_EQ(ms(alarms[2]->m_TimeStamp), ms(at(10, 33)));
        } else {
            ASSERT_EQ(alarms.size(), 1u);
            EXPECT_EQ(ms(alarms[0]->m_TimeStamp), ms(at(10, 11)));
        }
        EXPECT_EQ(alarms[0]->m_TranslatedIDCode, "Object");
        EXPECT_EQ(alarms[0]->m_TranslatedTypeCode, "Alive test missing");
    }
}

TEST_F(AliveTestSupervision, OwnAlarmIsNoSignOfLifeFromTheObject)
{
    s().AliveTestType = 15;
    s().AliveTest2Type = 16;
    s().AliveTestDebug = true;
    // Alive test 1 every 60 minutes, alive test 2 every 10 minutes.
    const auto tr = translation("Objects", "FORMAT=1,4,0,0,5,2\r\n1234;Object;60;;;;;;;;10\r\n",
                                "15;2;Alive test missing;\r\n16;2;Alive test 2 missing;\r\n");
    const auto obj = tr->FindIdCode("1234");
    ASSERT_TRUE(obj);
    ASSERT_EQ(ms(obj->GetNextAliveTestExpirationTime(1)), ms(at(11, 0)));
    ASSERT_EQ(obj->m_LastIncomingEvent, 0);

    // Alive test 2 expires at 10:10 and is found at 10:11. If its alarm counted as a message from
    // the object, alive test 1 would restart and move from 11:00 to 11:11.
    minutes(11);
    ASSERT_EQ(alarmsOfType("16").size(), 1u);
    EXPECT_EQ(obj->m_LastIncomingEvent, 0) << "the object has not been heard";
    EXPECT_EQ(ms(obj->GetNextAliveTestExpirationTime(1)), ms(at(11, 0))) << "alive test 1 was not restarted";
    EXPECT_EQ(ms(obj->GetNextAliveTestExpirationTime(2)), ms(at(10, 21)));
    EXPECT_TRUE(obj->m_AliveTest2IntervalHasExceeded);
    EXPECT_FALSE(obj->m_AliveTestIntervalHasExceeded);

    const std::string log = logText();
    EXPECT_NE(log.find("Changing AliveTest2 '1234' from "), std::string::npos) << log;
    EXPECT_NE(log.find("Changed AliveTest2 '1234' to "), std::string::npos) << log;
    EXPECT_EQ(log.find("incoming event"), std::string::npos) << log;
}

TEST_F(AliveTestSupervision, OwnAlarmNeverEndsAnExpiredAliveTest2)
{
    // An alarm with the priority that restarts alive test 2 would end an
    // expired alive test 2 if it came from the object.
    s().AliveTestType = 15;
    s().AliveTest2ResetTimerPrio = 7;
    s().AliveTest2TypeReset = 17;
    // Type 15 has priority 7, the one that restarts alive test 2, so the alarm of alive test 1
    // meets the condition by its priority. An end of alive test 2 would show as an alarm of type
    // 17.
    const auto tr = translation("Objects", "FORMAT=1,4,0,0,5,2\r\n1234;Object;10;;;;;;;;600\r\n",
                                "15;7;Alive test missing;\r\n17;3;Alive test 2 restored;\r\n");
    const auto obj = tr->FindIdCode("1234");
    // Set by hand, because the interval of 600 minutes does not run out within the 11 minutes of
    // this test.
    obj->m_AliveTest2IntervalHasExceeded = true;
    minutes(11);
    EXPECT_EQ(alarmsOfType("15").size(), 1u);
    EXPECT_TRUE(alarmsOfType("17").empty());
    EXPECT_TRUE(obj->m_AliveTest2IntervalHasExceeded);
}

TEST_F(AliveTestSupervision, ExpiredAliveTest1IsQueuedOnExportPorts)
{
    auto exportPort = std::make_shared<cPort>();
    exportPort->m_MessageFormat = MessageFormat::RobofonRBM600Export;
    auto textPort = std::make_shared<cPort>();
    textPort->m_MessageFormat = MessageFormat::Text;
    // The text port comes first, so the telegram must be placed by message format and not by
    // position in the collection.
    s().PortCollection = {textPort, exportPort};
    s().AliveTestType = 15;
    s().AliveTest2Type = 16;
    // The first object fills the two fields that become the telegram's alarm code and protocol
    // type, and has both alive tests expiring at 10:10. The second leaves those fields empty: it
    // raises its alarm but queues no telegram.
    translation("Objects",
                "FORMAT=1,4,0,0,5,2\r\n1234;Exported;10;;ABC12345;41;;;;;10\r\n5678;Not exported;10;;;;;;;;\r\n");
    minutes(11);
    EXPECT_EQ(alarmsOfType("15").size(), 2u);
    EXPECT_EQ(alarmsOfType("16").size(), 1u);
    ASSERT_EQ(exportPort->m_26ByteTelegramsToSend.size(), 1u) << "alive test 2 queues nothing";
    const c26ByteTelegram& t = exportPort->m_26ByteTelegramsToSend.front();
    EXPECT_EQ(t.m_AlarmCode, "ABC12345");
    EXPECT_EQ(t.m_ProtocolType, "41");
    EXPECT_EQ(t.m_SendTimer, 0);
    EXPECT_EQ(t.m_NumberOfTransmissions, 0);
    EXPECT_TRUE(textPort->m_26ByteTelegramsToSend.empty());
}

TEST_F(AliveTestSupervision, ServicePeriodsEndByTheClock)
{
    const VbDate T = Now();
    // Dates are counted in days, and a day has 1440 minutes.
    const VbDate minute = 1.0 / 1440;
    // The comparison with the end is strict, so a period ending exactly at T goes on. A
    // LoggingOnlyPeriod becomes LoggingOnlyUntilEnd once its begin has passed, and InUse in the
    // same pass if its end has passed as well. The modes LoggingOnly and InUse ignore the dates.
    struct Case {
        const char* idCode;
        int16_t mode;
        VbDate begin;
        VbDate end;
        int16_t after;
    } cases[] = {
        {"1001", LoggingOnlyUntilEnd, T - 60 * minute, T, LoggingOnlyUntilEnd},  // the end is not before T
        {"1002", LoggingOnlyUntilEnd, T - 60 * minute, T - minute, InUse},
        {"1003", LoggingOnlyPeriod, T - minute, T + minute, LoggingOnlyUntilEnd},
        {"1004", LoggingOnlyPeriod, T - 2 * minute, T - minute, InUse},
        {"1005", LoggingOnlyPeriod, T + minute, T + 2 * minute, LoggingOnlyPeriod},
        {"1006", LoggingOnly, T - 2 * minute, T - minute, LoggingOnly},
        {"1007", InUse, T - 2 * minute, T - minute, InUse},
    };
    std::string file = "FORMAT=1,4\r\n";
    for (const Case& c : cases)
        file += std::string(c.idCode) + ";Object;;;;;;;;;\r\n";
    const auto tr = translation("Objects", file);
    for (const Case& c : cases) {
        const auto obj = tr->FindIdCode(c.idCode);
        obj->m_ServiceMode = c.mode;
        obj->m_ServicePeriodBegin = c.begin;
        obj->m_ServicePeriodEnd = c.end;
    }
    // The pass gets the same T the cases were built from, which keeps the end of object 1001
    // exactly equal to the time of the pass.
    SuperviseAliveTestsAndServicePeriods(T);
    for (const Case& c : cases)
        EXPECT_EQ(tr->FindIdCode(c.idCode)->m_ServiceMode, c.after) << c.idCode;
    EXPECT_FALSE(FileExists(ServiceOutFilePath("Objects"))) << "a stand-alone station writes no line";
    EXPECT_TRUE(s().AlarmCollection.empty());
}

TEST_F(AliveTestSupervision, ServerPublishesEachStepOfAPeriodThatBeganAndEnded)
{
    s().IsNetworkServer = true;
    std::vector<int16_t> sent;
    // The mode is read during the call. If the server published after both steps instead of after
    // each, the list would not hold the intermediate mode 1.
    loop().SendServiceModeToClients = [&](const std::shared_ptr<cTranslate>&, const std::shared_ptr<cIDCode>& obj) {
        sent.push_back(obj->m_ServiceMode);
    };
    const auto tr = translation("Objects", "FORMAT=1,4\r\n1234;Object;;;;;;;;;\r\n");
    const auto obj = tr->FindIdCode("1234");
    obj->m_ServiceMode = LoggingOnlyPeriod;
    // Both times lie before the pass at 10:00, so a single pass has to take the begin and the end
    // one after the other.
    obj->m_ServicePeriodBegin = at(8, 0);
    obj->m_ServicePeriodEnd = at(9, 0);
    pass();
    EXPECT_EQ(sent, (std::vector<int16_t>{1, 0}));
    std::string out;
    ASSERT_TRUE(ReadWholeFile(ServiceOutFilePath("Objects"), out));
    // Each step adds a line with ID code, new mode, begin and end, in the order in which the steps
    // were sent to the clients.
    EXPECT_EQ(out, "1234;1;20240315080000;20240315090000\r\n1234;0;20240315080000;20240315090000\r\n");
}

} // namespace
