// SPDX-License-Identifier: MIT
// The note server without its user interface, for benchmarks and profiling:
// the store in a given folder and one note listener on 127.0.0.1, on the
// one event loop exactly as the program runs them.
//
//   vss_bench_server --data DIR [--port P] [--timeout-ms MS] [--idle-ms MS]
//                    [--budget-mb MB] [--login-failures N] [--login-window-ms MS]
//                    [--login-interval-ms MS] [--address-space-mb MB]
//                    [--commit group|request] [--marks group|own]
// The limits' options shorten the listener's limits for tests;
// --address-space-mb caps the process's address space, so that allocations
// can fail.
// Prints the port on standard output once it listens; SIGTERM or SIGINT ends
// it the way the program quits (connections ended, store closed), after one
// line "group_commits=N grouped_requests=M" (passes committed with changes
// and the requests they answered).
//
// --commit request measures the design before group commit: every request
// commits on its own. --marks own gives each fetch's marks a transaction of
// their own whenever no durable change is open, as before.
#include "server/client.h"
#include "server/console.h"
#include "server/gqord.h"
#include "server/group_commit.h"
#include "server/server.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The console does nothing here: no window, no lamps.
class NoConsole : public server::Console {
public:
    void Update() override {}
    void UpdateActitivtyAdd() override {}
    void UpdateActitivtySubtract() override {}
    void DoLoadList() override {}
    int PageShown() const override { return 0; }
    void Show() override {}
    void SwitchListen(bool) override {}
};

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    const ssize_t ignored = write(g_signalPipe[1], &c, 1);
    (void)ignored;
}

} // namespace

int main(int argc, char **argv)
{
    // The same allocator settings as the program, so memory figures match it.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
    QString data;
    int port = 0;
    int timeoutMs = server::cClient::kDefaultTimeoutMs;
    server::cListener::Limits limits;
    long addressSpaceMb = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char *value = argv[i + 1];
        if (std::strcmp(argv[i], "--data") == 0)
            data = QString::fromLocal8Bit(value);
        else if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(value);
        else if (std::strcmp(argv[i], "--timeout-ms") == 0)
            timeoutMs = std::atoi(value);
        else if (std::strcmp(argv[i], "--idle-ms") == 0)
            limits.idleUnderPressureMs = std::atoi(value);
        else if (std::strcmp(argv[i], "--budget-mb") == 0)
            limits.memoryBudget = std::atoll(value) * 1024 * 1024;
        else if (std::strcmp(argv[i], "--login-failures") == 0)
            limits.login.failures = std::atoi(value);
        else if (std::strcmp(argv[i], "--login-window-ms") == 0)
            limits.login.windowMs = std::atoi(value);
        else if (std::strcmp(argv[i], "--login-interval-ms") == 0)
            limits.login.intervalMs = std::atoi(value);
        else if (std::strcmp(argv[i], "--address-space-mb") == 0)
            addressSpaceMb = std::atol(value);
        else if (std::strcmp(argv[i], "--commit") == 0)
            server::cGroupCommit::SetEnabled(std::strcmp(value, "request") != 0);
        else if (std::strcmp(argv[i], "--marks") == 0)
            server::cGroupCommit::SetMarksJoin(std::strcmp(value, "own") != 0);
    }
    if (data.isEmpty()) {
        std::fprintf(stderr, "usage: vss_bench_server --data DIR [--port P] [--timeout-ms MS] [--idle-ms MS] "
                             "[--budget-mb MB] [--login-failures N] [--login-window-ms MS] [--login-interval-ms MS] "
                             "[--address-space-mb MB] [--commit group|request] [--marks group|own]\n");
        return 64;
    }
    QCoreApplication app(argc, argv);

    if (pipe2(g_signalPipe, O_CLOEXEC) != 0)
        return 1;
    QSocketNotifier quitNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    NoConsole console;
    server::setConsole(&console);
    server::gQORDSetDataFolder(data);
    server::gQORDDatabaseOpen();
    if (!server::gQORDDatabase()) {
        std::fprintf(stderr, "bench_server: the store in %s does not open\n", qPrintable(data));
        return 1;
    }

    if (addressSpaceMb > 0) {
        const rlimit cap{rlim_t(addressSpaceMb) << 20, rlim_t(addressSpaceMb) << 20};
        if (setrlimit(RLIMIT_AS, &cap) != 0)
            std::fprintf(stderr, "bench_server: the address space cannot be capped\n");
    }

    int rc = 0;
    {
        server::cServer listener;
        listener.Address = QHostAddress::LocalHost;
        listener.MaximumSocketsConnected = 100;
        listener.MinimumSocketsAvailable = 200;
        listener.ClientTimeoutMs = timeoutMs;
        listener.limits = limits;
        listener.Port = port;
        const bool listening = port > 0 ? listener.Listen() : listener.ListenOnAnyPort();
        if (!listening) {
            std::fprintf(stderr, "bench_server: cannot listen on port %d\n", port);
            rc = 1;
        } else {
            std::printf("%d\n", int(listener.serverPort()));
            std::fflush(stdout);
            rc = app.exec();
            listener.StopListening();
        }
    }
    server::gQORDQuit();
    server::setConsole(nullptr);
    const server::cGroupCommit *group = server::cGroupCommit::Instance();
    std::printf("group_commits=%llu grouped_requests=%llu\n", group ? (unsigned long long)group->Commits() : 0ULL,
                group ? (unsigned long long)group->CommittedRequests() : 0ULL);
    return rc;
}
