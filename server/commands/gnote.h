// SPDX-License-Identifier: MIT
// Module gNote: the delivery report, a system note from account 1 to the
// sender of a delivered note, whose text names the note by the sender's own
// local id.
#pragma once

#include <QByteArray>
#include <QString>

namespace server {
class cQORDDatabase;
}

namespace server::gNote {

// The report text for a local note id (its bytes as the sender gave them):
// "@DELIVERYREPORTOFLOCALNOTEID@" + local note id + "@".
QByteArray DeliveryReportText(const QByteArray &localNoteId);

// The text's bytes unchanged: the program's texts are UTF-8 already, and a
// client's bytes are kept as they came.
QByteArray Note2UTF8(const QByteArray &text);
// Standard Base64 of the bytes in lines of 76 characters, separated by
// CR LF (no break after the last line).
QByteArray Note2Base64(const QByteArray &text);

// The check value of a stored note text: zlib's CRC-32 of its bytes read as
// a signed 32-bit number, 15 digits with leading zeros, "-" before a
// negative one.
QByteArray CheckValue(const QByteArray &storedText);

// Inserts the delivery report for the account (the delivered note's sender)
// into qord1note: from account 1, priority and type 1, not loaded, created
// and due now in UTC, no other dates, an empty local id (a report never asks
// for a report), theme "Administrator", category "VornelServer", the Base64
// text and its check value. It does not commit: its caller runs it inside the
// transaction of the loaded mark (gSql::SQLUpdate_NoteLoaded). A failed insert
// writes "gNote.Note2UserDeliveryReport, <code>, <message>, sql=<statement>"
// to the SQL error log when DebugLog is on and answers false.
bool Note2UserDeliveryReport(cQORDDatabase &db, qint32 accountId, const QByteArray &localNoteId);
// The same with now in UTC as the caller took it (a fetch takes it once).
bool Note2UserDeliveryReport(cQORDDatabase &db, qint32 accountId, const QByteArray &localNoteId, const QString &nowUTC);

} // namespace server::gNote
