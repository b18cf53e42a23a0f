// SPDX-License-Identifier: MIT
// The pacing of password answers per address, on a clock the test sets.
#include "server/login_guard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using server::cLoginGuard;

// Feeds a guard a list of password answers with their times and then asks how long an address has
// to wait. Times are plain millisecond numbers passed in by the test, so nothing sleeps and each
// result can be worked out by hand. Each case runs on a fresh guard, with one address that fails
// and another that must stay unaffected. The remaining tests cover how the guard's table shrinks
// and which requests count as password checks.
const QString kGuesser = QStringLiteral("127.0.0.1");
const QString kOther = QStringLiteral("127.0.0.2");

struct Answer {
    qint64 at;
    bool failed;
};

// The answers are in time order, and askAt lies after the last of them.
struct PacingCase {
    const char *name;
    std::vector<Answer> answers; // all from kGuesser
    qint64 askAt;
    qint64 wait; // what kGuesser must wait at askAt
};

// Limits: 3 failures within 1000 ms, then one answer per 100 ms.
std::vector<Answer> failures(int n, qint64 from, qint64 step)
{
    // failures(3, 0, 10) gives failures at 0, 10 and 20.
    std::vector<Answer> out;
    for (int i = 0; i < n; ++i)
        out.push_back({from + i * step, true});
    return out;
}

// The wait runs from the last answer: with failures at 0, 10 and 20, asking at 25 leaves 20 + 100
// - 25 = 95. Failures 600 apart never bring three into one window, so there is no wait at 1210.
const PacingCase kCases[] = {
    {"below_the_threshold", failures(2, 0, 10), 25, 0},
    {"at_the_threshold", failures(3, 0, 10), 25, 95},
    {"interval_over", failures(3, 0, 10), 120, 0},
    {"spread_beyond_the_window", failures(3, 0, 600), 1210, 0},
    {"successes_do_not_count", {{0, false}, {1, false}, {2, true}, {3, true}}, 5, 0},
    {"a_success_is_paced_too",
     [] {
         auto a = failures(3, 0, 10);
         // Once slowed, a success also starts a new interval: 120 + 100 - 130 = 90.
         a.push_back({120, false});
         return a;
     }(),
     130, 90},
    {"window_without_failure_clears", failures(3, 0, 10), 1020, 0},
    {"interval_over_after_a_late_failure",
     [] {
         auto a = failures(3, 0, 10);
         a.push_back({900, true});
         return a;
     }(),
     1020, 0},
    {"still_slowed_after_a_late_failure",
     [] {
         auto a = failures(3, 0, 10);
         // The late failure moves the end of the interval to 1000, so asking at 950 leaves 50. The
         // case before asks at 1020, when it is over.
         a.push_back({900, true});
         return a;
     }(),
     950, 50},
};

class Pacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(Pacing, WaitFollowsTheFailures)
{
    cLoginGuard guard;
    guard.limits = {3, 1000, 100};
    for (const Answer &a : GetParam().answers)
        guard.Answered(kGuesser, a.failed, a.at);
    EXPECT_EQ(guard.WaitMs(kGuesser, GetParam().askAt), GetParam().wait);
    EXPECT_EQ(guard.WaitMs(kOther, GetParam().askAt), 0) << "another address is never paced";
}

INSTANTIATE_TEST_SUITE_P(Cases, Pacing, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LoginGuard, TableKeepsOnlyAddressesThatFailedWithinTheWindow)
{
    cLoginGuard guard;
    guard.limits = {3, 1000, 100};
    // The two address parts make 5000 distinct addresses, each with one failure at time 0.
    for (int i = 0; i < 5000; ++i)
        guard.Answered(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256), true, 0);
    // A success from an unknown address must not add an entry.
    guard.Answered(kOther, false, 10);
    EXPECT_LE(guard.Entries(), 5000);
    // A failure from a new address a window later prunes the old ones.
    guard.Answered(kGuesser, true, 2000);
    // At 2000 the window reaches back to 1000, so the failures at 0 are dropped and only the new
    // one remains.
    EXPECT_EQ(guard.Entries(), 1);
}

TEST(LoginGuard, PasswordChecksAreLoginAndPasswordChange)
{
    EXPECT_TRUE(server::IsPasswordCheck("login:3.1=abc"));
    EXPECT_TRUE(server::IsPasswordCheck("newpassword:3.1=abc"));
    // Without the equals sign it is no password check, even though the command name matches.
    EXPECT_FALSE(server::IsPasswordCheck("login:3.1"));
    EXPECT_FALSE(server::IsPasswordCheck("register:3.1=a\x04"
                                         "b"));
    // Only the command at the start counts, not the same text inside the value.
    EXPECT_FALSE(server::IsPasswordCheck("getnotes:3.1=login:3.1="));
}

} // namespace
