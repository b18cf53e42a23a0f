// SPDX-License-Identifier: MIT
#include "server/gqord.h"

#include "platform/cipher.h"
#include "platform/folders.h"
#include "platform/installation.h"
#include "platform/lock.h"
#include "platform/presenter.h"
#include "platform/terminate.h"
#include "server/console.h"
#include "server/context.h"
#include "server/group_commit.h"
#include "server/qord_store.h"
#include "shell/gapp.h"
#include "shell/gprefs.h"
#include "shell/gxml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <memory>

#include <sys/xattr.h>

namespace server {

namespace {

std::unique_ptr<cQORDDatabase> g_database;
QString g_dataFolder;
platform::Semaphore g_databaseLock;
platform::Semaphore g_logSqlLock;

bool debugLogOn()
{
    return shell::gPref().DebugLog();
}

// The store holds reversible passwords: the folder and the file are the
// owner's alone.
void restrictToOwner(const QString &path, bool folder)
{
    if (!QFileInfo::exists(path))
        return;
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (folder)
        p |= QFile::ExeOwner;
    QFile::setPermissions(path, p);
}

// The Mac creator code "Wmxr" and file type "arch", recorded the way Finder
// info travels on other file systems; a file system without user
// attributes simply goes without.
void recordCreatorAndType(const QString &path)
{
    QByteArray info(32, '\0');
    info.replace(0, 4, "arch");
    info.replace(4, 4, "Wmxr");
    const QByteArray name = QFile::encodeName(path);
    ::setxattr(name.constData(), "user.com.apple.FinderInfo", info.constData(), size_t(info.size()), 0);
}

void logIndexFailure(const cQORDDatabase &db)
{
    gQORDLogSqlFailure(QStringLiteral("gQORDDatabaseOpen"), db);
}

// What a failed creation leaves: the file and the journal beside it.
void removeStoreFiles(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

QLockFile *g_folderLock = nullptr;

bool storeFileMissing(const QString &path)
{
    const QFileInfo info(path);
    // An empty file holds nothing to lose: an interrupted creation.
    return !info.exists() || (info.isFile() && info.size() == 0);
}

} // namespace

cQORDDatabase *gQORDDatabase()
{
    return g_database.get();
}

void gQORDSetDataFolder(const QString &path)
{
    g_dataFolder = path;
}

QString gQORDDataFolder()
{
    if (!g_dataFolder.isEmpty())
        return g_dataFolder;
    return platform::folder(platform::Folder::ApplicationSupport) + QStringLiteral("/VornelSubServer");
}

QString gQORDDatabasePath()
{
    return gQORDDataFolder() + QStringLiteral("/qordnotes");
}

void gQORDInit(ServerContext &context)
{
    gQORDDatabaseOpen();
    context.db = gQORDDatabase();
    if (Console *console = context.console) {
        console->Show();
        if (shell::gPref().RunAtStart())
            console->SwitchListen(true);
    }
}

void gQORDQuit(ServerContext &context)
{
    // The last pass is committed and answered before the store closes.
    context.group.Drain();
    context.db = nullptr;
    gQORDDatabaseClose();
    gQORDReleaseDataFolder();
}

void gQORDRefuseDamagedStore(const QString &path, const QString &reason)
{
    // A store that is no database or fails its check is neither served nor
    // written to: serving it would answer from a damaged file and put new
    // notes into it. The same words at opening and while serving: which
    // file, why, and the way back from a backup; the file stays as it was
    // found.
    const QString file = QDir::toNativeSeparators(path);
    const QString name = QFileInfo(path).fileName();
    platform::ModalBox box;
    box.icon = platform::ModalBox::Icon::Stop;
    box.message = QStringLiteral("The note store %1 is damaged and is not served: %2.").arg(file, reason);
    box.explanation =
        QStringLiteral("VornelSubServer ends now and has not changed the file. To restore the notes from a backup "
                       "(a copy made with \"VornelSubServer --backup FILE\"): with VornelSubServer stopped, put the "
                       "backup copy in place of %1, remove %2-wal and %2-shm beside it, then start VornelSubServer "
                       "again.")
            .arg(file, name);
    // Modal, but safe: nothing is served (at start-up nothing listens yet;
    // while serving every connection has ended).
    platform::presenter().present(box);
    gQORDReleaseDataFolder();
    platform::terminate(1);
}

void gQORDEndServingDamaged(ServerContext &context)
{
    const QString path = g_database ? g_database->DatabaseFile : gQORDDatabasePath();
    const QString reason = g_database ? g_database->DamageReason() : QString();
    context.group.Drain();
    context.db = nullptr;
    if (g_database) {
        platform::SemaphoreHolder hold(g_databaseLock);
        g_database->Close();
        g_database.reset();
    }
    gQORDRefuseDamagedStore(path, reason);
}

void gQORDDatabaseOpen()
{
    if (g_database)
        gQORDDatabaseClose();
    const QString path = gQORDDatabasePath();
    restrictToOwner(gQORDDataFolder(), true);
    // A store whose creation failed stays closed: nothing half made is opened.
    const bool made = !storeFileMissing(path) || gQORDDatabaseCreate();

    platform::SemaphoreHolder hold(g_databaseLock);
    auto db = std::make_unique<cQORDDatabase>();
    db->DatabaseFile = path;
    if (made && db->Connect()) {
        restrictToOwner(path, false);
        store::CreateIndexes(*db, &logIndexFailure);
        g_database = std::move(db);
        if (!g_database->ErrorMessage().isEmpty())
            gQORDLogSqlFailure(QStringLiteral("gQORDDatabaseOpen"), *g_database, LogStatement::No);
    } else if (made && db->StoreDamaged()) {
        gQORDRefuseDamagedStore(path, db->ErrorMessage());
    } else if (debugLogOn()) {
        gQORDLogSql(QStringLiteral("gQORDDatabaseOpen, No connection could be made"));
    }
}

bool gQORDDatabaseCreate()
{
    const QString now = shell::gXmlFromDate(shell::gAppNowLocal());
    platform::SemaphoreHolder hold(g_databaseLock);

    // The creating connection stays private to this routine: nothing else
    // can reach a store that is half made.
    cQORDDatabase db;
    db.DatabaseFile = gQORDDatabasePath();
    if (!db.CreateDatabaseFile())
        return false;

    // Both tables and the default account, all or nothing. A step that
    // fails shows its message, and the half-made file goes: the next start
    // creates the store anew instead of opening one without tables.
    const bool ok = db.Begin() && store::CreateTables(db) &&
                    store::InsertAccount(db, {.username = QStringLiteral("admin"),
                                              .password = platform::installation().defaultAccountPassword,
                                              .firstconnection = now,
                                              .name = QStringLiteral("Administrator"),
                                              .emailaddress = QString(),
                                              .lastipnumber = QStringLiteral("0.0.0.0")}) &&
                    db.Commit() && db.Close();
    if (!ok) {
        const QString message = db.ErrorMessage();
        db.Close();
        removeStoreFiles(db.DatabaseFile);
        // Modal, but safe: this runs at start-up before anything listens,
        // and a quit asked for meanwhile waits for the start-up's end.
        platform::showMessage(message);
        return false;
    }
    recordCreatorAndType(db.DatabaseFile);
    return true;
}

void gQORDDatabaseClose()
{
    if (g_database) {
        // The last operation's failure, then the final commit's, should that
        // fail too.
        if (!g_database->ErrorMessage().isEmpty())
            gQORDLogSqlFailure(QStringLiteral("gQORDDatabaseClose"), *g_database, LogStatement::No);
        if (!g_database->Close())
            gQORDLogSqlFailure(QStringLiteral("gQORDDatabaseClose"), *g_database, LogStatement::No);
        g_database.reset();
    } else if (debugLogOn()) {
        gQORDLogSql(QStringLiteral("gQORDDatabaseClose, No connection available to disconnect"));
    }
}

void gQORDLogSqlFailure(const QString &who, const cQORDDatabase &db, LogStatement statement)
{
    if (!debugLogOn())
        return;
    QString line =
        who + QStringLiteral(", ") + QString::number(db.ErrorCode()) + QStringLiteral(", ") + db.ErrorMessage();
    if (statement == LogStatement::Yes)
        line += QStringLiteral(", sql=") + db.LastStatementSQL();
    gQORDLogSql(line);
}

bool gQORDClaimDataFolder(QString *error)
{
    delete g_folderLock;
    g_folderLock = new QLockFile(gQORDDataFolder() + QStringLiteral("/qordnotes.lock"));
    // Never stale by its age, however long a program serves; the lock of a
    // program that died is taken over all the same (its process is gone).
    g_folderLock->setStaleLockTime(0);
    if (g_folderLock->tryLock(0))
        return true;
    if (g_folderLock->error() != QLockFile::LockFailedError) {
        // No lock file can be made: the folder is missing or not writable,
        // so no store can be made or written there either, and the start
        // goes on to report that as a store that does not open.
        delete g_folderLock;
        g_folderLock = nullptr;
        return true;
    }
    if (error) {
        qint64 pid = 0;
        QString host, app;
        g_folderLock->getLockInfo(&pid, &host, &app);
        *error = QStringLiteral("Another VornelSubServer (process %1) already serves the notes in %2. "
                                "Quit it before starting this one.")
                     .arg(pid)
                     .arg(QDir::toNativeSeparators(gQORDDataFolder()));
    }
    delete g_folderLock;
    g_folderLock = nullptr;
    return false;
}

void gQORDReleaseDataFolder()
{
    delete g_folderLock;
    g_folderLock = nullptr;
}

QString gQORDLogSqlPath(const QDateTime &localNow)
{
    const QString day = shell::gXmlFromDate(localNow).left(10);
    return platform::folder(platform::Folder::Log) + QStringLiteral("/VornelSubServerSQLErrorLog ") + day +
           QStringLiteral(".txt");
}

void gQORDLogSql(const QString &message)
{
    const QDateTime now = shell::gAppNowLocal();
    platform::SemaphoreHolder hold(g_logSqlLock);
    if (!hold.taken())
        return;
    const QString path = gQORDLogSqlPath(now);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return; // the line is lost; the lock is given back all the same
    file.write((shell::gXmlFromDate(now) + QStringLiteral(">   ") + message + QLatin1Char('\n')).toUtf8());
}

QString gQORDEncrypt(const QString &clear)
{
    return platform::passwordCipher().encrypt(clear);
}

std::optional<QString> gQORDDecrypt(const QString &stored)
{
    return platform::passwordCipher().decrypt(stored);
}

bool gQORDPasswordMatches(QByteArrayView stored, QByteArrayView given)
{
    return platform::passwordCipher().matches(stored, given);
}

} // namespace server
