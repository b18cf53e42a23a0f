// SPDX-License-Identifier: MIT
// cServer: the note listener. Every accepted connection gets a protocol
// handler of its own (cClient) with the next number of the counter, which
// starts at 1 and is never reset. The connection limit and its waiting
// queue are the listeners' common ones (cListener).
#pragma once

#include "server/listener.h"

#include <QList>

namespace server {

class cClient;

class cServer : public cListener {
    Q_OBJECT
public:
    explicit cServer(QObject *parent = nullptr);
    ~cServer() override;  // ends every live connection

    // The time-out of every new connection, in milliseconds.
    int ClientTimeoutMs = 180000;

    // The handlers whose connections are live.
    QList<cClient *> ActiveConnections() const { return m_active; }

    // Stops every note listener and user-list listener of the program and
    // ends their live connections (before the store closes).
    static void EndAllConnections();

signals:
    void clientAccepted(server::cClient *client);

protected:
    qsizetype LiveConnections() const override { return m_active.size(); }
    void Serve(qintptr socketDescriptor) override;
    void EndLiveConnections() override;

private:
    cClient *Event_AddSocket();
    void clientEnded(cClient *client);

    QList<cClient *> m_active;
};

}  // namespace server
