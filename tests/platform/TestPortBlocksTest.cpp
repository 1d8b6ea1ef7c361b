// The ports the tests hand to stations and peers lie outside the kernel's
// range for outgoing connections, whatever that range is: a connection of
// any program on the machine takes its local port from the range, so none
// can take a port between the test's choice and the station's listen.
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvane::test {
namespace {

struct RangeCase {
    const char* name;
    int low, high;
    bool privileged;
    int firstTried;  // the first block's first port; 0 when there is none
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class TestPorts : public ::testing::TestWithParam<RangeCase> {};

TEST_P(TestPorts, EveryBlockLiesOutsideTheRangeForOutgoingConnections)
{
    const RangeCase& c = GetParam();
    const std::vector<int> firsts = TestPortBlocks(c.low, c.high, c.privileged);
    ASSERT_EQ(firsts.empty() ? 0 : firsts.front(), c.firstTried);
    for (size_t i = 0; i < firsts.size(); ++i) {
        const int first = firsts[i], last = first + TestPortBlockSize - 1;
        EXPECT_TRUE(last < c.low || first > c.high) << first << "-" << last;
        EXPECT_GE(first, c.privileged ? 1 : 1024) << first;
        EXPECT_LE(last, 65535);
        for (size_t j = 0; j < i; ++j)
            EXPECT_GE(std::abs(first - firsts[j]), TestPortBlockSize) << "blocks " << firsts[j] << " and " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, TestPorts,
    ::testing::Values(RangeCase{"TheSystemsDefault", 32768, 60999, false, 12000},
                      RangeCase{"StartingLowAboveIt", 10000, 60999, false, 61000},
                      RangeCase{"UpToTheLastPortBelowIt", 10000, 65535, false, 1024},
                      RangeCase{"EveryUnprivilegedPortRootBelow1024", 1024, 65535, true, 1},
                      RangeCase{"EveryUnprivilegedPortNoneForOthers", 1024, 65535, false, 0}),
    [](const ::testing::TestParamInfo<RangeCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
