// SPDX-License-Identifier: MIT
// cUserListServer: the user-list listener on the port after the note port.
// Each connection receives one line per account ("name,username" CR) and the
// byte 0x01, then closes. The same connection limit, waiting queue and
// once-per-ending rule as the note listener (cListener, cConnection).
#pragma once

#include "server/listener.h"

#include <QList>

namespace server {

class cUserListClient;

class cUserListServer : public cListener {
    Q_OBJECT
public:
    explicit cUserListServer(ServerContext &context, QObject *parent = nullptr);
    ~cUserListServer() override; // ends every live connection

    QList<cUserListClient *> ActiveConnections() const;

protected:
    cConnection *Event_AddSocket() override;
};

} // namespace server
