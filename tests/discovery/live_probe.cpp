// SPDX-License-Identifier: MIT
// The program the live discovery test drives inside its private network:
// the discovery module on the real Avahi layer, with fixed machine answers,
// commanded line by line on standard input, answering on standard output.
//
//   register <port> <name>   gBonjourRegister(name, port, "Y"); "registered" or "alert"
//   unregister               gBonjourUnregister(); "unregistered"
//   peers                    "peer <entry>" per peer table entry, then "end"
//   quit                     ends the program
#include "discovery/gbonjour.h"
#include "platform/folders.h"
#include "platform/presenter.h"
#include "platform/sysinfo.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class AlertCounter : public platform::MessagePresenter {
public:
    int present(const platform::ModalBox &box) override
    {
        ++count;
        std::fprintf(stderr, "alert: %s\n", box.message.toUtf8().constData());
        return box.defaultButton;
    }
    int count = 0;
};

void command(const QString &line, AlertCounter &alerts)
{
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    if (verb == QLatin1String("register")) {
        const qint32 port = line.section(QLatin1Char(' '), 1, 1).toInt();
        const QString name = line.section(QLatin1Char(' '), 2);
        const int before = alerts.count;
        discovery::gBonjourRegister(name, port, QStringLiteral("Y"));
        say(alerts.count == before ? QStringLiteral("registered") : QStringLiteral("alert"));
    } else if (verb == QLatin1String("unregister")) {
        discovery::gBonjourUnregister();
        say(QStringLiteral("unregistered"));
    } else if (verb == QLatin1String("peers")) {
        for (const QString &entry : discovery::gBonjourUsersText())
            say(QStringLiteral("peer ") + entry);
        say(QStringLiteral("end"));
    } else if (verb == QLatin1String("quit")) {
        discovery::gBonjourUnregister();
        QCoreApplication::quit();
    } else if (!verb.isEmpty()) {
        say(QStringLiteral("unknown ") + verb);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);

    // Nothing of the user's: folders in a temporary place, fixed answers
    // about the machine, alerts counted instead of shown.
    QTemporaryDir dir;
    for (auto f : {platform::Folder::ApplicationSupport, platform::Folder::Preferences, platform::Folder::Log})
        platform::setFolderOverride(f, dir.path());
    platform::FakeSystemInfo system;
    system.computer = QStringLiteral("vsshost");
    system.serial = QStringLiteral("  SER-42  ");
    platform::setSystemInfo(&system);
    AlertCounter alerts;
    platform::setPresenter(&alerts);

    discovery::gBonjourInit();

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) { // the test went away
            input.setEnabled(false);
            discovery::gBonjourUnregister();
            QCoreApplication::quit();
            return;
        }
        pending.append(buf, static_cast<qsizetype>(n));
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            command(line, alerts);
        }
    });
    say(QStringLiteral("ready"));
    const int rc = app.exec();
    platform::setPresenter(nullptr);
    platform::setSystemInfo(nullptr);
    return rc;
}
