// SPDX-License-Identifier: MIT
// Hostile peers of the note server, for the fairness figure of the load
// generator (--hostile N): N connections, each one of three kinds in turn,
// each in a thread of its own, attacking from start() until stop():
//
//   big     logged in, sends multi-megabyte frames (a putnote of a 4 MiB note
//           to an account that does not exist), one after the other
//   fields  logged in, sends requests with overlong fields: a fetch leaving
//           out a megabyte of listed ids (its account has notes due), a
//           putnote whose theme, category, attributes and local id are 64 KiB
//           each, and a synchronisation of a megabyte-long user name
//   empty   logged in, sends 100,000 empty frames with every write
//
// Each reads and drops whatever the server answers, and starts again with a
// new connection when the server cuts it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class HostilePeers {
public:
    // The kinds the connections take in turn ("big", "fields", "empty").
    static const std::vector<std::string> &Kinds();

    HostilePeers(int port, int count, std::string tag, std::vector<std::string> kinds = Kinds());
    ~HostilePeers();
    HostilePeers(const HostilePeers &) = delete;
    HostilePeers &operator=(const HostilePeers &) = delete;

    void start();
    void stop();

    // Bytes sent, connections made, and connections the server ended.
    uint64_t bytesSent() const { return m_bytes; }
    uint64_t connects() const { return m_connects; }
    uint64_t cuts() const { return m_cuts; }

private:
    void run(int index);

    int m_port;
    int m_count;
    std::string m_tag;
    std::vector<std::string> m_kinds;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<uint64_t> m_connects{0};
    std::atomic<uint64_t> m_cuts{0};
    std::vector<std::thread> m_threads;
};

} // namespace bench
