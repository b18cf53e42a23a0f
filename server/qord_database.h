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
//   Commit is always SQL's COMMIT, nothing else.
// - A Commit that fails rolls the pending work back, so a failed change is
//   never committed later together with other work.
// - The connection runs with journal_mode=WAL and synchronous=FULL: once
//   Commit has returned true the change survives a crash or power loss.
// - Begin(Sync::Normal) opens a transaction whose Commit does not wait for
//   the disk (synchronous=NORMAL for that one transaction, FULL again as soon
//   as it has ended, however it ended). WAL keeps the store consistent: after
//   a crash such work is there whole or not at all. It is for work that no
//   one has been told of and that a later request redoes when it is lost.
// - Savepoints mark a part of the open transaction that can be undone alone.
// - A write watch, when one is set, is told before every writing statement
//   and savepoint that runs inside an open transaction, and may refuse it:
//   a request that shares a transaction with others opens its own savepoint
//   this way at its first change only (RequestScope).
// - Abandoned counts the transactions that ended without storing their
//   work: rolled back, a failed commit, or ended by SQLite itself after a
//   failing statement. Who holds answers for a transaction compares it
//   before answering.
// - A store found damaged while serving (SQLITE_CORRUPT or SQLITE_NOTADB
//   from any step) stays marked: Damaged() says so, and the service stops
//   serving it instead of answering from it. A full disk (SQLITE_FULL, or an
//   I/O error whose cause is ENOSPC) is marked until a transaction that
//   wrote is committed again.
// - The file stays open to other readers while the connection runs (WAL
//   with its shared-memory index), so the standard SQLite tools can read or
//   copy the store at any time. Two programs never serve one store: the
//   start-up holds a lock file in the data folder.
//
// Statements are prepared once and kept, by their text (StatementCache).
// Values are always bound, never pasted into the text. SQLSelect reads its
// result rows whole before it returns, so nothing stays stepping between
// events.
//
// ErrorCode and ErrorMessage describe the last operation: SQLite's primary
// result code (0 for success) and its message (empty when the code is 0).
// LastStatementSQL is the statement as prepared, with its placeholders (the
// bound values never appear in it), for the SQL error log.
#pragma once

#include "server/account_logins.h"
#include "server/function_ref.h"
#include "server/sql_value.h"
#include "server/statement_cache.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <span>

struct sqlite3;
struct sqlite3_stmt;

namespace server {

class cPassCheckpoint;

// A result row while its visitor runs, its columns read one by one straight
// from the statement: a column is taken only when asked for, as SqlColumn
// gives it (a text's bytes live until the visitor returns).
class SqlRowView {
public:
    SqlRowView(sqlite3_stmt *stmt, int count) : m_stmt(stmt), m_count(count) {}
    int count() const { return m_count; }
    // 0 <= c < count().
    SqlColumn column(int c) const;
    // The columns from `from` on, as many as `out` holds, in one call; those
    // beyond the row's end are NULL.
    void columns(int from, std::span<SqlColumn> out) const;

private:
    sqlite3_stmt *m_stmt;
    int m_count;
};
using SqlRowViewVisitor = FunctionRef<void(const SqlRowView &row)>;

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
    // (the error message says why). Such a file must not be served. The
    // same mark as Damaged, which a step while serving sets too.
    bool StoreDamaged() const { return m_damaged; }
    // Creates DatabaseFile (readable by its owner only) and connects. An
    // existing empty file is taken over; false when a non-empty file exists
    // or the file cannot be made.
    bool CreateDatabaseFile();
    // Commits what is pending and closes. Closing a closed connection does
    // nothing. False when the final commit failed: the pending work is
    // rolled back and the error describes the commit. A damaged store gets
    // no commit and no checkpoint: what is pending is rolled back.
    bool Close();
    bool IsConnected() const { return m_db != nullptr; }

    // A statement without result rows. True on success.
    bool SQLExecute(const SqlText &sql, const SqlValues &values = {});
    // A query; nullopt when it fails (bad statement, store error, closed).
    std::optional<SqlResult> SQLSelect(const SqlText &sql, const SqlValues &values = {});
    // The same query handing each row to `visit` as it is stepped, without
    // making values of its columns; false when it fails. The visitor must not
    // use this connection.
    bool SQLSelectEach(const SqlText &sql, const SqlValues &values, const SqlRowVisitor &visit);
    // The same, each row handed over as it stands in the statement: the
    // visitor reads the columns it needs, each once, without a row of
    // columns made first.
    bool SQLSelectRows(const SqlText &sql, const SqlValues &values, SqlRowViewVisitor visit);
    // The same with values the caller holds (on its stack): no list is made.
    bool SQLSelectRows(const SqlText &sql, std::span<const SqlValue> values, SqlRowViewVisitor visit);

    enum class Sync { Full, Normal };
    bool Begin(Sync sync = Sync::Full);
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
    // The same after a failed step, keeping that step's error (as Abandon).
    bool AbandonSavepoint(const char *name);
    // The store cannot be trusted any more (a sync of its log failed): it is
    // treated as damaged, for that reason.
    void SetDamaged(const QString &reason);
    // Sets the failure the caller found itself (a check of its own), so it
    // is reported like SQLite's: code, message and the statement it
    // belongs to.
    void SetFailure(int code, const QString &message, const QString &statement);

    // Told before each writing statement or savepoint inside an open
    // transaction; false refuses the statement (the watch has set the error).
    class WriteWatch {
    public:
        virtual bool BeforeWrite(cQORDDatabase &db) = 0;

    protected:
        ~WriteWatch() = default;
    };
    // One watch at a time; nullptr: none. Not owned.
    void SetWriteWatch(WriteWatch *watch) { m_watch = watch; }
    WriteWatch *writeWatch() const { return m_watch; }

    quint64 Abandoned() const { return m_abandoned; }
    // Changes that can make a user name name another account, or none, or
    // give its account another stored password: an account added, deleted or
    // given a new password, every savepoint undone and every transaction that
    // ended without being stored (either may have held such a change). What
    // was read of a user name's account while this stays the same is still
    // right. Name and e-mail changes do not count: no user name is read by
    // them.
    quint64 AccountsChanged() const { return m_accountsChanged + m_abandoned + m_savepointsUndone; }
    // An account was added, deleted or given a new password just now (after
    // its statement ran). Whatever changes the user table counts here.
    void CountAccountChange() { ++m_accountsChanged; }
    // The accounts of user names as read last, while AccountsChanged stays.
    // Emptied when the connection closes.
    store::AccountLogins &Logins() { return m_logins; }
    // A read answered from what the connection keeps (Logins): the error and
    // the last statement are left as that statement would leave them.
    void ReadFromMemory(const SqlText &sql);
    // True while deferred foreign-key constraints are left unresolved: a
    // commit now would fail.
    bool DeferredViolations() const;
    // Rows changed by the statements since the connection opened.
    qint64 TotalChanges() const;
    // True while a transaction (implicit or explicit) is open.
    bool InTransaction() const;
    // True while a transaction of Begin(Sync::Normal) is open.
    bool InUnsyncedTransaction() const { return InTransaction() && !m_fullSync; }

    // SQLite said the store is damaged (SQLITE_CORRUPT, SQLITE_NOTADB) at some
    // step since the connection opened; the reason is its message then.
    bool Damaged() const { return m_damaged; }
    QString DamageReason() const { return m_damageReason; }
    // A write failed for want of space and no transaction that wrote has
    // been committed since.
    bool DiskFull() const { return m_diskFull; }
    // Foreign-key constraints are enforced: only then can a statement leave
    // a deferred violation that a commit would refuse.
    bool ForeignKeysOn() const;

    int ErrorCode() const { return m_errorCode; }
    QString ErrorMessage() const { return m_errorMessage; }
    // The statement of the last SQLExecute/SQLSelect as prepared (placeholders
    // in place of values); the given text when it could not be prepared. When
    // a transaction step failed after it ("BEGIN", "COMMIT", "ROLLBACK", a
    // savepoint's or a setting's statement), that step's text: the statement
    // the error belongs to.
    QString LastStatementSQL() const;
    qint64 LastRowID() const;
    // Statements in the cache.
    qsizetype CacheEntries() const { return m_cache.size(); }

private:
    friend class cPassCheckpoint; // makes this connection's checkpoints

    // False, with the error set, while no connection is open.
    bool requireOpen();
    bool selectRows(const SqlText &sql, std::span<const SqlValue> values, const SqlRowVisitor &visit,
                    QList<QByteArray> *columnNames);
    bool selectRows(const SqlText &sql, std::span<const SqlValue> values, SqlRowViewVisitor visit,
                    QList<QByteArray> *columnNames);
    bool bindAll(sqlite3_stmt *stmt, std::span<const SqlValue> values);
    bool execRaw(const SqlText &sql);
    struct SavepointTexts {
        SqlText save, release, rollbackTo;
    };
    const SavepointTexts &savepointTexts(const char *name);
    bool transactionEnded(bool ok);
    // After a failed step: SQLite may have ended the whole transaction.
    void countIfEnded(bool wasInTransaction);
    bool commitPending();
    bool setFullSync(bool full);
    void setError(int code);
    void setError(int code, const QString &message);
    // Marks a damaged store or a full disk from a failed step's code.
    void noteCause(int primary);
    // The error and its statement, kept across the clean-up after a failure.
    struct Failure {
        int code = 0;
        QString message;
        QString sql;
    };
    Failure failure() const;
    void restore(const Failure &f);
    void statementFailed(const SqlText &sql);
    void clearError();
    bool checkStore();
    bool configure();
    void finalizeAll();
    bool openFile(const QByteArray &path);

    sqlite3 *m_db = nullptr;
    StatementCache m_cache;
    QHash<const char *, SavepointTexts> m_savepoints; // by the name's literal
    int m_errorCode = 0;
    QString m_errorMessage;
    // The last statement: its cached statement (the text is made only when
    // asked for), or the text given when it could not be prepared.
    sqlite3_stmt *m_lastStmt = nullptr;
    QString m_lastSql;
    bool m_fullSync = true; // synchronous=FULL is in force
    bool m_damaged = false; // the last Connect, or a step while serving, found the file damaged
    QString m_damageReason;
    bool m_diskFull = false;
    WriteWatch *m_watch = nullptr;
    cPassCheckpoint *m_checkpoints = nullptr; // makes the checkpoints; stopped before the close
    quint64 m_abandoned = 0;
    quint64 m_accountsChanged = 0;
    quint64 m_savepointsUndone = 0;
    store::AccountLogins m_logins;
};

} // namespace server
