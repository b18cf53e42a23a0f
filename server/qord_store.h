// SPDX-License-Identifier: MIT
// Every statement of the note store, by name: the schema, the accounts (the
// note protocol's and the console's account list and editor) and the notes.
// No SQL text exists outside this module and the storage class.
//
// Each operation runs on the connection it is given, binds every value and
// never pastes outside text into a statement. Rows come and go as named
// structs whose columns each statement names itself. A look-up reads its
// row once. Statements join the connection's open transaction; only the
// operations that say so commit. On failure the connection's ErrorCode,
// ErrorMessage and LastStatementSQL describe the statement that failed.
#pragma once

#include "server/qord_database.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <span>

namespace server {

// The two creation statements, exactly as executed.
extern const char *const kQORDCreateUserTable;
extern const char *const kQORDCreateNoteTable;

} // namespace server

namespace server::store {

inline constexpr const char *kNoDate = "0000-00-00 00:00:00";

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
// row whose user name equals the given bytes exactly. The answer is kept by
// the connection until the accounts change (AccountLogins); one that could
// not be read (the statement failed: nullopt) is not.
std::optional<AccountLogin> FindAccount(cQORDDatabase &db, const QByteArray &username);
// The id of the first account with exactly this user name; 0 when none.
qint32 AccountId(cQORDDatabase &db, const QByteArray &username);
// True when an account has exactly this user name (the registration's test;
// a failed look-up answers false, as no row).
bool UserNameExists(cQORDDatabase &db, const SqlValue &username);
// The user name of the account with this id; nullopt when none.
std::optional<SqlValue> AccountUserName(cQORDDatabase &db, qint32 id);

// One row of the user table, every column, as stored.
struct AccountRow {
    SqlValue id, username, password, firstconnection, lastconnection, name, emailaddress, lastipnumber, smsphonenumber,
        smscredits;
};
// Every account ordered by the text of its id ("10" before "2"): the
// console's account list; nullopt when the query fails.
std::optional<QList<AccountRow>> AccountList(cQORDDatabase &db);
// The account with this id (an integer, or its text as the account list
// shows it); nullopt when there is none or the query fails.
std::optional<AccountRow> FindAccountRow(cQORDDatabase &db, const SqlValue &id);
// Name and user name of every account, in table order: the user-list service.
struct ListedAccount {
    QByteArray name, username; // a text's bytes as stored; a number in decimal
};
std::optional<QList<ListedAccount>> UserList(cQORDDatabase &db);

// The console's change of an account: password (in clear, stored through the
// cipher), name and e-mail address of the row with this id.
bool UpdateAccount(cQORDDatabase &db, const SqlValue &id, const QString &password, const SqlValue &name,
                   const SqlValue &emailaddress);
// The same without the password, which stays as stored (one that does not
// decipher is kept, not replaced by an empty one).
bool UpdateAccountContact(cQORDDatabase &db, const SqlValue &id, const SqlValue &name, const SqlValue &emailaddress);
// Deletes the notes addressed to the account, then the account, as one
// transaction committed here. On the first failure everything is rolled
// back and the connection reports that first failure.
bool DeleteAccount(cQORDDatabase &db, const SqlValue &id);

// The protocol's changes, of every row with exactly this user name.
bool UpdatePassword(cQORDDatabase &db, const QByteArray &username, const QString &storedPassword);
bool UpdateContact(cQORDDatabase &db, const QByteArray &username, const QByteArray &name,
                   const QByteArray &emailaddress);

// ---- notes

// A new row of the note table (a posted note and a delivery report). Texts
// not given are stored empty, dates not given as no date.
struct NewNote {
    qint32 useridfrom = 0;
    qint32 useridto = 0;
    int priority = 1;
    int type = 1;
    SqlValue loaded = "N";
    SqlValue creationdate;
    SqlValue modifieddate = kNoDate;
    SqlValue loadeddate = kNoDate;
    SqlValue alarmdate = kNoDate;
    SqlValue deliverydate = kNoDate;
    SqlValue localnoteid = QByteArray();
    SqlValue category = QByteArray();
    SqlValue theme = QByteArray();
    SqlValue themeattributes = QByteArray();
    SqlValue note = QByteArray();
    SqlValue crc = QByteArray();
};
bool InsertNote(cQORDDatabase &db, const NewNote &note);

// A note as a delivery line sends it, and as its mark needs it, while the
// visitor runs: each column read from the row when asked for. Its recipient
// is the account the notes were asked for; markedNow is 1 when the note is
// loaded with the loaded date of the moment asked for (the mark of that
// moment is on it already).
class DueNote {
public:
    // Its fields other than the id, the sender and the mark, in this order.
    // The local id comes last: a page that leaves it (LocalIds::Left) reads
    // every other field where it would stand.
    enum Field : int {
        kPriority,
        kCreationDate,
        kAlarmDate,
        kCategory,
        kTheme,
        kThemeAttributes,
        kNote,
        kLocalNoteId,
        kFields
    };
    explicit DueNote(const SqlRowView &row) : m_row(row) {}
    SqlColumn id() const { return m_row.column(0); }
    SqlColumn useridfrom() const { return m_row.column(1); }
    SqlColumn markedNow() const { return m_row.column(2); }
    // A local id left unread is NULL.
    SqlColumn field(Field f) const { return 3 + f < m_row.count() ? m_row.column(3 + f) : SqlColumn(); }
    // Every field at once, in the order above.
    void fields(std::span<SqlColumn, kFields> out) const { m_row.columns(3, out); }

private:
    const SqlRowView &m_row;
};
using DueNoteVisitor = FunctionRef<void(const DueNote &note)>;
// The notes of an account due at `nowUTC`, ordered by id, each handed to
// `visit` as it is read; false when the query fails.
bool VisitDueNotes(cQORDDatabase &db, qint32 useridto, const QString &nowUTC, DueNoteVisitor visit);
// One page of them: the ids from `fromId` to `toId` (both included), at
// most `limit` notes (a negative limit: all). A fetch reads its notes page
// by page, so it never holds more than one page whatever their number.
// Only a delivery report needs a note's local id: left, it is read as NULL.
enum class LocalIds { Read, Left };
bool VisitDueNotePage(cQORDDatabase &db, qint32 useridto, const QByteArray &nowUTC, qint64 fromId, qint64 toId,
                      int limit, LocalIds localIds, DueNoteVisitor visit);
// How many notes of the account are due, and the highest id among them (0
// when none); nullopt when the query fails.
struct NoteCount {
    qint64 count = 0;
    qint64 maxId = 0;
};
std::optional<NoteCount> CountDueNotes(cQORDDatabase &db, qint32 useridto, const QByteArray &nowUTC);
// The ids of the account's due notes, ordered; false when the query fails.
bool VisitDueNoteIds(cQORDDatabase &db, qint32 useridto, const QByteArray &nowUTC,
                     const std::function<void(qint64 id)> &visit);
// The same columns of one note addressed to the account (none: not visited).
bool VisitDueNote(cQORDDatabase &db, qint64 noteId, qint32 useridto, const QByteArray &nowUTC, DueNoteVisitor visit);

// A note an account sent, as the synchronisation line gives it; each text
// as the Field record gives its column.
struct SentNote {
    qint64 id = 0;
    QByteArray loadeddate, deliverydate, localnoteid;
};
// Ordered by id; nullopt when the query fails.
std::optional<QList<SentNote>> SentNotes(cQORDDatabase &db, qint32 useridfrom);
// One page of them, as VisitDueNotePage reads the due notes.
bool VisitSentNotePage(cQORDDatabase &db, qint32 useridfrom, qint64 fromId, qint64 toId, int limit,
                       const std::function<void(const SentNote &note)> &visit);
// How many notes the account has sent, and the highest id among them.
std::optional<NoteCount> CountSentNotes(cQORDDatabase &db, qint32 useridfrom);

// A note as the refresh line gives it.
struct RefreshedNote {
    qint64 id = 0;
    QByteArray type, modifieddate, note, deliverydate, localnoteid, alarmdate;
};
// The note with this id addressed to the account; nullopt when there is
// none or the query fails.
std::optional<RefreshedNote> NoteTo(cQORDDatabase &db, qint64 noteId, qint32 useridto);

// A note change and a re-theme of a note addressed to the account.
struct NoteChange {
    SqlValue id; // NULL names no note
    qint32 useridto = 0;
    QByteArray note;
    QString modifieddate;
    QByteArray theme;
    QByteArray category;
    QByteArray crc;
    QString alarmdate;
};
bool UpdateNote(cQORDDatabase &db, const NoteChange &change);
bool UpdateNoteLook(cQORDDatabase &db, const SqlValue &noteId, qint32 useridto, const QByteArray &theme,
                    const QByteArray &category);

// Loaded marks: one note; one note whose delivery has been reported (its
// local id becomes "."); from 1 to kMarkChunk notes of one recipient at
// once (a note not addressed to it is left as it is).
inline constexpr int kMarkChunk = 16;
bool MarkLoaded(cQORDDatabase &db, qint64 noteId, const QString &nowUTC);
bool MarkLoadedReported(cQORDDatabase &db, qint64 noteId, const QString &nowUTC);
bool MarkManyLoaded(cQORDDatabase &db, qint32 useridto, std::span<const qint64> noteIds, const QString &nowUTC);

bool DeleteNote(cQORDDatabase &db, const SqlValue &noteId, qint32 useridto);
bool DeleteNotesTo(cQORDDatabase &db, qint32 useridto);
bool DeleteLoadedNotesTo(cQORDDatabase &db, qint32 useridto);

} // namespace server::store
