// SPDX-License-Identifier: MIT
#include "server/backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace server {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Closes the connection on every path out.
struct Connection {
    sqlite3 *db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
    QString error() const { return QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"); }
};

bool syncPath(const QByteArray &path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The store's pages as of one moment, all in one step of the online backup
// inside one read transaction: writers that commit meanwhile neither
// disturb the copy nor make it start again, as they do a step-wise backup
// whenever the store changes between its steps. Under 16 writing clients
// this finished sooner than VACUUM INTO, which rebuilds every table and
// index instead of copying pages.
bool copyStore(sqlite3 *source, const QByteArray &target, QString *why)
{
    Connection copy;
    if (sqlite3_open_v2(target.constData(), &copy.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        *why = copy.error();
        return false;
    }
    // A crash while the copy is written leaves only its temporary name, never
    // the target, so it needs no journal; it is synced whole afterwards.
    exec(copy.db, "PRAGMA journal_mode=OFF");
    exec(copy.db, "PRAGMA synchronous=OFF");
    if (!exec(source, "BEGIN") || !exec(source, "SELECT count(*) FROM sqlite_schema")) {
        *why = QString::fromUtf8(sqlite3_errmsg(source));
        return false;
    }
    sqlite3_backup *backup = sqlite3_backup_init(copy.db, "main", source, "main");
    int rc = SQLITE_ERROR;
    if (backup) {
        // Busy only while a writer recovers the log; the step is then simply
        // taken again.
        for (int attempt = 0; attempt < 100; ++attempt) {
            rc = sqlite3_backup_step(backup, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                break;
            sqlite3_sleep(100);
        }
        sqlite3_backup_finish(backup);
    }
    exec(source, "COMMIT");
    if (rc != SQLITE_DONE) {
        // The backup's errors are the copy's connection's.
        *why = rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? QStringLiteral("the store stayed busy") : copy.error();
        return false;
    }
    // The store's header says write-ahead log; the copy is one plain file
    // that needs nothing beside it.
    if (!exec(copy.db, "PRAGMA journal_mode=DELETE")) {
        *why = copy.error();
        return false;
    }
    return true;
}

// PRAGMA integrity_check of the copy: "ok" alone when it is sound, else its
// first finding.
QString checkCopy(const QByteArray &path)
{
    Connection copy;
    if (sqlite3_open_v2(path.constData(), &copy.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return copy.error();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(copy.db, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK)
        return copy.error();
    QString answer;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        if (answer.isEmpty())
            answer = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    if (rc != SQLITE_DONE)
        answer = copy.error();
    sqlite3_finalize(statement);
    return answer;
}

} // namespace

int gQORDBackup(const QString &storePath, const QString &targetPath, QString *report)
{
    auto fail = [&](const QString &sentence) {
        if (report)
            *report = sentence;
        return 1;
    };

    const QFileInfo store(storePath);
    if (!store.isFile() || store.size() == 0)
        return fail(QStringLiteral("There is no note store at %1: nothing was copied.").arg(shown(storePath)));
    const QFileInfo target(QDir::current().absoluteFilePath(targetPath));
    if (targetPath.isEmpty() || target.isDir())
        return fail(QStringLiteral("The copy needs a file name, not the folder %1.").arg(shown(target.filePath())));
    if (target.exists() && target.canonicalFilePath() == store.canonicalFilePath())
        return fail(QStringLiteral("The copy would replace the store %1 itself.").arg(shown(storePath)));
    const QFileInfo folder(target.absolutePath());
    if (!folder.isDir())
        return fail(QStringLiteral("The folder %1 for the copy does not exist.").arg(shown(folder.filePath())));

    // The temporary name lies in the target's folder, so the rename that
    // ends the copy never crosses file systems. Made empty and private
    // first: the copy holds the accounts' passwords.
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
    const QByteArray temporary =
        QFile::encodeName(folder.absoluteFilePath() + QStringLiteral("/.") + target.fileName() +
                          QStringLiteral(".partial-") + QString::number(::getpid()));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(
            QStringLiteral("The copy cannot be written in %1 (%2).").arg(shown(folder.filePath()), systemError()));
    ::close(fd);
    auto failAndRemove = [&](const QString &sentence) {
        ::unlink(temporary.constData());
        return fail(sentence);
    };

    {
        // Read-only: the copy never writes to the store, takes no lock file
        // and checkpoints nothing.
        Connection source;
        if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &source.db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK)
            return failAndRemove(
                QStringLiteral("The note store %1 cannot be opened (%2).").arg(shown(storePath), source.error()));
        // A reader waits only while a writer recovers or restarts the log.
        sqlite3_busy_timeout(source.db, 10000);
        QString why;
        if (!copyStore(source.db, temporary, &why))
            return failAndRemove(
                QStringLiteral("The note store %1 could not be copied (%2).").arg(shown(storePath), why));
    }
    if (!syncPath(temporary, O_RDONLY))
        return failAndRemove(QStringLiteral("The copy could not be written to disk (%1).").arg(systemError()));
    // Checked before it takes the target's name: a bad copy never replaces
    // a good one.
    const QString check = checkCopy(temporary);
    if (check != QLatin1String("ok"))
        return failAndRemove(QStringLiteral("The copy of %1 failed its integrity check (%2); nothing was replaced.")
                                 .arg(shown(storePath), check));
    if (::rename(temporary.constData(), finalName.constData()) != 0)
        return failAndRemove(QStringLiteral("The copy could not be named %1 (%2).")
                                 .arg(shown(target.absoluteFilePath()), systemError()));
    // The rename itself lasts only once the folder is on disk.
    if (!syncPath(QFile::encodeName(folder.absoluteFilePath()), O_RDONLY | O_DIRECTORY))
        return fail(QStringLiteral("The copy %1 was made, but its folder could not be written to disk (%2).")
                        .arg(shown(target.absoluteFilePath()), systemError()));
    if (report)
        *report = QStringLiteral("The note store %1 was copied to %2 (%3 bytes); the copy passed its integrity check.")
                      .arg(shown(storePath), shown(target.absoluteFilePath()))
                      .arg(QFileInfo(target.absoluteFilePath()).size());
    return 0;
}

} // namespace server
