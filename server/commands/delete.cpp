// SPDX-License-Identifier: MIT
// Note deletion: one note by its id, all notes, or all loaded notes addressed
// to the logged-in account.
#include "server/commands/command_support.h"
#include "server/gqord.h"
#include "server/gsql.h"
#include "server/qord_store.h"
#include "server/session.h"

namespace server {

namespace {
using namespace commands;

const QString kDeletenoteTag = QStringLiteral(" cClient:M:DoCommand_deletenote_3_1");
const QString kDeleteallnotesTag = QStringLiteral(" cClient:M:DoCommand_deleteallnotes_3_1");
const QString kDeleteallloadednotesTag = QStringLiteral(" cClient:M:DoCommand_deleteallloadednotes_3_1");

} // namespace

void cSession::DoCommand_deletenote_3_1(const QByteArray &arguments)
{
    const QByteArray noteId = gSql::RecordFieldString(arguments, 2); // field 1 is not used

    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return;
    if (!(store::DeleteNote(*db, NoteIdValue(noteId), networkid) && db->Commit())) {
        Failed("error=1321", kDeletenoteTag, *db);
        return;
    }
    SendAnswer("deletenote:3.1=ok");
}

namespace {
// The two bulk deletions differ only in their statement and their texts.
struct BulkDeletion {
    const char *failed;
    const QString &tag;
    bool (*remove)(cQORDDatabase &db, qint32 useridto);
    const char *ok;
};

void DeleteAccountNotes(cSession &session, const QByteArray &arguments, const BulkDeletion &d)
{
    const QByteArray username = gSql::RecordFieldString(arguments, 1);

    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return;
    // A name other than the logged-in account's deletes nothing.
    if (gSql::SQLSelect_UserID(username) == session.networkid && !(d.remove(*db, session.networkid) && db->Commit())) {
        session.Failed(d.failed, d.tag, *db);
        return;
    }
    session.SendAnswer(d.ok);
}
} // namespace

void cSession::DoCommand_deleteallnotes_3_1(const QByteArray &arguments)
{
    DeleteAccountNotes(*this, arguments,
                       {"error=1331", kDeleteallnotesTag, &store::DeleteNotesTo, "deleteallnotes:3.1=ok"});
}

void cSession::DoCommand_deleteallloadednotes_3_1(const QByteArray &arguments)
{
    DeleteAccountNotes(
        *this, arguments,
        {"error=1341", kDeleteallloadednotesTag, &store::DeleteLoadedNotesTo, "deleteallloadednotes:3.1=ok"});
}

} // namespace server
