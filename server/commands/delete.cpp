// SPDX-License-Identifier: MIT
// Note deletion: one note by its id, all notes, or all loaded notes addressed
// to the logged-in account.
#include "server/commands/command_support.h"
#include "server/commands/handlers.h"
#include "server/gsql.h"
#include "server/qord_store.h"
#include "server/session.h"

namespace server::commands {

void DoCommand_deletenote_3_1(CommandCall &call, const QByteArray &arguments)
{
    const QByteArray noteId = gSql::RecordFieldString(arguments, 2); // field 1 is not used
    if (!store::DeleteNote(call.db(), NoteIdValue(noteId), call.state().networkid)) {
        call.Failed();
        return;
    }
    call.Answer("deletenote:3.1=ok");
}

namespace {
// The two bulk deletions differ only in their statement and their answer.
void DeleteAccountNotes(CommandCall &call, const QByteArray &arguments,
                        bool (*remove)(cQORDDatabase &db, qint32 useridto), const char *ok)
{
    const QByteArray username = gSql::RecordFieldString(arguments, 1);
    const qint32 account = call.state().networkid;
    // A name other than the logged-in account's deletes nothing.
    if (store::AccountId(call.db(), username) == account && !remove(call.db(), account)) {
        call.Failed();
        return;
    }
    call.Answer(ok);
}
} // namespace

void DoCommand_deleteallnotes_3_1(CommandCall &call, const QByteArray &arguments)
{
    DeleteAccountNotes(call, arguments, &store::DeleteNotesTo, "deleteallnotes:3.1=ok");
}

void DoCommand_deleteallloadednotes_3_1(CommandCall &call, const QByteArray &arguments)
{
    DeleteAccountNotes(call, arguments, &store::DeleteLoadedNotesTo, "deleteallloadednotes:3.1=ok");
}

} // namespace server::commands
