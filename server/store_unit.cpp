// SPDX-License-Identifier: MIT
#include "server/store_unit.h"

#include "server/qord_database.h"

#include <sqlite3.h>

namespace server {

cStoreUnit::cStoreUnit(cQORDDatabase &db, const char *name) : m_db(db), m_name(name)
{
    m_own = !db.InTransaction();
    m_began = m_own ? db.Begin() : db.Savepoint(name);
    if (m_began && !m_own)
        m_violationsBefore = db.DeferredViolations();
    m_ended = !m_began;
}

cStoreUnit::~cStoreUnit()
{
    if (!m_ended)
        undo();
}

bool cStoreUnit::Keep()
{
    if (m_ended)
        return false;
    m_ended = true;
    if (m_own)
        return m_db.Commit();
    return KeepSavepoint(m_db, m_name, m_violationsBefore);
}

bool KeepSavepoint(cQORDDatabase &db, const char *name, bool violationsBefore)
{
    if (!violationsBefore && db.DeferredViolations()) {
        // The transaction's commit would refuse this work: it is refused
        // now, for this part alone.
        db.RollbackToSavepoint(name);
        db.SetFailure(SQLITE_CONSTRAINT, QStringLiteral("FOREIGN KEY constraint failed"), QStringLiteral("COMMIT"));
        return false;
    }
    return db.ReleaseSavepoint(name);
}

void cStoreUnit::undo()
{
    m_ended = true;
    // The failure that led here stays the store's error.
    if (m_own)
        m_db.Abandon();
    else if (m_db.InTransaction())
        m_db.AbandonSavepoint(m_name);
}

} // namespace server
