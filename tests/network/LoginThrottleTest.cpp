// How long the next login of an address waits, after a run of logins: the
// burst every address has, the growing wait after failures, and whose
// failures an accepted login clears.
#include "network/LoginThrottle.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvane::test {
namespace {

struct ThrottleCase {
    const char* name;
    // The logins, one every gapMs from 0 on (far enough apart for the
    // failures before), each checked and answered at once: user name and
    // whether it was accepted.
    std::vector<std::pair<std::string, bool>> logins;
    int64_t gapMs;
    // The wait of the next login, asked laterMs after the last answer.
    int64_t laterMs;
    int64_t expectedWaitMs;
};
void PrintTo(const ThrottleCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::pair<std::string, bool>> times(int n, const std::string& user, bool accepted)
{
    return std::vector<std::pair<std::string, bool>>(size_t(n), {user, accepted});
}

std::vector<std::pair<std::string, bool>> operator+(std::vector<std::pair<std::string, bool>> a,
                                                    const std::vector<std::pair<std::string, bool>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class LoginThrottleRun : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(LoginThrottleRun, GivesTheWaitOfTheNextLogin)
{
    const ThrottleCase& c = GetParam();
    LoginThrottle throttle;
    const int64_t start = 5'000'000;  // any monotonic reading
    int64_t now = start;
    for (size_t i = 0; i < c.logins.size(); ++i) {
        now = start + int64_t(i) * c.gapMs;
        ASSERT_EQ(throttle.WaitMs("10.0.0.7", now), 0) << "login " << i << " had to wait";
        throttle.Start("10.0.0.7", now);
        throttle.Finish("10.0.0.7", c.logins[i].first, c.logins[i].second, now);
    }
    EXPECT_EQ(throttle.WaitMs("10.0.0.7", now + c.laterMs), c.expectedWaitMs);
    // Another address is not held up by this one.
    EXPECT_EQ(throttle.WaitMs("10.0.0.8", now + c.laterMs), 0);
}

INSTANTIATE_TEST_SUITE_P(
    LoginThrottle, LoginThrottleRun,
    ::testing::Values(
        ThrottleCase{"ThreeFailuresAreFree", times(3, "anna", false), 0, 0, 0},
        ThrottleCase{"TheFourthFailureMakesTheNextWaitASecond", times(4, "anna", false), 0, 0, 1000},
        ThrottleCase{"TheWaitDoublesWithEachFailure", times(6, "anna", false), 20000, 0, 4000},
        ThrottleCase{"TheWaitCountsFromTheLastAnswer", times(6, "anna", false), 20000, 2500, 1500},
        ThrottleCase{"TheWaitEndsAtSixteenSeconds", times(12, "anna", false), 20000, 0, 16000},
        ThrottleCase{"GuessesAtSeveralNamesAddUp", times(2, "anna", false) + times(2, "bert", false), 0, 0, 1000},
        ThrottleCase{"AnotherUsersLoginClearsNothing", times(6, "anna", false) + times(1, "erik", true), 20000, 0, 4000},
        ThrottleCase{"AUsersLoginClearsItsOwnFailures", times(6, "anna", false) + times(1, "ANNA", true), 20000, 0, 0},
        ThrottleCase{"AUsersLoginLeavesTheOthersFailures",
                     times(2, "anna", false) + times(4, "bert", false) + times(1, "anna", true), 20000, 0, 1000},
        ThrottleCase{"AcceptedLoginsUseUpTheBurst", times(10, "erik", true), 0, 0, 1000},
        ThrottleCase{"TheBurstComesBackOneLoginASecond", times(10, "erik", true), 100, 0, 100},
        ThrottleCase{"FailuresAreForgottenAfterAQuarterHour", times(8, "anna", false), 20000, 15 * 60 * 1000 + 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoginThrottle, NamesBeyondTheKeptOnesShareFailuresThatNoLoginClears)
{
    LoginThrottle throttle;
    int64_t now = 1000;
    // Each guess at a name of its own, slowly enough for the burst.
    const size_t names = LoginThrottle::MaxNamesPerAddress + 4;
    for (size_t i = 0; i < names; ++i, now += 20000) {
        throttle.Start("10.0.0.7", now);
        throttle.Finish("10.0.0.7", "user" + std::to_string(i), false, now);
    }
    EXPECT_EQ(throttle.Failures("10.0.0.7"), int(names));
    // A login of one of the last names takes nothing away: those failures
    // may be anybody's.
    throttle.Finish("10.0.0.7", "user" + std::to_string(names - 1), true, now);
    EXPECT_EQ(throttle.Failures("10.0.0.7"), int(names));
    // One of the kept names takes its own away.
    throttle.Finish("10.0.0.7", "user0", true, now);
    EXPECT_EQ(throttle.Failures("10.0.0.7"), int(names) - 1);
    EXPECT_EQ(throttle.WaitMs("10.0.0.7", now), LoginThrottle::MaxFailureWaitMs);
}

TEST(LoginThrottle, AddressesBeyondTheKeptOnesShareOneRecordThatMakesThemAllWait)
{
    LoginThrottle throttle;
    const int64_t now = 1000;
    // Every kept address has a failure of its own on record, so none of them
    // is idle and let go.
    auto fail = [&](const std::string& address) {
        throttle.Start(address, now);
        throttle.Finish(address, "guess", false, now);
    };
    for (size_t i = 0; i < LoginThrottle::MaxAddressesKept; ++i)
        fail("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    // Four more addresses, one failure each: they are not kept apart, and
    // their failures add up as if one address had guessed four times.
    for (int i = 0; i < 4; ++i)
        fail("10.2.0." + std::to_string(i));
    EXPECT_EQ(throttle.AddressesKept(), LoginThrottle::MaxAddressesKept + 1);
    EXPECT_EQ(throttle.WaitMs("10.2.0.9", now), 1000);
    // A kept address is held by its own record only.
    EXPECT_EQ(throttle.WaitMs("10.1.0.0", now), 0);
    // A name longer than any kept one counts under the shared name: its
    // login clears nothing.
    const std::string longName(LoginThrottle::MaxNameKept + 1, 'a');
    throttle.Start("10.1.0.1", now);
    throttle.Finish("10.1.0.1", longName, false, now);
    throttle.Finish("10.1.0.1", longName, true, now);
    EXPECT_EQ(throttle.Failures("10.1.0.1"), 2);
}

TEST(LoginThrottle, AnAddressWithALoginAcceptedStaysApartFromAFloodPastTheKeptOnes)
{
    LoginThrottle throttle;
    int64_t now = 1000;
    // The operator's station logged in, then was idle while a thousand
    // guessing addresses filled the table and more came.
    throttle.Start("10.9.0.1", now);
    throttle.Finish("10.9.0.1", "erik", true, now);
    now += 60000;
    auto fail = [&](const std::string& address) {
        throttle.Start(address, now);
        throttle.Finish(address, "guess", false, now);
    };
    for (size_t i = 0; i < LoginThrottle::MaxAddressesKept + 10; ++i)
        fail("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    // The flood past the table waits on its shared record; the operator's
    // station, kept apart, does not.
    EXPECT_GT(throttle.WaitMs("10.2.0.9", now), 0);
    EXPECT_EQ(throttle.WaitMs("10.9.0.1", now), 0);
}

} // namespace
} // namespace orvane::test
