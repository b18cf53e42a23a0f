// SPDX-License-Identifier: MIT
#include "server/qord_store.h"

#include "server/gqord.h"
#include "shell/gxml.h"

namespace server {

// Reads and writes the note store's two tables, accounts and notes, through short functions that
// bind values to fixed SQL texts and run them on the connection passed in. Writes stay pending in
// that connection's transaction until the caller commits; creating the indexes and deleting an
// account commit by themselves. Reads hand back whole rows or pass each row to a visitor. Failure
// comes back as false or nullopt, with the details left in the connection. A counter kept outside
// the database tells callers when accounts may have been added or removed.
const char *const kQORDCreateUserTable =
    "CREATE TABLE qord1user ( id INTEGER PRIMARY KEY AUTOINCREMENT, username VARCHAR(20), password VARCHAR(20), "
    "firstconnection VARCHAR(19), lastconnection VARCHAR(19), name VARCHAR(50), emailaddress VARCHAR(50), "
    "lastipnumber VARCHAR(20), smsphonenumber VARCHAR(20), smscredits NUMERIC(10,3) )";

// No foreign key ties useridfrom or useridto to an account, so removing an account must delete its
// notes explicitly. Dates are stored as text and compare character by character.
const char *const kQORDCreateNoteTable =
    "CREATE TABLE qord1note ( id INTEGER PRIMARY KEY AUTOINCREMENT, useridfrom INTEGER, useridto INTEGER, "
    "priority INTEGER, type INTEGER, loaded VARCHAR(1), creationdate VARCHAR(19), modifieddate VARCHAR(19), "
    "loadeddate VARCHAR(19), alarmdate VARCHAR(19), deliverydate VARCHAR(19), localnoteid VARCHAR(30), "
    "category TEXT, theme TEXT, themeattributes TEXT, note TEXT, crc VARCHAR(15) )";

} // namespace server

namespace server::store {

namespace {

// Each statement is one constant string: the connection finds its prepared
// form by the string's storage without hashing the text.
const QString kCreateUserTable = QString::fromLatin1(kQORDCreateUserTable);
const QString kCreateNoteTable = QString::fromLatin1(kQORDCreateNoteTable);
// The first index serves the delivery query: it finds one recipient's notes already in id order,
// so no sort is needed. Neither index is unique, so the schema accepts two accounts of the same
// name; UserNameExists is how a caller finds out beforehand.
const QString kCreateIndexes[] = {
    QStringLiteral("CREATE INDEX IF NOT EXISTS qord1note_useridto_id ON qord1note (useridto, id)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS qord1user_username ON qord1user (username)"),
};

const QString kInsertAccount =
    QStringLiteral("INSERT INTO qord1user (username, password, firstconnection, lastconnection, name, emailaddress, "
                   "lastipnumber, smsphonenumber, smscredits) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
// FindAccount reads these columns by position: id at 0, password at 1.
const QString kSelectAccountByName = QStringLiteral("SELECT id, password FROM qord1user WHERE username = ?");
const QString kSelectUserName = QStringLiteral("SELECT username FROM qord1user WHERE id = ?");
// Sorts ids as text, not as numbers: 1, 10, 2.
const QString kSelectAccountList = QStringLiteral("SELECT * FROM qord1user ORDER BY CAST(id AS TEXT)");
const QString kSelectAccountRow = QStringLiteral("SELECT * FROM qord1user WHERE id = ?");
const QString kSelectUserList = QStringLiteral("SELECT name, username FROM qord1user");
const QString kUpdateAccount =
    QStringLiteral("UPDATE qord1user SET password = ?, name = ?, emailaddress = ? WHERE id = ?");
const QString kDeleteNotesOfAccount = QStringLiteral("DELETE FROM qord1note WHERE useridto = ?");
const QString kDeleteAccount = QStringLiteral("DELETE FROM qord1user WHERE id = ?");
const QString kUpdatePassword = QStringLiteral("UPDATE qord1user SET password = ? WHERE username = ?");
const QString kUpdateContact = QStringLiteral("UPDATE qord1user SET name = ?, emailaddress = ? WHERE username = ?");

// The note table's columns in its own order, so field n of a row is column n.
#define VSS_NOTE_COLUMNS                                                                                               \
    "id, useridfrom, useridto, priority, type, loaded, creationdate, modifieddate, loadeddate, alarmdate, "            \
    "deliverydate, localnoteid, category, theme, themeattributes, note, crc"

// The sixteen places follow the table's column order without id, which SQLite assigns.
// InsertNote's value list must keep the same order.
const QString kInsertNote =
    QStringLiteral("INSERT INTO qord1note (useridfrom, useridto, priority, type, loaded, creationdate, modifieddate, "
                   "loadeddate, alarmdate, deliverydate, localnoteid, category, theme, themeattributes, note, crc) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
// A delivery line and its mark need neither the type, the change and
// delivery dates nor the checksum: they are read as NULL in their places.
const QString kSelectDue = QStringLiteral(
    "SELECT id, useridfrom, useridto, priority, NULL, loaded, creationdate, NULL, loadeddate, alarmdate, NULL, "
    "localnoteid, category, theme, themeattributes, note, NULL FROM qord1note WHERE useridto = ? AND deliverydate <= ? "
    "ORDER BY id");
const QString kSelectSent =
    QStringLiteral("SELECT " VSS_NOTE_COLUMNS " FROM qord1note WHERE useridfrom = ? ORDER BY id");
// The recipient is part of the condition, so a note id belonging to someone else gives no row. The
// update and delete statements for a single note do the same.
const QString kSelectOne = QStringLiteral("SELECT " VSS_NOTE_COLUMNS " FROM qord1note WHERE id = ? AND useridto = ?");
#undef VSS_NOTE_COLUMNS

const QString kUpdateNote =
    QStringLiteral("UPDATE qord1note SET note = ?, modifieddate = ?, theme = ?, category = ?, crc = ?, alarmdate = ? "
                   "WHERE id = ? AND useridto = ?");
// Leaves modifieddate and crc as they were, unlike kUpdateNote.
const QString kUpdateNoteLook =
    QStringLiteral("UPDATE qord1note SET theme = ?, category = ? WHERE id = ? AND useridto = ?");

// Matches by id alone, so the id must come from a row already selected for the right recipient.
const QString kMarkLoaded = QStringLiteral("UPDATE qord1note SET loaded = ?, loadeddate = ? WHERE id = ?");
const QString kMarkLoadedReported =
    QStringLiteral("UPDATE qord1note SET loaded = ?, loadeddate = ?, localnoteid = ? WHERE id = ?");
// Unused places are bound NULL, which names no note. A note that carries
// the mark already (fetched again within the same second) is left as it
// is: its row, and the page it lives in, is not written again.
const QString kMarkManyLoaded = QStringLiteral(
    "UPDATE qord1note SET loaded = ?1, loadeddate = ?2 WHERE id IN (?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
    "?14, ?15, ?16, ?17, ?18) AND (loaded IS NOT ?1 OR loadeddate IS NOT ?2)");
// Places ?3 to ?18 are sixteen ids. Changing the chunk size alone stops the build here until the
// statement is changed with it.
static_assert(kMarkChunk == 16, "kMarkManyLoaded has one place per note of a chunk");

const QString kDeleteOne = QStringLiteral("DELETE FROM qord1note WHERE id = ? AND useridto = ?");
const QString kDeleteAllTo = QStringLiteral("DELETE FROM qord1note WHERE useridto = ?");
// A note whose loaded column is NULL is kept, since NULL equals nothing.
const QString kDeleteLoadedTo = QStringLiteral("DELETE FROM qord1note WHERE useridto = ? AND loaded = ?");

// The first row of a query, when there is one.
std::optional<SqlRow> firstRow(cQORDDatabase &db, const QString &sql, const SqlValues &values)
{
    // A failed query and an empty result both become nullopt; a caller that must tell them apart
    // looks at the connection's ErrorCode.
    auto result = db.SQLSelect(sql, values);
    if (!result || result->rows.isEmpty())
        return std::nullopt;
    return std::move(result->rows.first());
}

} // namespace

// For a new database: without IF NOT EXISTS, an existing table makes this fail. Nothing is
// committed here.
bool CreateTables(cQORDDatabase &db)
{
    return db.SQLExecute(kCreateUserTable) && db.SQLExecute(kCreateNoteTable);
}

void CreateIndexes(cQORDDatabase &db, void (*failed)(const cQORDDatabase &db))
{
    for (const QString &sql : kCreateIndexes) {
        // One commit per index, so a later failure cannot undo an index already built. The first
        // commit also stores whatever the caller had pending.
        if (db.SQLExecute(sql) && db.Commit())
            continue;
        // Reported before the rollback, which as an operation of its own would replace the error
        // being reported.
        if (failed)
            failed(db);
        db.Rollback();
    }
}

namespace {
quint64 g_accountsChanged = 0;
} // namespace

// An unchanged value means neither InsertAccount nor DeleteAccount was called in between. Password
// and contact updates do not count.
quint64 AccountsChanged()
{
    return g_accountsChanged;
}

bool InsertAccount(cQORDDatabase &db, const NewAccount &a)
{
    // Raised before the attempt and never lowered, so a failed or rolled back insert counts too:
    // the counter may signal a change that did not happen.
    ++g_accountsChanged;
    return db.SQLExecute(kInsertAccount, {a.username, gQORDEncrypt(a.password), a.firstconnection, shell::kXmlNoDate,
                                          a.name, a.emailaddress, a.lastipnumber, QString(), 0.0});
}

std::optional<AccountLogin> FindAccount(cQORDDatabase &db, const QByteArray &username)
{
    const auto row = firstRow(db, kSelectAccountByName, {username});
    if (!row || row->size() < 2)
        return std::nullopt;
    // The stored form is the cipher's Base64: ASCII.
    return AccountLogin{qint32(row->at(0).toInteger()), QString::fromLatin1(row->at(1).toUtf8())};
}

// AUTOINCREMENT ids start at 1, so 0 can stand for "no account"; it is also the answer when the
// query fails.
qint32 AccountId(cQORDDatabase &db, const QByteArray &username)
{
    const auto account = FindAccount(db, username);
    return account ? account->id : 0;
}

bool UserNameExists(cQORDDatabase &db, const SqlValue &username)
{
    return firstRow(db, kSelectAccountByName, {username}).has_value();
}

// nullopt means no such row or a failed query; an account whose username column is NULL gives a
// null SqlValue instead.
std::optional<SqlValue> AccountUserName(cQORDDatabase &db, qint32 id)
{
    const auto row = firstRow(db, kSelectUserName, {id});
    if (!row || row->isEmpty())
        return std::nullopt;
    return row->first();
}

std::optional<SqlResult> AccountList(cQORDDatabase &db)
{
    return db.SQLSelect(kSelectAccountList);
}

// The id may arrive as text: SQLite converts it for the comparison with the INTEGER column, so
// "12" finds account 12 and "abc" finds none.
std::optional<SqlRow> AccountRow(cQORDDatabase &db, const SqlValue &id)
{
    return firstRow(db, kSelectAccountRow, {id});
}

std::optional<SqlResult> UserListRows(cQORDDatabase &db)
{
    return db.SQLSelect(kSelectUserList);
}

// Takes the plain password and encrypts it here, whereas UpdatePassword expects the stored form.
// True means the statement ran, even if no row had that id.
bool UpdateAccount(cQORDDatabase &db, const SqlValue &id, const QString &password, const SqlValue &name,
                   const SqlValue &emailaddress)
{
    return db.SQLExecute(kUpdateAccount, {gQORDEncrypt(password), name, emailaddress, id});
}

bool DeleteAccount(cQORDDatabase &db, const SqlValue &id)
{
    ++g_accountsChanged;
    // Begin first commits pending implicit work, so an undo below covers these two deletes only.
    // Inside a request scope it does nothing, and the undo reaches back to the scope's last
    // commit.
    if (!db.Begin())
        return false;
    if (db.SQLExecute(kDeleteNotesOfAccount, {id}) && db.SQLExecute(kDeleteAccount, {id}))
        return db.Commit();
    // Undoes the note deletion when the account deletion fails, and keeps the failed statement's
    // error for the caller.
    db.Abandon();
    return false;
}

bool UpdatePassword(cQORDDatabase &db, const QByteArray &username, const QString &storedPassword)
{
    return db.SQLExecute(kUpdatePassword, {storedPassword, username});
}

bool UpdateContact(cQORDDatabase &db, const QByteArray &username, const QByteArray &name,
                   const QByteArray &emailaddress)
{
    return db.SQLExecute(kUpdateContact, {name, emailaddress, username});
}

bool InsertNote(cQORDDatabase &db, const NewNote &n)
{
    return db.SQLExecute(kInsertNote, {n.useridfrom, n.useridto, n.priority, n.type, n.loaded, n.creationdate,
                                       n.modifieddate, n.loadeddate, n.alarmdate, n.deliverydate, n.localnoteid,
                                       n.category, n.theme, n.themeattributes, n.note, n.crc});
}

// Delivery dates are compared as text, so nowUTC must have the same fixed-width form as the stored
// ones: as text, "9:00" comes after "10:00". A note with a NULL deliverydate is never due.
std::optional<SqlResult> DueNotes(cQORDDatabase &db, qint32 useridto, const QString &nowUTC)
{
    return db.SQLSelect(kSelectDue, {useridto, nowUTC});
}

std::optional<SqlResult> SentNotes(cQORDDatabase &db, qint32 useridfrom)
{
    return db.SQLSelect(kSelectSent, {useridfrom});
}

std::optional<SqlResult> NoteTo(cQORDDatabase &db, qint64 noteId, qint32 useridto)
{
    return db.SQLSelect(kSelectOne, {noteId, useridto});
}

// The visitor must not use the connection, so marking notes as loaded has to wait: collect the ids
// while visiting, then mark them after this returns.
bool VisitDueNotes(cQORDDatabase &db, qint32 useridto, const QString &nowUTC, const SqlRowVisitor &visit)
{
    return db.SQLSelectEach(kSelectDue, {useridto, nowUTC}, visit);
}

// The id is the primary key, so the visitor runs at most once; true without a visit means no such
// note for this recipient.
bool VisitNoteTo(cQORDDatabase &db, qint64 noteId, qint32 useridto, const SqlRowVisitor &visit)
{
    return db.SQLSelectEach(kSelectOne, {noteId, useridto}, visit);
}

bool UpdateNote(cQORDDatabase &db, const SqlValue &noteId, qint32 useridto, const QByteArray &note,
                const QString &modifieddate, const QByteArray &theme, const QByteArray &category, const QByteArray &crc,
                const QString &alarmdate)
{
    return db.SQLExecute(kUpdateNote, {note, modifieddate, theme, category, crc, alarmdate, noteId, useridto});
}

bool UpdateNoteLook(cQORDDatabase &db, const SqlValue &noteId, qint32 useridto, const QByteArray &theme,
                    const QByteArray &category)
{
    return db.SQLExecute(kUpdateNoteLook, {theme, category, noteId, useridto});
}

bool MarkLoaded(cQORDDatabase &db, qint64 noteId, const QString &nowUTC)
{
    return db.SQLExecute(kMarkLoaded, {"Y", nowUTC, noteId});
}

bool MarkLoadedReported(cQORDDatabase &db, qint64 noteId, const QString &nowUTC)
{
    return db.SQLExecute(kMarkLoadedReported, {"Y", nowUTC, ".", noteId});
}

// Marks up to kMarkChunk notes in one statement. With three ids, ?3 to ?5 carry them and the other
// thirteen places are NULL; an empty list changes nothing. Ids past the sixteenth are not looked
// at, so the caller splits longer lists.
bool MarkManyLoaded(cQORDDatabase &db, const QList<qint64> &noteIds, const QString &nowUTC)
{
    SqlValues values{"Y", nowUTC};
    values.reserve(2 + kMarkChunk);
    for (qsizetype i = 0; i < kMarkChunk; ++i)
        values.append(i < noteIds.size() ? SqlValue(noteIds.at(i)) : SqlValue(nullptr));
    return db.SQLExecute(kMarkManyLoaded, values);
}

// Deleting a note that is missing or belongs to another recipient still returns true, with no row
// changed.
bool DeleteNote(cQORDDatabase &db, const SqlValue &noteId, qint32 useridto)
{
    return db.SQLExecute(kDeleteOne, {noteId, useridto});
}

bool DeleteNotesTo(cQORDDatabase &db, qint32 useridto)
{
    return db.SQLExecute(kDeleteAllTo, {useridto});
}

bool DeleteLoadedNotesTo(cQORDDatabase &db, qint32 useridto)
{
    return db.SQLExecute(kDeleteLoadedTo, {useridto, "Y"});
}

} // namespace server::store
