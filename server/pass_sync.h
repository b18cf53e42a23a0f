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
// file) and a connection of its own for checkpoints. A checkpoint copies the
// log into the store file; made by SQLite inside a commit it would hold up
// that pass, so the loop's connection makes none: the thread makes a
// passive one after a sync once the log holds kLogPages pages (it syncs the
// log first and the store file after, as SQLite's own does, and never
// waits for a lock).
//
// The loop learns the outcome from `synced` (a queued call): the highest
// sync number done, and whether it succeeded. A failed sync leaves the
// committed frames in the log without knowing whether they reached the
// disk, nor whether the later ones will survive a power cut.
#pragma once

#include <QObject>
#include <QString>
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
    // A passive checkpoint is made once the log holds this many pages
    // (SQLite's own default).
    static constexpr int kLogPages = 1000;

    explicit cPassSync(QObject *parent = nullptr);
    ~cPassSync() override; // Stop

    // Starts the thread for the store's connection: takes over its
    // checkpoints and opens the checkpoint connection. False (nothing
    // started) when the log cannot be reached.
    bool Start(cQORDDatabase &db);
    // Waits for the syncs asked for, ends the thread, closes the checkpoint
    // connection and gives the store's connection its own checkpoints back.
    // What the last syncs gave is told through `synced` before it returns.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    // Asks for a sync of everything written to the log so far; its number.
    quint64 Request();

signals:
    // Every sync up to `upTo` has ended; ok: each succeeded.
    void synced(quint64 upTo, bool ok, const QString &error);

private:
    void run();
    // On the loop: the outcome of the syncs up to `upTo`, told once.
    void tell(quint64 upTo, bool ok, const QString &error);
    static int logHook(void *self, sqlite3 *db, const char *name, int pages);

    cQORDDatabase *m_db = nullptr;
    sqlite3_file *m_log = nullptr;
    sqlite3 *m_checkpointer = nullptr;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    // Under m_lock:
    quint64 m_requested = 0;
    quint64 m_taken = 0;
    quint64 m_syncedUpTo = 0;
    bool m_syncFailed = false; // a sync failed (for the rest of the run)
    QString m_syncError;
    bool m_checkpointWanted = false;
    bool m_stop = false;
    // The loop's side.
    quint64 m_told = 0;
};

} // namespace server
