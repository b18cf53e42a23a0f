// SPDX-License-Identifier: MIT
// The note server with or without its server window, for the window's cost:
// the same build, the same application object and listeners, only the
// console differs. "window" shows the real server window offscreen and lets
// it drive the service (lamps, activity bar and repaints as in the
// program); "none" serves from the service with no console at all.
//
//   vss_bench_console_server --data DIR --console window|none
// Prints the note port on standard output once it listens; SIGTERM or
// SIGINT ends it.
#include "console/wserver.h"
#include "server/context.h"
#include "server/gqord.h"
#include "server/service.h"

#include <QApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace {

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
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
    QString data;
    QString consoleKind;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--data") == 0)
            data = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--console") == 0)
            consoleKind = QString::fromLatin1(argv[i + 1]);
    }
    if (data.isEmpty() || (consoleKind != "window" && consoleKind != "none")) {
        std::fprintf(stderr, "usage: vss_bench_console_server --data DIR --console window|none\n");
        return 64;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (pipe2(g_signalPipe, O_CLOEXEC) != 0)
        return 1;
    QSocketNotifier quitNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::exit(0); });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    server::Config config;
    config.address = QHostAddress::LocalHost;
    server::ServerContext context(config);
    server::gQORDSetDataFolder(data);
    server::gQORDDatabaseOpen();
    context.db = server::gQORDDatabase();
    if (!context.db) {
        std::fprintf(stderr, "bench_console_server: the store in %s does not open\n", qPrintable(data));
        return 1;
    }

    auto service = std::make_unique<server::cNoteService>(context);
    if (consoleKind == "window") {
        // No DNS-SD here: the figure is the window's, not the daemon's.
        console::wServer::setHooks(console::wServer::Hooks{});
        console::wServer::setService(service.get());
        console::wServer &window = console::wServer::instance();
        context.console = &window;
        window.Show();
    }
    const server::cNoteService::Listening listening = service->ListenOnAnyPorts();
    if (console::wServer *window = console::wServer::existing())
        window->Update();
    int rc = 1;
    if (!listening.ok) {
        std::fprintf(stderr, "bench_console_server: cannot listen: %s\n", qPrintable(listening.reason));
    } else {
        std::printf("%d\n", int(service->NoteListener().serverPort()));
        std::fflush(stdout);
        rc = app.exec();
    }
    service->EndConnections();
    context.console = nullptr;
    console::wServer::release();
    service.reset();
    server::gQORDQuit(context);
    return rc;
}
