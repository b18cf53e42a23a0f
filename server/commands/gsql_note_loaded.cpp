// SPDX-License-Identifier: MIT
#include "server/commands/gsql_note_loaded.h"

#include "server/commands/command_support.h"
#include "server/commands/gnote.h"
#include "server/gqord.h"
#include "server/qord_store.h"
#include "server/store_unit.h"

#include <algorithm>
#include <optional>

namespace server::gSql {

namespace {
const QString kName = QStringLiteral("SQLUpdate_NoteLoaded");
} // namespace

bool SQLUpdate_NoteLoaded(cQORDDatabase &db, qint64 noteId, qint32 accountId, const QByteArray &localNoteId)
{
    return SQLUpdate_NoteLoaded(db, noteId, accountId, localNoteId, commands::NowUTCText());
}

bool SQLUpdate_NoteLoaded(cQORDDatabase &db, qint64 noteId, qint32 accountId, const QByteArray &localNoteId,
                          const QString &now)
{
    const bool reported = accountId != 0;
    // Only an account has anyone to tell.
    const bool report = accountId > 0;
    cStoreUnit unit(db, "noteloaded");
    if (!unit.Began()) {
        gQORDLogSqlFailure(kName, db);
        return false;
    }
    const bool marked = reported ? store::MarkLoadedReported(db, noteId, now) : store::MarkLoaded(db, noteId, now);
    if (!marked) {
        gQORDLogSqlFailure(kName, db);
        return false;
    }
    if (report && !gNote::Note2UserDeliveryReport(db, accountId, localNoteId, now))
        return false;
    if (!unit.Keep()) {
        // A failed commit rolls the mark and the report back together.
        gQORDLogSqlFailure(kName, db);
        return false;
    }
    return true;
}

bool SQLUpdate_NotesLoaded(cQORDDatabase &db, qint32 useridto, const QList<qint64> &noteIds, const QString &now)
{
    if (noteIds.isEmpty())
        return true;
    std::optional<cStoreUnit> own;
    if (!db.InTransaction()) {
        own.emplace(db, "notesloaded");
        if (!own->Began()) {
            gQORDLogSqlFailure(kName, db);
            return false;
        }
    }
    bool all = true;
    for (qsizetype from = 0; from < noteIds.size(); from += store::kMarkChunk) {
        const qsizetype n = std::min<qsizetype>(store::kMarkChunk, noteIds.size() - from);
        if (!store::MarkManyLoaded(db, useridto, std::span(noteIds.constData() + from, size_t(n)), now)) {
            gQORDLogSqlFailure(kName, db);
            all = false;
        }
    }
    if (own && !own->Keep()) {
        gQORDLogSqlFailure(kName, db);
        return false;
    }
    return all;
}

} // namespace server::gSql
