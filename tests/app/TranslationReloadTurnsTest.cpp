// The reload of the translations while the station runs: the files are
// read a slice at a time and put in place a slice at a time, with the same
// objects, fields, order, look-ups and state as a reload in one go; the
// objects that stay are the same objects; events while the files are read
// see the table as it was, and while it is put in place each object whole.
#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "app/MainLoop.h"
#include "app/Station.h"
#include "app/TranslationReload.h"
#include "foundation/SlicedJob.h"
#include "common/TestSupport.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "ports/cPort.h"

#include <QDateTime>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>

using namespace orvane;
using namespace orvane::test;

namespace {

struct ReloadCase {
    const char* name;
    std::string idBefore, typeBefore;
    std::string idAfter, typeAfter;  // "-" : the file is gone
};
void PrintTo(const ReloadCase& c, std::ostream* os) { *os << c.name; }

double At(int y, int m, int d, int h, int n) { return DateSerial(y, m, d) + TimeSerial(h, n, 0); }

// One station on a data folder of its own, its clock fixed.
class Folder {
public:
    Folder() : station(dir.path())
    {
        MakeDir(dir.path() + "Settings");
        MakeDir(dir.path() + "Data");
        SetClockForTests([this] { return now; });
        dir.write("Settings/Port.ini", "[General]\r\nPortType=TCPS\r\n[Translate]\r\nText=T\r\n");
        auto port = std::make_shared<cPort>();
        port->m_PortName = "Port";
        port->m_PortDescription = "Port";
        station->PortCollection.push_back(port);
    }
    ~Folder() { ClearClockForTests(); }
    void files(const std::string& idCodes, const std::string& typeCodes)
    {
        writeOrRemove("Settings/T.IDCode", idCodes);
        writeOrRemove("Settings/T.TypeCode", typeCodes);
    }
    void writeOrRemove(const std::string& relative, const std::string& text)
    {
        if (text == "-")
            DeleteFile(dir.path() + relative);
        else
            dir.write(relative, text);
    }
    std::shared_ptr<cTranslate> translation()
    {
        for (const auto& t : station->TranslationCollection)
            if (t->m_FileName == "T")
                return t;
        return nullptr;
    }

    TempFolder dir;
    ScopedStation station;
    QDateTime now = QDateTime(QDate(2024, 3, 15), QTime(10, 0));
};

// Everything a reload gives a translation, in words.
std::string snapshot(const cTranslate& t)
{
    std::ostringstream out;
    out << "format " << t.m_IdCode_Format_StartPos << "," << t.m_IdCode_Format_Length << ","
        << t.m_TypeCode_Format_StartPos << "," << t.m_TypeCode_Format_Length << " padding " << t.m_Padding_Count << ","
        << t.m_Padding_Character << " zerotrim " << t.m_ZeroTrim << "\n";
    for (const cTypeCode& c : t.m_TypeCodes)
        out << "type " << c.m_TypeCode << ";" << c.m_Prio << ";" << c.m_Name << ";" << c.m_ResetTypeCode << "\n";
    for (size_t i = 0; i < t.m_IdCodes.size(); ++i) {
        const cIDCode& o = *t.m_IdCodes[i];
        out << i << " " << o.m_IdCode << "/" << o.m_Originator << ";" << o.m_ObjectName << ";"
            << o.m_AliveTestIntervalOrTimeStamps << ";" << o.m_MapName << ";" << o.m_RBM600ExportAlarmCode << ";"
            << o.m_RBM600ExportProtocol << ";" << o.m_Customer << ";" << o.m_MatchCLIDToAcceptMessage << ";"
            << o.m_MatchCLIDForAliveTest << ";" << o.m_ResetIdCode << ";" << o.m_AliveTest2IntervalOrTimeStamps
            << " state " << o.m_LastIncomingEvent << "," << o.GetNextAliveTestExpirationTime(1) << ","
            << o.GetNextAliveTestExpirationTime(2) << "," << o.m_AliveTestIntervalHasExceeded << ","
            << o.m_ServiceMode << " marked " << o.m_IsToBeDeleted << " looks up";
        out << " id " << t.FirstPositionWithIdCode(o.m_IdCode) << " key";
        for (int32_t p : t.PositionsWithIdCodeKey(t.IdCodeKey(o.m_IdCode)))
            out << " " << p;
        if (!o.m_ResetIdCode.empty()) {
            out << " reset";
            for (int32_t p : t.PositionsWithResetIdCodeKey(t.IdCodeKey(o.m_ResetIdCode)))
                out << " " << p;
        }
        if (const auto caller = t.FindAliveTestCallerId(o.m_Originator))
            out << " caller " << caller->m_IdCode;
        out << "\n";
    }
    return out.str();
}

// The first load, a state of the objects' own, then the files changed and
// reloaded (sliced or in one go). The objects that stay are the objects
// that were there.
std::string reload(const ReloadCase& c, bool sliced, bool& sameObjects)
{
    Folder f;
    f.files(c.idBefore, c.typeBefore);
    RebuildTranslationTree(true);
    auto t = f.translation();
    std::vector<std::shared_ptr<cIDCode>> before = t->m_IdCodes;
    for (size_t i = 0; i < before.size(); ++i) {
        before[i]->m_LastIncomingEvent = At(2024, 3, 15, 9, int(i));
        before[i]->m_ServiceMode = int16_t(i % 4);
    }
    f.station->StartupComplete = true;
    f.now = f.now.addSecs(600);
    f.files(c.idAfter, c.typeAfter);
    if (sliced) {
        mainLoop().TranslationReloadJob.SetShare(1, 0);
        bool done = false;
        StartTranslationReload([&] { done = true; });
        EXPECT_FALSE(done) << "put in place before any turn of the loop";
        EXPECT_TRUE(pumpUntil([&] { return done; }));
        mainLoop().TranslationReloadJob.SetShare(64, DefaultSliceMs);
    } else {
        RebuildTranslationTree(true);
    }
    t = f.translation();
    sameObjects = true;
    if (t)
        for (const auto& o : t->m_IdCodes)
            for (const auto& b : before)
                if (b->m_IdCode == o->m_IdCode && b->m_Originator == o->m_Originator && b != o)
                    sameObjects = false;
    return t ? snapshot(*t) : std::string("no translation");
}

class TranslationReloadTurns : public ::testing::TestWithParam<ReloadCase> {};

TEST_P(TranslationReloadTurns, PutInPlaceAtOnceAsInOneGo)
{
    bool sameSliced = false, sameInOneGo = false;
    const std::string inOneGo = reload(GetParam(), false, sameInOneGo);
    const std::string sliced = reload(GetParam(), true, sameSliced);
    EXPECT_EQ(sliced, inOneGo);
    EXPECT_TRUE(sameSliced) << "an object that stays is the same object";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TranslationReloadTurns,
    ::testing::Values(
        ReloadCase{"NothingChanged", "1;One;60\r\n2;Two;\r\n", "10;2;Alarm;\r\n", "1;One;60\r\n2;Two;\r\n",
                   "10;2;Alarm;\r\n"},
        ReloadCase{"ObjectRenamed", "1;One;60\r\n2;Two;\r\n", "", "1;Uno;60\r\n2;Two;\r\n", ""},
        ReloadCase{"ObjectsGoneAndCome", "1;One;60\r\n2;Two;\r\n3;Three;\r\n", "", "4;Four;30\r\n2;Two;\r\n5;Five;\r\n",
                   ""},
        ReloadCase{"AliveTestChanged", "1;One;60;;;;;;;;120\r\n", "", "1;One;30;;;;;;;;90\r\n", ""},
        ReloadCase{"AliveTestSwitchedOff", "1;One;60\r\n2;Two;08:00,12:00\r\n", "", "1;One;\r\n2;Two;0\r\n", ""},
        ReloadCase{"ResetIdCodesChanged", "1;One;;;;;;;;5;\r\n2;Two;;;;;;;;5;\r\n5;Five;\r\n", "",
                   "1;One;;;;;;;;6;\r\n2;Two;;;;;;;;5;\r\n5;Five;\r\n6;Six;\r\n", ""},
        ReloadCase{"OriginatorsAndCallerIds", "1/0701;A;60;;;;;;1;\r\n1/0702;B;;;;;;;0;\r\n", "",
                   "1/0701;A;60;;;;;;0;\r\n1/0702;B;;;;;;;1;\r\n1/0703;C;;;;;;;1;\r\n", ""},
        ReloadCase{"HeaderLinesChanged", "007;Seven;\r\n7;Plain;\r\n", "",
                   "FORMAT=1,3,4,1,5,2\r\nPADDING=3,48\r\nZEROTRIM=1\r\n007;Seven;\r\n7;Plain;\r\n", ""},
        ReloadCase{"LaterRecordOfAnObjectWins", "1;One;60\r\n", "", "1;First;30\r\n2;Two;\r\n1;Second;60\r\n", ""},
        ReloadCase{"TypeCodesChanged", "1;One;\r\n", "10;2;Alarm;11\r\n11;3;Restore;\r\n", "1;One;\r\n",
                   "10;5;Burglary;12\r\n12;3;Restore;\r\n"},
        ReloadCase{"TypeCodeFileGone", "1;One;\r\n", "10;2;Alarm;\r\n", "1;One;\r\n", "-"},
        ReloadCase{"IdCodeFileGone", "1;One;60\r\n2;Two;\r\n", "10;2;Alarm;\r\n", "-", "10;2;Alarm;\r\n"}),
    [](const ::testing::TestParamInfo<ReloadCase>& i) { return std::string(i.param.name); });

TEST(TranslationReloadTurnsWhileRunning, EventsBetweenTurnsSeeOneWholeTableAndFilesChangedMeanwhileAreReadAgain)
{
    Folder f;
    std::string objects;
    for (int i = 0; i < 200; ++i)
        objects += std::to_string(1000 + i) + ";Object " + std::to_string(i) + ";\r\n";
    f.files(objects, "");
    RebuildTranslationTree(true);
    f.station->StartupComplete = true;

    std::string renamed = objects;
    renamed.replace(renamed.find(";Object 0;"), 10, ";First;");
    f.files(renamed, "");
    mainLoop().TranslationReloadJob.SetShare(1, 0);
    // Before the next turn the file changes again: it is read again, and
    // what it says last is what is put in place.
    std::string again = objects;
    again.replace(again.find(";Object 0;"), 10, ";Last;");
    QTimer::singleShot(0, [&] { f.dir.write("Settings/T.IDCode", again); });
    // What the old table held is let go over the turns after the swap; an
    // event at the next turn finds the new table whole.
    ReleaseJob().SetShare(1, 0);
    bool done = false;
    bool lettingGo = false;
    std::string whileLettingGo;
    StartTranslationReload([&] {
        done = true;
        QTimer::singleShot(0, [&] {
            lettingGo = ReleasesWaiting();
            whileLettingGo = snapshot(*f.translation());
        });
    });
    ASSERT_TRUE(TranslationReloadUnderWay());
    EXPECT_EQ(f.translation()->FindIdCode("1000")->m_ObjectName, "Object 0") << "half put in place";
    ASSERT_TRUE(pumpUntil([&] { return !whileLettingGo.empty(); }));
    mainLoop().TranslationReloadJob.SetShare(64, DefaultSliceMs);
    EXPECT_TRUE(lettingGo) << "the old table was let go in the turn of the swap";
    EXPECT_TRUE(pumpUntil([] { return !ReleasesWaiting(); }));
    ReleaseJob().SetShare(1, DefaultSliceMs);
    EXPECT_EQ(whileLettingGo, snapshot(*f.translation()));
    EXPECT_EQ(f.translation()->FindIdCode("1000")->m_ObjectName, "Last");
    EXPECT_EQ(f.translation()->m_IdCodes.size(), 200u);
}

// The first load of the objects before, then the file changed to after.
void loadThenChange(Folder& f, const std::string& before, const std::string& after)
{
    f.files(before, "");
    RebuildTranslationTree(true);
    f.station->StartupComplete = true;
    f.files(after, "");
}

// The table a reload in one go gives, at the same time.
std::string inOneGo(const std::string& before, const std::string& after)
{
    Folder f;
    loadThenChange(f, before, after);
    RebuildTranslationTree(true);
    return snapshot(*f.translation());
}

// Every object renamed and given another map: the put-in-place runs over
// many turns (one object a turn here). An event at any turn finds each
// object whole, its name and map of the same file, and the lookups those
// of the old table until the swap.
TEST(TranslationReloadTurnsWhileRunning, PutInPlaceOverTurnsGivesEachObjectWholeAndTheTableAsInOneGo)
{
    std::string objects, renamed;
    for (int i = 0; i < 50; ++i) {
        objects += std::to_string(1000 + i) + ";Object " + std::to_string(i) + ";60;Map " + std::to_string(i) + "\r\n";
        renamed += std::to_string(1000 + i) + ";Renamed " + std::to_string(i) + ";60;New map " + std::to_string(i) +
                   "\r\n";
    }
    // A new object comes: it is there only from the swap on.
    renamed += "2000;Newcomer;\r\n";
    std::string sliced;
    {
        Folder f;
        loadThenChange(f, objects, renamed);

        mainLoop().TranslationReloadJob.SetShare(1, 0);
        bool done = false;
        int turnsWithBoth = 0;
        std::vector<std::string> torn;
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const auto t = f.translation();
            int renamedNow = 0;
            for (const auto& o : t->m_IdCodes) {
                const bool newName = o->m_ObjectName.rfind("Renamed ", 0) == 0;
                const bool newMap = o->m_MapName.rfind("New map ", 0) == 0;
                if (newName != newMap)
                    torn.push_back(o->m_IdCode);
                renamedNow += newName ? 1 : 0;
            }
            const bool swapped = t->FindIdCode("2000") != nullptr;
            if (!swapped && renamedNow > 0 && renamedNow < 50)
                ++turnsWithBoth;
        });
        turn.start(0);
        StartTranslationReload([&] { done = true; });
        EXPECT_TRUE(pumpUntil([&] { return done; }));
        turn.stop();
        mainLoop().TranslationReloadJob.SetShare(64, DefaultSliceMs);
        EXPECT_TRUE(torn.empty()) << "half an object's record at a turn: " << torn.front();
        EXPECT_GT(turnsWithBoth, 1) << "the records went into the objects in one turn";
        sliced = snapshot(*f.translation());
    }
    EXPECT_EQ(sliced, inOneGo(objects, renamed));
}

// A large table (large enough for its lookups to be given their room
// before they fill), every object renamed and given another map, every
// tenth gone and new ones come, while the slices have all the time they want:
// what they do is bounded by count, so the reload and the letting go of
// the old table still span many turns. At each turn every object is whole
// and the table the old one until the swap; the result is the reload in
// one go's, and the objects that went are freed in the end.
TEST(TranslationReloadTurnsWhileRunning, ALargeReloadSpansTurnsBoundedByCountAndGivesTheOldTableBack)
{
    constexpr int Objects = 72000;
    constexpr int Newcomers = 1000;
    std::string objects, renamed;
    for (int i = 0; i < Objects; ++i) {
        objects += std::to_string(100000 + i) + ";Object " + std::to_string(i) + ";60;Map " + std::to_string(i) + "\r\n";
        if (i % 10 != 3)
            renamed += std::to_string(100000 + i) + ";Renamed " + std::to_string(i) + ";60;New map " +
                       std::to_string(i) + "\r\n";
    }
    for (int i = 0; i < Newcomers; ++i)
        renamed += std::to_string(500000 + i) + ";Newcomer " + std::to_string(i) + ";\r\n";
    std::string sliced;
    {
        Folder f;
        loadThenChange(f, objects, renamed);
        std::vector<std::weak_ptr<cIDCode>> gone;
        for (int i = 3; i < Objects; i += 10)
            gone.push_back(f.translation()->m_IdCodes[size_t(i)]);

        // A minute a slice: only the count ends one.
        mainLoop().TranslationReloadJob.SetShare(64, 60000);
        ReleaseJob().SetShare(1, 60000);
        int turnsHalfPutInPlace = 0, turnsLettingGo = 0;
        bool done = false;
        std::vector<std::string> torn;
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            if (done && ReleasesWaiting())
                ++turnsLettingGo;
            const auto t = f.translation();
            const bool swapped = t->FindIdCode("500000") != nullptr;
            if (!swapped && t->m_IdCodes.size() != size_t(Objects))
                torn.push_back("the list changed before the swap");
            int renamedNow = 0, seen = 0;
            for (size_t i = 0; i < t->m_IdCodes.size(); i += 37) {
                const cIDCode& o = *t->m_IdCodes[i];
                if (o.m_IdCode.rfind("5", 0) == 0)
                    continue;
                const bool newName = o.m_ObjectName.rfind("Renamed ", 0) == 0;
                const bool newMap = o.m_MapName.rfind("New map ", 0) == 0;
                if (newName != newMap)
                    torn.push_back(o.m_IdCode);
                renamedNow += newName ? 1 : 0;
                ++seen;
            }
            if (!swapped && renamedNow > 0 && renamedNow < seen)
                ++turnsHalfPutInPlace;
        });
        turn.start(0);
        StartTranslationReload([&] { done = true; });
        EXPECT_FALSE(done) << "the whole reload in the turn it began";
        EXPECT_EQ(f.translation()->FindIdCode("100000")->m_ObjectName, "Object 0");
        // Until both have ended, however busy the machine.
        ASSERT_TRUE(pumpUntil([&] { return done && !ReleasesWaiting(); }, 600000));
        turn.stop();
        mainLoop().TranslationReloadJob.SetShare(64, DefaultSliceMs);
        ReleaseJob().SetShare(1, DefaultSliceMs);

        EXPECT_TRUE(torn.empty()) << "half an object's record, or half a table, at a turn: " << torn.front();
        EXPECT_GT(turnsHalfPutInPlace, 1) << "the records went into the objects in one turn";
        EXPECT_GT(turnsLettingGo, 1) << "the old table was let go in one turn";
        EXPECT_TRUE(std::all_of(gone.begin(), gone.end(), [](const auto& o) { return o.expired(); }))
            << "an object that went is still held";
        sliced = snapshot(*f.translation());
    }
    EXPECT_EQ(sliced, inOneGo(objects, renamed));
}

// A stop in the middle of the put-in-place: the objects hold their own
// records or the new ones, and the next reload puts the table in place as
// one in one go does.
TEST(TranslationReloadTurnsWhileRunning, AReloadStoppedInThePutInPlaceIsMadeWholeByTheNext)
{
    std::string objects, renamed;
    for (int i = 0; i < 50; ++i) {
        objects += std::to_string(1000 + i) + ";Object " + std::to_string(i) + ";60\r\n";
        renamed += std::to_string(1000 + i) + ";Renamed " + std::to_string(i) + ";30\r\n";
    }
    std::string again;
    {
        Folder f;
        loadThenChange(f, objects, renamed);

        mainLoop().TranslationReloadJob.SetShare(1, 0);
        StartTranslationReload({});
        ASSERT_TRUE(pumpUntil([&] {
            const auto t = f.translation();
            return std::count_if(t->m_IdCodes.begin(), t->m_IdCodes.end(),
                                 [](const auto& o) { return o->m_ObjectName.rfind("Renamed ", 0) == 0; }) >= 10;
        }));
        StopSlicedJobs();
        EXPECT_FALSE(TranslationReloadUnderWay());
        mainLoop().TranslationReloadJob.SetShare(64, DefaultSliceMs);

        bool done = false;
        StartTranslationReload([&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        again = snapshot(*f.translation());
    }
    EXPECT_EQ(again, inOneGo(objects, renamed));
}

} // namespace
