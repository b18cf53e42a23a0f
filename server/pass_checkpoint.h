// SPDX-License-Identifier: MIT
// cPassCheckpoint: when the store's log (its WAL file) is copied into the
// store file. SQLite makes that checkpoint inside the commit that takes the
// log past its bound, which would hold up that pass's answers; so the
// store's connection makes none itself once this has taken its checkpoints
// over. The log's length is noted at every commit (SQLite's WAL hook), and
// once it holds the set number of pages the loop makes a passive checkpoint
// after a pass's answers are out (CheckpointDue, Checkpoint).
#pragma once

struct sqlite3;

namespace server {

class cQORDDatabase;

class cPassCheckpoint {
public:
    // SQLite's own bound of the log before a checkpoint.
    static constexpr int kLogPages = 1000;

    cPassCheckpoint() = default;
    ~cPassCheckpoint(); // Stop
    cPassCheckpoint(const cPassCheckpoint &) = delete;
    cPassCheckpoint &operator=(const cPassCheckpoint &) = delete;

    // Takes the checkpoints of the store's connection over. False without
    // a connection, or while those of another one are held.
    bool TakeCheckpoints(cQORDDatabase &db, int checkpointPages = kLogPages);
    // Gives the store's connection its own checkpoints back.
    void Stop();
    // The log has grown to the set number of pages since the last checkpoint.
    bool CheckpointDue() const;
    int LogPages() const { return m_logPages; }
    // A passive checkpoint on the store's connection (on the loop).
    void Checkpoint();

private:
    static int logHook(void *self, sqlite3 *db, const char *name, int pages);

    cQORDDatabase *m_db = nullptr;
    int m_logPages = 0; // the log's length after the last commit
    int m_checkpointPages = kLogPages;
};

} // namespace server
