// SPDX-License-Identifier: MIT
// cGroupCommit: one durable commit for all the changes made while the event
// loop serves one pass of ready sockets.
//
// The first request of a pass opens a transaction that every request of
// the pass joins, each in a request scope of its own (a savepoint), so a
// request whose statement fails is undone alone and gets its error answer.
// Just before the event loop would wait for new events (the dispatcher's
// aboutToBlock, which comes after every ready socket was served) the
// transaction is committed with synchronous=FULL, and only then do the
// pass's answers go out: once a pass has changed anything, every answer of
// it waits for that commit, since it may have read those changes. As long
// as a pass has changed nothing, its answers go out at once.
//
// Fetch marks (getnotes) need no sync: a lost mark is made again by the
// next fetch. A pass whose only changes are marks commits without waiting
// for the disk; a durable request coming after them in the same pass first
// commits the marks that way and then opens the synced transaction.
//
// A failed commit: nothing of the pass is answered, the connections that
// had requests in it are ended (their clients ask again) and each gets its
// line in the SQL error log. The store's transaction count of abandoned
// work also catches a commit made from outside (a connection's end, the
// console) and a transaction SQLite ended itself.
//
// The work of one pass is bounded: after kMaxRequests requests or
// kMaxAnswerBytes bytes of waiting answers the pass is committed at once
// and its answers released, and a new transaction takes the rest.
#pragma once

#include <QList>
#include <QObject>

namespace server {

class cQORDDatabase;
class cSession;

class cGroupCommit : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRequests = 1000;
    static constexpr qint64 kMaxAnswerBytes = qint64(8) * 1024 * 1024;

    // Sessions of connections join the group while it is on (the default).
    // Off: every request commits on its own, as a session without a group.
    static void SetEnabled(bool on);
    static bool Enabled();
    // Fetch marks in the pass's transaction (the default), or in a
    // transaction of each fetch's own whenever no durable change is open.
    static void SetMarksJoin(bool on);
    // The one group of the program's event loop, made on first use; nullptr
    // while it is off or without an event loop.
    static cGroupCommit *Instance();

    // The session's next request joins the pass's transaction; durable: it
    // may make a change that must survive a crash once answered. False
    // when it runs on its own (no store, no transaction, or a fetch whose
    // marks commit on their own).
    bool Join(cSession &session, bool durable);
    // The request has ended (ok: its scope ended cleanly): its answers go
    // out now while the pass has changed nothing, else they wait.
    void Done(cSession &session, bool ok);
    // The session is going away: it is no longer answered.
    void Forget(cSession &session);
    // Commits the pass and answers its requests (or ends them).
    void CommitPass();
    // True while the pass's transaction is open.
    bool Open() const { return m_open; }

    // Passes committed with changes, and the requests they answered.
    quint64 Commits() const { return m_commits; }
    quint64 CommittedRequests() const { return m_committedRequests; }

private:
    cGroupCommit();
    bool begin(cQORDDatabase &db, bool durable);
    void adopt(cQORDDatabase &db);
    // Ends the open transaction: commit, then answers; false when it failed.
    bool finish(cQORDDatabase &db);
    void release();
    void fail(cQORDDatabase *db);

    bool m_open = false;
    bool m_durable = false;      // the open transaction syncs
    quint64 m_abandoned = 0;     // the store's count when it opened
    qint64 m_changes = 0;        // the store's change count when it opened
    QList<cSession *> m_waiting; // sessions whose answers wait for the commit
    int m_requests = 0;
    qint64 m_bytes = 0;     // answer bytes waiting
    qint64 m_joinBytes = 0; // the joining session's waiting bytes then
    quint64 m_commits = 0;
    quint64 m_committedRequests = 0;
};

} // namespace server
