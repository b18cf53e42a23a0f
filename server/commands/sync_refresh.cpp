// SPDX-License-Identifier: MIT
// Synchronisation (the notes the logged-in account has sent, with their
// delivery state) and refresh (one note addressed to it, sent again and
// marked loaded).
#include "server/client.h"
#include "server/commands/command_support.h"
#include "server/commands/gsql_note_loaded.h"
#include "server/commands/note_columns.h"
#include "server/gsql.h"

#include <QStringList>

namespace server {

namespace {
using namespace commands;

const QString kSelectSent = QStringLiteral("SELECT ") + QLatin1String(kNoteColumns) +
                            QStringLiteral(" FROM qord1note WHERE useridfrom = ? ORDER BY id");
const QString kSelectOne = QStringLiteral("SELECT ") + QLatin1String(kNoteColumns) +
                           QStringLiteral(" FROM qord1note WHERE id = ? AND useridto = ?");

qint64 RowId(const QString &row)
{
    return gSql::RecordFieldString(row, kFieldId).toLongLong();
}

QString SyncLine(const QString &row)
{
    return QStringLiteral("syncnote:3.1=") + gSql::RecordJoin({
                                                 NoteId13(RowId(row)),
                                                 gSql::RecordFieldString(row, kFieldLoadedDate),
                                                 gSql::RecordFieldString(row, kFieldDeliveryDate),
                                                 gSql::RecordFieldString(row, kFieldLocalNoteId),
                                             });
}

QString RefreshLine(const QString &row)
{
    return QStringLiteral("refreshnote:3.1=") +
           gSql::RecordJoin({
               NoteId13(RowId(row)),
               gSql::RecordFieldString(row, kFieldType),
               StoredDateRewritten(gSql::RecordFieldString(row, kFieldModifiedDate)),
               RestoreQuotes(gSql::RecordFieldString(row, kFieldNote)),
               gSql::RecordFieldString(row, kFieldDeliveryDate),
               gSql::RecordFieldString(row, kFieldLocalNoteId),
               StoredDateRewritten(gSql::RecordFieldString(row, kFieldAlarmDate)),
           });
}
}  // namespace

void cClient::DoCommand_synchronize_3_1(const QByteArray &arguments)
{
    if (!networkidok) {
        SendAnswer("error=1300");
        ++errors;
        return;
    }
    const QString username = gSql::RecordFieldString(QString::fromUtf8(arguments), 1);

    // Only the logged-in account's own list: any other name selects nothing.
    QStringList rows;
    if (gSql::SQLSelect_UserID(username) == networkid)
        gSql::RecordSelection(rows, kSelectSent, {networkid});

    SendAnswer(QStringLiteral("syncnotecount:3.1=") + QString::number(rows.size()));
    for (const QString &row : std::as_const(rows))
        SendAnswer(SyncLine(row));
}

void cClient::DoCommand_refreshnote_3_1(const QByteArray &arguments)
{
    if (!networkidok) {
        SendAnswer("error=1300");
        ++errors;
        return;
    }
    // The id is the number the whole argument text begins with.
    const qint32 noteId = gSql::RecordFieldInteger(QString::fromUtf8(arguments), 1);

    QStringList rows;
    gSql::RecordSelection(rows, kSelectOne, {noteId, networkid});
    for (const QString &row : std::as_const(rows)) {
        SendAnswer(RefreshLine(row));
        gSql::SQLUpdate_NoteLoaded(RowId(row), 0, QString());
    }
}

}  // namespace server
