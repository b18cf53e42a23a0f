// SPDX-License-Identifier: MIT
// The program: the command line, then the application object and the event
// loop of the kind the command line asks for.
#include "server/backup.h"
#include "server/gqord.h"
#include "shell/app/app.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <malloc.h>
#include <optional>

#ifndef VSS_VERSION
#define VSS_VERSION "0.0.0"
#endif

namespace {

// Exit code of a command line that cannot be understood (as getopt tools).
constexpr int kUsageExit = 2;

// What the command line asks for. Parsed before any application object
// exists, because the kind of that object (and whether a display is needed
// at all) depends on it.
struct CommandLine {
    enum class Run { Window, Headless, Backup, Help, Version, Usage } run = Run::Window;
    QString backupTarget;
    QString error; // Run::Usage: what was wrong
};

struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show the options and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version and exit.")};
    QCommandLineOption headless{QStringLiteral("headless"),
                                QStringLiteral("Serve without a window and without a display: listen on the "
                                               "preferences' port at once (whatever RunAtStart says), each event a "
                                               "line on standard error; a port another program holds ends it "
                                               "with exit code 75, a start that cannot serve otherwise with 1. For "
                                               "systemd units.")};
    QCommandLineOption backup{QStringLiteral("backup"),
                              QStringLiteral("Copy the note store to FILE while the server may be serving, check "
                                             "the copy and exit (0 once the copy is sound)."),
                              QStringLiteral("FILE")};
};

void describe(QCommandLineParser &parser, const Options &options)
{
    parser.setApplicationDescription(QStringLiteral("The Vornel sticky-note server. Without options it opens "
                                                    "its window and serves as its preferences say; --headless "
                                                    "serves without one."));
    parser.addOptions({options.help, options.version, options.headless, options.backup});
}

CommandLine parse(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const Options options;
    describe(parser, options);
    CommandLine line;
    if (!parser.parse(arguments)) {
        line.run = CommandLine::Run::Usage;
        line.error = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        line.run = CommandLine::Run::Usage;
        line.error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    } else if (parser.isSet(options.help)) {
        line.run = CommandLine::Run::Help;
    } else if (parser.isSet(options.version)) {
        line.run = CommandLine::Run::Version;
    } else if (parser.isSet(options.headless) && parser.isSet(options.backup)) {
        // Serving and copying are two programs' work: neither is meant.
        line.run = CommandLine::Run::Usage;
        line.error = QStringLiteral("--headless and --backup cannot be used together.");
    } else if (parser.isSet(options.headless)) {
        line.run = CommandLine::Run::Headless;
    } else if (parser.isSet(options.backup)) {
        line.run = CommandLine::Run::Backup;
        line.backupTarget = parser.value(options.backup);
    }
    return line;
}

// The help text names the program as it was called, which the parser reads
// from an application object.
QByteArray helpText(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    const Options options;
    describe(parser, options);
    return parser.helpText().toLocal8Bit();
}

int runWindow(int argc, char **argv)
{
    QApplication application(argc, argv);
    shell::app::App app;
    app.Start();
    return application.exec();
}

int runHeadless(int argc, char **argv)
{
    // A QCoreApplication loads no platform plug-in: nothing here needs a
    // display, and a machine without one needs no offscreen stand-in.
    QCoreApplication application(argc, argv);
    shell::app::App app(shell::app::AppModules::real(), true, shell::app::App::Face::Headless);
    app.Start();
    return application.exec();
}

int runBackup(int argc, char **argv, const QString &target)
{
    // No window, no display, no lock: the copy only reads the store of the
    // data folder the program serves.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VornelSubServer"));
    QString report;
    const int code = server::gQORDBackup(server::gQORDDatabasePath(), target, &report);
    std::fputs((report + QLatin1Char('\n')).toLocal8Bit().constData(), code == 0 ? stdout : stderr);
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    // A connection may hold up to 16 MiB of unconsumed input. glibc raises
    // its mmap threshold to the size of the largest block freed so far, so
    // after one such connection every later large buffer would come from the
    // heap and stay with the process. A fixed threshold keeps large buffers
    // in their own mappings, which go back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);

    const CommandLine line = parse(argc, argv);
    switch (line.run) {
    case CommandLine::Run::Usage:
        std::fprintf(stderr, "%s\n\n%s", line.error.toLocal8Bit().constData(), helpText(argc, argv).constData());
        return kUsageExit;
    case CommandLine::Run::Help:
        std::fputs(helpText(argc, argv).constData(), stdout);
        return 0;
    case CommandLine::Run::Version:
        std::printf("VornelSubServer %s\n", VSS_VERSION);
        return 0;
    case CommandLine::Run::Backup:
        return runBackup(argc, argv, line.backupTarget);
    case CommandLine::Run::Headless:
        return runHeadless(argc, argv);
    case CommandLine::Run::Window:
        break;
    }
    return runWindow(argc, argv);
}
