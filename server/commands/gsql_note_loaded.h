// SPDX-License-Identifier: MIT
// The note-loaded update of module gSql, with the delivery report it asks for.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace server {
class cQORDDatabase;
}

namespace server::gSql {

// Marks the note loaded: loaded "Y" and loadeddate now in UTC. With an
// account id other than 0 the note's delivery counts as reported: its
// localnoteid becomes "."; and when that id is an account's (above 0) the
// delivery report is posted to it (gNote::Note2UserDeliveryReport). The mark
// and its report are one unit (cStoreUnit): both stay or neither does, so a
// failed report leaves the note asking for one at the next fetch, and no
// report is doubled. Inside an open transaction the unit is kept in it (the
// commit is the transaction's); outside one it is committed here.
// A failed statement or step writes "SQLUpdate_NoteLoaded, <code>,
// <message>, sql=<statement that failed>" to the SQL error log when
// DebugLog is on (the report's own failure logs under its own name). True
// when the mark (and its report) stand.
bool SQLUpdate_NoteLoaded(cQORDDatabase &db, qint64 noteId, qint32 accountId, const QByteArray &localNoteId);
// The same with now in UTC as the caller took it (a fetch takes it once).
bool SQLUpdate_NoteLoaded(cQORDDatabase &db, qint64 noteId, qint32 accountId, const QByteArray &localNoteId,
                          const QString &nowUTC);

// SQLUpdate_NoteLoaded with account id 0 for many notes of the recipient
// `useridto` at once, a few statements in place of one per note, with the
// same log line. Each statement stands alone: a failed one leaves the notes
// it names unmarked (they are marked again by the next fetch that sends
// them). Inside an open transaction they join it; outside one they are a
// transaction of their own.
bool SQLUpdate_NotesLoaded(cQORDDatabase &db, qint32 useridto, const QList<qint64> &noteIds, const QString &nowUTC);

} // namespace server::gSql
