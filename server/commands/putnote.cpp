// SPDX-License-Identifier: MIT
// Note posting: one new row of qord1note from the logged-in account.
#include "server/client.h"
#include "server/commands/command_support.h"
#include "server/gqord.h"
#include "server/gsql.h"

#include <QStringList>

namespace server {

namespace {
const QString kPutnoteTag = QStringLiteral(" cClient:M:DoCommand_putnote_3_1b");

const QString kInsertNote = QStringLiteral(
    "INSERT INTO qord1note (useridfrom, useridto, priority, type, loaded, creationdate, modifieddate, "
    "loadeddate, alarmdate, deliverydate, localnoteid, category, theme, themeattributes, note, crc) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// Recipients that stand for the administrator's account; compared in lower case.
const QStringList kAdministratorAliases{QStringLiteral("support"), QStringLiteral("bug"), QStringLiteral("wish"),
                                        QStringLiteral("smsmanager")};

// A note text that is not Base64 of UTF-8 cannot be shown not to be a system
// text (a lenient reader on the recipient's side might still read one), so
// it is refused like one.
bool IsSystemText(const QString &noteField)
{
    const auto text = commands::DecodeBase64Utf8(noteField.toUtf8());
    if (!text)
        return true;
    return text->startsWith(QLatin1Char('@'));
}
}  // namespace

void cClient::DoCommand_putnote_3_1(const QByteArray &arguments)
{
    const QString now = commands::NowUTCText();
    const QString args = QString::fromUtf8(arguments);

    const QString sender = gSql::RecordFieldString(args, 1);
    QString recipient = gSql::RecordFieldString(args, 2);
    if (kAdministratorAliases.contains(recipient.toLower()))
        recipient = QStringLiteral("administrator");

    const QString note = gSql::RecordFieldString(args, 3);
    const QString theme = gSql::RecordFieldString(args, 4);
    const QString category = gSql::RecordFieldString(args, 5);
    const QString crc = gSql::RecordFieldString(args, 6);
    const QString themeattributes = gSql::RecordFieldString(args, 7);
    const QString alarmdate = commands::ClientDateToUTC(gSql::RecordFieldString(args, 8), cpusecondsfromgmt);
    const QString deliverydate = commands::ClientDateToUTC(gSql::RecordFieldString(args, 9), cpusecondsfromgmt);
    const QString localnoteid = gSql::RecordFieldString(args, 10);

    if (IsSystemText(note) && !isadmin) {
        SendAnswer("error=1314");
        ++errors;
        return;
    }

    const qint32 senderId = gSql::SQLSelect_UserID(sender);
    const qint32 recipientId = recipient.contains(QLatin1Char('@')) ? -1 : gSql::SQLSelect_UserID(recipient);

    if (!networkidok || senderId <= 0 || senderId != networkid) {
        SendAnswer("error=1310");
        ++errors;
        return;
    }
    const QString stored = commands::EscapeQuotes(note);
    if (recipientId == -1 || recipientId == 0) {
        SendAnswer("error=1312");
        ++errors;
        return;
    }

    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return;
    const QString noDate = QString::fromLatin1(commands::kNoDate);
    const SqlValues row{
        senderId,        // useridfrom
        recipientId,     // useridto
        1,               // priority
        1,               // type
        "N",             // loaded
        now,             // creationdate
        noDate,          // modifieddate
        noDate,          // loadeddate
        alarmdate,       // alarmdate
        deliverydate,    // deliverydate
        localnoteid,     // localnoteid
        category,        // category
        theme,           // theme
        themeattributes, // themeattributes
        stored,          // note
        crc,             // crc
    };
    if (!commands::ExecuteAndCommit(*db, kInsertNote, row)) {
        SendAnswer("error=1313");
        LogCommandFailure(kPutnoteTag, *db);
        ++errors;
        return;
    }
    SendAnswer("putnote:3.1=ok");
}

}  // namespace server
