// SPDX-License-Identifier: MIT
#include "shell/app/headless_console.h"

#include "platform/service_notify.h"
#include "server/context.h"
#include "server/gqord.h"
#include "server/service.h"
#include "shell/gprefs.h"
#include "shell/gxml.h"

#include <cstdio>

namespace shell::app {

namespace {

// One line, whatever the text holds: a journal shows each line as an entry
// of its own.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

void say(const QString &text)
{
    const QByteArray line = "VornelSubServer: " + oneLine(text).toUtf8() + '\n';
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

} // namespace

int HeadlessPresenter::present(const platform::ModalBox &box)
{
    const int def = box.buttons.isEmpty() ? 0 : qBound(0, box.defaultButton, int(box.buttons.size()) - 1);
    QString text = box.message;
    if (!box.explanation.isEmpty())
        text += QStringLiteral(" — ") + box.explanation;
    // A lone OK changes nothing; with a choice the line says which was taken.
    if (box.buttons.size() > 1)
        text += QStringLiteral(" [") + box.buttons.value(def) + QLatin1Char(']');
    say(text);
    return def;
}

void HeadlessPresenter::notify(const platform::ModalBox &box)
{
    if (box.oncePerRun) {
        const QString key = box.message + QLatin1Char('\n') + box.explanation;
        if (m_saidOnce.contains(key))
            return;
        m_saidOnce.insert(key);
    }
    present(box);
}

HeadlessConsole::HeadlessConsole(server::cNoteService &service, Hooks hooks)
    : m_service(service), m_hooks(std::move(hooks))
{
    connect(&m_service, &server::cNoteService::listeningChanged, this, &HeadlessConsole::listeningChanged);
}

void HeadlessConsole::Show()
{
    const QString path = server::gQORDDatabasePath();
    say(m_service.Context().db ? QStringLiteral("the note store %1 is open").arg(path)
                               : QStringLiteral("the note store %1 could not be opened").arg(path));
}

int HeadlessConsole::ServeAtStart()
{
    const cPreferences &pref = gPref();
    const server::cNoteService::Listening result = m_service.ListenOn(pref.BonjourPort());
    if (!result.ok) {
        // The window's wording, so one search finds the line in either log.
        if (result.failedPort == 0) {
            say(QStringLiteral("cannot listen: %1").arg(result.reason));
            return kExitFault;
        }
        say(QStringLiteral("cannot listen on port %1: %2").arg(result.failedPort).arg(result.reason));
        // The user list's port after 65535 is no port at all.
        const bool aPortNumber = result.failedPort >= 1 && result.failedPort <= 65535;
        return aPortNumber ? kExitTryAgain : kExitFault;
    }
    const QString name = pref.BonjourName();
    const qint32 port = pref.BonjourPort();
    if (m_hooks.bonjourRegister)
        m_hooks.bonjourRegister(name, port, gXmlBoolean2YN(pref.BonjourActive()));
    reportAdvertising(name, port);

    const QString status = QStringLiteral("Serving notes on port %1 and the user list on port %2; %3")
                               .arg(m_service.NoteListener().serverPort())
                               .arg(m_service.UserListListener().serverPort())
                               .arg(m_advertised ? QStringLiteral("advertised with DNS-SD")
                                                 : QStringLiteral("not advertised with DNS-SD"));
    platform::serviceReady(status);
    return 0;
}

void HeadlessConsole::Close()
{
    platform::serviceStopping();
    if (m_hooks.bonjourUnregister)
        m_hooks.bonjourUnregister();
    m_advertised = false;
    m_service.ListenOff();
}

void HeadlessConsole::listeningChanged(bool listening)
{
    // A failed attempt reports its end too; only a change is an event.
    if (listening == m_listening)
        return;
    m_listening = listening;
    if (listening)
        say(QStringLiteral("listening on port %1 (notes) and port %2 (user list)")
                .arg(m_service.NoteListener().serverPort())
                .arg(m_service.UserListListener().serverPort()));
    else
        say(QStringLiteral("listening off"));
}

void HeadlessConsole::reportAdvertising(const QString &name, qint32 port)
{
    // DNS-SD's absence is said by its own notice; this is the other state.
    const bool advertised = m_hooks.bonjourAdvertised && m_hooks.bonjourAdvertised();
    if (advertised && !m_advertised)
        say(QStringLiteral("registered with DNS-SD as \"%1\" on port %2").arg(name).arg(port));
    m_advertised = advertised;
}

} // namespace shell::app
