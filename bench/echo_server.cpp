// SPDX-License-Identifier: MIT
// The ceiling of the loopback: a minimal single-threaded epoll server that
// frames like the note server (greeting on the first arrival, one answer
// frame per request frame, the byte after 0x03 removed unless it is 0x02) but
// touches no store: each frame's text is sent back as one frame.
//
//   vss_echo_server --port P     (0: pick one; the port is printed on stdout)
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// Each connection's bytes go from in through serveFrames to out, and flush sends them on. main
// runs the one epoll loop that owns the peers, keyed by descriptor, and after an event sets the
// descriptor's interest to match what is left in out. Unfinished requests and unsent answers wait
// in the Peer between events, so no call on a peer's socket has to block.
struct Peer {
    std::string in;
    std::string out;
    size_t outPos = 0;
    bool greeted = false;
    bool dropNext = false; // the byte after a trailing 0x03 has not arrived yet
};

// Written by the handler and tested once per turn of the loop; volatile sig_atomic_t is the type a
// signal handler may write.
volatile sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

// Complete frames move to out; an unfinished one stays in p.in for the next arrival. With the
// bytes 02 'a' 03 0A 02 'b' 03 the first frame ends at index 2, the 0A at 3 is skipped and the
// second frame ends at 6. pos is then 7, the size, so dropNext leaves the byte still to come to
// the next call.
void serveFrames(Peer &p)
{
    size_t pos = 0;
    if (p.dropNext && !p.in.empty()) {
        p.dropNext = false;
        if (p.in[0] != '\x02')
            pos = 1;
    }
    while (pos < p.in.size() && p.in[pos] == '\x02') {
        const size_t end = p.in.find('\x03', pos + 1);
        if (end == std::string::npos)
            break;
        p.out.push_back('\x02');
        p.out.append(p.in, pos + 1, end - pos - 1);
        p.out.push_back('\x03');
        pos = end + 1;
        if (pos == p.in.size())
            p.dropNext = true;
        else if (p.in[pos] != '\x02')
            ++pos;
    }
    p.in.erase(0, pos);
}

// False means the connection is broken. A full socket buffer still gives true, with outPos marking
// where the next call goes on. out is emptied only once all of it is sent, so main can use
// out.empty() as the test for nothing left.
bool flush(int fd, Peer &p)
{
    while (p.outPos < p.out.size()) {
        const ssize_t n = send(fd, p.out.data() + p.outPos, p.out.size() - p.outPos, MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        p.outPos += size_t(n);
    }
    p.out.clear();
    p.outPos = 0;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int port = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(lfd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 || listen(lfd, 512) < 0) {
        std::perror("echo_server: bind/listen");
        return 1;
    }
    socklen_t len = sizeof addr;
    // With port 0 the kernel picks the port at bind, so it is read back here. The socket already
    // listens, so a client may connect as soon as it has read the printed line.
    getsockname(lfd, reinterpret_cast<sockaddr *>(&addr), &len);
    std::printf("%d\n", ntohs(addr.sin_port));
    std::fflush(stdout);

    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = lfd;
    epoll_ctl(ep, EPOLL_CTL_ADD, lfd, &ev);
    std::unordered_map<int, Peer> peers;
    epoll_event events[256];
    char buf[65536];

    while (!g_stop) {
        // The 200 ms limit bounds the delay when a signal lands between the test of g_stop and
        // this call. A signal during the wait gives -1, which skips the inner loop.
        const int n = epoll_wait(ep, events, 256, 200);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == lfd) {
                for (;;) {
                    const int c = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (c < 0)
                        break;
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    epoll_event cev{};
                    cev.events = EPOLLIN;
                    cev.data.fd = c;
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                    peers.emplace(c, Peer{});
                }
                continue;
            }
            Peer &p = peers[fd];
            bool closed = false;
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                // One read per event: epoll is level-triggered here, so bytes beyond the buffer
                // are reported again and other peers get their turn in between.
                const ssize_t got = recv(fd, buf, sizeof buf, 0);
                if (got <= 0) {
                    closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                } else {
                    p.in.append(buf, size_t(got));
                    if (!p.greeted) {
                        p.greeted = true;
                        p.out += "\x02hello=0\x03";
                    }
                    serveFrames(p);
                }
            }
            if (!closed && !flush(fd, p))
                closed = true;
            if (closed) {
                epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                close(fd);
                // p refers into the map and is invalid after this, hence the continue.
                peers.erase(fd);
                continue;
            }
            epoll_event cev{};
            // EPOLLOUT is asked for only while output waits; an idle socket is writable nearly all
            // the time and would keep waking the loop.
            cev.events = EPOLLIN | (p.out.empty() ? 0u : EPOLLOUT);
            cev.data.fd = fd;
            epoll_ctl(ep, EPOLL_CTL_MOD, fd, &cev);
        }
    }
    return 0;
}
