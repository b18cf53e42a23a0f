// SPDX-License-Identifier: MIT
// Note changes: a note's text and look, or only its theme and category, of a
// note addressed to the logged-in account. Refusals and failures get no answer.
#include "server/commands/command_support.h"
#include "server/gqord.h"
#include "server/gsql.h"
#include "server/qord_store.h"
#include "server/session.h"

namespace server {

namespace {
using namespace commands;

const QString kChangenoteTag = QStringLiteral(" cClient:M:DoCommand_changenote_3_1");
const QString kChangethemegroupTag = QStringLiteral(" cClient:M:DoCommand_changethemegroup_3_1");

} // namespace

void cSession::DoCommand_changenote_3_1(const QByteArray &arguments)
{
    const QString now = NowUTCText();
    const QString alarmdate = ClientDateToUTC(DateField(gSql::RecordFieldString(arguments, 6)), cpusecondsfromgmt);

    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return;
    // The note text is stored as it comes, without the quote escapes of a
    // posted note.
    if (!(store::UpdateNote(*db, NoteIdValue(gSql::RecordFieldString(arguments, 1)), networkid,
                            gSql::RecordFieldString(arguments, 2), now, gSql::RecordFieldString(arguments, 3),
                            gSql::RecordFieldString(arguments, 4), gSql::RecordFieldString(arguments, 5), alarmdate) &&
          db->Commit())) {
        Failed(nullptr, kChangenoteTag, *db);
        return;
    }
    SendAnswer("changenote:3.1=ok");
}

void cSession::DoCommand_changethemegroup_3_1(const QByteArray &arguments)
{
    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return;
    if (!(store::UpdateNoteLook(*db, NoteIdValue(gSql::RecordFieldString(arguments, 1)), networkid,
                                gSql::RecordFieldString(arguments, 2), gSql::RecordFieldString(arguments, 3)) &&
          db->Commit())) {
        Failed(nullptr, kChangethemegroupTag, *db);
        return;
    }
    SendAnswer("changethemegroup:3.1=ok");
}

} // namespace server
