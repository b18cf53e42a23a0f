// SPDX-License-Identifier: MIT
#include "server/commands/gsql_note_loaded.h"

#include "server/commands/command_support.h"
#include "server/commands/gnote.h"
#include "server/gqord.h"

namespace server::gSql {

namespace {
const QString kName = QStringLiteral("SQLUpdate_NoteLoaded");

const char *const kMarkLoaded = "UPDATE qord1note SET loaded = ?, loadeddate = ? WHERE id = ?";
const char *const kMarkLoadedReported = "UPDATE qord1note SET loaded = ?, loadeddate = ?, localnoteid = ? WHERE id = ?";
}  // namespace

bool SQLUpdate_NoteLoaded(qint64 noteId, qint32 accountId, const QString &localNoteId)
{
    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return false;
    const QString now = commands::NowUTCText();
    const bool report = accountId > 0;

    if (report && !db->Begin()) {
        commands::LogHelperFailure(kName, *db);
        return false;
    }
    const bool marked = accountId != 0
                            ? db->SQLExecute(QString::fromLatin1(kMarkLoadedReported), {"Y", now, ".", noteId})
                            : db->SQLExecute(QString::fromLatin1(kMarkLoaded), {"Y", now, noteId});
    if (!marked) {
        commands::LogHelperFailure(kName, *db);
        if (report)
            db->Rollback();
        return false;
    }
    if (report && !gNote::Note2UserDeliveryReport(accountId, localNoteId)) {
        db->Rollback();
        return false;
    }
    if (!db->Commit()) {
        // A failed commit rolls the mark and the report back together.
        commands::LogHelperFailure(kName, *db);
        return false;
    }
    return true;
}

}  // namespace server::gSql
