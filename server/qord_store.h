// SPDX-License-Identifier: MIT
// Every statement of the note store, by name: the schema, the accounts (the
// note protocol's and the console's account list and editor) and the notes.
// No SQL text exists outside this module and the storage class.
//
// Each operation runs on the connection it is given, binds every value and
// never pastes outside text into a statement. A look-up reads its row once.
// Statements join the connection's open transaction; only the operations
// that say so commit. On failure the connection's ErrorCode, ErrorMessage
// and LastStatementSQL describe the statement that failed.
#pragma once

#include "server/qord_database.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace server {

// The two creation statements, exactly as executed.
extern const char *const kQORDCreateUserTable;
extern const char *const kQORDCreateNoteTable;

} // namespace server

namespace server::store {

// ---- schema

// Creates the user table and the note table, in this order; false at the
// first that fails.
bool CreateTables(cQORDDatabase &db);
// The look-up indexes of every request (notes by recipient, accounts by
// user name). They change no table and no value; each is committed alone,
// and one that fails is rolled back and reported through `failed`.
void CreateIndexes(cQORDDatabase &db, void (*failed)(const cQORDDatabase &db));

// ---- accounts

// A new row of the user table. The registration, the default account and
// the console's editor insert through this one statement.
struct NewAccount {
    SqlValue username;
    QString password;        // in clear; stored through the password cipher
    QString firstconnection; // Date-time text, local time
    SqlValue name;
    SqlValue emailaddress;
    QString lastipnumber; // "0.0.0.0" for accounts the server makes
};
bool InsertAccount(cQORDDatabase &db, const NewAccount &account);

// The account of a user name as a login reads it, in one look-up: the first
// row whose user name equals the given bytes exactly.
struct AccountLogin {
    qint32 id = 0;
    QString storedPassword; // the cipher's stored form
};
std::optional<AccountLogin> FindAccount(cQORDDatabase &db, const QByteArray &username);
// The id of the first account with exactly this user name; 0 when none.
qint32 AccountId(cQORDDatabase &db, const QByteArray &username);
// Counts the changes that can make a user name name another account, or
// none (an account added or deleted): a user name's id found while it stays
// the same is still right.
quint64 AccountsChanged();
// True when an account has exactly this user name (the registration's test;
// a failed look-up answers false, as no row).
bool UserNameExists(cQORDDatabase &db, const SqlValue &username);
// The user name of the account with this id; nullopt when none.
std::optional<SqlValue> AccountUserName(cQORDDatabase &db, qint32 id);

// Every row of the user table, all columns in the table's order, ordered by
// the text of the id ("10" before "2"): the console's account list.
std::optional<SqlResult> AccountList(cQORDDatabase &db);
// All columns of the account with this id (an integer, or its text as the
// account list shows it); nullopt when there is none or the query fails.
std::optional<SqlRow> AccountRow(cQORDDatabase &db, const SqlValue &id);
// Name and user name of every account, in table order: the user-list service.
std::optional<SqlResult> UserListRows(cQORDDatabase &db);

// The console's change of an account: password (in clear, stored through the
// cipher), name and e-mail address of the row with this id.
bool UpdateAccount(cQORDDatabase &db, const SqlValue &id, const QString &password, const SqlValue &name,
                   const SqlValue &emailaddress);
// Deletes the notes addressed to the account, then the account, as one
// transaction committed here. On the first failure everything is rolled
// back and the connection reports that first failure.
bool DeleteAccount(cQORDDatabase &db, const SqlValue &id);

// The protocol's changes, of every row with exactly this user name.
bool UpdatePassword(cQORDDatabase &db, const QByteArray &username, const QString &storedPassword);
bool UpdateContact(cQORDDatabase &db, const QByteArray &username, const QByteArray &name,
                   const QByteArray &emailaddress);

// ---- notes

// A new row of the note table (a posted note and a delivery report).
struct NewNote {
    SqlValue useridfrom, useridto, priority, type, loaded, creationdate, modifieddate, loadeddate, alarmdate,
        deliverydate, localnoteid, category, theme, themeattributes, note, crc;
};
bool InsertNote(cQORDDatabase &db, const NewNote &note);

// Every column of the note table in its order (see NoteField), ordered by id:
// the notes of an account due at `nowUTC` (type, modifieddate, deliverydate
// and crc NULL: a delivery does not send them), the notes an account sent,
// and one note addressed to an account.
std::optional<SqlResult> DueNotes(cQORDDatabase &db, qint32 useridto, const QString &nowUTC);
std::optional<SqlResult> SentNotes(cQORDDatabase &db, qint32 useridfrom);
std::optional<SqlResult> NoteTo(cQORDDatabase &db, qint64 noteId, qint32 useridto);
// The same due notes and the same one note, each row handed to `visit` as
// it is read (see SQLSelectEach); false when the query fails.
bool VisitDueNotes(cQORDDatabase &db, qint32 useridto, const QString &nowUTC, const SqlRowVisitor &visit);
bool VisitNoteTo(cQORDDatabase &db, qint64 noteId, qint32 useridto, const SqlRowVisitor &visit);

// A note change and a re-theme of a note addressed to the account.
bool UpdateNote(cQORDDatabase &db, const SqlValue &noteId, qint32 useridto, const QByteArray &note,
                const QString &modifieddate, const QByteArray &theme, const QByteArray &category, const QByteArray &crc,
                const QString &alarmdate);
bool UpdateNoteLook(cQORDDatabase &db, const SqlValue &noteId, qint32 useridto, const QByteArray &theme,
                    const QByteArray &category);

// Loaded marks: one note; one note whose delivery has been reported (its
// local id becomes "."); up to kMarkChunk notes at once.
inline constexpr int kMarkChunk = 16;
bool MarkLoaded(cQORDDatabase &db, qint64 noteId, const QString &nowUTC);
bool MarkLoadedReported(cQORDDatabase &db, qint64 noteId, const QString &nowUTC);
bool MarkManyLoaded(cQORDDatabase &db, const QList<qint64> &noteIds, const QString &nowUTC);

bool DeleteNote(cQORDDatabase &db, const SqlValue &noteId, qint32 useridto);
bool DeleteNotesTo(cQORDDatabase &db, qint32 useridto);
bool DeleteLoadedNotesTo(cQORDDatabase &db, qint32 useridto);

} // namespace server::store
