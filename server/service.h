// SPDX-License-Identifier: MIT
// cNoteService: the note service as one object: the note listener and the
// user-list listener on the port after it, listening on and off, and the
// end of every connection before the store closes. The server window and
// the windowless program drive the same object; tests and the benchmark
// server build it with the same configuration, changing only what they
// are about.
//
// Listening is all or nothing: when either port cannot be taken, neither
// is served (a user list without notes would name every account while no
// client can log in), and the failure names the port and the reason.
#pragma once

#include "server/server.h"
#include "server/userlist.h"

#include <QObject>
#include <QString>

namespace server {

class ServerContext;

class cNoteService : public QObject {
    Q_OBJECT
public:
    explicit cNoteService(ServerContext &context, QObject *parent = nullptr);
    ~cNoteService() override; // stops listening, ends every connection

    struct Listening {
        bool ok = false;
        int failedPort = 0; // the port that could not be taken
        QString reason;     // why, in the system's words
    };
    // Listens for notes on `port` and for the user list on the port after
    // it, both or neither. Only while a store is open.
    Listening ListenOn(qint32 port);
    // The same on a port the system picks and the one after it (tests and
    // benchmarks).
    Listening ListenOnAnyPorts();
    // Stops both listeners and ends their connections.
    void ListenOff();
    // Both listeners listen.
    bool IsListening() const;

    // Before the store closes: the last pass's changes are committed and
    // answered, both listeners stop and every connection ends.
    void EndConnections();

    cServer &NoteListener() { return m_notes; }
    const cServer &NoteListener() const { return m_notes; }
    cUserListServer &UserListListener() { return m_userList; }
    const cUserListServer &UserListListener() const { return m_userList; }
    ServerContext &Context() const { return m_context; }

signals:
    // Listening began or ended (a failed attempt ends it too).
    void listeningChanged(bool listening);

private:
    // The store was found damaged while serving: the serving ends, and the
    // program with it.
    void endServingDamaged();
    // The configuration's settings on both listeners; false without a store.
    bool prepare();
    Listening notOpen();
    Listening failed(const cListener &listener);
    Listening listening();

    ServerContext &m_context;
    cServer m_notes;
    cUserListServer m_userList;
};

} // namespace server
