// SPDX-License-Identifier: MIT
#include "server/standalone.h"

#include "platform/quit_signals.h"
#include "server/console.h"
#include "server/context.h"
#include "server/gqord.h"
#include "server/service.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/resource.h>

namespace server {

namespace {

// The console does nothing here: no window, no lamps.
class NoConsole : public Console {
public:
    void Update() override {}
    void UpdateActitivtyAdd() override {}
    void UpdateActitivtySubtract() override {}
    void DoLoadList() override {}
    int PageShown() const override { return 0; }
    void Show() override {}
    void SwitchListen(bool) override {}
};

// What the command line sets: data stays empty until --data is given, port 0 lets the service
// choose its ports, and addressSpaceMb 0 leaves the address space uncapped.
struct Options {
    QString data;
    int port = 0;
    long addressSpaceMb = 0;
    Config config;
};

// Fills the options from name and value pairs. False for an unknown name, a name without its value
// or a missing --data; the caller then prints the usage and returns 64.
bool parse(int argc, char **argv, Options &o)
{
    // Set before the loop, and no option changes it, so the run listens on loopback alone.
    o.config.address = QHostAddress::LocalHost;
    Config &c = o.config;
    // Steps over a name and its value together; a repeated option overwrites the earlier value.
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc)
            return false;
        const char *option = argv[i];
        const char *value = argv[i + 1];
        auto is = [option](const char *name) { return std::strcmp(option, name) == 0; };
        if (is("--data"))
            o.data = QString::fromLocal8Bit(value);
        else if (is("--port"))
            o.port = std::atoi(value);
        else if (is("--timeout-ms"))
            c.clientTimeoutMs = std::atoi(value);
        else if (is("--idle-ms"))
            c.idleUnderPressureMs = std::atoi(value);
        else if (is("--budget-mb"))
            c.memoryBudget = std::atoll(value) * 1024 * 1024;
        else if (is("--login-failures"))
            c.login.failures = std::atoi(value);
        else if (is("--login-window-ms"))
            c.login.windowMs = std::atoi(value);
        else if (is("--login-interval-ms"))
            c.login.intervalMs = std::atoi(value);
        else if (is("--address-space-mb"))
            o.addressSpaceMb = std::atol(value);
        else if (is("--commit"))
            c.groupCommit = std::strcmp(value, "request") != 0;
        else if (is("--marks"))
            c.marksJoinPass = std::strcmp(value, "own") != 0;
        else if (is("--checkpoint-pages"))
            c.checkpointPages = std::atoi(value);
        else if (is("--checkpoints"))
            c.checkpointThread = std::strcmp(value, "loop") != 0;
        else
            return false;
    }
    return !o.data.isEmpty();
}

} // namespace

int RunStandalone(int argc, char **argv, const char *name)
{
    // The same allocator settings as the program, so memory figures match it.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Trims the heap's top only once more than 4 MiB there is free.
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: %s --data DIR [--port P] [--timeout-ms MS] [--idle-ms MS] [--budget-mb MB] "
            "[--login-failures N] [--login-window-ms MS] [--login-interval-ms MS] [--address-space-mb MB] "
            "[--commit group|request] [--marks group|own] [--checkpoint-pages N] [--checkpoints thread|loop]\n",
            name);
        return 64;
    }
    // Made only once the options have parsed, and before the signal object and the service, which
    // need it for their events.
    QCoreApplication app(argc, argv);
    platform::QuitSignals quit;
    QObject::connect(&quit, &platform::QuitSignals::quitRequested, &app, [] { QCoreApplication::quit(); });

    NoConsole console;
    ServerContext context(options.config);
    context.console = &console;
    // The order matters: the folder is named, then claimed, and only then is the store opened in
    // it.
    gQORDSetDataFolder(options.data);
    // Never beside a program (or another of these) serving the same store.
    QString taken;
    if (!gQORDClaimDataFolder(&taken)) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(taken));
        return 1;
    }
    gQORDDatabaseOpen();
    context.db = gQORDDatabase();
    // The folder is already claimed here, and this return never reaches gQORDQuit, so the claim is
    // given back by hand.
    if (!context.db) {
        std::fprintf(stderr, "%s: the store in %s does not open\n", name, qPrintable(options.data));
        gQORDReleaseDataFolder();
        return 1;
    }

    // Applied after the store has opened, so the opening does not run under the cap. 512 becomes
    // 512 << 20 = 536870912 bytes, as both soft and hard limit. A refused cap is reported and the
    // run goes on.
    if (options.addressSpaceMb > 0) {
        const rlimit cap{rlim_t(options.addressSpaceMb) << 20, rlim_t(options.addressSpaceMb) << 20};
        if (setrlimit(RLIMIT_AS, &cap) != 0)
            std::fprintf(stderr, "%s: the address space cannot be capped\n", name);
    }

    int rc = 0;
    {
        // The inner block destroys the service before gQORDQuit runs, while the context it refers
        // to still exists.
        cNoteService service(context);
        const cNoteService::Listening listening =
            options.port > 0 ? service.ListenOn(options.port) : service.ListenOnAnyPorts();
        if (!listening.ok) {
            std::fprintf(stderr, "%s: cannot listen on port %d: %s\n", name, listening.failedPort,
                         qPrintable(listening.reason));
            rc = 1;
        } else {
            std::printf("%d\n", int(service.NoteListener().serverPort()));
            // Standard output to a pipe is buffered, so without the flush a parent process waiting
            // for the port would not see it while the loop runs.
            std::fflush(stdout);
            rc = app.exec();
        }
        // Also reached when listening failed, so both outcomes take the same way down, with rc
        // keeping the result.
        service.EndConnections();
    }
    gQORDQuit(context);
    // The counters belong to the context, which outlives the quit, so they can be read here and
    // include any passes committed during it.
    std::printf("group_commits=%llu grouped_requests=%llu\n", static_cast<unsigned long long>(context.group.Commits()),
                static_cast<unsigned long long>(context.group.CommittedRequests()));
    return rc;
}

} // namespace server
