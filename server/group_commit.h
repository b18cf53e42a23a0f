// SPDX-License-Identifier: MIT
// cGroupCommit: one durable commit for all the changes made while the event
// loop serves one pass of ready sockets.
//
// The first request of a pass opens a transaction that every request of
// the pass joins, each in a request scope of its own (a savepoint opened at
// its first change), so a request whose statement fails is undone alone and
// gets its error answer. Just before the event loop would wait for new
// events (the dispatcher's aboutToBlock, which comes after every ready
// socket was served) the transaction is committed with synchronous=FULL,
// and only then do the pass's answers go out: once a pass has changed
// anything, every answer of it waits for that commit, since it may have
// read those changes. As long as a pass has changed nothing, its answers go
// out at once.
//
// Fetch marks (getnotes) need no sync: a lost mark is made again by the
// next fetch. A pass whose only changes are marks commits without waiting
// for the disk; a durable request coming after them in the same pass first
// commits the marks that way and then opens the synced transaction.
//
// A failed commit (a full disk, a refused constraint): nothing of the pass
// was stored, and each of its requests gets the answer its command gives
// for a failed change; a connection whose request has no such answer is
// ended (its client asks again), and each connection gets its line in the
// SQL error log. An answer that holds whether or not the pass is stored
// stands: a request that changed nothing, or a fetch whose only changes
// are its marks (its notes stay due and come again), as long as it read no
// durable change of the pass that was never stored: a request that joined
// the pass after another request's durable change may have read it, so its
// answer cannot stand. The store's transaction count of abandoned work
// also catches a commit made from outside (the console) and a transaction
// SQLite ended itself.
//
// A store that SQLite finds damaged is not served on: nothing of the pass
// is committed or answered, and storeDamaged is raised once, from the
// event loop, for the service to end the serving.
//
// A full disk is told once when it starts and once when a change is stored
// again: a line on standard error and the console's store state line.
//
// The work of one pass is bounded (Config::passMaxRequests and
// passMaxAnswerBytes): past either the pass is committed at once and its
// answers released, and a new transaction takes the rest.
//
// Once the store's log has grown to Config::checkpointPages pages, it is
// copied into the store file after a pass's answers are out, never inside a
// pass's commit, and mostly on a thread of its own (cPassCheckpoint).
//
// Without an event loop (or with Config::groupCommit off) there are no
// passes: every request commits on its own.
#pragma once

#include "server/pass_checkpoint.h"

#include <QList>
#include <QObject>

namespace server {

class cQORDDatabase;
class cSession;
class ServerContext;

class cGroupCommit : public QObject {
    Q_OBJECT
public:
    explicit cGroupCommit(ServerContext &context);
    ~cGroupCommit() override;

    // Requests join passes: group commit is on and an event loop runs.
    bool Active() const { return m_active; }

    // The session's next request joins the pass's transaction; durable: it
    // may make a change that must survive a crash once answered. False
    // when it runs on its own (no store, no transaction, or a fetch whose
    // marks commit on their own).
    bool Join(cSession &session, bool durable);
    // The request has ended (ok: its answers may go, once the pass is
    // committed when it changed anything; else they are dropped and its
    // connection ended). changed: it changed rows; answersStand: its
    // answers hold without its changes stored (a fetch's marks).
    void Done(cSession &session, bool ok, bool changed = false, bool answersStand = false);
    // The session is going away: it is no longer answered.
    void Forget(cSession &session);
    // Commits the pass and answers its requests (or ends them).
    void CommitPass();
    // Before the store closes: the pass is committed and its answers are
    // out; the store's connection has its own checkpoints back.
    void Drain();
    // True while the pass's transaction is open.
    bool Open() const { return m_open; }
    // Looks at the store's state after a request or a pass: a damaged store
    // ends the pass unanswered and raises storeDamaged (once); a full disk
    // starting or ending is told.
    void CheckStore();
    // The store was found damaged while serving.
    bool StoreDamaged() const { return m_damaged; }

    // Passes committed with changes, and the requests they answered.
    quint64 Commits() const { return m_commits; }
    quint64 CommittedRequests() const { return m_committedRequests; }

signals:
    // The store is damaged: nothing may be answered from it any more.
    void storeDamaged();

private:
    bool begin(cQORDDatabase &db, bool durable);
    void reportDiskFull(bool full);
    void adopt(cQORDDatabase &db);
    // Ends the open transaction: commit, then answers; false when it failed.
    bool finish(cQORDDatabase &db);
    void release();
    void fail(cQORDDatabase *db);

    ServerContext &m_context;
    bool m_active = false;
    bool m_open = false;
    bool m_durable = false;      // the open transaction syncs
    quint64 m_abandoned = 0;     // the store's count when it opened
    qint64 m_changes = 0;        // the store's change count when it opened
    QList<cSession *> m_waiting; // sessions whose answers wait for the commit
    int m_requests = 0;
    qint64 m_bytes = 0;         // answer bytes waiting
    qint64 m_joinBytes = 0;     // the joining session's waiting bytes then
    bool m_dirty = false;       // a durable change of the pass is not stored yet
    bool m_joinDirty = false;   // so it was when the request now running joined
    bool m_joinDurable = false; // that request may make durable changes
    bool m_damaged = false;
    bool m_diskFullTold = false;
    quint64 m_commits = 0;
    quint64 m_committedRequests = 0;
    cPassCheckpoint m_checkpoints;
};

} // namespace server
