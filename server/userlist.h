// SPDX-License-Identifier: MIT
// cUserListServer: the user-list listener on the port after the note port.
// Each connection receives one line per account ("name,username" CR) and the
// byte 0x01, then closes. The same connection limit and waiting queue as the
// note listener (cListener), and the same once-per-ending rule for the
// activity count.
#pragma once

#include "server/listener.h"

#include <QList>

namespace server {

class cUserListClient;

class cUserListServer : public cListener {
    Q_OBJECT
public:
    explicit cUserListServer(QObject *parent = nullptr);
    ~cUserListServer() override;  // ends every live connection

    QList<cUserListClient *> ActiveConnections() const { return m_active; }

    // Every live user-list listener (for the quit sequence).
    static QList<cUserListServer *> Instances();
    // Ends every live connection; listening goes on.
    void EndConnections() { EndLiveConnections(); }

protected:
    qsizetype LiveConnections() const override { return m_active.size(); }
    void Serve(qintptr socketDescriptor) override;
    void EndLiveConnections() override;

private:
    cUserListClient *Event_AddSocket();
    void clientEnded(cUserListClient *client);

    QList<cUserListClient *> m_active;
};

}  // namespace server
