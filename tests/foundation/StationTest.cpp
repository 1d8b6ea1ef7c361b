/*
 * Checks the Station object that holds the program's settings, and the model behind the system log
 * list. Most tests build a Station directly, set fields or call a setter, and compare the results.
 * Setting a field does not limit it: values are brought into range when ApplySettingLimits runs,
 * so the tests call it after setting them. Only the scoping test goes through station(), which
 * returns the instance made current by the innermost ScopedStation.
 */
#include "app/Station.h"
#include "common/TestSupport.h"
#include "lists/SystemLogModel.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(Station, FoldersEndInASlashAndFollowTheRole)
{
    // One path comes without its closing slash and one with it; both must end in exactly one,
    // since the folder names are appended directly.
    Station s("/data/station", "/opt/orvane/");
    EXPECT_EQ(s.DataPath, "/data/station/");
    EXPECT_EQ(s.ProgramPath, "/opt/orvane/");
    EXPECT_EQ(s.MainIniFile(), "/data/station/Settings/Orvane.INI");
    EXPECT_EQ(s.LogFilesFolder(), "/data/station/LogFiles/");
    EXPECT_EQ(s.AlarmFilesFolder(), "/data/station/AlarmFiles/");
    // The role is changed on a finished station, so the folders have to be worked out when asked
    // for and not fixed in the constructor.
    s.IsNetworkClient = true;
    EXPECT_EQ(s.LogFilesFolder(), "/data/station/LogFiles_Client/");
    EXPECT_EQ(s.AlarmFilesFolder(), "/data/station/AlarmFiles_Client/");
}

TEST(Station, ScopedStationRestoresThePreviousOne)
{
    test::TempFolder a, b;
    ScopedStation outer{a.path()};
    EXPECT_EQ(&station(), &outer.get());
    {
        // Becomes the current station for this block only; its destructor must put outer back, not
        // clear the current station.
        ScopedStation inner{b.path()};
        EXPECT_EQ(&station(), &inner.get());
        EXPECT_EQ(station().DataPath, b.path());
    }
    EXPECT_EQ(&station(), &outer.get());
}

TEST(Station, DefaultsAreTheValuesOfTheDefaultKeys)
{
    Station s;
    Station fromDefaults;
    // A fresh Station must already hold what the default keys give after limiting. MaxAlarms is
    // therefore 2500 and not 5000: a test limit of -99 has the maximum halved.
    fromDefaults.SetMaxAlarms(5000, -99);
    fromDefaults.AutoAckResetEventsTimeout = 0;
    fromDefaults.ApplySettingLimits();
    EXPECT_EQ(s.MaxAlarms, fromDefaults.MaxAlarms);
    EXPECT_EQ(s.MaxTestAlarms, fromDefaults.MaxTestAlarms);
    EXPECT_EQ(s.AutoAckResetEventsTimeout, fromDefaults.AutoAckResetEventsTimeout);
    EXPECT_EQ(s.MaxAlarms, 2500);
    EXPECT_EQ(s.LogViewSize, 1000);
    EXPECT_EQ(s.DebugViewSize, 200);
    EXPECT_EQ(s.LogFileSavePeriod, 30);
    EXPECT_EQ(s.StatusToBePassedToNimbus, Station::NormalizeStatusList("0,1,2,3,4"));
    EXPECT_TRUE(s.AlarmPopup);
    EXPECT_TRUE(s.SIAAsciiBlockAsSeparateEvent);
    EXPECT_EQ(s.AliveTest2ResetTimerPrio, 9999);
    EXPECT_FALSE(s.ListBackColor.has_value());
}

TEST(Station, LimitsOfTheNumericSettings)
{
    // set puts raw values in the fields and check looks at them after the limits have run. Both
    // are free of captures from the test, so a row can be applied to more than one station.
    struct Case {
        const char* name;
        std::function<void(Station&)> set;
        std::function<bool(const Station&)> check;
    };
    const Case cases[] = {
        {"picture time above 60000", [](Station& s) { s.AlarmPictureTime = 70000; s.SpeechPictureTime = -5; },
         [](const Station& s) { return s.AlarmPictureTime == 60000 && s.SpeechPictureTime == -1; }},
        {"negative repeat ack", [](Station& s) { s.AutoAckRepeatedEvents = -3; },
         [](const Station& s) { return s.AutoAckRepeatedEvents == 0; }},
        {"reset ack out of range", [](Station& s) { s.AutoAckResetEvents = 5; },
         [](const Station& s) { return s.AutoAckResetEvents == 0; }},
        {"reset ack in range", [](Station& s) { s.AutoAckResetEvents = 4; },
         [](const Station& s) { return s.AutoAckResetEvents == 4; }},
        {"reset ack timeout", [](Station& s) { s.AutoAckResetEventsTimeout = -2; },
         [](const Station& s) { return s.AutoAckResetEventsTimeout == 1; }},
        {"reload below 5", [](Station& s) { s.AutoReloadTranslations = 3; },
         [](const Station& s) { return s.AutoReloadTranslations == 5; }},
        {"reload off stays", [](Station& s) { s.AutoReloadTranslations = 0; },
         [](const Station& s) { return s.AutoReloadTranslations == 0; }},
        {"nimbus delay small", [](Station& s) { s.NimbusDelayAndWaitForAck = 2; s.NimbusRetryFailedTransmissions = true; },
         [](const Station& s) { return s.NimbusDelayAndWaitForAck == 5 && s.NimbusRetryFailedTransmissions; }},
        {"nimbus delay negative", [](Station& s) { s.NimbusDelayAndWaitForAck = -1; },
         [](const Station& s) { return s.NimbusDelayAndWaitForAck == 5; }},
        {"no delay, no retry", [](Station& s) { s.NimbusDelayAndWaitForAck = 0; s.NimbusRetryFailedTransmissions = true; },
         [](const Station& s) { return !s.NimbusRetryFailedTransmissions; }},
        {"small comment", [](Station& s) { s.SmallCommentSize = 200; },
         [](const Station& s) { return s.SmallCommentSize == 128; }},
        {"small comment negative", [](Station& s) { s.SmallCommentSize = -1; },
         [](const Station& s) { return s.SmallCommentSize == 0; }},
        {"held resets", [](Station& s) { s.UnAssociatedResetEventsTimeout = -9; },
         [](const Station& s) { return s.UnAssociatedResetEventsTimeout == 0; }},
        {"queue texts trimmed", [](Station& s) { s.MSMQFormatName = "  DIRECT=OS:x  "; },
         [](const Station& s) { return s.MSMQFormatName == "DIRECT=OS:x"; }},
        {"service forces windows off",
         [](Station& s) { s.RunningAsService = true; s.AlarmPictureTime = 500; s.AlarmSound = 3; s.AutoViewMap = true; },
         [](const Station& s) { return s.AlarmPictureTime == -1 && !s.AlarmPopup && s.AlarmSound == 0 && !s.AutoViewMap; }},
        {"client has no paging link, printer or relay",
         [](Station& s) { s.IsNetworkClient = true; s.NimbusPort = 4000; s.RelayPort = 2; s.PrinterPort = 1; },
         [](const Station& s) { return s.NimbusPort == -1 && s.RelayPort == -1 && s.PrinterPort == -1; }},
    };
    for (const Case& c : cases) {
        // A new station for each row, so no value set by one row can reach the next.
        Station s;
        c.set(s);
        s.ApplySettingLimits();
        EXPECT_TRUE(c.check(s)) << c.name;
        // Applying the limits again changes nothing.
        Station again;
        // Sets the same raw values on a second station and limits them twice. A limited value must
        // be a fixed point: 200 becomes 128 and stays 128.
        c.set(again);
        again.ApplySettingLimits();
        again.ApplySettingLimits();
        EXPECT_TRUE(c.check(again)) << c.name;
    }
}

TEST(Station, MaxAlarmsHalvedForTheDefaultTestLimit)
{
    // The half is rounded to the even number: 5001 / 2 = 2500.5 gives 2500, and 5003 / 2 = 2501.5
    // gives 2502, where integer division would give 2501. With a test limit of its own, as in
    // {100, 50}, nothing is halved.
    const struct { int32_t max, test, expMax, expTest; } cases[] = {
        {5000, -99, 2500, 2500}, {5001, -99, 2500, 2500}, {5003, -99, 2502, 2502}, {100, 50, 100, 50}, {0, -99, 0, 0},
    };
    for (const auto& c : cases) {
        Station s;
        s.SetMaxAlarms(c.max, c.test);
        EXPECT_EQ(s.MaxAlarms, c.expMax) << c.max;
        EXPECT_EQ(s.MaxTestAlarms, c.expTest) << c.max;
    }
}

TEST(Station, KeyTextConversions)
{
    // "-1" is a number and not a range with an empty start. An upper end below the lower one is
    // raised to it, so "5-3" gives 5 to 5, and a part that is no number counts as 0.
    const struct { const char* text; int16_t from, to; } ranges[] = {
        {"-1", -1, -1}, {"3-5", 3, 5}, {"5-3", 5, 5}, {"7", 7, 7}, {"", 0, 0}, {"abc-2", 0, 2}, {" 2 - 9", 2, 9},
    };
    for (const auto& r : ranges) {
        // Starts at 99, which no row expects, so a result the parser failed to write is noticed.
        int16_t from = 99, to = 99;
        Station::ParsePrioRange(r.text, from, to);
        EXPECT_EQ(from, r.from) << r.text;
        EXPECT_EQ(to, r.to) << r.text;
    }
    // The commas at both ends put each status between two commas, the first and last included. An
    // empty list still gets both.
    EXPECT_EQ(Station::NormalizeStatusList(" 0, 1 ,2 "), ",0,1,2,");
    EXPECT_EQ(Station::NormalizeStatusList(""), ",,");
    EXPECT_EQ(Station::ParseBackColor("FF8000"), std::optional<uint32_t>(0xFF8000));
    EXPECT_EQ(Station::ParseBackColor("00ff01"), std::optional<uint32_t>(0x00FF01));
    EXPECT_EQ(Station::ParseBackColor(""), std::nullopt);
    // Pairs read as red, green, blue; a short text leaves the missing colours 0.
    EXPECT_EQ(Station::ParseBackColor("FFFF"), std::optional<uint32_t>(0xFFFF00));
    // The two readings differ for numbers other than 0 and 1: BoolSetting takes any of those tried
    // here as true, BoolSettingIsOne only "1".
    EXPECT_TRUE(Station::BoolSetting("-1"));
    EXPECT_TRUE(Station::BoolSetting("2"));
    EXPECT_FALSE(Station::BoolSetting("0"));
    EXPECT_FALSE(Station::BoolSetting(""));
    EXPECT_TRUE(Station::BoolSettingIsOne("1"));
    EXPECT_FALSE(Station::BoolSettingIsOne("-1"));
    EXPECT_FALSE(Station::BoolSettingIsOne("2"));
}

TEST(Station, RandomNumbersAreRepeatableFromASeed)
{
    Station a, b;
    a.Randomize(42);
    b.Randomize(42);
    for (int i = 0; i < 5; ++i) {
        // Each station draws once a round, so the two sequences stay in step and are compared draw
        // by draw.
        const double x = a.Rnd();
        EXPECT_EQ(x, b.Rnd());
        EXPECT_GE(x, 0.0);
        EXPECT_LT(x, 1.0);
    }
}

TEST(SystemLogModel, RowsColumnsAndTrimming)
{
    SystemLogModel m;
    int inserted = 0;
    QObject::connect(&m, &QAbstractItemModel::rowsInserted, [&inserted] { ++inserted; });
    // The text is given in single bytes, C5 for Å and F6 for ö as in Latin-1, and data() must
    // return it as Unicode. Each escape ends where it should because the letter after it is no hex
    // digit.
    m.addRow("24-03-05", 2, "08:07:06", "\xC5ngstr\xF6m");
    m.addRow("", 0, "", "more");
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.columnCount(), 3);
    EXPECT_EQ(m.data(m.index(0, 2)).toString(), QString::fromUtf8("Ångström"));
    EXPECT_EQ(m.data(m.index(0, 0), SystemLogModel::CategoryRole).toInt(), 2);
    EXPECT_EQ(m.data(m.index(1, 1)).toString(), QString());
    m.setRowText(1, "changed");
    EXPECT_EQ(m.row(1).text, "changed");
    // Trimming drops rows from the front: the row left over is the one that was at index 1.
    m.trimTo(1);
    EXPECT_EQ(m.count(), 1);
    EXPECT_EQ(m.row(0).text, "changed");
    // A limit above the number of rows leaves the model as it is.
    m.trimTo(5);
    EXPECT_EQ(m.count(), 1);
}

} // namespace
