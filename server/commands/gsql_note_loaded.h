// SPDX-License-Identifier: MIT
// The note-loaded update of module gSql, with the delivery report it asks for.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace server::gSql {

// Marks the note loaded: loaded "Y" and loadeddate now in UTC; with an
// account id other than 0 also localnoteid "." (the note's delivery has been
// reported). With an account id above 0 it posts the delivery report to that
// account (gNote::Note2UserDeliveryReport) as one unit with the mark: both
// stay or neither does, so a failed report leaves the note asking for one at
// the next fetch, and no report is doubled.
// Inside an open transaction (a fetch marks all its notes in one) the mark
// joins it, the pair under a savepoint of its own, and the commit is the
// caller's; otherwise the mark is a transaction of its own, committed here.
// A failed statement or transaction step writes "SQLUpdate_NoteLoaded,
// <code>, <message>, sql=<statement that failed>" to the SQL error log when
// DebugLog is on (the report's own failure logs under its own name). True when the mark
// (and its report) stand: committed, or pending in the caller's transaction.
bool SQLUpdate_NoteLoaded(qint64 noteId, qint32 accountId, const QByteArray &localNoteId);
// The same with now in UTC as the caller took it (a fetch takes it once).
bool SQLUpdate_NoteLoaded(qint64 noteId, qint32 accountId, const QByteArray &localNoteId, const QString &nowUTC);

// SQLUpdate_NoteLoaded with account id 0 for many notes at once, a few
// statements in place of one per note, with the same transaction rule and
// log line. A failed statement leaves the notes it names unmarked (they are
// marked again by the next fetch that sends them).
bool SQLUpdate_NotesLoaded(const QList<qint64> &noteIds, const QString &nowUTC);

} // namespace server::gSql
