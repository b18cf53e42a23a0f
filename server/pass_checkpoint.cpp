// SPDX-License-Identifier: MIT
#include "server/pass_checkpoint.h"

#include "server/qord_database.h"

#include <sqlite3.h>

namespace server {

cPassCheckpoint::~cPassCheckpoint()
{
    Stop();
}

int cPassCheckpoint::logHook(void *self, sqlite3 *, const char *, int pages)
{
    // Inside a commit: only noted here, made after the pass.
    static_cast<cPassCheckpoint *>(self)->m_logPages = pages;
    return SQLITE_OK;
}

bool cPassCheckpoint::TakeCheckpoints(cQORDDatabase &db, int checkpointPages)
{
    m_checkpointPages = checkpointPages;
    if (m_db)
        return m_db == &db;
    if (!db.m_db)
        return false;
    m_db = &db;
    db.m_checkpoints = this;
    m_logPages = 0;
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
    if (!m_db || !m_db->m_db)
        return;
    m_logPages = 0;
    sqlite3_wal_checkpoint_v2(m_db->m_db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void cPassCheckpoint::Stop()
{
    if (!m_db)
        return;
    m_db->m_checkpoints = nullptr;
    if (m_db->m_db)
        sqlite3_wal_autocheckpoint(m_db->m_db, kLogPages);
    m_db = nullptr;
}

} // namespace server
