// SPDX-License-Identifier: MIT
#include "server/group_commit.h"

#include "server/gqord.h"
#include "server/session.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <utility>

namespace server {

namespace {
bool g_enabled = true;
bool g_marksJoin = true;
cGroupCommit *g_instance = nullptr;
} // namespace

void cGroupCommit::SetEnabled(bool on)
{
    g_enabled = on;
}

bool cGroupCommit::Enabled()
{
    return g_enabled;
}

void cGroupCommit::SetMarksJoin(bool on)
{
    g_marksJoin = on;
}

cGroupCommit *cGroupCommit::Instance()
{
    if (!g_enabled)
        return nullptr;
    if (!g_instance) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread() || !QAbstractEventDispatcher::instance())
            return nullptr;
        g_instance = new cGroupCommit();
        g_instance->setParent(app);
    }
    return g_instance;
}

cGroupCommit::cGroupCommit()
{
    // Every ready socket of the pass has been served when the loop is about
    // to wait: the pass's changes are complete.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &cGroupCommit::CommitPass);
    connect(this, &QObject::destroyed, [] { g_instance = nullptr; });
}

bool cGroupCommit::Join(cSession &session, bool durable)
{
    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return false;
    if (m_open && db->Abandoned() != m_abandoned) {
        // The transaction is gone (ended from outside, or by SQLite): what
        // it held is not stored.
        fail(db);
    }
    if (m_open && durable && !m_durable) {
        // Marks so far: committed unsynced, then the synced transaction.
        if (!finish(*db))
            fail(db);
    }
    if (!m_open && db->InTransaction() && (db->InUnsyncedTransaction() ? !durable : true)) {
        // Work left pending outside any request is taken into the pass: its
        // commit is this pass's.
        adopt(*db);
    }
    if (!m_open) {
        if (!durable && !g_marksJoin)
            return false;
        if (db->InTransaction() && !db->Commit())
            return false;
        if (!begin(*db, durable))
            return false;
    }
    if (!db->BeginRequest()) {
        // A request never runs beside an open pass without joining it.
        gQORDLogSqlFailure(QStringLiteral("cGroupCommit"), *db);
        fail(db);
        return false;
    }
    m_joinBytes = session.PendingAnswerBytes();
    return true;
}

void cGroupCommit::adopt(cQORDDatabase &db)
{
    m_open = true;
    m_durable = !db.InUnsyncedTransaction();
    m_abandoned = db.Abandoned();
    // Its changes were made before: the pass counts as changed.
    m_changes = -1;
    m_requests = 0;
    m_bytes = 0;
}

bool cGroupCommit::begin(cQORDDatabase &db, bool durable)
{
    if (!(durable ? db.Begin() : db.BeginUnsynced())) {
        gQORDLogSqlFailure(QStringLiteral("cGroupCommit"), db);
        return false;
    }
    m_open = true;
    m_durable = durable;
    m_abandoned = db.Abandoned();
    m_changes = db.TotalChanges();
    m_requests = 0;
    m_bytes = 0;
    return true;
}

void cGroupCommit::Done(cSession &session, bool ok)
{
    cQORDDatabase *db = gQORDDatabase();
    const bool intact = db && m_open && db->Abandoned() == m_abandoned && db->InTransaction();
    if (intact && !ok) {
        // The request's own end failed and undid its work: it alone is not
        // answered, as a request whose commit fails.
        m_waiting.removeOne(&session);
        session.DropAnswers(db);
        return;
    }
    if (intact && m_waiting.isEmpty() && db->TotalChanges() == m_changes) {
        // Nothing of the pass has changed anything: nothing to wait for.
        session.ReleaseAnswers();
        return;
    }
    if (!session.AnswersWait()) {
        session.WaitForCommit(true);
        m_waiting.append(&session);
    }
    ++m_requests;
    m_bytes += session.PendingAnswerBytes() - m_joinBytes;
    if (!intact)
        fail(db);
    else if (m_requests >= kMaxRequests || m_bytes >= kMaxAnswerBytes)
        CommitPass();
}

void cGroupCommit::Forget(cSession &session)
{
    m_waiting.removeOne(&session);
}

void cGroupCommit::CommitPass()
{
    if (!m_open)
        return;
    cQORDDatabase *db = gQORDDatabase();
    if (!db || !finish(*db))
        fail(db);
}

bool cGroupCommit::finish(cQORDDatabase &db)
{
    const bool changed = db.TotalChanges() != m_changes;
    const bool ok = db.Abandoned() == m_abandoned && db.Commit() && db.Abandoned() == m_abandoned;
    if (!ok)
        return false;
    m_open = false;
    if (changed) {
        ++m_commits;
        m_committedRequests += quint64(m_requests);
    }
    release();
    return true;
}

void cGroupCommit::release()
{
    const QList<cSession *> waiting = std::exchange(m_waiting, {});
    m_requests = 0;
    m_bytes = 0;
    for (cSession *s : waiting) {
        s->WaitForCommit(false);
        s->ReleaseAnswers();
    }
}

void cGroupCommit::fail(cQORDDatabase *db)
{
    m_open = false;
    // The failure's own error stays for the log lines.
    if (db && db->InTransaction())
        db->Abandon();
    const QList<cSession *> waiting = std::exchange(m_waiting, {});
    m_requests = 0;
    m_bytes = 0;
    for (cSession *s : waiting)
        s->DropAnswers(db, false);
    for (cSession *s : waiting)
        s->EndAfterDrop();
}

} // namespace server
