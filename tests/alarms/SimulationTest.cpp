// The simulation commands: made-up events through the normal intake.
#include "ProcessingFixture.h"

#include "alarms/intake/Simulation.h"

#include <set>

namespace orvane::test {
namespace {

// Runs the simulation commands through the intake and checks what comes out. One test follows a
// single event to its list entry, event file, unacknowledged row and day line; another catches the
// intake arguments of a hundred events through a hook, then lets a hundred more be stored. Both
// judge stored alarms with expectSimulated.
class SimulationTest : public ProcessingFixture {
public:
    static void expectSimulated(const cAlarm& a)
    {
        const std::string& c = a.m_AlarmCode;
        // Stops this helper before the indexing below can run past a short code; 11374218 would
        // pass every check.
        ASSERT_EQ(c.size(), 8u) << c;
        EXPECT_EQ(c.substr(0, 4), "1137") << c;
        EXPECT_EQ(c[6], '1') << c;
        EXPECT_TRUE(c[4] >= '1' && c[4] <= '8') << c;
        EXPECT_TRUE(c[5] >= '1' && c[5] <= '3') << c;
        EXPECT_TRUE(c[7] >= '1' && c[7] <= '8') << c;
        EXPECT_TRUE(a.m_ProtocolType == "P100" || a.m_ProtocolType == "Robofon" || a.m_ProtocolType == "GSM")
            << a.m_ProtocolType;
        EXPECT_TRUE(a.m_Prio == "1" || a.m_Prio == "2" || a.m_Prio == "3") << a.m_Prio;
        EXPECT_EQ(a.m_TypeCode, "");
        EXPECT_EQ(a.m_PortDescription, "");
        EXPECT_EQ(a.m_TimeStamp, Now());
        EXPECT_EQ(a.m_ArrivedTime, Now());
    }
};

TEST_F(SimulationTest, OneEventTakesTheNormalRoad)
{
    SimulateOneAlarm();
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    expectSimulated(*last());
    EXPECT_TRUE(FileExists(EventFilePath(last()->m_FilePointer)));
    EXPECT_EQ(unacked().rows(), 1);
    EXPECT_EQ(dayLines().size(), 1u);
}

TEST_F(SimulationTest, HundredEventsEachWithItsOwnDraws)
{
    std::vector<AppendAlarmArgs> seen;
    SetAppendAlarmHookForTests([&](const AppendAlarmArgs& a) { seen.push_back(a); });
    SimulateHundredAlarms();
    // The hook holds a reference to the local seen, so it is removed before the second run, whose
    // alarms alone make up the 100 expected below.
    SetAppendAlarmHookForTests({});
    ASSERT_EQ(seen.size(), 100u);
    std::set<std::string> codes, protocols;
    for (const auto& a : seen) {
        codes.insert(a.DefaultAlarmCode);
        protocols.insert(a.ProtocolType);
        EXPECT_EQ(a.DefaultType, -1);
        EXPECT_EQ(a.PortObject, nullptr);
        EXPECT_EQ(a.TranslationNumberToUse, 0);
    }
    // Positions 4, 5 and 7 allow 8 * 3 * 8 = 192 codes, so repeats are expected, while one draw
    // reused for the whole run would give 1.
    EXPECT_GT(codes.size(), 30u);
    EXPECT_EQ(protocols.size(), 3u);

    SimulateHundredAlarms();
    EXPECT_EQ(s().AlarmCollection.size(), 100u);
    for (const auto& a : s().AlarmCollection)
        expectSimulated(*a);
}

TEST_F(SimulationTest, MenuOnlyWithTheSwitch)
{
    EXPECT_FALSE(SimulationMenuWanted("orvane /PATH:/data"));
    EXPECT_TRUE(SimulationMenuWanted("orvane /simulate"));
    // The switch matches in either case, inside a path and with letters after it.
    EXPECT_TRUE(SimulationMenuWanted("orvane /PATH:/x/SIMULATEd"));
}

} // namespace
} // namespace orvane::test
