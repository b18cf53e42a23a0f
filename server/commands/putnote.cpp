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
} // namespace

void cSession::DoCommand_putnote_3_1(const QByteArray &arguments)
{
    const QString now = commands::NowUTCText();

    // The ten fields in one pass over the arguments.
    const QByteArrayList fields = gSql::RecordFieldStrings(arguments, 10);
    const QByteArray &sender = fields.at(0);
    QByteArray recipient = fields.at(1);
    // The aliases are ASCII; only ASCII letters change case here.
    if (kAdministratorAliases.contains(recipient.toLower()))
        recipient = "administrator";

    // Taken as it is, Base64 or not: a text that is not Base64 of UTF-8 is
    // stored and sent back byte for byte like any other.
    const QByteArray &note = fields.at(2);
    const QByteArray &theme = fields.at(3);
    const QByteArray &category = fields.at(4);
    const QByteArray &crc = fields.at(5);
    const QByteArray &themeattributes = fields.at(6);
    const QString alarmdate = commands::ClientDateToUTC(commands::DateField(fields.at(7)), cpusecondsfromgmt);
    const QString deliverydate = commands::ClientDateToUTC(commands::DateField(fields.at(8)), cpusecondsfromgmt);
    const QByteArray &localnoteid = fields.at(9);

    if (commands::IsSystemNoteText(note) && !isadmin) {
        Refuse("error=1314");
        return;
    }

    // A connection posts as one account, mostly to the same few: their ids
    // are looked up once while no account comes or goes.
    const qint32 senderId = AccountIdOf(sender, m_sender);
    const qint32 recipientId = recipient.contains('@') ? -1 : AccountIdOf(recipient, m_recipient);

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

qint32 cSession::AccountIdOf(const QByteArray &name, KnownAccount &known)
{
    const quint64 now = store::AccountsChanged();
    if (known.id > 0 && known.seen == now && known.name == name)
        return known.id;
    const qint32 id = gSql::SQLSelect_UserID(name);
    known = {name, id, now};
    return id;
}

} // namespace server
