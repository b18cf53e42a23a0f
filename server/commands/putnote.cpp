// SPDX-License-Identifier: MIT
// Note posting: one new row of qord1note from the logged-in account.
#include "server/commands/command_support.h"
#include "server/commands/handlers.h"
#include "server/gsql.h"
#include "server/qord_store.h"
#include "server/session.h"

#include <QByteArrayList>

namespace server::commands {

namespace {
// Recipients that stand for the administrator's account; compared in lower case.
const QByteArrayList kAdministratorAliases{"support", "bug", "wish", "smsmanager"};
} // namespace

void DoCommand_putnote_3_1(CommandCall &call, const QByteArray &arguments)
{
    const SessionState &s = call.state();
    const QString now = NowUTCText();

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
    const QString alarmdate = ClientDateToUTC(DateField(fields.at(7)), s.cpusecondsfromgmt);
    const QString deliverydate = ClientDateToUTC(DateField(fields.at(8)), s.cpusecondsfromgmt);
    const QByteArray &localnoteid = fields.at(9);

    if (IsSystemNoteText(note) && !s.isadmin) {
        call.Refuse("error=1314");
        return;
    }

    // A connection posts as one account, mostly to the same few: their ids
    // are looked up once while no account comes or goes.
    const qint32 senderId = call.SenderId(sender);
    const qint32 recipientId = recipient.contains('@') ? -1 : call.RecipientId(recipient);

    if (senderId <= 0 || senderId != s.networkid) {
        call.Refuse("error=1310");
        return;
    }
    if (recipientId == -1 || recipientId == 0) {
        call.Refuse("error=1312");
        return;
    }
    const store::NewNote row{.useridfrom = senderId,
                             .useridto = recipientId,
                             .creationdate = now,
                             .alarmdate = alarmdate,
                             .deliverydate = deliverydate,
                             .localnoteid = localnoteid,
                             .category = category,
                             .theme = theme,
                             .themeattributes = themeattributes,
                             .note = EscapeQuotes(note),
                             .crc = crc};
    if (!store::InsertNote(call.db(), row)) {
        call.Failed();
        return;
    }
    call.Answer("putnote:3.1=ok");
}

} // namespace server::commands
