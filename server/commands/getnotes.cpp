// SPDX-License-Identifier: MIT
// Note delivery: the due notes of the logged-in account, each marked loaded
// (and, where the sender asked, reported) after its line has gone out.
#include "server/client.h"
#include "server/commands/command_support.h"
#include "server/commands/gsql_note_loaded.h"
#include "server/commands/note_columns.h"
#include "server/gsql.h"
#include "shell/gxml.h"

#include <QStringList>

namespace server {

namespace {
using namespace commands;

const QString kSelectDue = QStringLiteral("SELECT ") + QLatin1String(kNoteColumns) +
                           QStringLiteral(" FROM qord1note WHERE useridto = ? AND deliverydate <= ? ORDER BY id");

// Drops every row whose id (plain decimal) is one of the "."-separated items.
void DropListed(QStringList &rows, const QString &idList)
{
    const QStringList items = idList.split(QLatin1Char('.'));
    rows.removeIf([&items](const QString &row) { return items.contains(gSql::RecordFieldString(row, kFieldId)); });
}

QString NoteLine(const QString &row, qint64 id, qint32 cpusecondsfromgmt)
{
    const QString alarm = gSql::RecordFieldString(row, kFieldAlarmDate);
    const QStringList fields{
        NoteId15(id),
        gSql::SQLSelect_UserUsername(gSql::RecordFieldInteger(row, kFieldUserIdFrom)),
        gSql::SQLSelect_UserUsername(gSql::RecordFieldInteger(row, kFieldUserIdTo)),
        StoredDateToClient(gSql::RecordFieldString(row, kFieldCreationDate), cpusecondsfromgmt),
        gSql::RecordFieldString(row, kFieldPriority),
        RestoreQuotes(gSql::RecordFieldString(row, kFieldNote)),
        gSql::RecordFieldString(row, kFieldTheme),
        gSql::RecordFieldString(row, kFieldCategory),
        gSql::RecordFieldString(row, kFieldThemeAttributes),
        shell::gXmlIsNoDate(alarm) ? QString::fromLatin1(kNoDate) : StoredDateToClient(alarm, cpusecondsfromgmt),
    };
    return QStringLiteral("note:3.1=") + gSql::RecordJoin(fields);
}
}  // namespace

void cClient::DoCommand_getnotes_3_1(const QByteArray &arguments)
{
    const QString args = QString::fromUtf8(arguments);
    const QString mode = gSql::RecordFieldString(args, 2);
    const QString idList = gSql::RecordFieldString(args, 3);

    if (!networkidok) {
        SendAnswer("error=1300");
        ++errors;
        return;
    }
    const QString now = NowUTCText();

    // The rows are read whole before the first line goes out: what this
    // fetch sends does not change while it marks its notes.
    QStringList rows;
    gSql::RecordSelection(rows, kSelectDue, {networkid, now});
    if (mode == QLatin1String("N"))
        DropListed(rows, idList);

    SendAnswer(QStringLiteral("notecount:3.1=") + QString::number(rows.size()));
    for (const QString &row : std::as_const(rows)) {
        const qint64 id = gSql::RecordFieldString(row, kFieldId).toLongLong();
        SendAnswer(NoteLine(row, id, cpusecondsfromgmt));

        const QString localnoteid = gSql::RecordFieldString(row, kFieldLocalNoteId);
        if (!localnoteid.isEmpty() && localnoteid != QLatin1String(".") &&
            allowreceiveconfirmation == QLatin1String("Y")) {
            gSql::SQLUpdate_NoteLoaded(id, gSql::RecordFieldInteger(row, kFieldUserIdFrom), localnoteid);
        } else {
            gSql::SQLUpdate_NoteLoaded(id, 0, QString());
        }
    }
}

}  // namespace server
