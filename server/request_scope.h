// SPDX-License-Identifier: MIT
// RequestScope: the one owner of a request's transaction. The session opens
// one for every request it runs (and for every later part of a streamed
// answer) and ends it after the handler; handlers and the store's helpers
// never begin or commit a request's work themselves.
//
// In a pass of the group commit the request's work is its part of the
// pass's transaction: a savepoint, opened only at the request's first
// change (a request that changes nothing costs none). Kept, that part is
// released once it leaves no deferred constraint broken (which the pass's
// commit would refuse for everyone); undone, it is rolled back alone. The
// pass's commit is the group's.
//
// A request whose change is one statement needs no savepoint: SQLite undoes
// a failing statement whole by itself (its statement journal), and a
// statement that succeeded is the request's whole work. Only when foreign
// keys are enforced can that statement leave a deferred violation that the
// pass's commit would refuse; then the savepoint is opened as for any
// other request, so the violation is undone for that request alone. A
// second change of such a request is refused (its first could not be
// undone alone); work kept without a savepoint that must be undone after
// all (an allocation failing after its statement) takes the pass with it.
//
// Alone (no group, or a fetch whose marks do not join it) the request has
// a transaction of its own, begun here and committed (or rolled back) at
// its end: synced for a request that may change anything, unsynced for a
// fetch, whose only writes are its marks, and none for a command whose
// changes are units of their own.
//
// Every record ends with what is pending committed, answered or not: a
// record that runs no command (an unknown verb, a refusal) commits work
// left pending from outside, unless a pass holds it.
#pragma once

#include "server/qord_database.h"

namespace server {

class cSession;
class ServerContext;

class RequestScope : private cQORDDatabase::WriteWatch {
public:
    enum class Kind {
        Durable, // may change anything: answered only once synced
        Marks,   // only fetch marks: a lost one is made again
        Units,   // every change is a unit of its own; nothing begun here
        Record,  // a record that runs no command
    };

    // Opens the scope on the context's store; without an open store there
    // is nothing to open (db() is nullptr). oneStatement: the request
    // changes the store with one statement at most.
    RequestScope(ServerContext &context, cSession &session, Kind kind, bool oneStatement = false);
    ~RequestScope(); // undoes the work unless ended
    RequestScope(const RequestScope &) = delete;
    RequestScope &operator=(const RequestScope &) = delete;

    cQORDDatabase *db() const { return m_db; }
    // Part of a pass of the group commit.
    bool Grouped() const { return m_grouped; }
    // The request changed rows of the store.
    bool Changed() const;

    // Keeps (keep) or undoes the request's work and closes the scope. True
    // when that was done; false when its work could not be kept (or, when
    // undoing, could not be undone): nothing of it is stored then, and the
    // store's error says why.
    bool End(bool keep);

private:
    bool BeforeWrite(cQORDDatabase &db) override;

    ServerContext &m_context;
    cQORDDatabase *m_db = nullptr;
    cQORDDatabase::WriteWatch *m_outerWatch = nullptr;
    bool m_grouped = false;
    bool m_record = false;
    bool m_ended = false;
    bool m_oneStatement = false;
    bool m_wrote = false;            // a write began in the pass without a savepoint
    bool m_part = false;             // the request's savepoint is open
    bool m_violationsAtPart = false; // deferred constraints open when it opened
    qint64 m_changesAtStart = 0;
};

} // namespace server
