// SPDX-License-Identifier: MIT
// Note posting: one new row of qord1note from the logged-in account.
#include "server/commands/command_support.h"
#include "server/gqord.h"
#include "server/gsql.h"
#include "server/qord_store.h"
#include "server/session.h"

#include <QByteArrayList>

namespace server {

namespace {
const QString kPutnoteTag = QStringLiteral(" cClient:M:DoCommand_putnote_3_1b");

// Recipients that stand for the administrator's account; compared in lower case.
const QByteArrayList kAdministratorAliases{"support", "bug", "wish", "smsmanager"};
}  // namespace

void cSession::DoCommand_putnote_3_1(const QByteArray &arguments)
{
    const QString now = commands::NowUTCText();

    const QByteArray sender = gSql::RecordFieldString(arguments, 1);
    QByteArray recipient = gSql::RecordFieldString(arguments, 2);
    // The aliases are ASCII; only ASCII letters change case here.
    if (kAdministratorAliases.contains(recipient.toLower()))
        recipient = "administrator";

    // Taken as it is, Base64 or not: a text that is not Base64 of UTF-8 is
    // stored and sent back byte for byte like any other.
    const QByteArray note = gSql::RecordFieldString(arguments, 3);
    const QByteArray theme = gSql::RecordFieldString(arguments, 4);
    const QByteArray category = gSql::RecordFieldString(arguments, 5);
    const QByteArray crc = gSql::RecordFieldString(arguments, 6);
    const QByteArray themeattributes = gSql::RecordFieldString(arguments, 7);
    const QString alarmdate =
        commands::ClientDateToUTC(commands::DateField(gSql::RecordFieldString(arguments, 8)), cpusecondsfromgmt);
    const QString deliverydate =
        commands::ClientDateToUTC(commands::DateField(gSql::RecordFieldString(arguments, 9)), cpusecondsfromgmt);
    const QByteArray localnoteid = gSql::RecordFieldString(arguments, 10);

    if (commands::IsSystemNoteText(note) && !isadmin) {
        Refuse("error=1314");
        return;
    }

    const qint32 senderId = gSql::SQLSelect_UserID(sender);
    const qint32 recipientId = recipient.contains('@') ? -1 : gSql::SQLSelect_UserID(recipient);

    if (senderId <= 0 || senderId != networkid) {
        Refuse("error=1310");
        return;
    }
    const QByteArray stored = commands::EscapeQuotes(note);
    if (recipientId == -1 || recipientId == 0) {
        Refuse("error=1312");
        return;
    }

    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return;
    const QString noDate = QString::fromLatin1(commands::kNoDate);
    const store::NewNote row{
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
    if (!(store::InsertNote(*db, row) && db->Commit())) {
        Failed("error=1313", kPutnoteTag, *db);
        return;
    }
    SendAnswer("putnote:3.1=ok");
}

}  // namespace server
