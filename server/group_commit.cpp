// SPDX-License-Identifier: MIT
#include "server/group_commit.h"

#include "server/console.h"
#include "server/context.h"
#include "server/gqord.h"
#include "server/session.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <algorithm>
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
    connect(&m_sync, &cPassSync::synced, this, &cGroupCommit::synced);
}

cGroupCommit::~cGroupCommit()
{
    m_sync.Stop();
}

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
        // Marks alone commit on their own, unless earlier passes are still
        // syncing: their answers wait for those syncs as well.
        if (!durable && !m_context.config.marksJoinPass && m_syncing.isEmpty())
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
    // The sync of a durable pass runs behind the loop when it can.
    if (durable && m_context.config.syncBehind && !m_sync.Running())
        m_syncBehind = m_sync.Start(db, std::max(1, m_context.config.checkpointPages));
    else if (durable && !m_syncBehind && m_context.config.checkpointPages > 0)
        m_sync.TakeCheckpoints(db, m_context.config.checkpointPages);
    const bool syncNow = durable && !m_syncBehind;
    if (!db.Begin(syncNow ? cQORDDatabase::Sync::Full : cQORDDatabase::Sync::Normal)) {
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
        forgetSynced(session);
        session.DropAnswers(db);
        return;
    }
    if (changed && m_joinDurable)
        m_dirty = true;
    if (intact && m_waiting.isEmpty() && db->TotalChanges() == m_changes && m_syncing.isEmpty()) {
        // Nothing of the pass has changed anything, and everything it may
        // have read is on the disk: nothing to wait for.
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
    forgetSynced(session);
}

void cGroupCommit::forgetSynced(cSession &session)
{
    for (Syncing &s : m_syncing)
        s.held.removeIf([&session](const Held &h) { return h.session == &session; });
}

void cGroupCommit::CommitPass()
{
    cQORDDatabase *db = m_context.db;
    if (m_open && (!db || db->Damaged() || !finish(*db)))
        fail(db);
    CheckStore();
    // After the answers that could go are out.
    if (m_sync.CheckpointDue() && !m_open && db && !db->InTransaction())
        m_sync.Checkpoint();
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
    if (changed && m_durable && m_syncBehind && m_syncing.isEmpty() && m_waiting.size() <= 1) {
        // One connection waits: the sync on the loop, at once.
        QString error;
        if (!m_sync.SyncNow(&error)) {
            syncFailed(error);
            return true;
        }
        release();
    } else if (changed && m_durable && m_syncBehind) {
        // Committed without the disk: the answers wait for the sync.
        m_syncing.append(Syncing{m_sync.Request(), {}});
        holdForSync();
    } else if (!m_syncing.isEmpty()) {
        // It may have read what an earlier pass committed: it waits for
        // the syncs asked for before.
        holdForSync();
    } else {
        release();
    }
    return true;
}

void cGroupCommit::holdForSync()
{
    const QList<cSession *> waiting = std::exchange(m_waiting, {});
    m_requests = 0;
    m_bytes = 0;
    QList<Held> &held = m_syncing.last().held;
    for (cSession *s : waiting)
        held.append({s, s->LeavePass()});
}

void cGroupCommit::release()
{
    const QList<cSession *> waiting = std::exchange(m_waiting, {});
    m_requests = 0;
    m_bytes = 0;
    for (cSession *s : waiting)
        s->ReleaseHold(s->LeavePass());
}

void cGroupCommit::syncFailed(const QString &error)
{
    // What the failed sync held may or may not be on the disk, and the log
    // after it may not survive a power cut: nothing is answered as stored,
    // and the store is not served on.
    if (m_context.db)
        m_context.db->SetDamaged(QStringLiteral("the disk failed to write its log (%1)").arg(error));
    CheckStore();
}

void cGroupCommit::synced(quint64 lastSync, bool ok, const QString &error)
{
    if (!ok && m_context.db)
        m_context.db->SetDamaged(QStringLiteral("the disk failed to write its log (%1)").arg(error));
    while (!m_syncing.isEmpty() && m_syncing.first().number <= lastSync) {
        const Syncing done = m_syncing.takeFirst();
        for (const Held &h : done.held) {
            if (ok)
                h.session->ReleaseHold(h.mark);
            else
                h.session->DropAnswers(nullptr, false);
        }
    }
    if (!ok)
        CheckStore();
}

void cGroupCommit::Drain()
{
    CommitPass();
    m_sync.Stop();
    m_syncBehind = false;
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
        for (const Syncing &syncing : std::exchange(m_syncing, {}))
            for (const Held &h : syncing.held)
                h.session->DropAnswers(nullptr, false);
        return;
    }
    QList<cSession *> ending;
    for (cSession *s : waiting) {
        const bool end = s->AnswerFailedPass(db);
        // What an earlier pass still syncing holds stays held.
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
