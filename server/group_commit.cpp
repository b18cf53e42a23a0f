// SPDX-License-Identifier: MIT
#include "server/group_commit.h"

#include "server/console.h"
#include "server/context.h"
#include "server/gqord.h"
#include "server/session.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <cstdio>
#include <utility>

namespace server {

cGroupCommit::cGroupCommit(ServerContext &context) : m_context(context)
{
    // Every ready socket of the pass has been served when the loop is about
    // to wait: the pass's changes are complete.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    m_active = context.config.groupCommit && dispatcher;
    if (m_active)
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &cGroupCommit::CommitPass);
}

cGroupCommit::~cGroupCommit() = default;

bool cGroupCommit::Join(cSession &session, bool durable)
{
    cQORDDatabase *db = m_context.db;
    if (!m_active || !db)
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
        // Marks alone commit on their own.
        if (!durable && !m_context.config.marksJoinPass)
            return false;
        if (db->InTransaction() && !db->Commit())
            return false;
        if (!begin(*db, durable))
            return false;
    }
    m_joinBytes = session.PendingAnswerBytes();
    m_joinDirty = m_dirty;
    m_joinDurable = durable;
    return true;
}

void cGroupCommit::adopt(cQORDDatabase &db)
{
    m_open = true;
    m_durable = !db.InUnsyncedTransaction();
    m_abandoned = db.Abandoned();
    // Its changes were made before: the pass counts as changed. What was
    // changed is not known, unless it is unsynced work (only marks).
    m_changes = -1;
    m_dirty = m_durable;
    m_requests = 0;
    m_bytes = 0;
}

bool cGroupCommit::begin(cQORDDatabase &db, bool durable)
{
    if (durable && m_context.config.checkpointPages > 0)
        m_checkpoints.TakeCheckpoints(db, m_context.config.checkpointPages, m_context.config.checkpointThread);
    if (!db.Begin(durable ? cQORDDatabase::Sync::Full : cQORDDatabase::Sync::Normal)) {
        gQORDLogSqlFailure(QStringLiteral("cGroupCommit"), db);
        return false;
    }
    m_open = true;
    m_durable = durable;
    m_abandoned = db.Abandoned();
    m_changes = db.TotalChanges();
    m_dirty = false;
    m_requests = 0;
    m_bytes = 0;
    return true;
}

void cGroupCommit::Done(cSession &session, bool ok, bool changed, bool answersStand)
{
    cQORDDatabase *db = m_context.db;
    const bool intact = db && m_open && db->Abandoned() == m_abandoned && db->InTransaction();
    // Read only what was stored, and its own changes either none or marks.
    const bool stands = !m_joinDirty && (!changed || answersStand);
    if (intact && !ok) {
        // The request's own end failed and undid its work, and its command
        // has no answer for that: it alone is not answered.
        m_waiting.removeOne(&session);
        session.DropAnswers(db);
        return;
    }
    if (changed && m_joinDurable)
        m_dirty = true;
    if (intact && m_waiting.isEmpty() && db->TotalChanges() == m_changes) {
        // Nothing of the pass has changed anything: nothing to wait for.
        session.ReleaseAnswers();
        return;
    }
    if (!session.InPass()) {
        session.HoldForPass();
        m_waiting.append(&session);
    }
    session.WaitsForPass(stands);
    ++m_requests;
    m_bytes += session.PendingAnswerBytes() - m_joinBytes;
    if (!intact)
        fail(db);
    else if (m_requests >= m_context.config.passMaxRequests || m_bytes >= m_context.config.passMaxAnswerBytes)
        CommitPass();
}

void cGroupCommit::Forget(cSession &session)
{
    m_waiting.removeOne(&session);
}

void cGroupCommit::CommitPass()
{
    cQORDDatabase *db = m_context.db;
    if (m_open && (!db || db->Damaged() || !finish(*db)))
        fail(db);
    CheckStore();
    // After the answers that could go are out.
    if (m_checkpoints.CheckpointDue() && !m_open && db && !db->InTransaction())
        m_checkpoints.Checkpoint();
}

void cGroupCommit::CheckStore()
{
    cQORDDatabase *db = m_context.db;
    if (!db)
        return;
    if (db->Damaged()) {
        fail(db);
        if (!m_damaged) {
            m_damaged = true;
            // From the event loop: the request that found it is still
            // running, and its connection with it.
            QMetaObject::invokeMethod(this, &cGroupCommit::storeDamaged, Qt::QueuedConnection);
        }
        return;
    }
    if (db->DiskFull() != m_diskFullTold)
        reportDiskFull(db->DiskFull());
}

void cGroupCommit::reportDiskFull(bool full)
{
    m_diskFullTold = full;
    const QString file = QDir::toNativeSeparators(m_context.db->DatabaseFile);
    const QString line =
        full ? QStringLiteral("The disk of the note store %1 is full: changes are not stored and are answered as "
                              "failed until it has room again.")
                   .arg(file)
             : QStringLiteral("The note store %1 stores changes again: its disk has room.").arg(file);
    std::fprintf(stderr, "VornelSubServer: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
    if (Console *console = m_context.console)
        console->StoreState(line);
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
    for (cSession *s : waiting)
        s->ReleaseHold(s->LeavePass());
}

void cGroupCommit::Drain()
{
    CommitPass();
    m_checkpoints.Stop();
}

void cGroupCommit::fail(cQORDDatabase *db)
{
    m_open = false;
    m_dirty = false;
    // The failure's own error stays for the log lines.
    if (db && db->InTransaction())
        db->Abandon();
    const QList<cSession *> waiting = std::exchange(m_waiting, {});
    m_requests = 0;
    m_bytes = 0;
    if (db && db->Damaged()) {
        // Nothing read from a damaged file goes out; the serving ends.
        for (cSession *s : waiting)
            s->DropAnswers(nullptr, false);
        return;
    }
    QList<cSession *> ending;
    for (cSession *s : waiting) {
        const bool end = s->AnswerFailedPass(db);
        s->ReleaseHold(s->LeavePass());
        if (end)
            ending.append(s);
    }
    // Ended after every line of the pass is written, so each shows the
    // failure.
    for (cSession *s : ending)
        s->EndAfterDrop();
}

} // namespace server
