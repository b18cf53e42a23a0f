// SPDX-License-Identifier: MIT
#include "server/service.h"

#include "server/console.h"
#include "server/context.h"
#include "server/gqord.h"

#include <limits>

namespace server {

namespace {
// The user-list port follows the note port; a port preference has no upper
// bound, so the sum must not overflow (the listener then refuses the port).
qint32 nextPort(qint32 port)
{
    return port < std::numeric_limits<qint32>::max() ? port + 1 : port;
}

QString reasonOf(const cListener &listener)
{
    return listener.Port < 1 || listener.Port > 65535 ? QStringLiteral("not a port number") : listener.errorString();
}
} // namespace

cNoteService::cNoteService(ServerContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_notes(context, this), m_userList(context, this)
{
    m_notes.setObjectName(QStringLiteral("ssServer"));
    m_userList.setObjectName(QStringLiteral("ssUserList"));
    connect(&context.group, &cGroupCommit::storeDamaged, this, &cNoteService::endServingDamaged);
}

void cNoteService::endServingDamaged()
{
    // Nothing more is taken or answered; then the program ends as it does
    // for a store found damaged at opening.
    if (Console *console = m_context.console)
        console->SwitchListen(false);
    EndConnections();
    gQORDEndServingDamaged(m_context);
}

cNoteService::~cNoteService()
{
    m_notes.StopListening();
    m_userList.StopListening();
}

cNoteService::Listening cNoteService::ListenOn(qint32 port)
{
    if (!prepare())
        return notOpen();
    m_notes.Port = port;
    if (!m_notes.Listen())
        return failed(m_notes);
    m_userList.Port = nextPort(port);
    if (!m_userList.Listen())
        return failed(m_userList);
    return listening();
}

cNoteService::Listening cNoteService::ListenOnAnyPorts()
{
    if (!prepare())
        return notOpen();
    // A port the system picks for the notes and the one after it for the
    // user list, as the program has them; another pick while that one is
    // taken.
    for (int attempt = 0; attempt < 20; ++attempt) {
        m_notes.Port = 0;
        if (!m_notes.ListenOnAnyPort())
            return failed(m_notes);
        m_userList.Port = nextPort(m_notes.serverPort());
        if (m_userList.Listen())
            return listening();
        m_notes.StopListening();
    }
    return failed(m_userList);
}

bool cNoteService::prepare()
{
    if (!m_context.db)
        return false;
    const Config &config = m_context.config;
    for (cListener *l : {static_cast<cListener *>(&m_notes), static_cast<cListener *>(&m_userList)}) {
        l->MaximumSocketsConnected = config.maximumSocketsConnected;
        l->MinimumSocketsAvailable = config.minimumSocketsAvailable;
        l->Address = config.address;
    }
    return true;
}

cNoteService::Listening cNoteService::notOpen()
{
    return {.ok = false, .failedPort = 0, .reason = QStringLiteral("the note store is not open")};
}

cNoteService::Listening cNoteService::failed(const cListener &listener)
{
    // Neither is served when one cannot be.
    const Listening result{.ok = false, .failedPort = listener.Port, .reason = reasonOf(listener)};
    m_notes.StopListening();
    m_userList.StopListening();
    emit listeningChanged(false);
    return result;
}

cNoteService::Listening cNoteService::listening()
{
    emit listeningChanged(true);
    return {.ok = true};
}

void cNoteService::ListenOff()
{
    m_notes.StopListening();
    m_userList.StopListening();
    emit listeningChanged(false);
}

bool cNoteService::IsListening() const
{
    return m_notes.IsListening() && m_userList.IsListening();
}

void cNoteService::EndConnections()
{
    const bool was = IsListening();
    // What the last pass changed is committed and answered first, once on
    // the disk.
    m_context.group.Drain();
    m_notes.StopListening();
    m_userList.StopListening();
    if (was)
        emit listeningChanged(false);
}

} // namespace server
