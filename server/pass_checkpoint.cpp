// SPDX-License-Identifier: MIT
#include "server/pass_checkpoint.h"

#include "server/qord_database.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sqlite3.h>

namespace server {

// The second connection and the thread that uses it. The connection is
// opened and closed on the loop, used only by the thread in between.
class cPassCheckpoint::Thread {
public:
    static std::unique_ptr<Thread> Open(const char *path)
    {
        if (!path || !*path)
            return nullptr;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            return nullptr;
        }
        // It syncs the store file before the log may start again, and
        // never makes the close's checkpoint: the store's own connection
        // decides that.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        if (sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            return nullptr;
        }
        return std::unique_ptr<Thread>(new Thread(db));
    }

    ~Thread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
        sqlite3_close_v2(m_conn);
    }

    void Ask()
    {
        {
            std::lock_guard lock(m_mutex);
            m_asked = true;
        }
        m_wake.notify_one();
    }

    bool Busy()
    {
        std::lock_guard lock(m_mutex);
        return m_asked || m_running;
    }

    void WaitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_asked && !m_running; });
    }

private:
    explicit Thread(sqlite3 *conn) : m_conn(conn), m_thread([this] { run(); }) {}

    void run()
    {
        pthread_setname_np(pthread_self(), "vss-checkpoint");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_asked || m_stop; });
            if (m_stop)
                return;
            m_asked = false;
            m_running = true;
            lock.unlock();
            int ckpt = 0;
            const int rc = sqlite3_wal_checkpoint_v2(m_conn, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, &ckpt);
            // SQLite syncs the store file only when the checkpoint reached
            // the log's end, which a commit on the loop has mostly moved on
            // meanwhile: synced here, so that the loop's last checkpoint has
            // only its own few pages to sync. The counts it gives are those
            // of the log as the checkpoint began, so they cannot tell
            // whether SQLite synced; a second sync finds nothing to write.
            sqlite3_file *file = nullptr;
            if ((rc == SQLITE_OK || rc == SQLITE_BUSY) && ckpt > 0 &&
                sqlite3_file_control(m_conn, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file &&
                file->pMethods)
                file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
            lock.lock();
            m_running = false;
            if (!m_asked)
                m_idle.notify_all();
        }
    }

    sqlite3 *m_conn;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_asked = false;
    bool m_running = false;
    bool m_stop = false;
    std::thread m_thread; // last: started once the rest is set up
};

cPassCheckpoint::cPassCheckpoint() = default;

cPassCheckpoint::~cPassCheckpoint()
{
    Stop();
}

int cPassCheckpoint::logHook(void *self, sqlite3 *, const char *, int pages)
{
    // Inside a commit: only noted here, made after the pass.
    auto *checkpoints = static_cast<cPassCheckpoint *>(self);
    if (pages < checkpoints->m_logPages)
        checkpoints->m_handedOver = false; // the log started again
    checkpoints->m_logPages = pages;
    return SQLITE_OK;
}

bool cPassCheckpoint::TakeCheckpoints(cQORDDatabase &db, int checkpointPages, bool onThread)
{
    m_checkpointPages = checkpointPages;
    if (m_db)
        return m_db == &db;
    if (!db.m_db)
        return false;
    m_db = &db;
    db.m_checkpoints = this;
    m_logPages = 0;
    m_handedOver = false;
    if (onThread)
        m_thread = Thread::Open(sqlite3_db_filename(db.m_db, "main"));
    // The hook replaces SQLite's automatic checkpoint.
    sqlite3_wal_hook(db.m_db, &cPassCheckpoint::logHook, this);
    return true;
}

bool cPassCheckpoint::CheckpointDue() const
{
    return m_db && m_logPages >= m_checkpointPages;
}

void cPassCheckpoint::Checkpoint()
{
    // Nothing more goes into a damaged store file: it is left as found.
    if (!m_db || !m_db->m_db || m_db->Damaged())
        return;
    if (m_thread) {
        if (m_thread->Busy())
            return;
        if (!m_handedOver) {
            m_handedOver = true;
            m_thread->Ask();
            return;
        }
        // The thread's checkpoint has ended and the log did not start
        // again: the last pages are copied here.
    }
    m_handedOver = false;
    m_logPages = 0;
    sqlite3_wal_checkpoint_v2(m_db->m_db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void cPassCheckpoint::WaitForCheckpoints()
{
    if (m_thread)
        m_thread->WaitIdle();
}

void cPassCheckpoint::Stop()
{
    if (!m_db)
        return;
    m_thread.reset();
    m_db->m_checkpoints = nullptr;
    if (m_db->m_db)
        sqlite3_wal_autocheckpoint(m_db->m_db, kLogPages);
    m_db = nullptr;
}

} // namespace server
