// SPDX-License-Identifier: MIT
// cServer: the note listener. Every accepted connection gets a protocol
// handler of its own (cClient) with the next number of the counter, which
// starts at 1 and is never reset. The connection limit, its waiting queue
// and the live handlers are the listeners' common ones (cListener).
#pragma once

#include "server/listener.h"
#include "server/login_guard.h"

#include <QList>

namespace server {

class cClient;

class cServer : public cListener {
    Q_OBJECT
public:
    explicit cServer(ServerContext &context, QObject *parent = nullptr);
    ~cServer() override; // ends every live connection

    // The time-out of every new connection, in milliseconds (from the
    // configuration when made).
    int ClientTimeoutMs = 0;

    // The handlers whose connections are live.
    QList<cClient *> ActiveConnections() const;

signals:
    void clientAccepted(server::cClient *client);

protected:
    cConnection *Event_AddSocket() override;
    int ConnectionTimeoutMs() const override { return ClientTimeoutMs; }
    void Accepted(cConnection *connection) override;

private:
    // Password answers per peer address, across all its connections.
    cLoginGuard m_guard;
};

} // namespace server
