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

namespace {
// The two bulk deletions differ only in their statement and their texts.
struct BulkDeletion {
    const char *notLoggedIn;
    const char *failed;
    const QString &tag;
    const QString &sql;
    const char *ok;
};

void DeleteAccountNotes(cClient &client, const QByteArray &arguments, const BulkDeletion &d, const SqlValues &values)
{
    const QByteArray username = gSql::RecordFieldString(arguments, 1);

    if (!client.networkidok) {
        client.SendAnswer(d.notLoggedIn);
        ++client.errors;
        return;
    }
    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return;
    // A name other than the logged-in account's deletes nothing.
    if (gSql::SQLSelect_UserID(username) == client.networkid && !ExecuteAndCommit(*db, d.sql, values)) {
        client.SendAnswer(d.failed);
        client.LogCommandFailure(d.tag, *db);
        ++client.errors;
        return;
    }
    client.SendAnswer(d.ok);
}
}  // namespace

void cClient::DoCommand_deleteallnotes_3_1(const QByteArray &arguments)
{
    DeleteAccountNotes(*this, arguments,
                       {"error=1330", "error=1331", kDeleteallnotesTag, kDeleteAll, "deleteallnotes:3.1=ok"},
                       {networkid});
}

void cClient::DoCommand_deleteallloadednotes_3_1(const QByteArray &arguments)
{
    DeleteAccountNotes(*this, arguments,
                       {"error=1340", "error=1341", kDeleteallloadednotesTag, kDeleteAllLoaded,
                        "deleteallloadednotes:3.1=ok"},
                       {networkid, "Y"});
}

}  // namespace server
