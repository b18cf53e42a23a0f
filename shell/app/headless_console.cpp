// SPDX-License-Identifier: MIT
#include "shell/app/headless_console.h"

#include "server/gqord.h"
#include "server/server.h"
#include "server/userlist.h"
#include "shell/gprefs.h"
#include "shell/gxml.h"

#include <QDebug>
#include <limits>

namespace shell::app {

namespace {
// Runs the note and user-list listeners as one unit behind a single switch and reports their state
// as text. SwitchListen drops repeated requests and passes a change to DoListenOn or DoListenOff,
// which start or stop both listeners, adjust the service registration and finish in Update. Update
// prints only when the store or listening state differs from the last one printed. Close stops
// listening and saves the preferences.
constexpr int kMaximumSocketsConnected = 100;
constexpr int kMinimumSocketsAvailable = 200;

// The user-list port follows the note port; a port preference has no upper
// bound, so the sum must not overflow (the listener refuses it anyway).
int nextPort(qint32 port)
{
    return port < std::numeric_limits<qint32>::max() ? port + 1 : port;
}

template <typename Listener>
void reportListenFailure(const Listener &listener)
{
    // The range is tested before the socket's error text is used. With the note port at 65535,
    // nextPort gives the user list 65536, reported as "not a port number".
    const QString reason = listener.Port < 1 || listener.Port > 65535 ? QStringLiteral("not a port number")
                                                                      : listener.errorString();
    qWarning().noquote() << QStringLiteral("VornelSubServer: cannot listen on port %1: %2").arg(listener.Port).arg(reason);
}
}  // namespace

HeadlessConsole::HeadlessConsole(Hooks hooks, QObject *parent)
    : QObject(parent),
      m_hooks(std::move(hooks)),
      m_server(new server::cServer(this)),
      m_userList(new server::cUserListServer(this))
{
}

HeadlessConsole::~HeadlessConsole()
{
    // Another console may be installed by now, so only this object's own registration is cleared.
    if (server::console() == this)
        server::setConsole(nullptr);
}

void HeadlessConsole::setListenAddress(const QHostAddress &address)
{
    m_server->Address = address;
    m_userList->Address = address;
}

bool HeadlessConsole::databaseLamp() const
{
    return server::gQORDDatabase() != nullptr;
}

bool HeadlessConsole::serverLamp() const
{
    return m_server->IsListening() && m_userList->IsListening();
}

bool HeadlessConsole::activityLamp() const
{
    return serverLamp() && (!m_server->ActiveConnections().isEmpty() || !m_userList->ActiveConnections().isEmpty());
}

void HeadlessConsole::Update()
{
    // Without lamps, the operator reads the state from standard error: one
    // line whenever the store or the listening state changes.
    const int lamps = (databaseLamp() ? 1 : 0) | (serverLamp() ? 2 : 0);
    // An open store counts 1 and listening counts 2, so both give 3. The initial -1 matches no
    // state, which makes the first call print. Connections are not part of the number, so their
    // coming and going alone prints nothing.
    if (lamps == m_lastLamps)
        return;
    m_lastLamps = lamps;
    const QString store = databaseLamp() ? QStringLiteral("open") : QStringLiteral("closed");
    if (serverLamp())
        qInfo().noquote() << QStringLiteral("VornelSubServer: note store %1; listening on port %2 (notes) and %3 (user list)")
                                 .arg(store)
                                 .arg(m_server->serverPort())
                                 .arg(m_userList->serverPort());
    else
        qInfo().noquote() << QStringLiteral("VornelSubServer: note store %1; not listening").arg(store);
}

void HeadlessConsole::UpdateActitivtyAdd()
{
    ++m_activity;
    Update();
}

void HeadlessConsole::UpdateActitivtySubtract()
{
    --m_activity;
    Update();
}

void HeadlessConsole::Show()
{
    m_shown = true;
    Update();
}

void HeadlessConsole::SwitchListen(bool on)
{
    if (on == m_switch)
        return;
    // Records what was asked for, not whether listening succeeded; serverLamp tells that.
    m_switch = on;
    if (on)
        DoListenOn();
    else
        DoListenOff();
}

void HeadlessConsole::DoListenOn()
{
    if (!server::gQORDDatabase())
        return;
    const qint32 port = shell::gPref().BonjourPort();

    m_server->MaximumSocketsConnected = kMaximumSocketsConnected;
    m_server->MinimumSocketsAvailable = kMinimumSocketsAvailable;
    m_server->Port = port;
    if (!m_server->Listen())
        reportListenFailure(*m_server);

    m_userList->MaximumSocketsConnected = kMaximumSocketsConnected;
    m_userList->MinimumSocketsAvailable = kMinimumSocketsAvailable;
    m_userList->Port = nextPort(port);
    // Tried even if the note listener failed. One failure leaves the other listener running, but
    // serverLamp stays false because it needs both.
    if (!m_userList->Listen())
        reportListenFailure(*m_userList);

    const cPreferences &pref = shell::gPref();
    m_hooks.bonjourRegister(pref.BonjourName(), pref.BonjourPort(), shell::gXmlBoolean2YN(pref.BonjourActive()));
    Update();
}

void HeadlessConsole::DoListenOff()
{
    // The registration goes first, so the service is withdrawn before its ports stop answering.
    m_hooks.bonjourUnregister();
    m_server->StopListening();
    m_userList->StopListening();
    Update();
}

void HeadlessConsole::Close()
{
    if (m_closed)
        return;
    m_closed = true;
    // Called directly, not through SwitchListen, so it runs even when the switch is already off.
    DoListenOff();
    m_hooks.prefSave();
}

}  // namespace shell::app
