// SPDX-License-Identifier: MIT
// cStoreUnit: a piece of work on the store that stays or goes as a whole,
// wherever it runs. Inside an open transaction (a request's, a pass's) it is
// a savepoint of that transaction; outside any, a transaction of its own,
// synced at its commit. Kept, the savepoint is released once it has left no
// deferred constraint broken that the transaction's commit would refuse (a
// broken one undoes it, as a failed commit would); the own transaction is
// committed. Not kept, it is undone. Either way the store's error describes
// the step that failed.
#pragma once

namespace server {

class cQORDDatabase;

// Releases the savepoint of that name when the work since it leaves no
// deferred constraint broken that was not broken before it (a commit would
// refuse it), else undoes that work with a failure as the commit would
// give. False when it was undone or the release failed.
bool KeepSavepoint(cQORDDatabase &db, const char *name, bool violationsBefore);

class cStoreUnit {
public:
    // name: the savepoint's name, one of the program's fixed identifiers.
    cStoreUnit(cQORDDatabase &db, const char *name);
    ~cStoreUnit(); // undone unless kept
    cStoreUnit(const cStoreUnit &) = delete;
    cStoreUnit &operator=(const cStoreUnit &) = delete;

    // False when it could not begin (the store's error says why); nothing
    // of it then runs.
    bool Began() const { return m_began; }
    bool Keep();

private:
    void undo();

    cQORDDatabase &m_db;
    const char *m_name;
    bool m_own = false;
    bool m_began = false;
    bool m_ended = false;
    bool m_violationsBefore = false;
};

} // namespace server
