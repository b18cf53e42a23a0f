// SPDX-License-Identifier: MIT
// Module gSql: the Field record and the database functions that the command
// handlers share. All work on gQORDDatabase().
//
// Field record: fields joined by the byte 0x04, no leading or trailing
// separator, no quoting. Fields are numbered from 1; a number below 1 or
// beyond the last field reads as the empty text.
#pragma once

#include "server/qord_database.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace server::gSql {

inline constexpr char kFieldSeparator = '\x04';

// Field n of a record (text or bytes).
QString RecordFieldString(const QString &record, int n);
QByteArray RecordFieldBytes(const QByteArray &record, int n);
// The number field n begins with, by the program's one integer reading
// (shell::gXmlToInteger): blanks before it skipped, an optional sign, decimal
// digits up to the first other character; 0 when there is none; a number
// beyond the 32-bit range reads as the nearest bound.
qint32 RecordFieldInteger(const QString &record, int n);
// Field n read as a Date-time text, the same reading as gXmlToDate.
QDateTime RecordFieldDate(const QString &record, int n);
// Fields joined with the separator.
QString RecordJoin(const QStringList &fields);

// The number of rows of a query result; 0 for a failed query.
qint32 RecordsInSet(const std::optional<SqlResult> &result);

// The id of the (first) account with exactly this user name, 0 when none.
qint32 SQLSelect_UserID(const QString &username);
// The user name of the account with this id, empty when none.
QString SQLSelect_UserUsername(qint32 id);
// The stored (enciphered) password of the user name, empty when none.
QString SQLSelect_Password(const QString &username);

// Set the password column (already enciphered) / name and e-mail address of
// every row with exactly this user name. On success the store is committed
// and true returned; on failure nothing is committed, a line goes to the SQL
// error log when DebugLog is on ("SQLUpdate_UserPassword, <code>, <message>,
// sql=<statement>"), and false is returned.
bool SQLUpdate_UserPassword(const QString &username, const QString &password);
bool SQLUpdate_UserContact(const QString &username, const QString &name, const QString &emailaddress);

// The text of one column value in a Field record: text as stored, integers
// in plain decimal, reals with exactly five decimals, NULL as the empty text.
QString RecordValueText(const SqlValue &value);
// The UTF-8 bytes of RecordValueText(value), exactly; a stored text that
// reading as a text would not change is taken as it is.
QByteArray RecordValueUtf8(const SqlValue &value);

// Empties rows, then fills it with one Field record per result row of the
// query (values bound in order). A closed store or a failed query leaves it
// empty; nothing is logged for queries.
void RecordSelection(QStringList &rows, const QString &sql, const SqlValues &values = {});

}  // namespace server::gSql
