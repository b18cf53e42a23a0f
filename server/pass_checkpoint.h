// SPDX-License-Identifier: MIT
// cPassCheckpoint: when the store's log (its WAL file) is copied into the
// store file. SQLite makes that checkpoint inside the commit that takes the
// log past its bound, which would hold up that pass's answers; so the
// store's connection makes none itself once this has taken its checkpoints
// over. The log's length is noted at every commit (SQLite's WAL hook), and
// once it holds the set number of pages a passive checkpoint is made after
// a pass's answers are out (CheckpointDue, Checkpoint).
//
// The checkpoint copies the log's pages into the store file and syncs it,
// milliseconds in which the loop would serve nobody. So it is made by a
// second connection to the store on a thread of its own, and the loop only
// wakes that thread and goes on. A passive checkpoint takes no lock a
// writer waits for; every commit syncs the log before its answers go, so
// what is answered is durable whether or not its pages have reached the
// store file yet, and a checkpoint that fails leaves them in the log.
//
// The log starts again from its beginning only at a commit whose
// transaction began once all of it was copied, which a thread never sees
// while the loop commits pass after pass. So when the thread's checkpoint
// has ended and the log is still past its bound, the loop makes one more
// on its own connection between passes: it copies what the passes
// committed meanwhile (the thread has synced the rest) and lets the next
// commit start the log again. Where no second connection can be opened (a
// store in memory) every checkpoint is made on the loop.
#pragma once

#include <memory>

struct sqlite3;

namespace server {

class cQORDDatabase;

class cPassCheckpoint {
public:
    // SQLite's own bound of the log before a checkpoint.
    static constexpr int kLogPages = 1000;

    cPassCheckpoint();
    ~cPassCheckpoint(); // Stop
    cPassCheckpoint(const cPassCheckpoint &) = delete;
    cPassCheckpoint &operator=(const cPassCheckpoint &) = delete;

    // Takes the checkpoints of the store's connection over, to be made on a
    // thread of their own or (onThread false) on the loop. False without a
    // connection, or while those of another one are held.
    bool TakeCheckpoints(cQORDDatabase &db, int checkpointPages = kLogPages, bool onThread = true);
    // Gives the store's connection its own checkpoints back, once the
    // thread's checkpoint under way has ended.
    void Stop();
    // The log has grown to the set number of pages since the last checkpoint.
    bool CheckpointDue() const;
    int LogPages() const { return m_logPages; }
    // A passive checkpoint: handed to the thread, or made at once on the loop.
    void Checkpoint();
    // Waits for the thread's checkpoints asked for so far (for tests).
    void WaitForCheckpoints();

private:
    static int logHook(void *self, sqlite3 *db, const char *name, int pages);

    class Thread;

    cQORDDatabase *m_db = nullptr;
    std::unique_ptr<Thread> m_thread;
    int m_logPages = 0;        // the log's length after the last commit
    bool m_handedOver = false; // the thread had a checkpoint since the log began
    int m_checkpointPages = kLogPages;
};

} // namespace server
