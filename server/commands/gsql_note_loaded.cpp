// SPDX-License-Identifier: MIT
#include "server/commands/gsql_note_loaded.h"

#include "server/commands/command_support.h"
#include "server/commands/gnote.h"
#include "server/gqord.h"
#include "server/qord_store.h"

namespace server::gSql {

namespace {
const QString kName = QStringLiteral("SQLUpdate_NoteLoaded");
const char *const kSavepoint = "noteloaded";

} // namespace

bool SQLUpdate_NoteLoaded(qint64 noteId, qint32 accountId, const QByteArray &localNoteId)
{
    return SQLUpdate_NoteLoaded(noteId, accountId, localNoteId, commands::NowUTCText());
}

bool SQLUpdate_NoteLoaded(qint64 noteId, qint32 accountId, const QByteArray &localNoteId, const QString &now)
{
    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return false;
    const bool report = accountId > 0;
    // Inside a request of a group its own commit is the request's.
    const bool own = !db->InTransaction() || db->InRequest();

    if (own && !db->Begin()) {
        gQORDLogSqlFailure(kName, *db);
        return false;
    }
    // One statement undoes itself when it fails; the mark with its report
    // needs a savepoint, so that a failure undoes just this pair.
    if (report && !db->Savepoint(kSavepoint)) {
        gQORDLogSqlFailure(kName, *db);
        if (own)
            db->Rollback();
        return false;
    }
    auto undo = [&] {
        if (report)
            db->RollbackToSavepoint(kSavepoint);
        if (own)
            db->Rollback();
    };
    const bool marked =
        accountId != 0 ? store::MarkLoadedReported(*db, noteId, now) : store::MarkLoaded(*db, noteId, now);
    if (!marked) {
        gQORDLogSqlFailure(kName, *db);
        undo();
        return false;
    }
    if (report && !gNote::Note2UserDeliveryReport(accountId, localNoteId, now)) {
        undo();
        return false;
    }
    if (report && !db->ReleaseSavepoint(kSavepoint)) {
        gQORDLogSqlFailure(kName, *db);
        undo();
        return false;
    }
    if (own && !db->Commit()) {
        // A failed commit rolls the mark and the report back together.
        gQORDLogSqlFailure(kName, *db);
        return false;
    }
    return true;
}

bool SQLUpdate_NotesLoaded(const QList<qint64> &noteIds, const QString &now)
{
    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return false;
    if (noteIds.isEmpty())
        return true;
    // Inside a request of a group its own commit is the request's.
    const bool own = !db->InTransaction() || db->InRequest();
    if (own && !db->Begin()) {
        gQORDLogSqlFailure(kName, *db);
        return false;
    }
    bool all = true;
    for (qsizetype from = 0; from < noteIds.size(); from += store::kMarkChunk) {
        if (!store::MarkManyLoaded(*db, noteIds.mid(from, store::kMarkChunk), now)) {
            gQORDLogSqlFailure(kName, *db);
            all = false;
        }
    }
    if (own && !db->Commit()) {
        gQORDLogSqlFailure(kName, *db);
        return false;
    }
    return all;
}

} // namespace server::gSql
