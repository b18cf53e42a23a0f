// SPDX-License-Identifier: MIT
#include "shell/gapp.h"

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/lock.h"
#include "shell/gprefs.h"
#include "shell/gxml.h"
#include "shell/strings_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>

namespace shell {

qint32 gAppServerSecondsFromGMT = 0;
QString gAppScreenFont = QStringLiteral("System");

QDateTime gAppNowLocal()
{
    return gXmlWallClock(platform::clock().localNow());
}

QDateTime gAppNowUTC()
{
    return gAppNowLocal().addSecs(-qint64(gAppServerSecondsFromGMT));
}

// ---- localised texts

namespace {

// Loaded tables by name; a table is read once, on its first look-up.
QHash<QString, QHash<QString, QString>> &loadedTables()
{
    static QHash<QString, QHash<QString, QString>> tables;
    return tables;
}

// The .lproj folders to read, the most general first: the base table, then
// the user's languages from the least to the most preferred, so that the
// preferred language's entries win.
QStringList languageFolders()
{
    QStringList preferred;
    for (const QString &lang : QLocale::system().uiLanguages()) {
        QString name = lang;
        name.replace(u'_', u'-');
        for (const QString &candidate : {name, name.section(u'-', 0, 0)}) {
            if (!candidate.isEmpty() && candidate != QLatin1String("C") && !preferred.contains(candidate))
                preferred.append(candidate);
        }
    }
    QStringList order{QStringLiteral("Base")};
    for (auto it = preferred.crbegin(); it != preferred.crend(); ++it)
        order.append(*it);
    return order;
}

const QHash<QString, QString> &table(const QString &name)
{
    auto &tables = loadedTables();
    auto it = tables.find(name);
    if (it != tables.end())
        return *it;
    QHash<QString, QString> merged;
    const QString resources = platform::folder(platform::Folder::Resources);
    for (const QString &lang : languageFolders()) {
        QFile f(resources + QLatin1Char('/') + lang + QStringLiteral(".lproj/") + name + QStringLiteral(".strings"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QHash<QString, QString> one = parseStringsTable(f.readAll());
        for (auto e = one.cbegin(); e != one.cend(); ++e)
            merged.insert(e.key(), e.value());
    }
    return *tables.insert(name, merged);
}

} // namespace

void gAppLocalize(const std::function<void()> &localizeMenu)
{
    table(QStringLiteral("localizable"));
    if (localizeMenu)
        localizeMenu();
    // Safe to pass events here: this runs during start-up, before the store
    // opens or anything listens, and a quit that arrives meanwhile is only
    // noted by the application object until start-up has finished.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void gAppLocalizeReset()
{
    loadedTables().clear();
}

QString gAppLocalizeGet(const QString &key, const QString &tableName)
{
    const QHash<QString, QString> &t = table(tableName);
    // A missing key answers with the key itself, as the bundle look-up does;
    // only a present entry can be empty.
    const auto it = t.constFind(key);
    const QString answer = it == t.cend() ? key : *it;
    if (!key.isEmpty() && answer.isEmpty())
        gAppDebugLog(QStringLiteral("No translation found: ") + key);
    QString result = answer.isEmpty() ? key : answer;
    result.replace(QLatin1String("\\n"), QString(QChar(13)));
    result.replace(QLatin1String("\\b"), QString(QChar(20)));
    return result;
}

// ---- debug log

namespace {

platform::Semaphore &logSemaphore()
{
    static platform::Semaphore semaphore;
    return semaphore;
}

} // namespace

void gAppDebugLog(const QString &message)
{
    if (!gPref().DebugLog())
        return;
    platform::SemaphoreHolder hold(logSemaphore());
    if (!hold.taken())
        return;

    const QString logFolder = platform::folder(platform::Folder::Log);
    QDir dir(logFolder);
    if (!dir.exists()) {
        QDir parent = QFileInfo(logFolder).dir();
        if (!parent.mkdir(QFileInfo(logFolder).fileName()))
            return;
    }

    const QString now = gXmlFromDate(gAppNowLocal());
    QFile file(dir.filePath(QStringLiteral("VornelSubServer DebugLog ") + now.left(10) + QStringLiteral(".txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString ticks = QStringLiteral("%1").arg(platform::clock().tickCount(), 10, 10, QLatin1Char('0'));
    file.write((now + QLatin1Char(' ') + ticks + QStringLiteral(">   ") + message + QLatin1Char('\n')).toUtf8());
}

} // namespace shell
