// SPDX-License-Identifier: MIT
#include "bench/hostile.h"

#include "bench/proto.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

enum class Kind { Big, Fields, Empty };

// A blocking connection whose sends give up now and then to look at the stop flag.
class Peer {
public:
    ~Peer() { close(); }
    bool connect(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return false;
        const timeval step{0, 100 * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &step, sizeof step);
        return true;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_reader = FrameReader();
    }
    // Sends everything unless stopped; false when the connection is gone.
    bool send(const std::string &bytes, const std::atomic<bool> &stop, std::atomic<uint64_t> &sent)
    {
        size_t at = 0;
        while (at < bytes.size() && !stop) {
            const ssize_t n = ::send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n > 0) {
                at += size_t(n);
                sent += uint64_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                drain();
            } else {
                return false;
            }
        }
        return drain();
    }
    // Reads and drops what has arrived; false once the server closed.
    bool drain()
    {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        }
    }
    // One request and its first answer, waiting up to 10 s; empty when none came.
    std::string ask(const std::string &request)
    {
        const std::string bytes = frame(request);
        if (::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
            return {};
        std::string text;
        char buf[65536];
        for (int waited = 0; waited < 10000;) {
            const int got = m_reader.next(text);
            if (got < 0)
                return {};
            if (got == 1) {
                if (text.rfind("hello=", 0) == 0)
                    continue;
                return text;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                waited += 100;
                continue;
            }
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return {};
            m_reader.append(buf, size_t(n));
        }
        return {};
    }

private:
    int m_fd = -1;
    FrameReader m_reader;
};

std::string bigFrame(const std::string &user)
{
    return frame(putnoteRequest(user, "nobody-at-all", "", "L1", std::string(4 << 20, 'A')));
}

std::string listedFetchFrame()
{
    std::string ids;
    for (int id = 1; ids.size() < (1u << 20); ++id)
        ids += std::to_string(id) + ".";
    return frame("getnotes:3.1=" + record({"", "N", ids}));
}

std::string longFieldsFrame(const std::string &user)
{
    const std::string field(64 * 1024, 'F');
    return frame("putnote:3.1=" + record({user, "nobody-at-all", base64("text"), field, field, "000000123456789", field,
                                          "0000-00-00 00:00:00", "", field}));
}

std::string longNameSyncFrame()
{
    return frame("synchronize:3.1=" + record({std::string(1 << 20, 'u'), "x"}));
}

std::string emptyFrames()
{
    std::string frames;
    frames.reserve(200000);
    for (int i = 0; i < 100000; ++i)
        frames += "\x02\x03";
    return frames;
}

} // namespace

const std::vector<std::string> &HostilePeers::Kinds()
{
    static const std::vector<std::string> kinds = {"big", "fields", "empty"};
    return kinds;
}

HostilePeers::HostilePeers(int port, int count, std::string tag, std::vector<std::string> kinds)
    : m_port(port), m_count(count), m_tag(std::move(tag)), m_kinds(std::move(kinds))
{
}

HostilePeers::~HostilePeers()
{
    stop();
}

void HostilePeers::start()
{
    m_stop = false;
    for (int i = 0; i < m_count; ++i)
        m_threads.emplace_back([this, i] { run(i); });
}

void HostilePeers::stop()
{
    m_stop = true;
    for (std::thread &t : m_threads)
        t.join();
    m_threads.clear();
}

void HostilePeers::run(int index)
{
    const std::string &name = m_kinds[size_t(index) % m_kinds.size()];
    const Kind kind = name == "big" ? Kind::Big : name == "fields" ? Kind::Fields : Kind::Empty;
    const std::string user = m_tag + "h" + std::to_string(index);
    std::vector<std::string> frames;
    switch (kind) {
    case Kind::Big:
        frames = {bigFrame(user)};
        break;
    case Kind::Fields:
        frames = {listedFetchFrame(), longFieldsFrame(user), longNameSyncFrame()};
        break;
    case Kind::Empty:
        frames = {emptyFrames()};
        break;
    }
    bool registered = false;
    while (!m_stop) {
        Peer peer;
        ++m_connects;
        // The account is made by the first connection; later ones are told it exists.
        if (!peer.connect(m_port) || peer.ask(registerRequest(user, "pw")).empty() ||
            peer.ask(loginRequest(user, "pw")) != "login:3.1=ok") {
            if (!m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!registered && kind == Kind::Fields) {
            // Notes of its own, so that its fetch has rows to leave out.
            for (int i = 0; i < 100; ++i)
                peer.ask(putnoteRequest(user, user, ""));
        }
        registered = true;
        for (size_t n = 0; !m_stop; ++n) {
            if (!peer.send(frames[n % frames.size()], m_stop, m_bytes)) {
                ++m_cuts;
                break;
            }
        }
    }
}

} // namespace bench
