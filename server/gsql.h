// SPDX-License-Identifier: MIT
// Module gSql: the Field record and the database functions of the note
// protocol, each on the store it is given.
//
// Field record: fields joined by the byte 0x04, no leading or trailing
// separator, no quoting. Fields are numbered from 1; a number below 1 or
// beyond the last field reads as the empty text.
//
// Records and fields are bytes, taken as they arrive and stored as they
// are: a client's text in any encoding (UTF-8, MacRoman, Latin-1 ...) goes
// to the store and back unchanged, and user names compare byte for byte.
#pragma once

#include "server/qord_database.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>

namespace server::gSql {

inline constexpr char kFieldSeparator = '\x04';

// Field n of a record.
QByteArray RecordFieldString(const QByteArray &record, int n);
// Fields 1..count of the record in one pass, each as RecordFieldString
// gives it (empty when the record has fewer).
QByteArrayList RecordFieldStrings(const QByteArray &record, int count);
// The same as views into the record, into fields[0..count-1]: no copies.
void RecordFieldViews(QByteArrayView record, QByteArrayView *fields, int count);
// The number field n begins with: an optional sign and decimal digits, read
// up to the first other byte; 0 when the field does not begin with a sign
// or a digit (blanks before the number included) or has no digit after its
// sign; a number beyond the 32-bit range reads as the nearest bound.
qint32 RecordFieldInteger(const QByteArray &record, int n);
// The same number of a field already split off.
qint32 FieldInteger(QByteArrayView field);
// Field n read as a Date-time text, the same reading as gXmlToDate (positions
// count bytes).
QDateTime RecordFieldDate(const QByteArray &record, int n);
// Fields joined with the separator.
QByteArray RecordJoin(const QByteArrayList &fields);

// The number of rows of a query result; 0 for a failed query.
qint32 RecordsInSet(const std::optional<SqlResult> &result);

// The id of the (first) account with exactly this user name, 0 when none.
qint32 SQLSelect_UserID(cQORDDatabase &db, const QByteArray &username);
// The user name of the account with this id, empty when none.
QByteArray SQLSelect_UserUsername(cQORDDatabase &db, qint32 id);
// The stored (enciphered) password of the user name, empty when none.
QString SQLSelect_Password(cQORDDatabase &db, const QByteArray &username);

// Set the password column (already enciphered) / name and e-mail address of
// every row with exactly this user name, as a unit of its own (cStoreUnit):
// outside a transaction it is committed here; inside one it is kept in it.
// When the statement or that step fails, nothing of it stays, a line goes
// to the SQL error log when DebugLog is on ("SQLUpdate_UserPassword, <code>,
// <message>, sql=<statement that failed>"), and false is returned.
bool SQLUpdate_UserPassword(cQORDDatabase &db, const QByteArray &username, const QString &password);
bool SQLUpdate_UserContact(cQORDDatabase &db, const QByteArray &username, const QByteArray &name,
                           const QByteArray &emailaddress);

// The text of one column value in a Field record: a text's bytes as stored,
// integers in plain decimal, reals with exactly five decimals, NULL as the
// empty text.
QByteArray RecordValueText(const SqlValue &value);
// The same for a column as a row visitor sees it.
QByteArray FieldText(const SqlColumn &column);

// Empties rows, then fills it with one Field record per result row of the
// query (values bound in order). A closed store or a failed query leaves it
// empty; nothing is logged for queries.
void RecordSelection(cQORDDatabase &db, QByteArrayList &rows, const SqlText &sql, const SqlValues &values = {});
// The same for the rows of a query already run (empty for a failed one).
void RecordRows(QByteArrayList &rows, const std::optional<SqlResult> &result);

} // namespace server::gSql
