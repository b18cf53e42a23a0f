// SPDX-License-Identifier: MIT
#include "server/qord_store.h"

#include "server/gqord.h"
#include "server/gsql.h"
#include "shell/gxml.h"

#include <algorithm>
#include <limits>

namespace server {

// Runs the account and note operations as fixed SQL on two tables, qord1user and qord1note. Each
// function binds its arguments to a constant statement and runs it on the caller's connection;
// results come back as optionals or row by row through a visitor. Apart from CreateIndexes and
// DeleteAccount, nothing here commits or rolls back, so a write stays pending until the caller
// ends the transaction. Functions that add or delete an account or change a password also raise
// the connection's account count, which tells FindAccount when its remembered logins are out of
// date.
const char *const kQORDCreateUserTable =
    "CREATE TABLE qord1user ( id INTEGER PRIMARY KEY AUTOINCREMENT, username VARCHAR(20), password VARCHAR(20), "
    "firstconnection VARCHAR(19), lastconnection VARCHAR(19), name VARCHAR(50), emailaddress VARCHAR(50), "
    "lastipnumber VARCHAR(20), smsphonenumber VARCHAR(20), smscredits NUMERIC(10,3) )";

// useridfrom and useridto hold account ids, but no foreign key ties them to qord1user, so deleting
// an account needs a separate statement for its notes. AUTOINCREMENT gives a new note a higher id
// than any note before it, which is why reading in pages by id neither skips nor repeats rows when
// notes arrive in between. The dates are text and are compared as text, so they must be written in
// a form that sorts in time order.
const char *const kQORDCreateNoteTable =
    "CREATE TABLE qord1note ( id INTEGER PRIMARY KEY AUTOINCREMENT, useridfrom INTEGER, useridto INTEGER, "
    "priority INTEGER, type INTEGER, loaded VARCHAR(1), creationdate VARCHAR(19), modifieddate VARCHAR(19), "
    "loadeddate VARCHAR(19), alarmdate VARCHAR(19), deliverydate VARCHAR(19), localnoteid VARCHAR(30), "
    "category TEXT, theme TEXT, themeattributes TEXT, note TEXT, crc VARCHAR(15) )";

} // namespace server

namespace server::store {

namespace {

// Each statement is one constant: the connection finds its prepared form
// by the text, whose hash is worked out once here.
const SqlText kCreateUserTable(kQORDCreateUserTable);
const SqlText kCreateNoteTable(kQORDCreateNoteTable);
// IF NOT EXISTS lets these run again on a store that has them. The first index serves the queries
// by recipient in id order, the second the lookup by user name. The second is not UNIQUE, so the
// table itself accepts two accounts of one name.
const SqlText kCreateIndexes[] = {
    "CREATE INDEX IF NOT EXISTS qord1note_useridto_id ON qord1note (useridto, id)",
    "CREATE INDEX IF NOT EXISTS qord1user_username ON qord1user (username)",
};

// The id is left out, so SQLite assigns it. The nine places are filled by position from the list
// in InsertAccount; both must change together.
const SqlText
    kInsertAccount("INSERT INTO qord1user (username, password, firstconnection, lastconnection, name, "
                   "emailaddress, lastipnumber, smsphonenumber, smscredits) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
const SqlText kSelectAccountByName("SELECT id, password FROM qord1user WHERE username = ?");
const SqlText kSelectUserName("SELECT username FROM qord1user WHERE id = ?");
// accountRow reads these columns by position and kAccountColumns holds their number. A column
// added here needs both changed, or the count checks drop every row.
#define VSS_ACCOUNT_COLUMNS                                                                                            \
    "id, username, password, firstconnection, lastconnection, name, emailaddress, lastipnumber, smsphonenumber, "      \
    "smscredits"
// The ids sort as text, not as numbers: accounts 1, 2 and 10 are listed as 1, 10, 2.
const SqlText kSelectAccountList("SELECT " VSS_ACCOUNT_COLUMNS " FROM qord1user ORDER BY CAST(id AS TEXT)");
const SqlText kSelectAccountRow("SELECT " VSS_ACCOUNT_COLUMNS " FROM qord1user WHERE id = ?");
#undef VSS_ACCOUNT_COLUMNS
const SqlText kSelectUserList("SELECT name, username FROM qord1user");
const SqlText kUpdateAccount("UPDATE qord1user SET password = ?, name = ?, emailaddress = ? WHERE id = ?");
const SqlText kUpdateAccountContact("UPDATE qord1user SET name = ?, emailaddress = ? WHERE id = ?");
// Only the notes addressed to the account go. Notes it sent stay with their recipients, and their
// useridfrom then names an account that is gone.
const SqlText kDeleteNotesOfAccount("DELETE FROM qord1note WHERE useridto = ?");
const SqlText kDeleteAccount("DELETE FROM qord1user WHERE id = ?");
const SqlText kUpdatePassword("UPDATE qord1user SET password = ? WHERE username = ?");
const SqlText kUpdateContact("UPDATE qord1user SET name = ?, emailaddress = ? WHERE username = ?");

const SqlText kInsertNote("INSERT INTO qord1note (useridfrom, useridto, priority, type, loaded, creationdate, "
                          "modifieddate, loadeddate, alarmdate, deliverydate, localnoteid, category, theme, "
                          "themeattributes, note, crc) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
// A delivery line and its mark need neither the type, the change and
// delivery dates nor the checksum; the recipient is the account asked for;
// whether the note carries the mark of now already (loaded at the same
// moment, as MarkManyLoaded tests it) is told as one number.
// Without delivery reports the local id is not read either: the row ends
// before it.
#define VSS_DUE_COLUMNS(localnoteid)                                                                                   \
    "id, useridfrom, loaded IS 'Y' AND loadeddate IS ?2, priority, creationdate, alarmdate, category, theme, "         \
    "themeattributes, note" localnoteid
// Keyset pages by id on the index (useridto, id): each page starts where the
// last one ended, however many notes are due.
#define VSS_DUE_PAGE                                                                                                   \
    "FROM qord1note WHERE useridto = ?1 AND deliverydate <= ?2 AND id >= ?3 AND id <= ?4 ORDER BY id LIMIT ?5"
// The numbered places let ?2, the current time, be bound once and used twice: for the mark test
// and for the delivery date. A negative LIMIT means no limit in SQLite.
const SqlText kSelectDuePage("SELECT " VSS_DUE_COLUMNS(", localnoteid") " " VSS_DUE_PAGE);
// Gives one column less than kSelectDuePage, so its rows pass only a check against kDueColumns -
// 1.
const SqlText kSelectDuePageUnreported("SELECT " VSS_DUE_COLUMNS("") " " VSS_DUE_PAGE);
// There is no test of the delivery date here, so a note that is not due yet is found too. ?2
// serves the mark test alone.
const SqlText
    kSelectDueOne("SELECT " VSS_DUE_COLUMNS(", localnoteid") " FROM qord1note WHERE id = ?3 AND useridto = ?1");
#undef VSS_DUE_PAGE
#undef VSS_DUE_COLUMNS
// With no matching note this still gives one row, with a count of 0 and a NULL maximum.
const SqlText kCountDue("SELECT COUNT(*), MAX(id) FROM qord1note WHERE useridto = ? AND deliverydate <= ?");
const SqlText kSelectDueIds("SELECT id FROM qord1note WHERE useridto = ? AND deliverydate <= ? ORDER BY id");
// Neither index above starts with useridfrom, so the id bounds and the LIMIT are what keep a page
// from walking the whole table.
const SqlText kSelectSentPage("SELECT id, loadeddate, deliverydate, localnoteid FROM qord1note WHERE useridfrom = ? "
                              "AND id >= ? AND id <= ? ORDER BY id LIMIT ?");
const SqlText kCountSent("SELECT COUNT(*), MAX(id) FROM qord1note WHERE useridfrom = ?");
const SqlText kSelectRefreshed("SELECT id, type, modifieddate, note, deliverydate, localnoteid, alarmdate FROM "
                               "qord1note WHERE id = ? AND useridto = ?");

const SqlText kUpdateNote("UPDATE qord1note SET note = ?, modifieddate = ?, theme = ?, category = ?, crc = ?, "
                          "alarmdate = ? WHERE id = ? AND useridto = ?");
const SqlText kUpdateNoteLook("UPDATE qord1note SET theme = ?, category = ? WHERE id = ? AND useridto = ?");

// The note is named by its id alone, without its recipient, so the caller must already know that
// the note belongs to the account it serves.
const SqlText kMarkLoaded("UPDATE qord1note SET loaded = ?, loadeddate = ? WHERE id = ?");
const SqlText kMarkLoadedReported("UPDATE qord1note SET loaded = ?, loadeddate = ?, localnoteid = ? WHERE id = ?");
// The recipient's notes from the lowest id to the highest on the index
// (useridto, id), each compared with the ids on the index entry alone: an
// IN list would be built into a temporary b-tree at every run, which costs
// more than the rows it marks. Unused places are bound NULL, which names no
// note. A note that carries the mark already (fetched again within the same
// second) is left as it is: its row, and the page it lives in, is not
// written again.
const SqlText kMarkManyLoaded(
    "UPDATE qord1note SET loaded = ?1, loadeddate = ?2 WHERE useridto = ?3 AND id >= ?4 AND id <= ?5 AND CASE id "
    "WHEN ?6 THEN 1 WHEN ?7 THEN 1 WHEN ?8 THEN 1 WHEN ?9 THEN 1 WHEN ?10 THEN 1 WHEN ?11 THEN 1 WHEN ?12 THEN 1 "
    "WHEN ?13 THEN 1 WHEN ?14 THEN 1 WHEN ?15 THEN 1 WHEN ?16 THEN 1 WHEN ?17 THEN 1 WHEN ?18 THEN 1 WHEN ?19 THEN 1 "
    "WHEN ?20 THEN 1 WHEN ?21 THEN 1 END AND (loaded IS NOT ?1 OR loadeddate IS NOT ?2)");
// The ids take the places ?6 to ?21, which makes 16. Another chunk size needs the WHEN list
// changed to match.
static_assert(kMarkChunk == 16, "kMarkManyLoaded has one place per note of a chunk");

const SqlText kDeleteOne("DELETE FROM qord1note WHERE id = ? AND useridto = ?");
const SqlText kDeleteAllTo("DELETE FROM qord1note WHERE useridto = ?");
const SqlText kDeleteLoadedTo("DELETE FROM qord1note WHERE useridto = ? AND loaded = ?");

// The first row of a query, when there is one.
std::optional<SqlRow> firstRow(cQORDDatabase &db, const SqlText &sql, const SqlValues &values)
{
    // A failed query and an empty result both end as nullopt; only the connection's error code
    // tells them apart.
    auto result = db.SQLSelect(sql, values);
    if (!result || result->rows.isEmpty())
        return std::nullopt;
    return std::move(result->rows.first());
}

// Makes a value that outlives the row: the text is copied, because the column's bytes are gone
// once the visitor returns.
SqlValue columnValue(const SqlColumn &c)
{
    switch (c.kind) {
    case SqlValue::Kind::Integer:
        return SqlValue(c.integer);
    case SqlValue::Kind::Real:
        return SqlValue(c.real);
    case SqlValue::Kind::Text:
        return SqlValue(QByteArray(c.text, c.size));
    case SqlValue::Kind::Null:
        break;
    }
    return SqlValue();
}

// Reads ten columns by position without a check of its own, so callers compare the row's column
// count with kAccountColumns first.
AccountRow accountRow(const SqlColumn *c)
{
    return {.id = columnValue(c[0]),
            .username = columnValue(c[1]),
            .password = columnValue(c[2]),
            .firstconnection = columnValue(c[3]),
            .lastconnection = columnValue(c[4]),
            .name = columnValue(c[5]),
            .emailaddress = columnValue(c[6]),
            .lastipnumber = columnValue(c[7]),
            .smsphonenumber = columnValue(c[8]),
            .smscredits = columnValue(c[9])};
}
constexpr int kAccountColumns = 10;

// The id, the sender, the mark, then the fields in DueNote's order; the
// local id, last, only where it is read.
constexpr int kDueColumns = 3 + DueNote::kFields;
// Leaving the local id out shortens the row by its last column. Were another field last, the
// shorter row would put the wrong values into the fields after the gap.
static_assert(DueNote::kLocalNoteId == DueNote::kFields - 1, "the local id is the last column of a due note");

// Expects a query of the form COUNT(*), MAX(id). For an account without notes the row is 0 and
// NULL, which becomes a count of 0 and a maxId of 0; nullopt therefore means that the query
// failed, not that there are no notes.
std::optional<NoteCount> noteCount(cQORDDatabase &db, const SqlText &sql, const SqlValues &values)
{
    std::optional<NoteCount> found;
    const bool ok = db.SQLSelectEach(sql, values, [&found](const SqlColumn *c, int count) {
        if (count == 2)
            found = NoteCount{.count = c[0].integer, .maxId = c[1].kind == SqlValue::Kind::Integer ? c[1].integer : 0};
    });
    if (!ok || !found)
        return std::nullopt;
    return found;
}

QByteArray text(const SqlColumn &c)
{
    return gSql::FieldText(c);
}

} // namespace

// These are plain CREATE TABLE statements, so a table that exists already makes this fail. When
// the second statement fails, the first table is still pending, and the caller has to roll it back
// or commit it.
bool CreateTables(cQORDDatabase &db)
{
    return db.SQLExecute(kCreateUserTable) && db.SQLExecute(kCreateNoteTable);
}

// Each index is committed by itself, so one that cannot be made does not cost the other. The first
// commit or rollback also takes in whatever the caller left pending, so earlier work should be
// committed before this is called.
void CreateIndexes(cQORDDatabase &db, void (*failed)(const cQORDDatabase &db))
{
    for (const SqlText &sql : kCreateIndexes) {
        if (db.SQLExecute(sql) && db.Commit())
            continue;
        // The callback runs before the rollback because the rollback sets the connection's error
        // anew, and the reason for the failure would be lost.
        if (failed)
            failed(db);
        db.Rollback();
    }
}

// Takes the password as entered and stores what gQORDEncrypt makes of it. The last connection
// starts as kXmlNoDate, the phone number empty and the credits at zero.
bool InsertAccount(cQORDDatabase &db, const NewAccount &a)
{
    const bool ok =
        db.SQLExecute(kInsertAccount, {a.username, gQORDEncrypt(a.password), a.firstconnection, shell::kXmlNoDate,
                                       a.name, a.emailaddress, a.lastipnumber, QString(), 0.0});
    // Counting before the commit is enough, because a transaction that is not stored raises the
    // same sum again. Say AccountsChanged is 5: the insert makes it 6, a login read now is kept
    // under 6, and a rollback makes it 7, so that login is not used any more.
    if (ok)
        db.CountAccountChange();
    return ok;
}

// Answers from the connection's memory while no account change has been counted since the name was
// read, and from the store otherwise. An empty result means either no such account or a failed
// read; the error code tells which.
std::optional<AccountLogin> FindAccount(cQORDDatabase &db, const QByteArray &username)
{
    AccountLogins &logins = db.Logins();
    if (const auto *known = logins.Find(username, db.AccountsChanged())) {
        // Sets the error and the last statement as the query would have, so callers and the SQL
        // error log see no difference between the two ways.
        db.ReadFromMemory(kSelectAccountByName);
        return *known;
    }
    // The two columns straight from the statement, without a row of values.
    std::optional<AccountLogin> found;
    const bool read = db.SQLSelectEach(kSelectAccountByName, {username}, [&found](const SqlColumn *c, int count) {
        // User names are not unique in the table; when several rows match, the first one stepped
        // is used and the others are passed over.
        if (found || count < 2)
            return;
        // A stored password that is not text, such as a number or NULL, goes through columnValue
        // to become bytes. Text is copied directly, since its bytes end with the visitor.
        found = AccountLogin{qint32(columnValue(c[0]).toInteger()), c[1].kind == SqlValue::Kind::Text
                                                                        ? QByteArray(c[1].text, c[1].size)
                                                                        : columnValue(c[1]).toUtf8()};
    });
    // An absent account is kept as well, as an empty result. A failed read must not be kept: a
    // passing store error would then be remembered as a missing account.
    if (read)
        logins.Keep(username, db.AccountsChanged(), found);
    return found;
}

// 0 stands for no account and for a failed read; ids given out by AUTOINCREMENT start at 1.
qint32 AccountId(cQORDDatabase &db, const QByteArray &username)
{
    const auto account = FindAccount(db, username);
    return account ? account->id : 0;
}

// Asks the store itself, not the remembered logins. False also comes back when the query fails, so
// the error code must be looked at before a name is taken as free.
bool UserNameExists(cQORDDatabase &db, const SqlValue &username)
{
    return firstRow(db, kSelectAccountByName, {username}).has_value();
}

// nullopt means no such account or a failed query. An account whose user name is NULL gives a
// value that holds NULL instead.
std::optional<SqlValue> AccountUserName(cQORDDatabase &db, qint32 id)
{
    const auto row = firstRow(db, kSelectUserName, {id});
    if (!row || row->isEmpty())
        return std::nullopt;
    return row->first();
}

std::optional<QList<AccountRow>> AccountList(cQORDDatabase &db)
{
    QList<AccountRow> rows;
    const bool ok = db.SQLSelectEach(kSelectAccountList, {}, [&rows](const SqlColumn *columns, int count) {
        if (count == kAccountColumns)
            rows.append(accountRow(columns));
    });
    // The query can fail after some rows have been handed over; the partial list is dropped, so a
    // caller never takes it for the whole one.
    if (!ok)
        return std::nullopt;
    return rows;
}

std::optional<AccountRow> FindAccountRow(cQORDDatabase &db, const SqlValue &id)
{
    std::optional<AccountRow> found;
    db.SQLSelectEach(kSelectAccountRow, {id}, [&found](const SqlColumn *columns, int count) {
        if (!found && count == kAccountColumns)
            found = accountRow(columns);
    });
    return found;
}

// Each entry is the name, then the user name. The query has no ORDER BY, so callers must not rely
// on the order of the list.
std::optional<QList<ListedAccount>> UserList(cQORDDatabase &db)
{
    QList<ListedAccount> rows;
    const bool ok = db.SQLSelectEach(kSelectUserList, {}, [&rows](const SqlColumn *columns, int count) {
        if (count == 2)
            rows.append({columnValue(columns[0]).toUtf8(), columnValue(columns[1]).toUtf8()});
    });
    if (!ok)
        return std::nullopt;
    return rows;
}

// Takes the password as entered and encrypts it, whereas UpdatePassword expects it in its stored
// form. The count goes up even when no row has this id; that costs no more than a fresh read of
// remembered logins.
bool UpdateAccount(cQORDDatabase &db, const SqlValue &id, const QString &password, const SqlValue &name,
                   const SqlValue &emailaddress)
{
    const bool ok = db.SQLExecute(kUpdateAccount, {gQORDEncrypt(password), name, emailaddress, id});
    if (ok)
        db.CountAccountChange();
    return ok;
}

bool UpdateAccountContact(cQORDDatabase &db, const SqlValue &id, const SqlValue &name, const SqlValue &emailaddress)
{
    return db.SQLExecute(kUpdateAccountContact, {name, emailaddress, id});
}

// Deletes the account and the notes addressed to it together or not at all. It runs its own
// transaction, and Begin first commits any implicit work the caller has pending, which a later
// failure here no longer undoes.
bool DeleteAccount(cQORDDatabase &db, const SqlValue &id)
{
    if (!db.Begin())
        return false;
    if (db.SQLExecute(kDeleteNotesOfAccount, {id}) && db.SQLExecute(kDeleteAccount, {id})) {
        // Counted before the commit, so no login read earlier is used afterwards. If the commit
        // fails, the rolled-back transaction raises the count once more.
        db.CountAccountChange();
        return db.Commit();
    }
    // Undoes the notes' deletion when the account's fails, and keeps the failed statement's error
    // for the caller; a plain Rollback would replace it.
    db.Abandon();
    return false;
}

// Binds storedPassword unchanged, so the caller must pass it as the table holds it, already
// encrypted. True says that the statement ran, not that an account of this name exists.
bool UpdatePassword(cQORDDatabase &db, const QByteArray &username, const QString &storedPassword)
{
    const bool ok = db.SQLExecute(kUpdatePassword, {storedPassword, username});
    if (ok)
        db.CountAccountChange();
    return ok;
}

bool UpdateContact(cQORDDatabase &db, const QByteArray &username, const QByteArray &name,
                   const QByteArray &emailaddress)
{
    return db.SQLExecute(kUpdateContact, {name, emailaddress, username});
}

// The sixteen values follow the column list of kInsertNote by position; two swapped here would be
// stored in each other's column without an error.
bool InsertNote(cQORDDatabase &db, const NewNote &n)
{
    return db.SQLExecute(kInsertNote, {n.useridfrom, n.useridto, n.priority, n.type, n.loaded, n.creationdate,
                                       n.modifieddate, n.loadeddate, n.alarmdate, n.deliverydate, n.localnoteid,
                                       n.category, n.theme, n.themeattributes, n.note, n.crc});
}

// Visits every due note in one pass: the id bounds span the whole 64-bit range and the limit of -1
// means none.
bool VisitDueNotes(cQORDDatabase &db, qint32 useridto, const QString &nowUTC, DueNoteVisitor visit)
{
    return VisitDueNotePage(db, useridto, nowUTC.toUtf8(), std::numeric_limits<qint64>::min(),
                            std::numeric_limits<qint64>::max(), -1, LocalIds::Read, visit);
}

// Visits due notes in id order, from fromId to toId with both ends included. The next page
// therefore starts one above the last id seen: after a page that ends at id 40, pass 41, or note
// 40 is delivered twice. The visitor reads straight from the statement, so it must not use this
// connection and must copy whatever text it keeps.
bool VisitDueNotePage(cQORDDatabase &db, qint32 useridto, const QByteArray &nowUTC, qint64 fromId, qint64 toId,
                      int limit, LocalIds localIds, DueNoteVisitor visit)
{
    // The order is that of ?1 to ?5 in the page statements. The array lives on the stack, so no
    // list is allocated for a page.
    const SqlValue values[] = {useridto, nowUTC, fromId, toId, limit};
    // The statement and the expected number of columns depend on the same choice. If they
    // disagreed, the check would drop every row and the call would still return true.
    return db.SQLSelectRows(
        localIds == LocalIds::Read ? kSelectDuePage : kSelectDuePageUnreported, values,
        [visit, columns = localIds == LocalIds::Read ? kDueColumns : kDueColumns - 1](const SqlRowView &row) {
            if (row.count() == columns)
                visit(DueNote(row));
        });
}

// The count and the highest id come from one statement, so they describe the same moment. Passing
// maxId as toId then keeps notes inserted later out of the pages.
std::optional<NoteCount> CountDueNotes(cQORDDatabase &db, qint32 useridto, const QByteArray &nowUTC)
{
    return noteCount(db, kCountDue, {useridto, nowUTC});
}

bool VisitDueNoteIds(cQORDDatabase &db, qint32 useridto, const QByteArray &nowUTC,
                     const std::function<void(qint64 id)> &visit)
{
    return db.SQLSelectEach(kSelectDueIds, {useridto, nowUTC}, [&visit](const SqlColumn *c, int count) {
        if (count == 1)
            visit(c[0].integer);
    });
}

// nowUTC only decides whether the note counts as marked at this moment; it does not hold back a
// note with a later delivery date. When the note does not exist or belongs to someone else, the
// call returns true without a visit.
bool VisitDueNote(cQORDDatabase &db, qint64 noteId, qint32 useridto, const QByteArray &nowUTC, DueNoteVisitor visit)
{
    return db.SQLSelectRows(kSelectDueOne, {useridto, nowUTC, noteId}, [visit](const SqlRowView &row) {
        if (row.count() == kDueColumns)
            visit(DueNote(row));
    });
}

std::optional<QList<SentNote>> SentNotes(cQORDDatabase &db, qint32 useridfrom)
{
    QList<SentNote> notes;
    const bool ok =
        VisitSentNotePage(db, useridfrom, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), -1,
                          [&notes](const SentNote &note) { notes.append(note); });
    if (!ok)
        return std::nullopt;
    return notes;
}

// Pages work as in VisitDueNotePage, with both bounds included, but the delivery date is not
// tested: notes still waiting to be delivered are visited too.
bool VisitSentNotePage(cQORDDatabase &db, qint32 useridfrom, qint64 fromId, qint64 toId, int limit,
                       const std::function<void(const SentNote &note)> &visit)
{
    return db.SQLSelectEach(kSelectSentPage, {useridfrom, fromId, toId, limit},
                            [&visit](const SqlColumn *c, int count) {
                                if (count == 4)
                                    visit({.id = c[0].integer,
                                           .loadeddate = text(c[1]),
                                           .deliverydate = text(c[2]),
                                           .localnoteid = text(c[3])});
                            });
}

std::optional<NoteCount> CountSentNotes(cQORDDatabase &db, qint32 useridfrom)
{
    return noteCount(db, kCountSent, {useridfrom});
}

// Finds the note only when it is addressed to useridto, so another account's note looks the same
// as a missing one. A failed query gives nullopt too.
std::optional<RefreshedNote> NoteTo(cQORDDatabase &db, qint64 noteId, qint32 useridto)
{
    std::optional<RefreshedNote> found;
    db.SQLSelectEach(kSelectRefreshed, {noteId, useridto}, [&found](const SqlColumn *c, int count) {
        if (!found && count == 7)
            found = RefreshedNote{.id = c[0].integer,
                                  .type = text(c[1]),
                                  .modifieddate = text(c[2]),
                                  .note = text(c[3]),
                                  .deliverydate = text(c[4]),
                                  .localnoteid = text(c[5]),
                                  .alarmdate = text(c[6])};
    });
    return found;
}

// The id and the recipient must both match. For a note of another account no row changes and the
// result is still true; a caller that needs to know compares TotalChanges before and after.
bool UpdateNote(cQORDDatabase &db, const NoteChange &c)
{
    return db.SQLExecute(kUpdateNote,
                         {c.note, c.modifieddate, c.theme, c.category, c.crc, c.alarmdate, c.id, c.useridto});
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

// Besides the mark, this replaces the note's local id with a dot, so the original local id can no
// longer be read from the store afterwards.
bool MarkLoadedReported(cQORDDatabase &db, qint64 noteId, const QString &nowUTC)
{
    return db.SQLExecute(kMarkLoadedReported, {"Y", nowUTC, ".", noteId});
}

// Marks up to kMarkChunk notes of one recipient with one statement. For the ids 57, 40 and 42 it
// walks that recipient's notes from 40 to 57; note 50 lies in the range but matches no WHEN, so
// the CASE gives NULL and the note is left alone. The ids may come in any order.
bool MarkManyLoaded(cQORDDatabase &db, qint32 useridto, std::span<const qint64> noteIds, const QString &nowUTC)
{
    // Q_ASSERT checks only in debug builds, so callers must keep to 1 to 16 ids themselves: an
    // empty span has no lowest or highest id to read, and ids beyond the sixteenth would not be
    // marked.
    Q_ASSERT(!noteIds.empty() && noteIds.size() <= kMarkChunk);
    const auto [low, high] = std::minmax_element(noteIds.begin(), noteIds.end());
    SqlValues values{"Y", nowUTC, useridto, *low, *high};
    values.reserve(5 + kMarkChunk);
    // All 16 places are bound in every call, so the one prepared statement serves any number of
    // ids. With three ids, ?6 to ?8 hold them and ?9 to ?21 are NULL, which equals no id.
    for (qsizetype i = 0; i < kMarkChunk; ++i)
        values.append(i < qsizetype(noteIds.size()) ? SqlValue(noteIds[size_t(i)]) : SqlValue(nullptr));
    return db.SQLExecute(kMarkManyLoaded, values);
}

bool DeleteNote(cQORDDatabase &db, const SqlValue &noteId, qint32 useridto)
{
    return db.SQLExecute(kDeleteOne, {noteId, useridto});
}

bool DeleteNotesTo(cQORDDatabase &db, qint32 useridto)
{
    return db.SQLExecute(kDeleteAllTo, {useridto});
}

// Deletes only notes whose mark is exactly Y; those with another value or NULL there stay for a
// later delivery.
bool DeleteLoadedNotesTo(cQORDDatabase &db, qint32 useridto)
{
    return db.SQLExecute(kDeleteLoadedTo, {useridto, "Y"});
}

} // namespace server::store
