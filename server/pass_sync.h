// SPDX-License-Identifier: MIT
// cPassSync: the sync of the store's log (its WAL file) on a thread of its
// own, so that the event loop goes on reading, parsing and serving the next
// pass while the disk takes the last one. The only thread of the program.
//
// A pass that changed anything is committed on the event loop without
// waiting for the disk (its frames are written to the log, and readers see
// them); then its sync is asked for here, and its answers go out only once
// that sync has returned: as with synchronous=FULL, nothing is answered
// before it is on the disk. One sync covers everything written to the log
// before it began, so syncs asked for while one runs are made as one.
//
// The thread touches nothing of the program but SQLite's own file object of
// the log (xSync, which POSIX lets run beside the loop's writes to the same
// file).
//
// Checkpoints (the log copied into the store file): made by SQLite inside a
// commit, one would hold up that pass's answers, so the store's connection
// makes none itself. Once the log holds kLogPages pages, the thread copies
// it after a sync, on a connection of its own; but beside a writer that
// never pauses such a checkpoint never takes every frame in, and the log
// starts again from its beginning only after one that did, before the next
// write. So the loop makes a passive one of its own after that, once a
// pass's answers are out (CheckpointDue, Checkpoint): it has only the frames
// written since to copy. It makes the whole one when the log has grown to
// four times that.

// A pass that nobody else waits beside gains nothing from the thread (no
// request can come in during its sync) and would only pay the hand-over:
// its sync is made on the loop (SyncNow), as SQLite's commit would make it.
//
// The loop learns the outcome from `synced` (a queued call): the highest
// sync number done, and whether it succeeded. A failed sync leaves the
// committed frames in the log without knowing whether they reached the
// disk, nor whether the later ones will survive a power cut.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct sqlite3;
struct sqlite3_file;

namespace server {

class cQORDDatabase;

class cPassSync : public QObject {
    Q_OBJECT
public:
    // SQLite's own bound of the log before a checkpoint.
    static constexpr int kLogPages = 1000;

    explicit cPassSync(QObject *parent = nullptr);
    ~cPassSync() override; // Stop

    // Starts the thread for the store's connection and takes over its
    // checkpoints. False (nothing started) when the log cannot be reached.
    bool Start(cQORDDatabase &db, int checkpointPages = kLogPages);
    // Waits for the syncs asked for, ends the thread and gives the store's
    // connection its own checkpoints back.
    // What the last syncs gave is told through `synced` before it returns.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    // Asks for a sync of everything written to the log so far; its number.
    quint64 Request();
    // Syncs everything written to the log so far on the calling thread (the
    // loop), as a commit with synchronous=FULL would; a checkpoint that is
    // due is left to the thread. False, with SQLite's reason, when it fails.
    bool SyncNow(QString *error);
    // Only the checkpoints taken over, without the thread: the loop makes
    // them after a pass's answers are out. False without a connection.
    bool TakeCheckpoints(cQORDDatabase &db, int checkpointPages = kLogPages);
    // The log has grown to kLogPages pages since the last checkpoint.
    bool CheckpointDue() const;
    int LogPages() const { return m_logPages; }
    // A passive checkpoint on the store's connection (on the loop).
    void Checkpoint();

signals:
    // Every sync up to `lastSync` has ended; ok: each succeeded.
    void synced(quint64 lastSync, bool ok, const QString &error);

private:
    void run();
    // On the loop: the outcome of the syncs up to `lastSync`, told once.
    void tell(quint64 lastSync, bool ok, const QString &error);
    static int logHook(void *self, sqlite3 *db, const char *name, int pages);

    cQORDDatabase *m_db = nullptr;
    sqlite3_file *m_log = nullptr;
    sqlite3 *m_checkpointer = nullptr;   // the thread's
    std::atomic<int> m_logPagesSeen{0};  // the log's length, for the thread
    std::atomic<bool> m_bulkDone{false}; // the thread has copied the log since the loop's last
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    // Under m_lock:
    quint64 m_requested = 0;
    quint64 m_taken = 0;
    quint64 m_syncedUpTo = 0;
    bool m_syncFailed = false; // a sync failed (for the rest of the run)
    QString m_syncError;
    bool m_stop = false;
    // The loop's side.
    quint64 m_told = 0;
    int m_logPages = 0;                            // the log's length after the last commit
    std::atomic<int> m_checkpointPages{kLogPages}; // a checkpoint is due at this length
};

} // namespace server
