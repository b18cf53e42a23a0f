// SPDX-License-Identifier: MIT
// The note-loaded update of module gSql, with the delivery report it asks for.
#pragma once

#include <QString>

namespace server::gSql {

// Marks the note loaded: loaded "Y" and loadeddate now in UTC; with an
// account id other than 0 also localnoteid "." (the note's delivery has been
// reported). With an account id above 0 it posts the delivery report to that
// account (gNote::Note2UserDeliveryReport) in the same transaction: the mark
// and the report are committed together or not at all, so a failed report
// leaves the note asking for one at the next fetch, and no report is doubled.
// A failed statement or commit writes "SQLUpdate_NoteLoaded, <code>,
// <message>, sql=<statement>" to the SQL error log when DebugLog is on
// (the report's own failure logs under its own name). True when committed.
bool SQLUpdate_NoteLoaded(qint64 noteId, qint32 accountId, const QString &localNoteId);

}  // namespace server::gSql
