// SPDX-License-Identifier: MIT
// Hostile and unlucky peers: idle connections that would hold every slot,
// peers that never read their answers, floods before login, password
// guessing, and allocations that fail. Most runs use the note server without
// its user interface with shortened limits; one run each keeps the real
// values where that costs seconds, not minutes.
#include "bench/proto.h"
#include "tests/reliability/harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace reliability {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long msSince(Clock::time_point t)
{
    return long(std::chrono::duration_cast<milliseconds>(Clock::now() - t).count());
}

// True while the server has not closed the connection (every answer was
// read or none was ever sent, so anything readable is the end).
bool stillOpen(const NoteClient &c)
{
    pollfd p{c.fd(), POLLIN, 0};
    return c.isOpen() && poll(&p, 1, 0) == 0;
}

// Samples a process's resident memory until stopped; the peak in KiB.
class MemorySampler {
public:
    explicit MemorySampler(int pid) : m_pid(pid), m_before(residentKiB(pid)), m_peak(m_before)
    {
        m_thread = std::thread([this] {
            while (m_running) {
                m_peak = std::max(m_peak.load(), residentKiB(m_pid));
                std::this_thread::sleep_for(milliseconds(20));
            }
        });
    }
    ~MemorySampler() { stop(); }
    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    long growthMiB() const { return (m_peak - m_before) / 1024; }

private:
    int m_pid;
    long m_before;
    std::atomic<long> m_peak;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

std::string noteRequest(const std::string &from, const std::string &to, const std::string &text,
                        const std::string &localId)
{
    return "putnote:3.1=" +
           bench::record({from, to, text, "Yellow", "Work", "000000123456789", "", "0000-00-00 00:00:00", "", localId});
}

std::string loginWithReports(const std::string &user, const std::string &password)
{
    return "login:3.1=" + bench::base64(bench::record({user, password, "30", "0", "3076", "Y"}));
}

// Posts `count` notes of `bytes` bytes from `from` to `to` (both registered
// here); each note asks for a delivery report.
void postNotes(int port, const std::string &from, const std::string &to, int count, size_t bytes)
{
    NoteClient c;
    ASSERT_TRUE(c.connect(port));
    ASSERT_TRUE(c.registerUser(to, "pw"));
    ASSERT_TRUE(c.registerUser(from, "pw"));
    ASSERT_TRUE(c.login(from, "pw"));
    const std::string text(bytes, 'N');
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(c.request(noteRequest(from, to, text, "L" + std::to_string(i))).value_or(""), "putnote:3.1=ok");
}

std::string countOf(const ServerProcess &server, const std::string &sql, const std::vector<std::string> &binds)
{
    const auto rows = queryStore(server.storePath(), sql, binds);
    return rows && !rows->empty() && !rows->front().empty() ? rows->front().front() : "(no answer)";
}

// ---- slots under pressure

struct IdleCase {
    const char *name;
    bool real; // the program with its real limits, else the host with 1 s
};

class IdleSlots : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleSlots, HundredIdleConnectionsGiveWayToAFreshLogin)
{
    const bool real = GetParam().real;
    if (real && !ServerProcess::programBuilt())
        GTEST_SKIP() << "the program has not been built";
    const int idleMs = real ? 10000 : 1000;
    TempRoot root;
    ServerProcess server(root.path(), real ? ServerProcess::Kind::Program : ServerProcess::Kind::Host);
    if (!real)
        server.hostArgs = {"--idle-ms", std::to_string(idleMs)};
    ASSERT_TRUE(server.start()) << server.stderrText();

    std::vector<NoteClient> idle(100);
    for (NoteClient &c : idle)
        ASSERT_TRUE(c.connect(server.port()));
    std::this_thread::sleep_for(milliseconds(idleMs + 500));
    // Nobody waits: the idle connections keep their slots.
    int open = 0;
    for (const NoteClient &c : idle)
        open += stillOpen(c) ? 1 : 0;
    EXPECT_EQ(open, 100);

    const auto start = Clock::now();
    NoteClient fresh;
    ASSERT_TRUE(fresh.connect(server.port()));
    ASSERT_TRUE(fresh.registerUser("fresh", "pw"));
    ASSERT_TRUE(fresh.login("fresh", "pw"));
    EXPECT_LT(msSince(start), 3000) << "the fresh login waited for the idle connections";
    open = 0;
    for (const NoteClient &c : idle)
        open += stillOpen(c) ? 1 : 0;
    EXPECT_LT(open, 100);
    EXPECT_GE(open, 90) << "more idle connections were ended than the waiting one needed";
    EXPECT_EQ(server.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, IdleSlots, ::testing::Values(IdleCase{"short", false}, IdleCase{"real", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Pressure, TwoHundredOneByteASecondPeersLeaveRoomForALogin)
{
    constexpr int kIdleMs = 1000;
    TempRoot root;
    ServerProcess server(root.path(), ServerProcess::Kind::Host);
    server.hostArgs = {"--idle-ms", std::to_string(kIdleMs)};
    ASSERT_TRUE(server.start()) << server.stderrText();

    std::atomic<bool> dripping{true};
    std::vector<NoteClient> peers(200);
    for (NoteClient &c : peers)
        ASSERT_TRUE(c.connect(server.port()));
    std::thread drip([&] {
        bool first = true;
        while (dripping) {
            for (NoteClient &c : peers)
                if (c.isOpen() && !c.sendRaw(first ? std::string_view("\x02") : std::string_view("a")))
                    c.close();
            first = false;
            for (int i = 0; i < 10 && dripping; ++i)
                std::this_thread::sleep_for(milliseconds(100));
        }
    });
    std::this_thread::sleep_for(milliseconds(300));

    const auto start = Clock::now();
    NoteClient fresh;
    ASSERT_TRUE(fresh.connect(server.port()));
    const bool served = fresh.registerUser("fresh", "pw") && fresh.login("fresh", "pw");
    const long tookMs = msSince(start);
    dripping = false;
    drip.join();
    EXPECT_TRUE(served);
    // Two waves of slow peers stand before it: those served and those waiting.
    EXPECT_LT(tookMs, 4 * kIdleMs + 3000);
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.terminate(), 0);
}

// ---- answers stream

// The host with notes of 100 KB from "sender" to one account.
class Streaming : public ::testing::Test {
protected:
    static constexpr size_t kNoteBytes = 100 * 1000;

    void startWithNotes(const std::string &to, int count)
    {
        ASSERT_TRUE(server.start()) << server.stderrText();
        postNotes(server.port(), "sender", to, count, kNoteBytes);
    }

    TempRoot root;
    ServerProcess server{root.path(), ServerProcess::Kind::Host};
};

TEST_F(Streaming, NinetyNonReadingPeersKeepMemoryBounded)
{
    // The size of the attack that once took 2.43 GB: 90 peers each asking
    // for 300 notes of 100 KB and reading nothing.
    constexpr int kPeers = 90;
    constexpr int kNotes = 300;
    ASSERT_NO_FATAL_FAILURE(startWithNotes("big", kNotes));

    MemorySampler memory(server.pid());
    std::vector<NoteClient> peers(kPeers);
    for (NoteClient &c : peers) {
        ASSERT_TRUE(c.connect(server.port()));
        ASSERT_TRUE(c.login("big", "pw"));
        ASSERT_TRUE(c.send(bench::getnotesRequest()));
    }
    std::this_thread::sleep_for(milliseconds(3000));
    memory.stop();
    // Each peer holds at most about the unsent-answer limit (1 MiB) and the
    // first part's rows; one fetch's rows (30 MB) are read at a time.
    std::printf("resident growth with %d non-reading peers: %ld MiB\n", kPeers, memory.growthMiB());
    if (kMemoryBounds) {
        EXPECT_LT(memory.growthMiB(), 256) << "the server's memory grew by " << memory.growthMiB() << " MiB";
    }
    EXPECT_TRUE(server.running());

    // A peer that now reads gets the whole answer, in order.
    NoteClient &reader = peers.front();
    const auto count = reader.read(10000);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, "notecount:3.1=" + std::to_string(kNotes));
    for (int i = 0; i < kNotes; ++i) {
        const auto line = reader.read(10000);
        ASSERT_TRUE(line.has_value()) << "line " << i;
        ASSERT_EQ(line->rfind("note:3.1=", 0), 0u);
        EXPECT_EQ(splitFields(*line).at(5).size(), kNoteBytes);
    }
    peers.clear();
    EXPECT_EQ(server.terminate(), 0);
}

TEST_F(Streaming, APeerThatReadsNothingLeavesAtMostTheFirstPartMarked)
{
    constexpr int kNotes = 50;
    ASSERT_NO_FATAL_FAILURE(startWithNotes("quiet", kNotes));

    NoteClient peer;
    ASSERT_TRUE(peer.connect(server.port()));
    const int small = 4096;
    setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_EQ(peer.request(loginWithReports("quiet", "pw")).value_or(""), "login:3.1=ok");
    ASSERT_TRUE(peer.send(bench::getnotesRequest()));
    const std::string quiet = "(SELECT id FROM qord1user WHERE username = 'quiet')";
    const std::string sender = "(SELECT id FROM qord1user WHERE username = 'sender')";
    const std::string markedNotes = "SELECT COUNT(*) FROM qord1note WHERE loaded = 'Y' AND useridto = " + quiet;
    // The first part is marked as it is produced; nothing more is while
    // the peer reads nothing.
    ASSERT_TRUE(waitUntil([&] { return std::stoi(countOf(server, markedNotes, {})) > 0; }));
    peer.reset();
    ASSERT_TRUE(server.running());

    const int marked = std::stoi(countOf(server, markedNotes, {}));
    const int reports = std::stoi(countOf(server, "SELECT COUNT(*) FROM qord1note WHERE useridto = " + sender, {}));
    // The first part is what fits under 1 MiB, and one line more; what the
    // kernel's buffers took of the next part comes on top.
    const int firstPart = int((1 << 20) / kNoteBytes) + 1;
    std::printf("marked for a peer that read nothing: %d of %d (first part %d)\n", marked, kNotes, firstPart);
    EXPECT_GE(marked, 1);
    EXPECT_LE(marked, firstPart + 2) << marked << " of " << kNotes << " notes were marked";
    EXPECT_EQ(reports, marked) << "every marked note is reported, and only those";
    EXPECT_EQ(server.terminate(), 0);
    EXPECT_EQ(integrityCheck(server.storePath()), "ok");
}

// ---- memory

TEST(Memory, FloodsBeforeLoginAreCutAt64KiB)
{
    constexpr int kFloods = 99;
    TempRoot root;
    ServerProcess server(root.path(), ServerProcess::Kind::Host);
    ASSERT_TRUE(server.start()) << server.stderrText();

    MemorySampler memory(server.pid());
    std::vector<long> sent(kFloods, 0);
    std::vector<int> cut(kFloods, 0);
    std::vector<std::thread> floods;
    for (int i = 0; i < kFloods; ++i) {
        floods.emplace_back([&, i] {
            NoteClient c;
            if (!c.connect(server.port()))
                return;
            const std::string block(64 * 1024, 'a');
            if (!c.sendRaw("\x02"))
                return;
            while (sent[size_t(i)] < 16 * 1024 * 1024) {
                if (!c.sendRaw(block)) {
                    cut[size_t(i)] = 1;
                    return;
                }
                sent[size_t(i)] += long(block.size());
            }
            cut[size_t(i)] = c.waitClosed(5000) ? 1 : 0;
        });
    }
    for (auto &t : floods)
        t.join();
    memory.stop();
    for (int i = 0; i < kFloods; ++i) {
        EXPECT_TRUE(cut[size_t(i)]) << "flood " << i << " was not cut";
        EXPECT_LT(sent[size_t(i)], 16 * 1024 * 1024) << "flood " << i;
    }
    std::printf("resident growth with %d floods before login: %ld MiB\n", kFloods, memory.growthMiB());
    // Once 99 x 16 MiB were held; now the floods are dropped as they come.
    if (kMemoryBounds) {
        EXPECT_LT(memory.growthMiB(), 64) << "the server's memory grew by " << memory.growthMiB() << " MiB";
    }
    NoteClient fresh;
    ASSERT_TRUE(fresh.connect(server.port()));
    EXPECT_TRUE(fresh.registerUser("fresh", "pw") && fresh.login("fresh", "pw"));
    EXPECT_EQ(server.terminate(), 0);
}

// Resident memory once it has stopped moving (the allocator gives memory
// back a little later), in KiB.
long settledKiB(int pid)
{
    long last = residentKiB(pid);
    for (int i = 0; i < 15; ++i) {
        std::this_thread::sleep_for(milliseconds(200));
        const long now = residentKiB(pid);
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

TEST(Memory, PeersThatFetchManyNotesAndReadNothingHoldLittleAndGiveItBack)
{
    // Once 90 such peers held about 900 MiB, and after they closed most of
    // it stayed, more with each round.
    constexpr int kPeers = 90;
    constexpr int kNotes = 20000;
    constexpr int kRounds = 2;
    TempRoot root;
    ServerProcess server(root.path(), ServerProcess::Kind::Host);
    ASSERT_TRUE(server.start()) << server.stderrText();
    {
        NoteClient c;
        ASSERT_TRUE(c.connect(server.port()));
        ASSERT_TRUE(c.registerUser("many", "pw"));
        ASSERT_TRUE(c.registerUser("sender", "pw"));
        ASSERT_TRUE(c.login("sender", "pw"));
        // Pipelined, so that many notes share a commit.
        const std::string note = noteRequest("sender", "many", bench::base64(std::string(150, 'n')), "");
        for (int done = 0; done < kNotes; done += 500) {
            std::string batch;
            for (int i = 0; i < 500; ++i)
                batch += bench::frame(note);
            ASSERT_TRUE(c.sendRaw(batch));
            for (int i = 0; i < 500; ++i)
                ASSERT_EQ(c.read().value_or(""), "putnote:3.1=ok");
        }
        // One whole fetch, so that the store's cache is in the baseline.
        ASSERT_TRUE(c.login("many", "pw"));
        const auto all = c.fetch(bench::getnotesRequest(), 30000);
        ASSERT_TRUE(all.has_value());
        ASSERT_EQ(all->size(), size_t(kNotes + 1));
    }
    const long before = settledKiB(server.pid());
    for (int round = 0; round < kRounds; ++round) {
        std::vector<NoteClient> peers(kPeers);
        for (NoteClient &c : peers) {
            ASSERT_TRUE(c.connect(server.port()));
            ASSERT_TRUE(c.login("many", "pw"));
            ASSERT_TRUE(c.send(bench::getnotesRequest()));
        }
        const long held = (settledKiB(server.pid()) - before) / 1024;
        // A peer that reads at last gets its whole answer.
        if (round == kRounds - 1) {
            const auto count = peers.front().read(10000);
            ASSERT_TRUE(count.has_value());
            EXPECT_EQ(*count, "notecount:3.1=" + std::to_string(kNotes));
            for (int i = 0; i < kNotes; ++i) {
                const auto line = peers.front().read(10000);
                ASSERT_TRUE(line.has_value()) << "line " << i;
                ASSERT_EQ(line->rfind("note:3.1=", 0), 0u);
            }
        }
        peers.clear();
        const long left = (settledKiB(server.pid()) - before) / 1024;
        std::printf("round %d: %d peers each fetching %d notes, reading nothing: resident growth %ld MiB, "
                    "%ld MiB left after they closed\n",
                    round, kPeers, kNotes, held, left);
        if (kMemoryBounds) {
            EXPECT_LT(held, 200) << "round " << round;
            // What they held is given back to the system, not kept by the allocator.
            EXPECT_LT(left, 4) << "round " << round;
        }
    }
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.terminate(), 0);
}

// Logged-in peers that each leave 12 MiB of an unfinished request.
void holdLargeInput(int port, int peers, std::vector<NoteClient> &out)
{
    for (int i = 0; i < peers; ++i) {
        NoteClient c;
        const std::string user = "holder" + std::to_string(i);
        if (!c.connect(port) || !c.registerUser(user, "pw") || !c.login(user, "pw"))
            continue;
        const std::string block(1024 * 1024, 'a');
        c.sendRaw("\x02putnote:3.1=");
        for (int m = 0; m < 12 && c.sendRaw(block); ++m) {
        }
        out.push_back(std::move(c));
    }
}

TEST(Memory, TheBudgetEndsTheLargestHolders)
{
    TempRoot root;
    ServerProcess server(root.path(), ServerProcess::Kind::Host);
    server.hostArgs = {"--budget-mb", "64"};
    ASSERT_TRUE(server.start()) << server.stderrText();
    MemorySampler memory(server.pid());
    std::vector<NoteClient> holders;
    holdLargeInput(server.port(), 12, holders);
    int open = 0;
    waitUntil([&] {
        open = 0;
        for (const NoteClient &c : holders)
            open += stillOpen(c) ? 1 : 0;
        return open <= 6;
    });
    memory.stop();
    EXPECT_LE(open, 6) << "the input held passes the budget";
    EXPECT_GE(open, 3) << "more connections were ended than the budget asks";
    std::printf("budget 64 MiB: %d of %zu holders left, resident growth %ld MiB\n", open, holders.size(),
                memory.growthMiB());
    if (kMemoryBounds) {
        EXPECT_LT(memory.growthMiB(), 64 + 48);
    }
    NoteClient fresh;
    ASSERT_TRUE(fresh.connect(server.port()));
    EXPECT_TRUE(fresh.registerUser("fresh", "pw") && fresh.login("fresh", "pw"));
    EXPECT_EQ(server.terminate(), 0);
}

TEST(Memory, AFailedAllocationEndsOneConnectionNotTheProgram)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the cap leaves";
#endif
    TempRoot root;
    ServerProcess server(root.path(), ServerProcess::Kind::Host);
    // Room for a few held inputs only, and no budget to stop them first.
    server.hostArgs = {"--budget-mb", "100000", "--address-space-mb", "400"};
    ASSERT_TRUE(server.start()) << server.stderrText();
    std::vector<NoteClient> holders;
    holdLargeInput(server.port(), 40, holders);
    int ended = 0;
    waitUntil([&] {
        ended = 0;
        for (const NoteClient &c : holders)
            ended += stillOpen(c) ? 0 : 1;
        return ended > 0;
    });
    ASSERT_TRUE(server.running()) << server.stderrText();
    EXPECT_GT(ended, 0) << "no allocation failed: the cap is too high for this test";
    NoteClient fresh;
    ASSERT_TRUE(fresh.connect(server.port()));
    EXPECT_TRUE(fresh.registerUser("fresh", "pw") && fresh.login("fresh", "pw"));
    holders.clear();
    EXPECT_EQ(server.terminate(), 0);
}

// ---- password guessing

struct GuessCase {
    const char *name;
    bool real;
    int failures, windowMs, intervalMs;
};

class Guessing : public ::testing::TestWithParam<GuessCase> {};

TEST_P(Guessing, SlowedToOneAnswerPerIntervalWhileAnotherAddressLogsInAtOnce)
{
    const GuessCase &g = GetParam();
    if (g.real && !ServerProcess::programBuilt())
        GTEST_SKIP() << "the program has not been built";
    TempRoot root;
    ServerProcess server(root.path(), g.real ? ServerProcess::Kind::Program : ServerProcess::Kind::Host);
    if (!g.real)
        server.hostArgs = {"--login-failures",         std::to_string(g.failures), "--login-window-ms",
                           std::to_string(g.windowMs), "--login-interval-ms",      std::to_string(g.intervalMs)};
    ASSERT_TRUE(server.start()) << server.stderrText();
    {
        NoteClient setup;
        ASSERT_TRUE(setup.connect(server.port(), "127.0.0.2"));
        ASSERT_TRUE(setup.registerUser("victim", "right"));
        ASSERT_TRUE(setup.registerUser("other", "pw"));
    }

    // Two connections from one address take turns guessing.
    NoteClient guess[2];
    ASSERT_TRUE(guess[0].connect(server.port(), "127.0.0.1"));
    ASSERT_TRUE(guess[1].connect(server.port(), "127.0.0.1"));
    const auto start = Clock::now();
    for (int i = 0; i < g.failures; ++i)
        ASSERT_EQ(guess[i % 2].request(bench::loginRequest("victim", "wrong" + std::to_string(i))).value_or(""),
                  "error=1113");
    EXPECT_LT(msSince(start), g.intervalMs * g.failures / 2) << "the first guesses were slowed";

    // From now on at most one answer per interval, on either connection,
    // while the other address is answered at once.
    constexpr int kSlowed = 3;
    std::atomic<long> otherMs{-1};
    std::thread other([&] {
        std::this_thread::sleep_for(milliseconds(g.intervalMs / 4));
        NoteClient c;
        const auto t = Clock::now();
        if (c.connect(server.port(), "127.0.0.2") && c.login("other", "pw"))
            otherMs = msSince(t);
    });
    auto last = Clock::now();
    for (int i = 0; i < kSlowed; ++i) {
        ASSERT_EQ(guess[i % 2].request(bench::loginRequest("victim", "again"), g.intervalMs * 4).value_or(""),
                  "error=1113");
        if (i > 0) {
            EXPECT_GE(msSince(last), g.intervalMs * 9 / 10) << "guess " << i << " was not slowed";
        }
        last = Clock::now();
    }
    other.join();
    EXPECT_GE(otherMs, 0) << "the other address did not log in";
    EXPECT_LT(otherMs, g.intervalMs / 2) << "the other address was slowed too";

    // The right password still logs in, in its turn.
    const auto rightAt = Clock::now();
    EXPECT_EQ(guess[0].request(bench::loginRequest("victim", "right"), g.intervalMs * 4).value_or(""), "login:3.1=ok");
    EXPECT_GE(msSince(last), g.intervalMs * 9 / 10);
    EXPECT_LE(msSince(rightAt), g.intervalMs + 500);

    if (!g.real) {
        // A whole window without a failure: answers are immediate again.
        std::this_thread::sleep_for(milliseconds(g.windowMs + 100));
        const auto t = Clock::now();
        EXPECT_EQ(guess[1].request(bench::loginRequest("victim", "wrong")).value_or(""), "error=1113");
        EXPECT_EQ(guess[1].request(bench::loginRequest("victim", "wrong")).value_or(""), "error=1113");
        EXPECT_LT(msSince(t), g.intervalMs / 2);
    }
    EXPECT_EQ(server.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, Guessing,
                         ::testing::Values(GuessCase{"short", false, 10, 2000, 400},
                                           GuessCase{"real", true, 10, 60000, 1000}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace reliability
