// SPDX-License-Identifier: MIT
#include "server/gqord.h"

#include "platform/cipher.h"
#include "platform/folders.h"
#include "platform/installation.h"
#include "platform/lock.h"
#include "platform/presenter.h"
#include "server/console.h"
#include "server/server.h"
#include "shell/gapp.h"
#include "shell/gprefs.h"
#include "shell/gxml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include <sys/xattr.h>

namespace server {

const char *const kQORDCreateUserTable =
    "CREATE TABLE qord1user ( id INTEGER PRIMARY KEY AUTOINCREMENT, username VARCHAR(20), password VARCHAR(20), "
    "firstconnection VARCHAR(19), lastconnection VARCHAR(19), name VARCHAR(50), emailaddress VARCHAR(50), "
    "lastipnumber VARCHAR(20), smsphonenumber VARCHAR(20), smscredits NUMERIC(10,3) )";

const char *const kQORDCreateNoteTable =
    "CREATE TABLE qord1note ( id INTEGER PRIMARY KEY AUTOINCREMENT, useridfrom INTEGER, useridto INTEGER, "
    "priority INTEGER, type INTEGER, loaded VARCHAR(1), creationdate VARCHAR(19), modifieddate VARCHAR(19), "
    "loadeddate VARCHAR(19), alarmdate VARCHAR(19), deliverydate VARCHAR(19), localnoteid VARCHAR(30), "
    "category TEXT, theme TEXT, themeattributes TEXT, note TEXT, crc VARCHAR(15) )";

namespace {

std::unique_ptr<cQORDDatabase> g_database;
QString g_dataFolder;
platform::Semaphore g_databaseLock;
platform::Semaphore g_logSqlLock;

const char *const kInsertDefaultAccount =
    "INSERT INTO qord1user (username, password, firstconnection, lastconnection, name, emailaddress, "
    "lastipnumber, smsphonenumber, smscredits) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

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

// Indexes for the look-ups of every request: the due notes of an account
// and the accounts by user name. They change no table and no stored value,
// and any SQLite 3 reads a store that has them. A store without the tables
// (its creation failed) refuses them, which changes nothing either.
const char *const kStoreIndexes[] = {
    "CREATE INDEX IF NOT EXISTS qord1note_useridto_id ON qord1note (useridto, id)",
    "CREATE INDEX IF NOT EXISTS qord1user_username ON qord1user (username)",
};

void createIndexes(cQORDDatabase &db)
{
    for (const char *sql : kStoreIndexes) {
        if (db.SQLExecute(QString::fromLatin1(sql)) && db.Commit())
            continue;
        if (debugLogOn())
            gQORDLogSql(QStringLiteral("gQORDDatabaseOpen, ") + QString::number(db.ErrorCode()) +
                        QStringLiteral(", ") + db.ErrorMessage() + QStringLiteral(", sql=") +
                        db.LastStatementSQL());
        db.Rollback();
    }
}

bool storeFileMissing(const QString &path)
{
    const QFileInfo info(path);
    // An empty file holds nothing to lose: an interrupted creation.
    return !info.exists() || (info.isFile() && info.size() == 0);
}

}  // namespace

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

void gQORDInit()
{
    gQORDDatabaseOpen();
    if (Console *c = console()) {
        c->Show();
        if (shell::gPref().RunAtStart())
            c->SwitchListen(true);
    }
}

void gQORDQuit()
{
    gQORDDatabaseClose();
}

void gQORDDatabaseOpen()
{
    if (g_database)
        gQORDDatabaseClose();
    const QString path = gQORDDatabasePath();
    restrictToOwner(gQORDDataFolder(), true);
    if (storeFileMissing(path))
        gQORDDatabaseCreate();

    platform::SemaphoreHolder hold(g_databaseLock);
    auto db = std::make_unique<cQORDDatabase>();
    db->DatabaseFile = path;
    if (db->Connect()) {
        restrictToOwner(path, false);
        createIndexes(*db);
        g_database = std::move(db);
        if (!g_database->ErrorMessage().isEmpty() && debugLogOn())
            gQORDLogSql(QStringLiteral("gQORDDatabaseOpen, ") + QString::number(g_database->ErrorCode()) +
                        QStringLiteral(", ") + g_database->ErrorMessage());
    } else if (debugLogOn()) {
        gQORDLogSql(QStringLiteral("gQORDDatabaseOpen, No connection could be made"));
    }
}

void gQORDDatabaseCreate()
{
    const QString now = shell::gXmlFromDate(shell::gAppNowLocal());
    platform::SemaphoreHolder hold(g_databaseLock);

    // The creating connection stays private to this routine: nothing else
    // can reach a store that is half made.
    cQORDDatabase db;
    db.DatabaseFile = gQORDDatabasePath();
    if (!db.CreateDatabaseFile())
        return;

    auto step = [&db](const QString &sql, const SqlValues &values) {
        db.SQLExecute(sql, values);
        if (db.ErrorCode() != 0)
            platform::showMessage(db.ErrorMessage());
    };
    step(QString::fromLatin1(kQORDCreateUserTable), {});
    step(QString::fromLatin1(kQORDCreateNoteTable), {});
    step(QString::fromLatin1(kInsertDefaultAccount),
         {QStringLiteral("admin"), gQORDEncrypt(platform::installation().defaultAccountPassword), now,
          QString::fromLatin1(shell::kXmlNoDate), QStringLiteral("Administrator"), QString(),
          QStringLiteral("0.0.0.0"), QString(), 0.0});
    db.Close();
    recordCreatorAndType(db.DatabaseFile);
}

void gQORDDatabaseClose()
{
    // No connection may outlive the store, nor a listener accept one.
    cServer::EndAllConnections();
    if (g_database) {
        if (!g_database->ErrorMessage().isEmpty() && debugLogOn())
            gQORDLogSql(QStringLiteral("gQORDDatabaseClose, ") + QString::number(g_database->ErrorCode()) +
                        QStringLiteral(", ") + g_database->ErrorMessage());
        g_database->Close();
        g_database.reset();
    } else if (debugLogOn()) {
        gQORDLogSql(QStringLiteral("gQORDDatabaseClose, No connection available to disconnect"));
    }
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
        return;  // the line is lost; the lock is given back all the same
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

}  // namespace server
