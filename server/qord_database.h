// SPDX-License-Identifier: MIT
// The note store's connection: a small class over libsqlite3.
//
// Transaction model
// - Every statement run by SQLExecute joins one implicit transaction, which is
//   opened by the first write after the last Commit and ended by Commit (or by
//   Close, which commits what is pending). Commit with nothing pending is a
//   no-op: it succeeds, clears the error code and writes nothing.
// - A statement that fails leaves no partial change of its own (SQLite's
//   statement journal); the writes before it in the same transaction stay
//   pending until Commit or Rollback.
// - Begin opens an explicit transaction for work that must happen entirely or
//   not at all (it commits any pending implicit work first); Commit ends it,
//   Rollback undoes it. Rollback with nothing pending is a no-op as well.
// - A Commit that fails rolls the pending work back, so a failed change is
//   never committed later together with other work.
// - The connection runs with journal_mode=WAL and synchronous=FULL: once
//   Commit has returned true the change survives a crash or power loss.
// - BeginUnsynced opens an explicit transaction whose Commit does not wait
//   for the disk (synchronous=NORMAL for that one transaction, FULL again as
//   soon as it has ended, however it ended). WAL keeps the store consistent:
//   after a crash such work is there whole or not at all. It is for work that
//   no one has been told of and that a later request redoes when it is lost.
// - Savepoints mark a part of the open transaction that can be undone alone.
// - A request scope (BeginRequest .. EndRequest) is one request's part of a
//   transaction shared by many. Its changes since the scope began or since
//   its last Commit are under a savepoint of their own, opened by the first
//   change. Inside the scope Begin and BeginUnsynced do nothing, Commit
//   ends that savepoint and keeps the work pending in the shared
//   transaction, and Rollback undoes the work since the last Commit alone:
//   the model above, with the shared transaction's commit still to come.
//   Commit fails (and undoes that work) when it left a deferred constraint
//   unresolved, which the shared commit would refuse. EndRequest is the
//   scope's last Commit (or Rollback). Whoever opened the shared
//   transaction commits it.
// - Abandoned counts the transactions that ended without storing their
//   work: rolled back, a failed commit, or ended by SQLite itself after a
//   failing statement. Who holds answers for a transaction compares it
//   before answering.
// - The file stays open to other readers while the connection runs (WAL
//   with its shared-memory index), so the standard SQLite tools can read or
//   back up the store at any time. Two programs never serve one store: the
//   start-up holds a lock file in the data folder.
//
// Statements are prepared once and kept, keyed by their SQL text. A text
// prepared for the first time is also remembered by its storage, so a
// constant text is found again without hashing it; a text built anew at
// each call is found by its hash and adds no entry. Values are always
// bound, never pasted into the text. SQLSelect reads its result rows
// whole before it returns, so nothing stays stepping between events.
//
// ErrorCode and ErrorMessage describe the last operation: SQLite's primary
// result code (0 for success) and its message (empty when the code is 0).
// LastStatementSQL is the statement as prepared, with its placeholders (the
// bound values never appear in it), for the SQL error log.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace server {

// One bound value or one column value: NULL, integer, real or text. Text is
// held as bytes exactly as given or stored, never re-encoded: a client's
// bytes that are no UTF-8 are bound and read back unchanged (a BLOB column
// reads as text too).
class SqlValue {
public:
    enum class Kind { Null, Integer, Real, Text };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(int v) : m_kind(Kind::Integer), m_int(v) {}
    SqlValue(qint64 v) : m_kind(Kind::Integer), m_int(v) {}
    SqlValue(double v) : m_kind(Kind::Real), m_real(v) {}
    SqlValue(const QString &v) : m_kind(Kind::Text), m_text(v.toUtf8()) {}
    SqlValue(const char *utf8) : m_kind(Kind::Text), m_text(utf8) {}
    // Bytes taken as text unchanged, whatever their encoding.
    SqlValue(const QByteArray &bytes) : m_kind(Kind::Text), m_text(bytes) {}

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }

    // Integer value; a real is truncated, a text read by SQLite's rules is
    // not attempted: text and NULL give 0.
    qint64 toInteger() const;
    double toReal() const;
    // The text: as stored for a text (read as UTF-8), plain decimal for an
    // integer, the shortest round-trip form for a real, empty for NULL.
    QString toText() const;
    // The same as bytes; a text's bytes exactly as stored.
    QByteArray toUtf8() const;

    bool operator==(const SqlValue &other) const;

private:
    Kind m_kind = Kind::Null;
    qint64 m_int = 0;
    double m_real = 0.0;
    QByteArray m_text;
};

using SqlValues = QList<SqlValue>;
using SqlRow = QList<SqlValue>;

// One column of a row as a visitor sees it. The text (a text's or a blob's
// bytes, nothing for the other kinds) lives only until the visitor returns.
struct SqlColumn {
    SqlValue::Kind kind = SqlValue::Kind::Null;
    qint64 integer = 0;
    double real = 0.0;
    const char *text = nullptr;
    qsizetype size = 0;
};
// Called once for every result row, with all its columns.
using SqlRowVisitor = std::function<void(const SqlColumn *columns, int count)>;

// The rows of a query, read whole.
struct SqlResult {
    QList<QByteArray> columns; // column names, in order
    QList<SqlRow> rows;
    int rowCount() const { return int(rows.size()); }
};

class cQORDDatabase {
public:
    cQORDDatabase() = default;
    ~cQORDDatabase(); // Close
    cQORDDatabase(const cQORDDatabase &) = delete;
    cQORDDatabase &operator=(const cQORDDatabase &) = delete;

    // The file this connection uses.
    QString DatabaseFile;

    // Opens the existing file DatabaseFile. Never creates a file: a missing
    // file, an empty file, one that is not an SQLite database and one that
    // another connection holds answer false and leave the connection closed.
    // The file is checked (PRAGMA quick_check) before anything writes to
    // it; one that fails the check answers false as well, and is left
    // unchanged.
    bool Connect();
    // After a failed Connect: the file is no database or failed the check
    // (the error message says why). Such a file must not be served.
    bool StoreDamaged() const { return m_damaged; }
    // Creates DatabaseFile (readable by its owner only) and connects. An
    // existing empty file is taken over; false when a non-empty file exists
    // or the file cannot be made.
    bool CreateDatabaseFile();
    // Commits what is pending and closes. Closing a closed connection does
    // nothing. False when the final commit failed: the pending work is
    // rolled back and the error describes the commit.
    bool Close();
    bool IsConnected() const { return m_db != nullptr; }

    // A statement without result rows. True on success.
    bool SQLExecute(const QString &sql, const SqlValues &values = {});
    // A query; nullopt when it fails (bad statement, store error, closed).
    std::optional<SqlResult> SQLSelect(const QString &sql, const SqlValues &values = {});
    // The same query handing each row to `visit` as it is stepped, without
    // making values of its columns; false when it fails. The visitor must not
    // use this connection.
    bool SQLSelectEach(const QString &sql, const SqlValues &values, const SqlRowVisitor &visit);

    bool Begin();
    bool BeginUnsynced();
    bool Commit();
    bool Rollback();
    // Rolls back after a failed step and keeps that step's error, so the
    // caller reports the first failure and not the roll-back's outcome.
    void Abandon();
    // name: one of the program's fixed identifiers, never outside text.
    bool Savepoint(const char *name);
    bool ReleaseSavepoint(const char *name);
    // Undoes the work since the savepoint and releases it.
    bool RollbackToSavepoint(const char *name);
    // A request's part of the open transaction (a transaction is begun when
    // none is open); EndRequest keeps it (keep) or undoes it, and leaves the
    // scope either way. False when the savepoint's statement fails.
    bool BeginRequest();
    bool EndRequest(bool keep);
    bool InRequest() const { return m_inRequest; }
    quint64 Abandoned() const { return m_abandoned; }
    // Rows changed by the statements since the connection opened.
    qint64 TotalChanges() const;
    // True while a transaction (implicit or explicit) is open.
    bool InTransaction() const;
    // True while a transaction of BeginUnsynced is open.
    bool InUnsyncedTransaction() const { return InTransaction() && !m_fullSync; }

    int ErrorCode() const { return m_errorCode; }
    QString ErrorMessage() const { return m_errorMessage; }
    // The statement of the last SQLExecute/SQLSelect as prepared (placeholders
    // in place of values); the given text when it could not be prepared. When
    // a transaction step failed after it ("BEGIN", "COMMIT", "ROLLBACK", a
    // savepoint's or a setting's statement), that step's text: the statement
    // the error belongs to.
    QString LastStatementSQL() const;
    qint64 LastRowID() const;
    // The entries of the statement cache, by text and by storage.
    qsizetype CacheEntries() const { return m_statements.size() + m_byStorage.size(); }

private:
    bool selectRows(const QString &sql, const SqlValues &values, const SqlRowVisitor &visit,
                    QList<QByteArray> *columnNames);
    static constexpr qsizetype kMaxCachedStatements = 256;

    sqlite3_stmt *prepared(const QString &sql);
    bool bindAll(sqlite3_stmt *stmt, const SqlValues &values);
    bool execRaw(const QString &sql);
    struct SavepointTexts {
        QString save, release, rollbackTo;
    };
    const SavepointTexts &savepointTexts(const char *name);
    bool transactionEnded(bool ok);
    // The request scope's commit: what the shared commit would refuse of its
    // work is refused now and undone.
    bool requestCommit();
    bool openRequestPart();
    bool undoRequestPart();
    bool deferredViolations() const;
    // After a failed step: SQLite may have ended the whole transaction.
    void countIfEnded(bool wasInTransaction);
    bool commitPending();
    bool setFullSync(bool full);
    void setError(int code);
    void setError(int code, const QString &message);
    // The error and its statement, kept across the clean-up after a failure.
    struct Failure {
        int code = 0;
        QString message;
        QString sql;
    };
    Failure failure() const;
    void restore(const Failure &f);
    void statementFailed(const QString &sql);
    void clearError();
    bool checkStore();
    bool configure();
    void finalizeAll();

    sqlite3 *m_db = nullptr;
    QHash<QString, sqlite3_stmt *> m_statements;
    // The same statements by the storage of the text last given for them.
    struct StoredText {
        QString text; // shares that storage, which so stays alive
        sqlite3_stmt *stmt = nullptr;
    };
    QHash<const QChar *, StoredText> m_byStorage;
    QHash<const char *, SavepointTexts> m_savepoints; // by the name's literal
    int m_errorCode = 0;
    QString m_errorMessage;
    // The last statement: its cached statement (the text is made only when
    // asked for), or the text given when it could not be prepared.
    sqlite3_stmt *m_lastStmt = nullptr;
    QString m_lastSql;
    bool m_fullSync = true; // synchronous=FULL is in force
    bool m_damaged = false; // the last Connect found the file damaged
    bool m_inRequest = false;
    bool m_requestPart = false;         // the request's savepoint is open
    bool m_violationsAtRequest = false; // deferred constraints open at its start
    quint64 m_abandoned = 0;
};

} // namespace server
