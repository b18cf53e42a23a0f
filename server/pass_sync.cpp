// SPDX-License-Identifier: MIT
#include "server/pass_sync.h"

#include "server/qord_database.h"

#include <QFile>
#include <sqlite3.h>
#include <utility>

namespace server {

cPassSync::cPassSync(QObject *parent) : QObject(parent) {}

cPassSync::~cPassSync()
{
    Stop();
}

bool cPassSync::Start(cQORDDatabase &db, int checkpointPages)
{
    m_checkpointPages = checkpointPages;
    if (Running())
        return true;
    if (m_db && m_db != &db)
        Stop();
    sqlite3 *handle = db.m_db;
    if (!handle)
        return false;
    // In WAL mode the journal is the log; a file object without methods is
    // one that is not open (no log yet).
    sqlite3_file *log = nullptr;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log || !log->pMethods)
        return false;
    sqlite3 *checkpointer = nullptr;
    const QByteArray path = QFile::encodeName(db.DatabaseFile);
    if (sqlite3_open_v2(path.constData(), &checkpointer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK ||
        // A connection learns that the store is in WAL mode, and opens its
        // log, at its first read; until then a checkpoint of it does nothing.
        sqlite3_exec(checkpointer, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(checkpointer);
        return false;
    }
    // Its close leaves the log alone: the store's own connection ends it.
    sqlite3_db_config(checkpointer, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    m_checkpointer = checkpointer;
    m_db = &db;
    db.m_syncer = this;
    m_log = log;
    m_requested = m_taken = m_syncedUpTo = m_told = 0;
    m_stop = m_syncFailed = false;
    m_logPages = 0;
    m_logPagesSeen = 0;
    m_bulkDone = false;
    m_syncError.clear();
    // The store's connection makes no checkpoint of its own any more; the
    // hook only says how long the log has grown.
    sqlite3_wal_hook(handle, &cPassSync::logHook, this);
    m_thread = std::thread([this] { run(); });
    return true;
}

int cPassSync::logHook(void *self, sqlite3 *, const char *, int pages)
{
    // On the loop, inside a commit: only noted here, made after the pass.
    auto *sync = static_cast<cPassSync *>(self);
    sync->m_logPages = pages;
    sync->m_logPagesSeen = pages;
    return SQLITE_OK;
}

bool cPassSync::TakeCheckpoints(cQORDDatabase &db, int checkpointPages)
{
    m_checkpointPages = checkpointPages;
    if (m_db)
        return m_db == &db;
    if (!db.m_db)
        return false;
    m_db = &db;
    db.m_syncer = this;
    m_logPages = 0;
    m_logPagesSeen = 0;
    m_bulkDone = false;
    sqlite3_wal_hook(db.m_db, &cPassSync::logHook, this);
    return true;
}

bool cPassSync::CheckpointDue() const
{
    if (!m_db || m_logPages < m_checkpointPages)
        return false;
    // Without the thread the loop makes the whole checkpoint.
    return !Running() || m_bulkDone.load() || m_logPages >= 4 * m_checkpointPages;
}

void cPassSync::Checkpoint()
{
    if (!m_db || !m_db->m_db)
        return;
    m_logPages = 0;
    m_logPagesSeen = 0;
    sqlite3_wal_checkpoint_v2(m_db->m_db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    m_bulkDone = false;
}

quint64 cPassSync::Request()
{
    quint64 number = 0;
    {
        const std::lock_guard hold(m_lock);
        number = ++m_requested;
    }
    m_wake.notify_one();
    return number;
}

bool cPassSync::SyncNow(QString *error)
{
    const int rc = m_log->pMethods->xSync(m_log, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errstr(rc));
        return false;
    }
    return true;
}

void cPassSync::run()
{
    std::unique_lock hold(m_lock);
    for (;;) {
        m_wake.wait(hold, [this] { return m_stop || m_requested > m_taken; });
        if (m_requested == m_taken)
            return; // stopped, nothing left to sync
        const quint64 target = m_requested;
        m_taken = target;
        hold.unlock();

        // The same call SQLite makes at a commit with synchronous=FULL.
        const int rc = m_log->pMethods->xSync(m_log, SQLITE_SYNC_NORMAL);
        const bool ok = rc == SQLITE_OK;
        const QString error = ok ? QString() : QString::fromUtf8(sqlite3_errstr(rc));
        hold.lock();
        m_syncedUpTo = target;
        if (!ok && !m_syncFailed) {
            m_syncFailed = true;
            m_syncError = error;
        }
        const bool allOk = !m_syncFailed;
        const QString firstError = m_syncError;
        hold.unlock();
        QMetaObject::invokeMethod(
            this, [this, target, allOk, firstError] { tell(target, allOk, firstError); }, Qt::QueuedConnection);
        // The bulk of a checkpoint, off the loop, of a log known to be on the
        // disk; the loop's own then has only the last frames to take in.
        if (ok && m_logPagesSeen.load() >= m_checkpointPages.load() && !m_bulkDone.load()) {
            sqlite3_wal_checkpoint_v2(m_checkpointer, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            m_bulkDone = true;
        }
        hold.lock();
    }
}

void cPassSync::tell(quint64 lastSync, bool ok, const QString &error)
{
    if (lastSync <= m_told)
        return;
    m_told = lastSync;
    emit synced(lastSync, ok, error);
}

void cPassSync::Stop()
{
    if (!Running()) {
        // Checkpoints taken over without the thread go back.
        if (m_db) {
            m_db->m_syncer = nullptr;
            if (m_db->m_db)
                sqlite3_wal_autocheckpoint(m_db->m_db, kLogPages);
            m_db = nullptr;
        }
        return;
    }
    {
        const std::lock_guard hold(m_lock);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    sqlite3_close_v2(m_checkpointer);
    m_checkpointer = nullptr;
    if (m_db) {
        m_db->m_syncer = nullptr;
        if (m_db->m_db)
            sqlite3_wal_autocheckpoint(m_db->m_db, kLogPages);
    }
    m_log = nullptr;
    m_db = nullptr;
    // What the last syncs gave, should their queued calls not have come yet.
    tell(m_syncedUpTo, !m_syncFailed, m_syncError);
}

} // namespace server
