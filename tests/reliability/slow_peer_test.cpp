// SPDX-License-Identifier: MIT
// Slow and stuck peers: one peer that sends a byte a second and one that
// never reads its answers are both cut at the connection limit, while other
// connections are served all along. Run once with a short injected limit
// (the note server without its user interface) and once with the real three
// minutes (the program, when it has been built).
#include "bench/proto.h"
#include "tests/reliability/harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace reliability {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long msSince(Clock::time_point t)
{
    return long(std::chrono::duration_cast<milliseconds>(Clock::now() - t).count());
}

struct PeerResult {
    bool cut = false;
    long cutAfterMs = -1;
    long bytesSent = 0;
};

// Sends one byte of an endless frame every second until the server cuts.
void slowPeer(int port, long limitMs, PeerResult &out)
{
    NoteClient c;
    const auto start = Clock::now();
    if (!c.connect(port))
        return;
    while (msSince(start) < limitMs) {
        if (!c.sendRaw(out.bytesSent == 0 ? std::string_view("\x02") : std::string_view("a")))
            break;
        ++out.bytesSent;
        if (c.waitClosed(1000))
            break;
    }
    out.cut = c.waitClosed(int(std::max(0L, limitMs - msSince(start))));
    out.cutAfterMs = msSince(start);
}

// Logs in, then sends fetches and reads no answer until after the limit. The
// server's end of the connection cannot reach such a peer while its answers
// fill the way, so the cut shows only once the peer reads again: the rest of
// what the server had sent, then the end of the stream.
void stuckPeer(int port, long limitMs, long slackMs, PeerResult &out)
{
    NoteClient c;
    const auto start = Clock::now();
    if (!c.connect(port) || !c.registerUser("stuck", "pw") || !c.login("stuck", "pw"))
        return;
    // Notes make the answers large, so the server's output piles up.
    const std::string big(10000, 'B');
    const std::string put = "putnote:3.1=" + bench::record({"stuck", "stuck", bench::base64("big"), big, "Work", "1",
                                                            "", "0000-00-00 00:00:00", "", ""});
    for (int i = 0; i < 5; ++i)
        if (c.request(put).value_or("") != "putnote:3.1=ok")
            return;
    fcntl(c.fd(), F_SETFL, fcntl(c.fd(), F_GETFL) | O_NONBLOCK);
    const std::string fetch = bench::frame(bench::getnotesRequest());
    // Bounded, so that a server which keeps every answer shows it in its
    // memory (about 100 MiB) without endangering the machine.
    constexpr long kMostRequests = 2000;
    long requests = 0;
    while (msSince(start) < limitMs - 300 && requests < kMostRequests) {
        const ssize_t n = ::send(c.fd(), fetch.data(), fetch.size(), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        if (n > 0) {
            out.bytesSent += n;
            ++requests;
        }
        std::this_thread::sleep_for(milliseconds(n > 0 ? 1 : 50));
    }
    while (msSince(start) < limitMs + 1000)
        std::this_thread::sleep_for(milliseconds(50));
    fcntl(c.fd(), F_SETFL, fcntl(c.fd(), F_GETFL) & ~O_NONBLOCK);
    out.cut = c.waitClosed(int(slackMs));
    out.cutAfterMs = msSince(start);
}

// Fresh connections that each log in and fetch, one after another, for the
// given time; counts the good ones and any failure.
void busyClient(int port, long forMs, std::atomic<int> &good, std::atomic<int> &bad)
{
    const auto start = Clock::now();
    int n = 0;
    while (msSince(start) < forMs) {
        NoteClient c;
        const std::string user = "busy" + std::to_string(n++ % 20);
        if (c.connect(port) && c.registerUser(user, "pw") && c.login(user, "pw") &&
            c.fetch(bench::getnotesRequest(), 10000))
            ++good;
        else
            ++bad;
        std::this_thread::sleep_for(milliseconds(20));
    }
}

void expectCutAtLimit(const PeerResult &r, long limitMs, long slackMs, const char *who)
{
    EXPECT_TRUE(r.cut) << who << " was not cut";
    EXPECT_GE(r.cutAfterMs, limitMs - 200) << who << " was cut before the limit";
    EXPECT_LE(r.cutAfterMs, limitMs + slackMs) << who << " was cut long after the limit";
}

void runPeers(ServerProcess &server, long limitMs, long slackMs)
{
    const long rssBefore = residentKiB(server.pid());
    std::atomic<bool> sampling{true};
    long rssPeak = rssBefore;
    std::thread sampler([&] {
        while (sampling) {
            rssPeak = std::max(rssPeak, residentKiB(server.pid()));
            std::this_thread::sleep_for(milliseconds(50));
        }
    });
    PeerResult slow;
    PeerResult stuck;
    std::atomic<int> good{0};
    std::atomic<int> bad{0};
    std::thread a(slowPeer, server.port(), limitMs + slackMs, std::ref(slow));
    std::thread b(stuckPeer, server.port(), limitMs, slackMs, std::ref(stuck));
    std::thread c(busyClient, server.port(), limitMs + 1000, std::ref(good), std::ref(bad));
    a.join();
    b.join();
    c.join();
    sampling = false;
    sampler.join();
    // What a peer does not read is not kept without bound.
    if (kMemoryBounds) {
        EXPECT_LT(rssPeak - rssBefore, 48 * 1024)
            << "the server's memory grew by " << (rssPeak - rssBefore) / 1024 << " MiB while a peer did not read";
    }
    expectCutAtLimit(slow, limitMs, slackMs, "the slow peer");
    expectCutAtLimit(stuck, limitMs, slackMs, "the stuck peer");
    EXPECT_GT(slow.bytesSent, 1);
    EXPECT_GT(stuck.bytesSent, 0);
    EXPECT_EQ(bad, 0) << "other connections failed while the peers hung on";
    EXPECT_GT(good, 10) << "other connections were hardly served";
    EXPECT_TRUE(server.running());
}

TEST(SlowPeers, CutAtAnInjectedLimitWhileOthersAreServed)
{
    TempRoot root;
    ServerProcess server(root.path(), ServerProcess::Kind::Host, 4000);
    ASSERT_TRUE(server.start()) << server.stderrText();
    runPeers(server, 4000, 6000);
    EXPECT_EQ(server.terminate(), 0);
}

TEST(SlowPeers, CutAtTheRealThreeMinutes)
{
    if (!ServerProcess::programBuilt())
        GTEST_SKIP() << "the program has not been built";
    TempRoot root;
    ServerProcess server(root.path(), ServerProcess::Kind::Program);
    ASSERT_TRUE(server.start()) << server.stderrText();
    runPeers(server, 180000, 15000);
    EXPECT_EQ(server.terminate(), 0);
}

} // namespace
} // namespace reliability
