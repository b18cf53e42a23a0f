// SPDX-License-Identifier: MIT
// Note deletion: one note by its id, all notes, or all loaded notes addressed
// to the logged-in account.
#include "server/client.h"
#include "server/commands/command_support.h"
#include "server/gqord.h"
#include "server/gsql.h"

namespace server {

namespace {
using namespace commands;

const QString kDeletenoteTag = QStringLiteral(" cClient:M:DoCommand_deletenote_3_1");
const QString kDeleteallnotesTag = QStringLiteral(" cClient:M:DoCommand_deleteallnotes_3_1");
const QString kDeleteallloadednotesTag = QStringLiteral(" cClient:M:DoCommand_deleteallloadednotes_3_1");

const QString kDeleteOne = QStringLiteral("DELETE FROM qord1note WHERE id = ? AND useridto = ?");
const QString kDeleteAll = QStringLiteral("DELETE FROM qord1note WHERE useridto = ?");
const QString kDeleteAllLoaded = QStringLiteral("DELETE FROM qord1note WHERE useridto = ? AND loaded = ?");
}  // namespace

void cClient::DoCommand_deletenote_3_1(const QByteArray &arguments)
{
    const QByteArray noteId = gSql::RecordFieldString(arguments, 2); // field 1 is not used

    if (!networkidok) {
        SendAnswer("error=1320");
        ++errors;
        return;
    }
    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return;
    if (!ExecuteAndCommit(*db, kDeleteOne, {NoteIdValue(noteId), networkid})) {
        SendAnswer("error=1321");
        LogCommandFailure(kDeletenoteTag, *db);
        ++errors;
        return;
    }
    SendAnswer("deletenote:3.1=ok");
}

void cClient::DoCommand_deleteallnotes_3_1(const QByteArray &arguments)
{
    const QByteArray username = gSql::RecordFieldString(arguments, 1);

    if (!networkidok) {
        SendAnswer("error=1330");
        ++errors;
        return;
    }
    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return;
    // A name other than the logged-in account's deletes nothing.
    if (gSql::SQLSelect_UserID(username) == networkid &&
        !ExecuteAndCommit(*db, kDeleteAll, {networkid})) {
        SendAnswer("error=1331");
        LogCommandFailure(kDeleteallnotesTag, *db);
        ++errors;
        return;
    }
    SendAnswer("deleteallnotes:3.1=ok");
}

void cClient::DoCommand_deleteallloadednotes_3_1(const QByteArray &arguments)
{
    const QByteArray username = gSql::RecordFieldString(arguments, 1);

    if (!networkidok) {
        SendAnswer("error=1340");
        ++errors;
        return;
    }
    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return;
    if (gSql::SQLSelect_UserID(username) == networkid &&
        !ExecuteAndCommit(*db, kDeleteAllLoaded, {networkid, "Y"})) {
        SendAnswer("error=1341");
        LogCommandFailure(kDeleteallloadednotesTag, *db);
        ++errors;
        return;
    }
    SendAnswer("deleteallloadednotes:3.1=ok");
}

}  // namespace server
