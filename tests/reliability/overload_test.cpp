// SPDX-License-Identifier: MIT
// Overload: 300 clients connect at once. The server serves 100 at a time;
// the others wait in the listen queue and are served as connections end.
// None is reset and every one gets all of its answers.
#include "bench/proto.h"
#include "tests/reliability/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace reliability {
namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
    bool served = false;
    std::string failure;
    Clock::time_point greeted;
    Clock::time_point closed;
};

TEST(Overload, ThreeHundredClientsAreServedHundredAtATime)
{
    constexpr int kClients = 300;
    TempRoot root;
    ServerProcess server(root.path(), ServerProcess::preferred());
    ASSERT_TRUE(server.start()) << server.stderrText();

    std::vector<Outcome> outcomes(kClients);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            Outcome &o = outcomes[size_t(i)];
            ++ready;
            while (!go)
                std::this_thread::yield();
            NoteClient c;
            if (!c.connect(server.port())) {
                o.failure = "connect failed, errno " + std::to_string(c.lastErrno());
                return;
            }
            const std::string user = "load" + std::to_string(i);
            // Queued connections wait for their answers; the limit is generous
            // because a client may wait for two waves before its turn.
            const auto reg = c.request(bench::registerRequest(user, "pw"), 60000);
            if (!reg || *reg != "register:3.1=ok") {
                o.failure = "register: " + (reg ? *reg : "no answer, errno " + std::to_string(c.lastErrno()));
                return;
            }
            o.greeted = Clock::now();
            const auto login = c.request(bench::loginRequest(user, "pw"), 60000);
            if (!login || *login != "login:3.1=ok") {
                o.failure = "login: " + (login ? *login : "no answer, errno " + std::to_string(c.lastErrno()));
                return;
            }
            const auto notes = c.fetch(bench::getnotesRequest(), 60000);
            if (!notes || notes->size() != 1 || notes->front() != "notecount:3.1=0") {
                o.failure =
                    "getnotes: " + (notes ? notes->front() : "no answer, errno " + std::to_string(c.lastErrno()));
                return;
            }
            // Hold the connection a little, so the others have to wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            o.closed = Clock::now();
            c.close();
            o.served = true;
        });
    }
    while (ready < kClients)
        std::this_thread::yield();
    go = true;
    for (auto &t : threads)
        t.join();

    int served = 0;
    for (int i = 0; i < kClients; ++i) {
        const Outcome &o = outcomes[size_t(i)];
        served += o.served ? 1 : 0;
        EXPECT_TRUE(o.served) << "client " << i << ": " << o.failure;
    }
    ASSERT_EQ(served, kClients);

    // Seen from the clients, never more than 100 were being served at once:
    // a client is answered only after the server took its connection, which
    // happens only after it saw another one end.
    std::vector<std::pair<Clock::time_point, int>> events;
    for (const Outcome &o : outcomes) {
        events.emplace_back(o.greeted, +1);
        events.emplace_back(o.closed, -1);
    }
    std::sort(events.begin(), events.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    int now = 0;
    int most = 0;
    for (const auto &e : events) {
        now += e.second;
        most = std::max(most, now);
    }
    EXPECT_LE(most, 100);
    EXPECT_GE(most, 50) << "the server served too few clients at once";

    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.terminate(), 0);
    const auto users = queryStore(server.storePath(), "SELECT COUNT(*) FROM qord1user WHERE username LIKE 'load%'");
    ASSERT_TRUE(users.has_value());
    EXPECT_EQ(users->at(0).at(0), "300");
}

} // namespace
} // namespace reliability
