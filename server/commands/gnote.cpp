// SPDX-License-Identifier: MIT
#include "server/commands/gnote.h"

#include "platform/codec.h"
#include "server/commands/command_support.h"
#include "server/gqord.h"
#include "server/qord_store.h"

namespace server::gNote {

namespace {
// Builds and stores the note that tells a sender its note was delivered. The marker text is
// encoded to Base64 first, the check value is taken over that encoded form, and both go into one
// new row. The insert joins the transaction its caller holds open, and nothing here commits or
// rolls back.
constexpr int kBase64LineLength = 76;

} // namespace

QByteArray DeliveryReportText(const QByteArray &localNoteId)
{
    return "@DELIVERYREPORTOFLOCALNOTEID@" + localNoteId + '@';
}

QByteArray Note2UTF8(const QByteArray &text)
{
    return text;
}

QByteArray Note2Base64(const QByteArray &text)
{
    return platform::base64EncodeLines(text, kBase64LineLength);
}

QByteArray CheckValue(const QByteArray &storedText)
{
    const auto crc = static_cast<qint32>(platform::crc32(storedText));
    // Widened to 64 bits before negating, because the lowest 32-bit value has no positive
    // counterpart: -2147483648 becomes "-000002147483648". The sign is added after padding, so a
    // negative result has 16 characters.
    const qint64 magnitude = crc < 0 ? -qint64(crc) : qint64(crc);
    const QByteArray digits = QByteArray::number(magnitude).rightJustified(15, '0');
    return crc < 0 ? '-' + digits : digits;
}

bool Note2UserDeliveryReport(qint32 accountId, const QByteArray &localNoteId)
{
    return Note2UserDeliveryReport(accountId, localNoteId, commands::NowUTCText());
}

bool Note2UserDeliveryReport(qint32 accountId, const QByteArray &localNoteId, const QString &now)
{
    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return false;
    const QByteArray stored = Note2Base64(Note2UTF8(DeliveryReportText(localNoteId)));
    const QString noDate = QString::fromLatin1(commands::kNoDate);
    // Values match the fields by position, so swapping two neighbouring dates would still compile.
    const store::NewNote report{
        1,                  // useridfrom: the default account
        accountId,          // useridto
        1,                  // priority
        1,                  // type
        "N",                // loaded
        now,                // creationdate
        noDate,             // modifieddate
        noDate,             // loadeddate
        noDate,             // alarmdate
        now,                // deliverydate: due at once
        QString(),          // localnoteid: a report asks for no report
        "VornelServer",     // category
        "Administrator",    // theme
        QString(),          // themeattributes
        stored,             // note
        CheckValue(stored), // crc
    };
    if (store::InsertNote(*db, report))
        return true;
    gQORDLogSqlFailure(QStringLiteral("gNote.Note2UserDeliveryReport"), *db);
    // On false, SQLUpdate_NoteLoaded rolls back to its savepoint, which also takes back the loaded
    // mark.
    return false;
}

} // namespace server::gNote
