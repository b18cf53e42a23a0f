// SPDX-License-Identifier: MIT
// The note server with or without its server window, for the window's cost:
// the same build, the same application object and listeners, only the
// console differs. "window" shows the real server window offscreen and lets
// its own listeners serve (lamps, activity bar and repaints as in the
// program); "none" serves from a bare note listener with no console at all.
//
//   vss_bench_console_server --data DIR --console window|none
// Prints the note port on standard output once it listens; SIGTERM or
// SIGINT ends it.
#include "console/wserver.h"
#include "server/console.h"
#include "server/gqord.h"
#include "server/server.h"
#include "server/userlist.h"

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

void setLimits(server::cListener &listener)
{
    listener.Address = QHostAddress::LocalHost;
    listener.MaximumSocketsConnected = 100;
    listener.MinimumSocketsAvailable = 200;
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

    server::gQORDSetDataFolder(data);
    server::gQORDDatabaseOpen();
    if (!server::gQORDDatabase()) {
        std::fprintf(stderr, "bench_console_server: the store in %s does not open\n", qPrintable(data));
        return 1;
    }

    std::unique_ptr<server::cServer> bare;
    server::cServer *notes = nullptr;
    bool listening = false;
    if (consoleKind == "window") {
        // No DNS-SD here: the figure is the window's, not the daemon's.
        console::wServer::Hooks hooks;
        console::wServer::setHooks(hooks);
        console::wServer &window = console::wServer::instance();
        server::setConsole(&window);
        window.Show();
        notes = &window.ssServer();
        setLimits(*notes);
        setLimits(window.ssUserList());
        listening = notes->ListenOnAnyPort() && window.ssUserList().ListenOnAnyPort();
        window.Update();
    } else {
        bare = std::make_unique<server::cServer>();
        notes = bare.get();
        setLimits(*notes);
        listening = notes->ListenOnAnyPort();
    }
    int rc = 1;
    if (!listening) {
        std::fprintf(stderr, "bench_console_server: cannot listen\n");
    } else {
        std::printf("%d\n", int(notes->serverPort()));
        std::fflush(stdout);
        rc = app.exec();
    }
    notes->StopListening();
    server::setConsole(nullptr);
    console::wServer::release();
    bare.reset();
    server::gQORDQuit();
    return rc;
}
