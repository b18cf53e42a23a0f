// SPDX-License-Identifier: MIT
#include "server/service.h"

#include "server/context.h"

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
}

cNoteService::~cNoteService()
{
    m_notes.StopListening();
    m_userList.StopListening();
}

cNoteService::Listening cNoteService::ListenOn(qint32 port)
{
    return listen(port, false);
}

cNoteService::Listening cNoteService::ListenOnAnyPorts()
{
    return listen(0, true);
}

cNoteService::Listening cNoteService::listen(qint32 port, bool anyPorts)
{
    Listening result;
    if (!m_context.db) {
        result.reason = QStringLiteral("the note store is not open");
        return result;
    }
    const Config &config = m_context.config;
    for (cListener *l : {static_cast<cListener *>(&m_notes), static_cast<cListener *>(&m_userList)}) {
        l->MaximumSocketsConnected = config.maximumSocketsConnected;
        l->MinimumSocketsAvailable = config.minimumSocketsAvailable;
        l->Address = config.address;
    }
    m_notes.Port = port;
    m_userList.Port = nextPort(port);
    cListener *failed = nullptr;
    if (!(anyPorts ? m_notes.ListenOnAnyPort() : m_notes.Listen()))
        failed = &m_notes;
    else if (!(anyPorts ? m_userList.ListenOnAnyPort() : m_userList.Listen()))
        failed = &m_userList;
    if (failed) {
        result.failedPort = failed->Port;
        result.reason = reasonOf(*failed);
        m_notes.StopListening();
        m_userList.StopListening();
        emit listeningChanged(false);
        return result;
    }
    result.ok = true;
    emit listeningChanged(true);
    return result;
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
    // What the last pass changed is committed and answered first.
    m_context.group.CommitPass();
    m_notes.StopListening();
    m_userList.StopListening();
    if (was)
        emit listeningChanged(false);
}

} // namespace server
