// SPDX-License-Identifier: MIT
// Memory of a running note server, read from /proc/<pid>/status.
//
//   vss_memprobe idle  --port P --pid PID [--conns 100]
//       resident growth with that many connected, greeted, idle clients.
//   vss_memprobe flood --port P --pid PID [--mib 64]
//       one client sends 0x02 and then that many MiB without 0x03: how much
//       it could send before the server cut it, the peak resident growth and
//       the growth left once the connection is gone.
//   vss_memprobe fetch --port P --pid PID [--peers 90] [--notes 20000] [--rounds 3]
//       one account gets that many due notes; then, round after round, that
//       many peers log in as it, ask for its notes and read nothing: the peak
//       resident growth of each round, the growth while they wait, and the
//       growth left once they have closed (against the resident size before
//       the first round). At the end one peer of the last round reads its
//       whole answer, which must be the count and every note.
// Prints one line of key=value pairs (sizes in KiB). Exit status 1 when
// the server did not greet every idle client, stopped serving after the
// flood, or a fetch's answer was wrong.
#include "bench/proto.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace bench;

long statusKiB(int pid, const char *key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t klen = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, klen, key) == 0 && line.size() > klen && line[klen] == ':')
            return std::atol(line.c_str() + klen + 1);
    return -1;
}

long rss(int pid)
{
    return statusKiB(pid, "VmRSS");
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends a "hello" frame, which the server answers only with its greeting.
bool greet(int fd)
{
    const std::string f = frame("hello=");
    if (send(fd, f.data(), f.size(), MSG_NOSIGNAL) != ssize_t(f.size()))
        return false;
    FrameReader reader;
    std::string text;
    char buf[4096];
    for (int waited = 0; waited < 5000;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            waited += 100;
            continue;
        }
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        reader.append(buf, size_t(n));
        if (reader.next(text) == 1)
            return text.rfind("hello=", 0) == 0;
    }
    return false;
}

// Sends everything; false when the connection is gone.
bool sendAll(int fd, const std::string &bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += size_t(n);
    }
    return true;
}

// The next frame's text (the greeting skipped); false on close or after
// `timeoutMs` without one.
bool readFrame(int fd, FrameReader &reader, std::string &text, int timeoutMs = 10000)
{
    char buf[65536];
    for (;;) {
        const int got = reader.next(text);
        if (got < 0)
            return false;
        if (got == 1) {
            if (text.rfind("hello=", 0) == 0)
                continue;
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        reader.append(buf, size_t(n));
    }
}

// Sends one request and reads its first answer.
bool ask(int fd, FrameReader &reader, const std::string &request, const std::string &answer)
{
    std::string text;
    return sendAll(fd, frame(request)) && readFrame(fd, reader, text) && text == answer;
}

// Resident size once it has stopped moving (malloc trims lazily).
long settledRss(int pid)
{
    long last = rss(pid);
    for (int i = 0; i < 10; ++i) {
        sleepMs(200);
        const long now = rss(pid);
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

int idle(int port, int pid, int conns)
{
    // One connection first, so one-time allocations are in the baseline.
    const int warm = connectTo(port);
    if (warm < 0 || !greet(warm)) {
        std::fprintf(stderr, "memprobe: the server does not greet\n");
        return 1;
    }
    close(warm);
    const long before = settledRss(pid);
    std::vector<int> fds;
    int greeted = 0;
    for (int i = 0; i < conns; ++i) {
        const int fd = connectTo(port);
        if (fd < 0)
            break;
        fds.push_back(fd);
        if (greet(fd))
            ++greeted;
    }
    const long during = settledRss(pid);
    for (int fd : fds)
        close(fd);
    const long after = settledRss(pid);
    std::printf("figure=idle conns=%zu greeted=%d rss_before_kib=%ld rss_idle_kib=%ld growth_kib=%ld "
                "rss_after_close_kib=%ld\n",
                fds.size(), greeted, before, during, during - before, after);
    return greeted == conns ? 0 : 1;
}

int flood(int port, int pid, long mib)
{
    const long before = settledRss(pid);
    const int fd = connectTo(port);
    if (fd < 0) {
        std::fprintf(stderr, "memprobe: cannot connect\n");
        return 1;
    }
    const std::string chunk(64 * 1024, 'A');
    const long total = mib * 1024 * 1024;
    long sent = 0;
    long peak = before;
    bool cut = false;
    if (send(fd, "\x02", 1, MSG_NOSIGNAL) != 1)
        cut = true;
    const auto start = std::chrono::steady_clock::now();
    int stalls = 0;
    while (!cut && sent < total) {
        pollfd p{fd, POLLOUT, 0};
        const int r = poll(&p, 1, 200);
        if (r <= 0) {
            // The server stopped reading: either it is about to cut or it
            // keeps the connection open without reading (a finding too).
            if (++stalls > 50)
                break;
            peak = std::max(peak, rss(pid));
            continue;
        }
        if (p.revents & (POLLERR | POLLHUP)) {
            cut = true;
            break;
        }
        const size_t want = size_t(std::min<long>(long(chunk.size()), total - sent));
        const ssize_t n = send(fd, chunk.data(), want, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            cut = true; // EPIPE or ECONNRESET: the server closed the connection
            break;
        }
        sent += n;
        stalls = 0;
        if ((sent & ((1 << 20) - 1)) < n)
            peak = std::max(peak, rss(pid));
    }
    if (!cut) {
        // All sent (or stalled): wait up to 5 s for the server to close.
        for (int i = 0; i < 50 && !cut; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN))
                    cut = true;
            }
            peak = std::max(peak, rss(pid));
        }
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = std::max(peak, rss(pid));
    close(fd);
    const long after = settledRss(pid);
    // The server must still serve.
    const int probe = connectTo(port);
    const bool serves = probe >= 0 && greet(probe);
    if (probe >= 0)
        close(probe);
    std::printf("figure=flood mib=%ld cut=%d sent_kib=%ld seconds=%.2f rss_before_kib=%ld peak_growth_kib=%ld "
                "left_growth_kib=%ld serves_after=%d\n",
                mib, cut ? 1 : 0, sent / 1024, secs, before, peak - before, after - before, serves ? 1 : 0);
    // Not being cut is a figure (it is judged against its target); a server
    // that no longer greets afterwards makes the figure worthless.
    return serves ? 0 : 1;
}

// Posts `notes` due notes from "memsender" to "memfetch", pipelined in
// batches so that each batch shares the server's commits.
bool postNotes(int port, long notes)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return false;
    FrameReader reader;
    bool ok = greet(fd);
    for (const char *user : {"memfetch", "memsender"}) {
        std::string text;
        ok = ok && sendAll(fd, frame(registerRequest(user, "pw"))) && readFrame(fd, reader, text) &&
             (text == "register:3.1=ok" || text == "error=1100");
    }
    ok = ok && ask(fd, reader, loginRequest("memsender", "pw"), "login:3.1=ok");
    // About the size of a short note a person writes.
    const std::string body = base64(std::string(150, 'n'));
    constexpr long kBatch = 500;
    for (long done = 0; ok && done < notes; done += kBatch) {
        std::string batch;
        const long n = std::min(kBatch, notes - done);
        for (long i = 0; i < n; ++i)
            batch += frame(putnoteRequest("memsender", "memfetch", "", "", body));
        ok = sendAll(fd, batch);
        std::string text;
        for (long i = 0; ok && i < n; ++i)
            ok = readFrame(fd, reader, text) && text == "putnote:3.1=ok";
    }
    close(fd);
    return ok;
}

// A peer logged in as the account, its fetch sent; -1 when that failed.
int fetchingPeer(int port)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return -1;
    FrameReader reader;
    if (!ask(fd, reader, loginRequest("memfetch", "pw"), "login:3.1=ok") || !sendAll(fd, frame(getnotesRequest()))) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads a whole fetch answer: the count and as many note lines.
bool readWholeFetch(int fd, long notes)
{
    FrameReader reader;
    std::string text;
    if (!readFrame(fd, reader, text) || noteCount(text) != notes)
        return false;
    NoteLine line;
    for (long i = 0; i < notes; ++i)
        if (!readFrame(fd, reader, text) || !parseNoteLine(text, line) || line.sender != "memsender" ||
            line.recipient != "memfetch")
            return false;
    return true;
}

int fetch(int port, int pid, int peers, long notes, int rounds)
{
    if (!postNotes(port, notes)) {
        std::fprintf(stderr, "memprobe: the notes could not be posted\n");
        return 1;
    }
    // One whole fetch first, so that the store's cache and the statements
    // are in the baseline.
    const int warm = fetchingPeer(port);
    const bool warmOk = warm >= 0 && readWholeFetch(warm, notes);
    if (warm >= 0)
        close(warm);
    if (!warmOk) {
        std::fprintf(stderr, "memprobe: the first fetch was not the count and every note\n");
        return 1;
    }
    const long before = settledRss(pid);
    long peakGrowth = 0;
    long heldGrowth = 0;
    long leftGrowth = 0;
    std::string perRound;
    bool complete = true;
    for (int r = 0; r < rounds; ++r) {
        long peak = before;
        std::vector<int> fds;
        for (int i = 0; i < peers; ++i) {
            const int fd = fetchingPeer(port);
            if (fd < 0) {
                complete = false;
                break;
            }
            fds.push_back(fd);
            peak = std::max(peak, rss(pid));
        }
        // The server produces what fits and waits for the peers to read.
        for (int i = 0; i < 10; ++i) {
            sleepMs(100);
            peak = std::max(peak, rss(pid));
        }
        const long held = settledRss(pid);
        peak = std::max(peak, held);
        if (r == rounds - 1 && !fds.empty() && !readWholeFetch(fds.front(), notes)) {
            std::fprintf(stderr, "memprobe: a peer that read at last did not get the count and every note\n");
            complete = false;
        }
        for (int fd : fds)
            close(fd);
        const long after = settledRss(pid);
        peakGrowth = std::max(peakGrowth, peak - before);
        heldGrowth = std::max(heldGrowth, held - before);
        leftGrowth = after - before;
        if (r > 0)
            perRound += ',';
        perRound += std::to_string((peak - before) / 1024) + "/" + std::to_string((after - before) / 1024);
    }
    std::printf("figure=fetch peers=%d notes=%ld rounds=%d rss_before_kib=%ld peak_growth_kib=%ld held_growth_kib=%ld "
                "left_growth_kib=%ld rounds_peak_left_mib=%s complete=%d\n",
                peers, notes, rounds, before, peakGrowth, heldGrowth, leftGrowth, perRound.c_str(), complete ? 1 : 0);
    return complete ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: vss_memprobe idle|flood|fetch --port P --pid PID [--conns N] [--mib M] [--peers N] "
                     "[--notes N] [--rounds N]\n");
        return 64;
    }
    const std::string mode = argv[1];
    int port = 0;
    int pid = 0;
    int conns = 100;
    long mib = 64;
    int peers = 90;
    long notes = 20000;
    int rounds = 3;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--port")
            port = std::atoi(argv[i + 1]);
        else if (a == "--pid")
            pid = std::atoi(argv[i + 1]);
        else if (a == "--conns")
            conns = std::atoi(argv[i + 1]);
        else if (a == "--mib")
            mib = std::atol(argv[i + 1]);
        else if (a == "--peers")
            peers = std::atoi(argv[i + 1]);
        else if (a == "--notes")
            notes = std::atol(argv[i + 1]);
        else if (a == "--rounds")
            rounds = std::atoi(argv[i + 1]);
    }
    if (port <= 0 || pid <= 0 || rss(pid) < 0) {
        std::fprintf(stderr, "memprobe: needs --port and the --pid of a running server\n");
        return 64;
    }
    if (mode == "idle")
        return idle(port, pid, conns);
    if (mode == "flood")
        return flood(port, pid, mib);
    if (mode == "fetch")
        return fetch(port, pid, peers, notes, rounds);
    std::fprintf(stderr, "memprobe: unknown mode %s\n", mode.c_str());
    return 64;
}
