// SPDX-License-Identifier: MIT
// Crash safety: the server takes notes from several clients and is killed
// with SIGKILL at a random moment, several times. After each kill every note
// whose "putnote:3.1=ok" arrived is in the store, and the store is sound.
// Once with a few clients posting one note at a time, once with many that
// send bursts of notes in one write, so that the kills fall into commits of
// passes holding many notes of many connections.
//
// What this proves: an answer goes out only after its note's commit has
// returned. A killed process leaves the kernel's page cache behind, so it
// says nothing about the disk: that the commit waits for the disk is what
// the store's own test of its settings (WAL, synchronous=FULL) shows, and
// the power-cut test, which throws away what was not synced, shows whole.
#include "bench/proto.h"
#include "tests/reliability/harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace reliability {
namespace {

constexpr int kClients = 4;
constexpr int kBurstClients = 16;
constexpr int kBurst = 8;
constexpr int kRounds = 5;

void crashRounds(int clientCount, int burst)
{
    TempRoot root;
    ServerProcess server(root.path(), ServerProcess::preferred());
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayMs(150, 900);
    ConfirmedNotes acked;

    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(server.start()) << server.stderrText();
        std::atomic<int> loggedIn{0};
        const int before = acked.total;
        std::vector<std::thread> clients;
        for (int k = 0; k < clientCount; ++k)
            clients.emplace_back(postUntilBroken, server.port(), "crash" + std::to_string(k), k, round, burst,
                                 std::ref(acked), std::ref(loggedIn));
        // Kill only once notes are flowing, then at a random moment.
        for (int i = 0; i < 400 && (loggedIn < clientCount || acked.total - before < 20); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        server.kill9();
        for (auto &t : clients)
            t.join();
        EXPECT_EQ(loggedIn, clientCount) << "round " << round;
        EXPECT_GT(acked.total - before, 0) << "round " << round << ": no note was confirmed";

        const std::string store = server.storePath();
        ASSERT_FALSE(store.empty());
        EXPECT_EQ(integrityCheck(store), "ok") << "round " << round;
        const auto rows = queryStore(store, "SELECT localnoteid FROM qord1note");
        ASSERT_TRUE(rows.has_value());
        std::set<std::string> stored;
        for (const auto &r : *rows)
            stored.insert(r.at(0));
        std::lock_guard<std::mutex> g(acked.lock);
        int missing = 0;
        for (const auto &id : acked.ids)
            missing += stored.count(id) ? 0 : 1;
        EXPECT_EQ(missing, 0) << "round " << round << ": " << missing << " of " << acked.ids.size()
                              << " confirmed notes are not in the store";
        std::printf("round %d: killed after %d confirmed notes; %zu confirmed so far, %zu rows stored\n", round,
                    acked.total - before, acked.ids.size(), stored.size());
    }

    // The store still opens and serves after the last kill, and quits cleanly.
    ASSERT_TRUE(server.start()) << server.stderrText();
    NoteClient c;
    ASSERT_TRUE(c.connect(server.port()));
    EXPECT_TRUE(c.login("crash0", "pw"));
    c.close();
    EXPECT_EQ(server.terminate(), 0);
    EXPECT_EQ(integrityCheck(server.storePath()), "ok");
}

TEST(CrashSafety, EveryConfirmedNoteSurvivesSigkill)
{
    crashRounds(kClients, 1);
}

TEST(CrashSafety, EveryConfirmedNoteOfGroupCommitsSurvivesSigkill)
{
    crashRounds(kBurstClients, kBurst);
}

} // namespace
} // namespace reliability
