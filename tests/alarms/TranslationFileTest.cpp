// Reading .IDCode and .TypeCode files into translations, reloads that keep
// the state of surviving objects, and the object index.
#include "AlarmsFixture.h"

#include "alarms/translation/LastEvents.h"
#include "alarms/translation/cTranslate.h"

using namespace orvane;
using namespace orvane::test;

// Writes translation files into the test's Settings folder and loads them through
// FindOrReloadTranslation. Loading clears the deletion mark of what it finds again but leaves the
// rest in the list, so Reload here also does the sweep that removes it.
class TranslationFileTest : public AlarmsFixture {
protected:
    void Files(const std::string& name, const std::string& idCode, const std::string& typeCode = {})
    {
        dir.write("Settings/" + name + ".IDCode", idCode);
        // An empty text writes no .TypeCode file, and one written earlier stays on disk. Leaving
        // the argument out does not take type codes away.
        if (!typeCode.empty())
            dir.write("Settings/" + name + ".TypeCode", typeCode);
    }
    // A reload pass for one translation: everything marked, then asked for.
    std::shared_ptr<cTranslate> Reload(const std::string& name, bool firstLoad = true)
    {
        // The marks must be set before the call: an unmarked translation is returned as it is,
        // without reading its file.
        for (const auto& t : s().TranslationCollection) {
            for (const auto& o : t->m_IdCodes)
                o->m_IsToBeDeleted = true;
            t->m_IsToBeDeleted = true;
        }
        auto t = FindOrReloadTranslation(name, firstLoad);
        auto& v = t->m_IdCodes;
        // Objects still marked were not in the file this time. The index holds positions in this
        // list, so it must be dropped after the erase or it would point at the wrong objects.
        v.erase(std::remove_if(v.begin(), v.end(), [](const auto& o) { return o->m_IsToBeDeleted; }), v.end());
        t->InvalidateIndex();
        return t;
    }
    std::vector<std::string> Ids(const cTranslate& t)
    {
        // Gives "id/originator", or the ID code alone when there is no originator, in collection
        // order.
        std::vector<std::string> ids;
        for (const auto& o : t.m_IdCodes)
            ids.push_back(o->m_IdCode + (o->m_Originator.empty() ? "" : "/" + o->m_Originator));
        return ids;
    }
};

TEST_F(TranslationFileTest, NewTranslationDefaults)
{
    Files("T", "1;One;\r\n");
    auto t = FindOrReloadTranslation("T", true);
    EXPECT_EQ(t->m_IdCode_Format_StartPos, 1);
    EXPECT_EQ(t->m_IdCode_Format_Length, 0);
    EXPECT_EQ(t->m_TypeCode_Format_StartPos, 1);
    EXPECT_EQ(t->m_TypeCode_Format_Length, 0);
    EXPECT_EQ(t->m_Prio_Format_StartPos, 1);
    EXPECT_EQ(t->m_Prio_Format_Length, 0);
    // Group and zone start at 0 until a FORMAT line is read. FormatLines shows that any such line
    // lifts them to 1, even one that names only the ID code.
    EXPECT_EQ(t->m_Group_Format_StartPos, 0);
    EXPECT_EQ(t->m_Zone_Format_StartPos, 0);
    EXPECT_EQ(t->m_Padding_Count, 0);
    EXPECT_EQ(t->m_ZeroTrim, 0);
    EXPECT_FALSE(t->m_IsToBeDeleted);
    ASSERT_EQ(s().TranslationCollection.size(), 1u);
    // A time stamp other than 0 means the file was found and read; 0 stands for no file.
    EXPECT_NE(t->m_FileTimeStampIDCode, 0);
    EXPECT_EQ(t->m_FileTimeStampTypeCode, 0);  // no .TypeCode file
    EXPECT_TRUE(t->m_TypeCodes.empty());
}

TEST_F(TranslationFileTest, FormatLines)
{
    // The line holds pairs of start and length in the order ID code, priority, type code, group,
    // zone. A start below 1 becomes 1 and a negative length becomes 0. Halves round to the even
    // number, so 2.5,3.5 gives 2 and 4. The start 40000 does not fit in 16 bits and leaves the
    // default 1, but the length after it is still taken.
    struct Case {
        const char* name;
        std::string line;
        std::array<int16_t, 10> expected;  // id s/l, prio s/l, type s/l, group s/l, zone s/l
    } cases[] = {
        {"all ten", "FORMAT=2,4,6,1,7,2,9,1,10,3", {2, 4, 6, 1, 7, 2, 9, 1, 10, 3}},
        {"only the ID code", "FORMAT=3,5", {3, 5, 1, 0, 1, 0, 1, 0, 1, 0}},
        {"start 0 and negative length", "FORMAT=0,-2,1,1", {1, 0, 1, 1, 1, 0, 1, 0, 1, 0}},
        {"zone start 0 becomes 1", "FORMAT=1,4,0,0,0,0,0,0,0,5", {1, 4, 1, 0, 1, 0, 1, 0, 1, 5}},
        {"lower case prefix", "format=2,2", {2, 2, 1, 0, 1, 0, 1, 0, 1, 0}},
        {"fractions round to even", "FORMAT=2.5,3.5", {2, 4, 1, 0, 1, 0, 1, 0, 1, 0}},
        {"too large keeps the start", "FORMAT=40000,3", {1, 3, 1, 0, 1, 0, 1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        // Each case needs a name of its own. A translation already loaded would be returned
        // unread, with the positions of the case before it.
        const std::string name = std::string("F") + std::to_string(&c - cases);
        Files(name, c.line + "\r\n1;x\r\n");
        auto t = FindOrReloadTranslation(name, false);
        const std::array<int16_t, 10> got = {
            t->m_IdCode_Format_StartPos,   t->m_IdCode_Format_Length, t->m_Prio_Format_StartPos,
            t->m_Prio_Format_Length,       t->m_TypeCode_Format_StartPos, t->m_TypeCode_Format_Length,
            t->m_Group_Format_StartPos,    t->m_Group_Format_Length,  t->m_Zone_Format_StartPos,
            t->m_Zone_Format_Length};
        EXPECT_EQ(got, c.expected) << c.name;
        // The FORMAT line must not turn into an object, so the record "1" is the only one.
        EXPECT_EQ(Ids(*t), std::vector<std::string>{"1"}) << c.name;
    }
}

TEST_F(TranslationFileTest, PaddingLines)
{
    // The values are a count and a character code. The code must lie from 1 to 255 and the count
    // must be above 0; otherwise both stay 0, so a count is never left without its character.
    struct Case {
        std::string line;
        int16_t count, character;
    } cases[] = {
        {"PADDING=6,48", 6, 48}, {"padding=6,48", 6, 48}, {"PADDING=6,0", 0, 0}, {"PADDING=6,256", 0, 0},
        {"PADDING=0,48", 0, 0},  {"PADDING=3,255", 3, 255}, {"PADDING=", 0, 0},
    };
    for (const Case& c : cases) {
        const std::string name = "P" + std::to_string(&c - cases);
        // The header stands after the record here, which shows that it is recognised on a later
        // line too.
        Files(name, "1;x\r\n" + c.line + "\r\n");
        auto t = FindOrReloadTranslation(name, false);
        EXPECT_EQ(t->m_Padding_Count, c.count) << c.line;
        EXPECT_EQ(t->m_Padding_Character, c.character) << c.line;
    }
}

TEST_F(TranslationFileTest, ZeroTrimLineAndProgramDefault)
{
    // The program setting counts only for a file without a ZEROTRIM line. B turns trimming off
    // against a setting of true, and C turns it on against false.
    s().ZeroTrimObjectId = true;
    Files("A", "1;x\r\n");
    Files("B", "ZeroTrim=0\r\n1;x\r\n");
    Files("C", "ZEROTRIM=1\r\n");
    // The default is checked only as "not 0", while the line in C has to give exactly 1. Code that
    // reads this field should test it against 0.
    EXPECT_NE(FindOrReloadTranslation("A", false)->m_ZeroTrim, 0);
    EXPECT_EQ(FindOrReloadTranslation("B", false)->m_ZeroTrim, 0);
    s().ZeroTrimObjectId = false;
    EXPECT_EQ(FindOrReloadTranslation("C", false)->m_ZeroTrim, 1);
}

TEST_F(TranslationFileTest, RemovedHeadersKeepPositionsButNotZeroTrim)
{
    Files("T", "FORMAT=2,3\r\nPADDING=6,48\r\nZEROTRIM=1\r\n1;x\r\n");
    auto t = FindOrReloadTranslation("T", true);
    EXPECT_EQ(t->m_ZeroTrim, 1);
    // The same translation is loaded again without its headers. Positions and padding are written
    // only when their line is there, so the old values stay. Zero trimming is set at every load
    // and falls back to the program setting.
    Files("T", "1;x\r\n");
    Reload("T");
    EXPECT_EQ(t->m_IdCode_Format_StartPos, 2);
    EXPECT_EQ(t->m_IdCode_Format_Length, 3);
    EXPECT_EQ(t->m_Padding_Count, 6);
    EXPECT_EQ(t->m_Padding_Character, 48);
    EXPECT_EQ(t->m_ZeroTrim, 0);
}

TEST_F(TranslationFileTest, SecondHeaderLineIsARecord)
{
    // Only the first line of each header kind counts, so the length stays 4. The second ones are
    // split like any record: "padding=5/x" gives the ID code PADDING=5 and the originator X, both
    // in capitals.
    Files("T", "FORMAT=1,4\r\nFORMAT=2,2;name\r\nPADDING=4,48\r\npadding=5/x;n\r\n");
    auto t = FindOrReloadTranslation("T", false);
    EXPECT_EQ(t->m_IdCode_Format_Length, 4);
    EXPECT_EQ(Ids(*t), (std::vector<std::string>{"FORMAT=2,2", "PADDING=5/X"}));
    EXPECT_EQ(t->m_IdCodes[0]->m_ObjectName, "name");
}

TEST_F(TranslationFileTest, RecordFields)
{
    // Fields count from 0. The first is split at slashes into ID code and originator, and a third
    // part is dropped. Comment lines, blank lines and fields after number 10 are ignored.
    Files("T",
          "; comment line\r\n"
          "\r\n"
          "  abc/0701/tail ; The Name ; 60 ; map/1/2 ;  RC ; P ; Cust ; ; ; RID ; 08:00 ;ignored\r\n"
          "def;Other;;;;;;0;1;;\r\n"
          "ghi;Third;;;;;; 1 ;0\r\n");
    auto t = FindOrReloadTranslation("T", false);
    ASSERT_EQ(Ids(*t), (std::vector<std::string>{"ABC/0701", "DEF", "GHI"}));
    const cIDCode& a = *t->m_IdCodes[0];
    EXPECT_EQ(a.m_IdCode, "ABC");
    EXPECT_EQ(a.m_Originator, "0701");
    // Name and map keep their outer spaces, while the other text fields checked here are trimmed.
    EXPECT_EQ(a.m_ObjectName, " The Name ");
    EXPECT_EQ(a.m_AliveTestIntervalOrTimeStamps, "60");
    EXPECT_EQ(a.m_MapName, " map/1/2 ");
    EXPECT_EQ(a.m_RBM600ExportAlarmCode, "RC");
    EXPECT_EQ(a.m_RBM600ExportProtocol, "P");
    EXPECT_EQ(a.m_Customer, "Cust");
    EXPECT_TRUE(a.m_MatchCLIDToAcceptMessage);  // empty field 7
    EXPECT_FALSE(a.m_MatchCLIDForAliveTest);    // empty field 8
    EXPECT_EQ(a.m_ResetIdCode, "RID");
    EXPECT_EQ(a.m_AliveTest2IntervalOrTimeStamps, "08:00");
    const cIDCode& d = *t->m_IdCodes[1];
    // Fields 7 and 8 are switches with different defaults when empty: on for the accept message,
    // off for the alive test. This record and the next give both explicitly, the reverse of those
    // defaults first.
    EXPECT_FALSE(d.m_MatchCLIDToAcceptMessage);  // "0"
    EXPECT_TRUE(d.m_MatchCLIDForAliveTest);
    EXPECT_EQ(d.m_Originator, "");
    const cIDCode& g = *t->m_IdCodes[2];
    EXPECT_TRUE(g.m_MatchCLIDToAcceptMessage);  // " 1 "
    EXPECT_FALSE(g.m_MatchCLIDForAliveTest);
}

TEST_F(TranslationFileTest, SameIdCodeWithoutOriginatorMakesOneObject)
{
    // The later line wins as a whole. It has no map field, so the map of the first line is cleared
    // and not kept.
    Files("T", "12;First;;mapA\r\n12;Second\r\n");
    auto t = FindOrReloadTranslation("T", false);
    ASSERT_EQ(t->m_IdCodes.size(), 1u);
    EXPECT_EQ(t->m_IdCodes[0]->m_ObjectName, "Second");
    EXPECT_EQ(t->m_IdCodes[0]->m_MapName, "");
}

TEST_F(TranslationFileTest, DifferentOriginatorsAreDifferentObjects)
{
    // ID code and originator together make the key. The last line is put in capitals, matches 12/A
    // and updates that object in place, so it keeps position 0 and the plain 12 stays separate.
    Files("T", "12/A;Alpha\r\n12;Plain\r\n12/B;Beta\r\n12/a;Alpha again\r\n");
    auto t = FindOrReloadTranslation("T", false);
    EXPECT_EQ(Ids(*t), (std::vector<std::string>{"12/A", "12", "12/B"}));
    EXPECT_EQ(t->m_IdCodes[0]->m_ObjectName, "Alpha again");
}

TEST_F(TranslationFileTest, TypeCodes)
{
    // Unlike ID codes, type codes keep their case and their duplicates, so four lines give four
    // entries in file order. Fields are trimmed. The priority 70000 does not fit in 16 bits and
    // becomes 0, but its entry is kept.
    Files("T", "1;x\r\n",
          "; types\r\n"
          " Fire ; 3 ; Fire alarm ; rst \r\n"
          "fire;4;lower case kept\r\n"
          "Fire;5;duplicate kept\r\n"
          "Big;70000;too large\r\n"
          "\r\n");
    auto t = FindOrReloadTranslation("T", false);
    ASSERT_EQ(t->m_TypeCodes.size(), 4u);
    EXPECT_EQ(t->m_TypeCodes[0].m_TypeCode, "Fire");
    EXPECT_EQ(t->m_TypeCodes[0].m_Prio, 3);
    EXPECT_EQ(t->m_TypeCodes[0].m_Name, "Fire alarm");
    EXPECT_EQ(t->m_TypeCodes[0].m_ResetTypeCode, "rst");
    EXPECT_EQ(t->m_TypeCodes[1].m_TypeCode, "fire");
    EXPECT_EQ(t->m_TypeCodes[2].m_Prio, 5);
    EXPECT_EQ(t->m_TypeCodes[3].m_Prio, 0);
    EXPECT_NE(t->m_FileTimeStampTypeCode, 0);

    // Type codes are read anew at every load.
    Files("T", "1;x\r\n", "Only;1;one\r\n");
    Reload("T");
    // The list is replaced, not merged: none of the four earlier entries remains.
    ASSERT_EQ(t->m_TypeCodes.size(), 1u);
    EXPECT_EQ(t->m_TypeCodes[0].m_TypeCode, "Only");
}

TEST_F(TranslationFileTest, MissingFiles)
{
    // A name without files still gives a translation, empty and unmarked, so the caller does not
    // get a null pointer here.
    auto t = FindOrReloadTranslation("Nothing", true);
    EXPECT_TRUE(t->m_IdCodes.empty());
    EXPECT_EQ(t->m_FileTimeStampIDCode, 0);
    EXPECT_FALSE(t->m_IsToBeDeleted);
    EXPECT_EQ(t->m_FileName, "Nothing");

    // A reloaded translation whose .IDCode file went keeps its type codes;
    // its objects stay marked for the sweep.
    Files("T", "1;x\r\n", "A;1;a\r\n");
    auto t2 = FindOrReloadTranslation("T", true);
    QFile::remove(QString::fromStdString(dir.path() + "Settings/T.IDCode"));
    auto again = Reload("T");
    // The same object comes back although its file is gone. It is the sweep in Reload that removes
    // the marked ID code.
    EXPECT_EQ(again, t2);
    EXPECT_TRUE(t2->m_IdCodes.empty());
    EXPECT_EQ(t2->m_TypeCodes.size(), 1u);
}

TEST_F(TranslationFileTest, NamesAreFoundWithoutRegardToCase)
{
    Files("Trans", "1;x\r\n");
    auto a = FindOrReloadTranslation("Trans", true);
    // The second spelling finds the first translation, which keeps the name it was first loaded
    // under.
    auto b = FindOrReloadTranslation("TRANS", true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(s().TranslationCollection.size(), 1u);
    EXPECT_EQ(a->m_FileName, "Trans");
    // An unmarked translation is returned without reading its file again.
    Files("Trans", "1;x\r\n2;y\r\n");
    EXPECT_EQ(FindOrReloadTranslation("trans", true)->m_IdCodes.size(), 1u);
    // Files are found whatever the case of their names on disk.
    Files("lower", "9;z\r\n");
    EXPECT_EQ(FindOrReloadTranslation("LOWER", true)->m_IdCodes.size(), 1u);
}

TEST_F(TranslationFileTest, ReloadKeepsTheStateOfSurvivingObjects)
{
    Files("T", "1;One;60\r\n2;Two;60\r\n3;Three;30\r\n");
    auto t = FindOrReloadTranslation("T", true);
    // Held here so that the checks after the reload can tell an object updated in place from a new
    // one with the same ID code.
    auto one = t->m_IdCodes[0];
    auto three = t->m_IdCodes[2];
    const double expiry = one->GetNextAliveTestExpirationTime(1);
    // Times are in days, so 1e-8 allows less than a millisecond. The fixture's clock stands at
    // 10:00, and 60 minutes lead to 11:00.
    EXPECT_NEAR(expiry, At(2024, 3, 15, 11), 1e-8);
    one->m_ServiceMode = LoggingOnly;
    one->m_LastIncomingEvent = At(2024, 3, 15, 9);
    one->m_AliveTestIntervalHasExceeded = true;
    // Set by hand to a time that no interval here gives, so the new calculation for object 3 can
    // be seen.
    three->SetNextAliveTestExpirationTime(1, At(2024, 3, 15, 10, 5));

    // The clock moves to 12:00 before the reload. An expiry worked out again counts from here: 45
    // minutes give 12:45 for object 3, and 10 minutes give 12:10 for the new object 4. Object 1
    // keeps 11:00, since its setting is the same.
    setNow(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
    // The name of 1 changes, 2 goes, 3 gets a new interval, 4 is new.
    Files("T", "1;One renamed;60\r\n3;Three;45\r\n4;Four;10\r\n");
    Reload("T");

    EXPECT_EQ(Ids(*t), (std::vector<std::string>{"1", "3", "4"}));
    EXPECT_EQ(t->m_IdCodes[0], one);  // the same object, updated in place
    EXPECT_EQ(one->m_ObjectName, "One renamed");
    EXPECT_EQ(one->m_ServiceMode, LoggingOnly);
    EXPECT_EQ(one->m_LastIncomingEvent, At(2024, 3, 15, 9));
    EXPECT_TRUE(one->m_AliveTestIntervalHasExceeded);
    EXPECT_EQ(one->GetNextAliveTestExpirationTime(1), expiry);
    // A changed setting is calculated again from now.
    EXPECT_NEAR(three->GetNextAliveTestExpirationTime(1), At(2024, 3, 15, 12, 45), 1e-8);
    EXPECT_NEAR(t->m_IdCodes[2]->GetNextAliveTestExpirationTime(1), At(2024, 3, 15, 12, 10), 1e-8);
}

TEST_F(TranslationFileTest, ChangedSettingOfAnExpiredTestKeepsItsExpiry)
{
    Files("T", "1;One;60\r\n");
    auto t = FindOrReloadTranslation("T", true);
    auto o = t->m_IdCodes[0];
    o->m_AliveTestIntervalHasExceeded = true;
    // An arbitrary value that no calculation from the clock would give. It must come through the
    // change from 60 to 90 because the test has already expired; without the flag the expiry would
    // be worked out anew.
    o->SetNextAliveTestExpirationTime(1, 1000);
    Files("T", "1;One;90\r\n");
    Reload("T");
    EXPECT_EQ(o->GetNextAliveTestExpirationTime(1), 1000);
    EXPECT_TRUE(o->m_AliveTestIntervalHasExceeded);
    // Switching the test off clears flag and expiry.
    Files("T", "1;One;0\r\n");
    Reload("T");
    EXPECT_EQ(o->GetNextAliveTestExpirationTime(1), 0);
    EXPECT_FALSE(o->m_AliveTestIntervalHasExceeded);
}

TEST_F(TranslationFileTest, ResetAliveTestTimersRestartsEveryLoad)
{
    // Field 2 sets the first alive test to 60 minutes and field 10 the second to 30. Loaded at
    // 10:00, they expire at 11:00 and 10:30.
    Files("T", "1;One;60;;;;;;;;30\r\n");
    auto t = FindOrReloadTranslation("T", true);
    auto o = t->m_IdCodes[0];
    o->m_AliveTestIntervalHasExceeded = true;
    o->m_AliveTest2IntervalHasExceeded = true;
    setNow(QDateTime(QDate(2024, 3, 15), QTime(14, 0)));

    Reload("T");  // nothing changed, timers off: state kept
    EXPECT_TRUE(o->m_AliveTestIntervalHasExceeded);
    EXPECT_NEAR(o->GetNextAliveTestExpirationTime(1), At(2024, 3, 15, 11), 1e-8);

    // This setting restarts only the first test: 14:00 plus 60 minutes gives 15:00 and its flag is
    // cleared. The second keeps its flag and 10:30 until its own setting is turned on below.
    s().ResetAliveTestTimers = true;
    Reload("T");
    EXPECT_FALSE(o->m_AliveTestIntervalHasExceeded);
    EXPECT_NEAR(o->GetNextAliveTestExpirationTime(1), At(2024, 3, 15, 15), 1e-8);
    EXPECT_TRUE(o->m_AliveTest2IntervalHasExceeded);
    EXPECT_NEAR(o->GetNextAliveTestExpirationTime(2), At(2024, 3, 15, 10, 30), 1e-8);

    s().ResetAliveTest2Timers = true;
    Reload("T");
    EXPECT_FALSE(o->m_AliveTest2IntervalHasExceeded);
    EXPECT_NEAR(o->GetNextAliveTestExpirationTime(2), At(2024, 3, 15, 14, 30), 1e-8);

    // Without FirstLoad the timers are not restarted.
    setNow(QDateTime(QDate(2024, 3, 15), QTime(16, 0)));
    // Both settings are still on and the clock shows 16:00, yet the expiry stays at 15:00 because
    // the load is not a first one.
    Reload("T", false);
    EXPECT_NEAR(o->GetNextAliveTestExpirationTime(1), At(2024, 3, 15, 15), 1e-8);
}

TEST_F(TranslationFileTest, AliveTestDebugLogsTheChanges)
{
    s().AliveTestDebug = true;
    Files("T", "1;One;60\r\n");
    FindOrReloadTranslation("T", true);
    const std::string log = logText();
    EXPECT_NE(log.find("AliveTest was changed by FindOrReloadTranslation '1' to "), std::string::npos);
    // A restart logs a different text, with the setting's name in brackets. The line from the
    // first load cannot satisfy the search below.
    s().ResetAliveTestTimers = true;
    Reload("T");
    EXPECT_NE(logText().find("AliveTest was changed by FindOrReloadTranslation (ResetAliveTestTimers) '1' to "),
              std::string::npos);
}

TEST_F(TranslationFileTest, IndexGivesTheFirstObjectInCollectionOrder)
{
    // The positions are 0 for 0012, 1 for 12/X, 2 for 012 and 3 for 12. Without zero trimming the
    // key 12 matches only 1 and 3, and leading zeros make a different key, for reset codes too.
    Files("T",
          "0012;a;;;;;;;1;RST\r\n"
          "12/X;b;;;;;;;1\r\n"
          "012;c;;;;;;;0;0rst\r\n"
          "12;d\r\n");
    auto t = FindOrReloadTranslation("T", false);
    EXPECT_EQ(t->PositionsWithIdCodeKey(t->IdCodeKey("12")), (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(t->PositionsWithIdCodeKey(t->IdCodeKey("00012")).empty());
    EXPECT_EQ(t->FirstPositionWithIdCode("12"), 1);
    EXPECT_EQ(t->FindIdCode("0012")->m_ObjectName, "a");
    EXPECT_EQ(t->FindIdCode("x"), nullptr);
    EXPECT_EQ(t->FirstPositionWithResetIdCodeKey(t->IdCodeKey("rst")), 0);
    EXPECT_EQ(t->FirstPositionWithResetIdCodeKey(t->IdCodeKey("0rst")), 2);
    EXPECT_EQ(t->FindAliveTestCallerId("X")->m_ObjectName, "b");
    // An empty caller ID finds position 0, the first object that has no originator and has its
    // alive test switch, field 8, on.
    EXPECT_EQ(t->FindAliveTestCallerId(""), t->m_IdCodes[0]);

    // Zero trimming changes the keys.
    t->m_ZeroTrim = -1;
    EXPECT_EQ(t->IdCodeKey("00012"), "12");
    EXPECT_EQ(t->PositionsWithIdCodeKey("12"), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(t->FirstPositionWithResetIdCodeKey(t->IdCodeKey("rst")), 0);

    // Objects changed from outside are found after InvalidateIndex.
    t->m_IdCodes[3]->m_IdCode = "99";
    t->InvalidateIndex();
    EXPECT_EQ(t->FindIdCode("99"), t->m_IdCodes[3]);
}

TEST_F(TranslationFileTest, IndexMatchesAScanOnALargeFile)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += std::to_string(i % 700) + (i % 3 ? "" : "/" + std::to_string(i % 5)) + ";n" + std::to_string(i) + "\r\n";
    Files("T", text);
    auto t = FindOrReloadTranslation("T", false);
    for (int id = 0; id < 700; id += 7) {
        const std::string key = t->IdCodeKey(std::to_string(id));
        // The expected positions come from a plain walk through the list. The index must give the
        // same ones in the same ascending order, and neither more nor fewer.
        std::vector<int32_t> scan;
        for (int32_t i = 0; i < int32_t(t->m_IdCodes.size()); ++i)
            if (t->m_IdCodes[size_t(i)]->m_IdCode == key)
                scan.push_back(i);
        EXPECT_EQ(t->PositionsWithIdCodeKey(key), scan) << id;
    }
}
