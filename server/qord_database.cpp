// SPDX-License-Identifier: MIT
#include "server/qord_database.h"

#include "server/log_writes.h"
#include "server/pass_checkpoint.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVarLengthArray>
#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace server {

namespace {
// The store's connection is used from the loop only (the checkpoints' own
// one from their thread only): SQLite need not lock it around every call.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

const SqlText kBegin("BEGIN");
const SqlText kCommit("COMMIT");
const SqlText kRollback("ROLLBACK");
const SqlText kSyncFull("PRAGMA synchronous=FULL");
const SqlText kSyncNormal("PRAGMA synchronous=NORMAL");
const SqlText kQuickCheck("PRAGMA quick_check");
} // namespace

cQORDDatabase::~cQORDDatabase()
{
    Close();
}

void cQORDDatabase::clearError()
{
    m_errorCode = 0;
    m_errorMessage.clear();
}

void cQORDDatabase::setError(int code)
{
    if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW) {
        clearError();
        return;
    }
    m_errorCode = code & 0xff;
    m_errorMessage = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(code));
    noteCause(m_errorCode);
}

void cQORDDatabase::noteCause(int primary)
{
    if (!m_db)
        return;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        if (!m_damaged)
            m_damageReason = m_errorMessage;
        m_damaged = true;
    } else if (primary == SQLITE_FULL || (primary == SQLITE_IOERR && sqlite3_system_errno(m_db) == ENOSPC)) {
        // SQLite reports a short write with ENOSPC as SQLITE_FULL, but a
        // failed sync or truncation of a full file system only as an I/O
        // error whose cause the system error tells.
        m_diskFull = true;
    }
}

void cQORDDatabase::setError(int code, const QString &message)
{
    m_errorCode = code;
    m_errorMessage = code ? message : QString();
}

bool cQORDDatabase::requireOpen()
{
    if (m_db)
        return true;
    setError(SQLITE_MISUSE, QStringLiteral("no connection"));
    return false;
}

cQORDDatabase::Failure cQORDDatabase::failure() const
{
    return {m_errorCode, m_errorMessage, LastStatementSQL()};
}

void cQORDDatabase::restore(const Failure &f)
{
    setError(f.code, f.message);
    m_lastStmt = nullptr;
    m_lastSql = f.sql;
}

void cQORDDatabase::SetDamaged(const QString &reason)
{
    if (!m_damaged)
        m_damageReason = reason;
    m_damaged = true;
}

void cQORDDatabase::SetFailure(int code, const QString &message, const QString &statement)
{
    restore({code, message, statement});
}

void cQORDDatabase::statementFailed(const SqlText &sql)
{
    // A transaction step (BEGIN, COMMIT, a savepoint, a setting) that fails
    // is the statement the error belongs to; one that succeeds leaves the
    // last statement as it was.
    m_lastStmt = nullptr;
    m_lastSql = QString::fromUtf8(sql.utf8());
}

bool cQORDDatabase::configure()
{
    // A file that is not a database fails here, before anything writes to it.
    if (!execRaw("SELECT count(*) FROM sqlite_master"))
        return false;
    // WAL makes commits cheap; FULL syncs at every commit, so an answered
    // change survives a power loss.
    if (!execRaw("PRAGMA journal_mode=WAL"))
        return false;
    m_fullSync = false;
    return setFullSync(true);
}

bool cQORDDatabase::setFullSync(bool full)
{
    if (m_fullSync == full)
        return true;
    // SQLite refuses a change of the setting inside a transaction.
    if (!execRaw(full ? kSyncFull : kSyncNormal))
        return false;
    m_fullSync = full;
    return true;
}

bool cQORDDatabase::openFile(const QByteArray &path)
{
    // The program reads no memory statistics of SQLite, whose keeping
    // takes a global lock at every allocation and release. Set before
    // SQLite's first use only; once it is in use, the setting is refused and
    // nothing changes.
    static const int statistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(statistics);
    m_damaged = false;
    m_damageReason.clear();
    m_diskFull = false;
    const int rc = sqlite3_open_v2(path.constData(), &m_db, kOpenFlags, LogWritesVfs());
    if (rc == SQLITE_OK && checkStore() && configure()) {
        clearError();
        return true;
    }
    if (rc != SQLITE_OK)
        setError(rc);
    const Failure f = failure();
    finalizeAll();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    setError(f.code, f.message);
    return false;
}

bool cQORDDatabase::Connect()
{
    if (m_db)
        return true;
    const QFileInfo info(DatabaseFile);
    if (DatabaseFile.isEmpty() || !info.exists() || !info.isFile()) {
        setError(SQLITE_CANTOPEN, QStringLiteral("unable to open database file"));
        return false;
    }
    if (info.size() == 0) {
        // An empty file is what an interrupted creation leaves; taking it
        // would give a store without tables.
        setError(SQLITE_NOTADB, QStringLiteral("file is not a database"));
        return false;
    }
    const QString wal = DatabaseFile + QStringLiteral("-wal");
    const QString shm = DatabaseFile + QStringLiteral("-shm");
    const bool walFound = QFileInfo::exists(wal);
    const bool shmFound = QFileInfo::exists(shm);
    if (openFile(QFile::encodeName(DatabaseFile)))
        return true;
    // Reading a store in WAL mode makes an empty log and the index beside
    // it; a damaged store's folder is left as it was found.
    if (m_damaged) {
        if (!walFound && QFileInfo(wal).size() == 0)
            QFile::remove(wal);
        if (!shmFound)
            QFile::remove(shm);
    }
    return false;
}

bool cQORDDatabase::checkStore()
{
    // Until the file is known sound nothing may write to it, not even the
    // checkpoint SQLite makes when a connection closes: a damaged store is
    // left exactly as it was found, for a restore or a closer look.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // quick_check reads every page and every record but leaves out the
    // comparison of indexes with their tables, which costs as much again.
    constexpr qsizetype kShownFindings = 3;
    QStringList findings;
    const bool ran = SQLSelectEach(kQuickCheck, {}, [&findings](const SqlColumn *columns, int count) {
        if (count < 1 || columns[0].kind != SqlValue::Kind::Text)
            return;
        QString line = QString::fromUtf8(columns[0].text, columns[0].size);
        // The first finding comes after a line naming the database
        // ("*** in database main ***"), which says nothing of the damage.
        if (line.startsWith(QLatin1String("*** ")))
            line = line.section(QLatin1Char('\n'), 1);
        if (findings.size() < kShownFindings)
            findings.append(line.simplified());
    });
    if (ran && findings == QStringList{QStringLiteral("ok")}) {
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
        return true;
    }
    // A file that is no database fails before the first finding; a damaged
    // one may give findings and then fail.
    if (!ran && !m_errorMessage.isEmpty())
        findings.append(m_errorMessage);
    const int code = ran ? SQLITE_CORRUPT : m_errorCode;
    // A store that is busy or cannot be read is not known to be damaged.
    m_damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
    setError(code, findings.join(QStringLiteral("; ")));
    m_lastStmt = nullptr;
    m_lastSql = QStringLiteral("PRAGMA quick_check");
    return false;
}

bool cQORDDatabase::CreateDatabaseFile()
{
    if (m_db) {
        setError(SQLITE_MISUSE, QStringLiteral("already connected"));
        return false;
    }
    const QByteArray path = QFile::encodeName(DatabaseFile);
    if (DatabaseFile.isEmpty()) {
        setError(SQLITE_CANTOPEN, QStringLiteral("unable to open database file"));
        return false;
    }
    // Made here, readable by its owner only, before SQLite writes to it:
    // the store holds reversible passwords.
    // An existing empty file (an interrupted creation) is taken over; any
    // other existing file is refused.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) {
        if (fd >= 0)
            ::close(fd);
        setError(SQLITE_CANTOPEN, QStringLiteral("unable to create database file"));
        return false;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    if (openFile(path))
        return true;
    ::unlink(path.constData());
    return false;
}

void cQORDDatabase::finalizeAll()
{
    if (m_lastStmt) {
        m_lastSql = QString::fromUtf8(sqlite3_sql(m_lastStmt));
        m_lastStmt = nullptr;
    }
    m_cache.Clear();
}

bool cQORDDatabase::Close()
{
    if (!m_db)
        return true;
    // SQLite's own checkpoints back for the close.
    if (m_checkpoints)
        m_checkpoints->Stop();
    bool ok = true;
    if (m_damaged) {
        // Nothing more goes into a damaged file, not even the checkpoint
        // of the close: it is left for a restore or a closer look.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        if (InTransaction()) {
            ++m_abandoned;
            const Failure f = failure();
            execRaw(kRollback);
            restore(f);
        }
    } else if (InTransaction() && !execRaw(kCommit)) {
        ok = false;
        ++m_abandoned;
        const Failure f = failure();
        execRaw(kRollback);
        restore(f);
    }
    finalizeAll();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_fullSync = true;
    m_logins.Clear();
    return ok;
}

void cQORDDatabase::ReadFromMemory(const SqlText &sql)
{
    m_lastStmt = m_db ? m_cache.Find(sql) : nullptr;
    if (!m_lastStmt)
        m_lastSql = QString::fromUtf8(sql.utf8());
    clearError();
}

QString cQORDDatabase::LastStatementSQL() const
{
    return m_lastStmt ? QString::fromUtf8(sqlite3_sql(m_lastStmt)) : m_lastSql;
}

bool cQORDDatabase::InTransaction() const
{
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

bool cQORDDatabase::bindAll(sqlite3_stmt *stmt, std::span<const SqlValue> values)
{
    for (int i = 0; i < int(values.size()); ++i) {
        const SqlValue &v = values[size_t(i)];
        int rc = SQLITE_OK;
        switch (v.kind()) {
        case SqlValue::Kind::Null:
            rc = sqlite3_bind_null(stmt, i + 1);
            break;
        case SqlValue::Kind::Integer:
            rc = sqlite3_bind_int64(stmt, i + 1, v.toInteger());
            break;
        case SqlValue::Kind::Real:
            rc = sqlite3_bind_double(stmt, i + 1, v.toReal());
            break;
        case SqlValue::Kind::Text: {
            const QByteArray text = v.toUtf8();
            // Never a null pointer, so an empty text binds as '' and not NULL.
            // The text shares the storage of the caller's value, which
            // outlives the statement's run (the bindings are cleared after
            // it): SQLite need not copy it.
            rc = sqlite3_bind_text64(stmt, i + 1, text.constData(), sqlite3_uint64(text.size()), SQLITE_STATIC,
                                     SQLITE_UTF8);
            break;
        }
        }
        if (rc != SQLITE_OK) {
            setError(rc);
            return false;
        }
    }
    return true;
}

bool cQORDDatabase::execRaw(const SqlText &sql)
{
    int rc = SQLITE_OK;
    sqlite3_stmt *stmt = m_cache.Prepared(m_db, sql, &rc);
    if (!stmt) {
        setError(rc);
        statementFailed(sql);
        return false;
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        rc = sqlite3_reset(stmt);
    else
        sqlite3_reset(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
        setError(rc);
        statementFailed(sql);
        countIfEnded(true);
        return false;
    }
    clearError();
    return true;
}

void cQORDDatabase::countIfEnded(bool wasInTransaction)
{
    if (wasInTransaction && !InTransaction())
        ++m_abandoned;
}

bool cQORDDatabase::ForeignKeysOn() const
{
    int on = 0;
    if (m_db)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &on);
    return on != 0;
}

qint64 cQORDDatabase::TotalChanges() const
{
    return m_db ? sqlite3_total_changes64(m_db) : 0;
}

bool cQORDDatabase::DeferredViolations() const
{
    if (!m_db)
        return false;
    int current = 0;
    int highest = 0;
    sqlite3_db_status(m_db, SQLITE_DBSTATUS_DEFERRED_FKS, &current, &highest, 0);
    return current != 0;
}

bool cQORDDatabase::SQLExecute(const SqlText &sql, const SqlValues &values)
{
    return selectRows(
        sql, values, [](const SqlRowView &) {}, nullptr);
}

std::optional<SqlResult> cQORDDatabase::SQLSelect(const SqlText &sql, const SqlValues &values)
{
    SqlResult result;
    const auto append = [&result](const SqlColumn *columns, int count) {
        SqlRow row;
        row.reserve(count);
        for (int c = 0; c < count; ++c) {
            const SqlColumn &column = columns[c];
            switch (column.kind) {
            case SqlValue::Kind::Integer:
                row.append(SqlValue(column.integer));
                break;
            case SqlValue::Kind::Real:
                row.append(SqlValue(column.real));
                break;
            case SqlValue::Kind::Null:
                row.append(SqlValue());
                break;
            case SqlValue::Kind::Text:
                row.append(SqlValue(QByteArray(column.text, column.size)));
                break;
            }
        }
        result.rows.append(std::move(row));
    };
    if (!selectRows(sql, values, append, &result.columns))
        return std::nullopt;
    return result;
}

bool cQORDDatabase::SQLSelectEach(const SqlText &sql, const SqlValues &values, const SqlRowVisitor &visit)
{
    return selectRows(sql, values, visit, nullptr);
}

bool cQORDDatabase::SQLSelectRows(const SqlText &sql, const SqlValues &values, SqlRowViewVisitor visit)
{
    return selectRows(sql, values, visit, nullptr);
}

bool cQORDDatabase::SQLSelectRows(const SqlText &sql, std::span<const SqlValue> values, SqlRowViewVisitor visit)
{
    return selectRows(sql, values, visit, nullptr);
}

namespace {
void readColumn(sqlite3_value *value, SqlColumn &column)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        column.kind = SqlValue::Kind::Integer;
        column.integer = sqlite3_value_int64(value);
        break;
    case SQLITE_FLOAT:
        column.kind = SqlValue::Kind::Real;
        column.real = sqlite3_value_double(value);
        break;
    case SQLITE_NULL:
        break;
    case SQLITE_BLOB:
        column.kind = SqlValue::Kind::Text;
        column.text = static_cast<const char *>(sqlite3_value_blob(value));
        column.size = sqlite3_value_bytes(value);
        break;
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
        column.kind = SqlValue::Kind::Text;
        column.text = text ? text : "";
        column.size = sqlite3_value_bytes(value);
        break;
    }
    }
}
} // namespace

SqlColumn SqlRowView::column(int c) const
{
    SqlColumn column;
    // The column's value taken once and read directly: the connection has
    // no mutex (one thread uses it), so its unprotected value reads as a protected
    // one would, without the entry and exit of a column call for its type,
    // its bytes and its size each.
    readColumn(sqlite3_column_value(m_stmt, c), column);
    return column;
}

void SqlRowView::columns(int from, std::span<SqlColumn> out) const
{
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = SqlColumn();
        if (from + int(i) < m_count)
            readColumn(sqlite3_column_value(m_stmt, from + int(i)), out[i]);
    }
}

bool cQORDDatabase::selectRows(const SqlText &sql, std::span<const SqlValue> values, const SqlRowVisitor &visit,
                               QList<QByteArray> *columnNames)
{
    QVarLengthArray<SqlColumn, 20> row;
    return selectRows(
        sql, values,
        [&](const SqlRowView &view) {
            row.resize(view.count());
            for (int c = 0; c < view.count(); ++c)
                row[c] = view.column(c);
            visit(row.constData(), view.count());
        },
        columnNames);
}

bool cQORDDatabase::selectRows(const SqlText &sql, std::span<const SqlValue> values, SqlRowViewVisitor visit,
                               QList<QByteArray> *columnNames)
{
    m_lastStmt = nullptr;
    if (!m_db) {
        m_lastSql = QString::fromUtf8(sql.utf8());
        return requireOpen();
    }
    // The program's statements are fixed texts; a bound keeps a caller that
    // builds texts from growing the cache without end. Only here, where no
    // cached statement is in use.
    if (m_cache.Full() && !m_cache.Find(sql))
        finalizeAll();
    int rc = SQLITE_OK;
    sqlite3_stmt *stmt = m_cache.Prepared(m_db, sql, &rc);
    if (!stmt) {
        if (rc == StatementCache::kNoStatement)
            setError(SQLITE_MISUSE, QStringLiteral("not an SQL statement"));
        else
            setError(rc);
        m_lastSql = QString::fromUtf8(sql.utf8());
        return false;
    }
    m_lastStmt = stmt;

    // Every write joins the implicit transaction that Commit ends, which is
    // always synced (an unsynced one that SQLite ended on an error leaves
    // NORMAL behind). Inside an open one the watch sees it first.
    if (!sqlite3_stmt_readonly(stmt)) {
        if (sqlite3_get_autocommit(m_db)) {
            if (!setFullSync(true) || !execRaw(kBegin))
                return false;
        } else if (m_watch && !m_watch->BeforeWrite(*this)) {
            return false;
        }
        m_lastStmt = stmt;
    }
    if (!bindAll(stmt, values)) {
        sqlite3_clear_bindings(stmt);
        return false;
    }
    const bool wasInTransaction = sqlite3_get_autocommit(m_db) == 0;

    const int columns = sqlite3_column_count(stmt);
    if (columnNames) {
        for (int c = 0; c < columns; ++c)
            columnNames->append(QByteArray(sqlite3_column_name(stmt, c)));
    }
    const SqlRowView row(stmt, columns);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        visit(row);
    if (rc != SQLITE_DONE) {
        rc = sqlite3_reset(stmt);
        setError(rc == SQLITE_OK ? SQLITE_ERROR : rc);
        sqlite3_clear_bindings(stmt);
        countIfEnded(wasInTransaction);
        return false;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    clearError();
    return true;
}

bool cQORDDatabase::Begin(Sync sync)
{
    if (!requireOpen())
        return false;
    // Pending work may have been answered already: it is committed synced.
    if (InTransaction() && !Commit())
        return false;
    const bool full = sync == Sync::Full;
    if (!setFullSync(full))
        return false;
    if (execRaw(kBegin))
        return true;
    const Failure f = failure();
    setFullSync(true);
    restore(f);
    return false;
}

bool cQORDDatabase::commitPending()
{
    const bool wrote = sqlite3_txn_state(m_db, nullptr) == SQLITE_TXN_WRITE;
    if (execRaw(kCommit)) {
        // Written and synced: there is room on the disk again.
        if (wrote)
            m_diskFull = false;
        return true;
    }
    const Failure f = failure();
    ++m_abandoned;
    if (InTransaction())
        execRaw(kRollback);
    restore(f);
    return false;
}

bool cQORDDatabase::Commit()
{
    if (!requireOpen())
        return false;
    return transactionEnded(!InTransaction() || commitPending());
}

bool cQORDDatabase::Rollback()
{
    if (!requireOpen())
        return false;
    if (InTransaction())
        ++m_abandoned;
    return transactionEnded(!InTransaction() || execRaw(kRollback));
}

void cQORDDatabase::Abandon()
{
    const Failure f = failure();
    Rollback();
    restore(f);
}

bool cQORDDatabase::transactionEnded(bool ok)
{
    // The transaction has ended either way: FULL again for the next one.
    // Should that fail, the next write tries again before it begins. The
    // error of a failed end is kept for the caller's log line.
    if (ok) {
        setFullSync(true);
        clearError();
        return true;
    }
    const Failure f = failure();
    setFullSync(true);
    restore(f);
    return false;
}

const cQORDDatabase::SavepointTexts &cQORDDatabase::savepointTexts(const char *name)
{
    auto it = m_savepoints.constFind(name);
    if (it == m_savepoints.constEnd()) {
        const QByteArray n(name);
        it = m_savepoints.insert(name,
                                 {SqlText("SAVEPOINT " + n), SqlText("RELEASE " + n), SqlText("ROLLBACK TO " + n)});
    }
    return it.value();
}

bool cQORDDatabase::Savepoint(const char *name)
{
    if (!requireOpen())
        return false;
    // Outside a transaction a savepoint would begin one of its own; this
    // one is always synced.
    if (!InTransaction() && !setFullSync(true))
        return false;
    if (InTransaction() && m_watch && !m_watch->BeforeWrite(*this))
        return false;
    return execRaw(savepointTexts(name).save);
}

bool cQORDDatabase::ReleaseSavepoint(const char *name)
{
    if (!requireOpen())
        return false;
    return execRaw(savepointTexts(name).release);
}

bool cQORDDatabase::RollbackToSavepoint(const char *name)
{
    if (!requireOpen())
        return false;
    ++m_savepointsUndone;
    const SavepointTexts &texts = savepointTexts(name);
    if (!execRaw(texts.rollbackTo))
        return false;
    return execRaw(texts.release);
}

bool cQORDDatabase::AbandonSavepoint(const char *name)
{
    const Failure f = failure();
    const bool undone = RollbackToSavepoint(name);
    if (f.code != 0)
        restore(f);
    return undone;
}

qint64 cQORDDatabase::LastRowID() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

} // namespace server
