// SPDX-License-Identifier: MIT
// Note changes: a note's text and look, or only its theme and category, of a
// note addressed to the logged-in account. Refusals and failures get no answer.
#include "server/client.h"
#include "server/commands/command_support.h"
#include "server/gqord.h"
#include "server/gsql.h"

namespace server {

namespace {
using namespace commands;

const QString kChangenoteTag = QStringLiteral(" cClient:M:DoCommand_changenote_3_1");
const QString kChangethemegroupTag = QStringLiteral(" cClient:M:DoCommand_changethemegroup_3_1");

const QString kUpdateNote = QStringLiteral(
    "UPDATE qord1note SET note = ?, modifieddate = ?, theme = ?, category = ?, crc = ?, alarmdate = ? "
    "WHERE id = ? AND useridto = ?");
const QString kUpdateThemeGroup =
    QStringLiteral("UPDATE qord1note SET theme = ?, category = ? WHERE id = ? AND useridto = ?");
}  // namespace

void cClient::DoCommand_changenote_3_1(const QByteArray &arguments)
{
    if (!networkidok)
        return;
    const QString now = NowUTCText();
    const QString alarmdate = ClientDateToUTC(DateField(gSql::RecordFieldString(arguments, 6)), cpusecondsfromgmt);

    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return;
    // The note text is stored as it comes, without the quote escapes of a
    // posted note.
    const SqlValues values{gSql::RecordFieldString(arguments, 2),
                           now,
                           gSql::RecordFieldString(arguments, 3),
                           gSql::RecordFieldString(arguments, 4),
                           gSql::RecordFieldString(arguments, 5),
                           alarmdate,
                           NoteIdValue(gSql::RecordFieldString(arguments, 1)),
                           networkid};
    if (!ExecuteAndCommit(*db, kUpdateNote, values)) {
        LogCommandFailure(kChangenoteTag, *db);
        return;
    }
    SendAnswer("changenote:3.1=ok");
}

void cClient::DoCommand_changethemegroup_3_1(const QByteArray &arguments)
{
    if (!networkidok)
        return;
    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return;
    const SqlValues values{gSql::RecordFieldString(arguments, 2), gSql::RecordFieldString(arguments, 3),
                           NoteIdValue(gSql::RecordFieldString(arguments, 1)), networkid};
    if (!ExecuteAndCommit(*db, kUpdateThemeGroup, values)) {
        LogCommandFailure(kChangethemegroupTag, *db);
        return;
    }
    SendAnswer("changethemegroup:3.1=ok");
}

}  // namespace server
