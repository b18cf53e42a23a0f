// SPDX-License-Identifier: MIT
#include "server/request_scope.h"

#include "server/context.h"
#include "server/session.h"
#include "server/store_unit.h"

#include <sqlite3.h>

namespace server {

namespace {
const char *const kRequestSavepoint = "request";
} // namespace

RequestScope::RequestScope(ServerContext &context, cSession &session, Kind kind, bool oneStatement)
    : m_context(context), m_db(context.db), m_oneStatement(oneStatement)
{
    if (!m_db) {
        m_ended = true;
        return;
    }
    m_changesAtStart = m_db->TotalChanges();
    if (kind == Kind::Record) {
        // Nothing of its own: what is pending is the open pass's, or is
        // committed at its end.
        m_record = true;
        return;
    }
    m_grouped = context.group.Join(session, kind != Kind::Marks);
    if (m_grouped) {
        m_outerWatch = m_db->writeWatch();
        m_db->SetWriteWatch(this);
        return;
    }
    // Alone its statements share one transaction, ended by the request's
    // end, so the store's file locks are taken once per request and not
    // once per statement. Should it not open, every statement runs on its
    // own. Work pending from outside is ended with it.
    if (!m_db->InTransaction()) {
        if (kind == Kind::Durable)
            m_db->Begin();
        else if (kind == Kind::Marks)
            m_db->Begin(cQORDDatabase::Sync::Normal);
    }
}

RequestScope::~RequestScope()
{
    if (!m_ended)
        End(false);
}

bool RequestScope::Changed() const
{
    return m_db && m_db->TotalChanges() != m_changesAtStart;
}

bool RequestScope::BeforeWrite(cQORDDatabase &db)
{
    // Opened at the part's first change only: a request that changes
    // nothing costs no savepoint.
    if (m_part)
        return true;
    if (m_oneStatement && !db.ForeignKeysOn()) {
        if (!m_wrote) {
            m_wrote = true;
            return true;
        }
        db.SetFailure(SQLITE_MISUSE, QStringLiteral("a second change of a one-statement request"),
                      db.LastStatementSQL());
        return false;
    }
    db.SetWriteWatch(m_outerWatch);
    const bool opened = db.Savepoint(kRequestSavepoint);
    db.SetWriteWatch(this);
    if (!opened)
        return false;
    m_part = true;
    m_violationsAtPart = db.DeferredViolations();
    return true;
}

bool RequestScope::End(bool keep)
{
    if (m_ended)
        return true;
    m_ended = true;
    if (!m_grouped) {
        if (m_record && m_context.group.Open())
            return true;
        if (keep)
            return m_db->Commit();
        if (!m_db->InTransaction())
            return true;
        // The failure that undid the request stays the store's error.
        m_db->Abandon();
        return true;
    }
    m_db->SetWriteWatch(m_outerWatch);
    // SQLite may have ended the whole transaction after a failing statement:
    // the savepoint is gone with it, and so is the pass's work.
    if (!m_db->InTransaction())
        return false;
    if (!m_part) {
        if (keep || !Changed())
            return true;
        // Its statement stands and cannot be undone alone: nothing of the
        // pass is stored rather than a change nobody was told of.
        m_db->Abandon();
        return false;
    }
    m_part = false;
    // What the pass's commit would refuse is refused here, for this request
    // alone: its part is undone as a failed commit undoes its work.
    if (keep)
        return KeepSavepoint(*m_db, kRequestSavepoint, m_violationsAtPart);
    return m_db->AbandonSavepoint(kRequestSavepoint);
}

} // namespace server
