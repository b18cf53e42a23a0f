// SPDX-License-Identifier: MIT
#include "tests/console/window_fixture.h"

#include "server/console.h"
#include "server/gqord.h"
#include "server/qord_store.h"
#include "shell/gprefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTableWidget>

namespace consoletest {

// Gives each window test its own preferences file, data folder and service host, and records the
// window's hook calls as texts in `calls`. SetUp writes default preferences before it builds the
// WindowHost, but the window is made only by openWindow, so a test can still replace the
// preferences first. Account helpers work through db() on the store that openEmptyStore opens, and
// listColumn reads what the window shows, so the two sides can be compared.
void writePreferences(const QString &xmlBody)
{
    const QString folder = shell::gPrefFolder();
    QDir().mkpath(folder);
    QFile file(folder + "/Preferences");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The body goes in unescaped, so markup characters inside a value must already be written as
    // entities.
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><preferences>" + xmlBody.toUtf8() + "</preferences>");
}

void WindowTest::SetUp()
{
    shell::gPrefRelease();
    server::gQORDSetDataFolder(env.path("data"));
    QDir().mkpath(env.path("data"));
    preferences(QStringLiteral("<BonjourName>Office</BonjourName><BonjourPort>12330</BonjourPort>"));
    // The hooks capture this fixture, so they must be replaced before it goes; destroying the
    // WindowHost in TearDown does that. A registration is recorded as, for example,
    // "register(Office,12330)".
    served = std::make_unique<WindowHost>(console::wServer::Hooks{
        [this](const QString &name, qint32 port, const QString &) {
            calls << QStringLiteral("register(%1,%2)").arg(name).arg(port);
        },
        [this] { calls << "unregister"; },
        [this] { calls << "prefSave"; },
        {},
    });
    host = &served->host;
}

void WindowTest::TearDown()
{
    // Points into *served, so it is cleared before its owner is destroyed.
    host = nullptr;
    served.reset();
    server::gQORDSetDataFolder(QString());
    shell::gPrefRelease();
}

void WindowTest::preferences(const QString &xmlBody)
{
    writePreferences(xmlBody);
    shell::gPrefInit();
}

void WindowTest::openEmptyStore()
{
    ASSERT_TRUE(host->OpenStore());
    // accounts() returns a finished copy, so deleting rows inside the loop does not disturb the
    // iteration.
    for (const QStringList &row : accounts())
        ASSERT_TRUE(server::store::DeleteAccount(db(), row.first()));
}

console::wServer &WindowTest::openWindow()
{
    window = &served->window();
    return *window;
}

quint16 WindowTest::openListening()
{
    const quint16 port = freePortPair();
    EXPECT_NE(port, 0);
    // Must come before openWindow, because the window takes its port from the preferences.
    preferences(QStringLiteral("<BonjourName>Office</BonjourName><BonjourPort>%1</BonjourPort>").arg(port));
    openWindow();
    window->SwitchListen(true);
    EXPECT_TRUE(window->serverLamp());
    return port;
}

server::cQORDDatabase &WindowTest::db()
{
    return host->db();
}

qint64 WindowTest::addAccount(const QString &username, const QString &password, const QString &name,
                              const QString &email)
{
    EXPECT_TRUE(
        server::store::InsertAccount(db(), {username, password, "2009-01-02 03:04:05", name, email, "0.0.0.0"}));
    const qint64 id = db().LastRowID();
    EXPECT_TRUE(db().Commit());
    return id;
}

QList<QStringList> WindowTest::accounts()
{
    QList<QStringList> out;
    const auto result = server::store::AccountList(db());
    // A failed query looks the same as an empty table to the caller.
    if (!result)
        return out;
    for (const server::store::AccountRow &a : *result) {
        QStringList texts;
        for (const server::SqlValue *v : {&a.id, &a.username, &a.password, &a.firstconnection, &a.lastconnection,
                                          &a.name, &a.emailaddress, &a.lastipnumber, &a.smsphonenumber, &a.smscredits})
            texts << v->toText();
        out << texts;
    }
    // Sorts ids as numbers, so 9 comes before 10; the window's own list orders them as texts.
    std::sort(out.begin(), out.end(), [](const QStringList &a, const QStringList &b) {
        return a.first().toLongLong() < b.first().toLongLong();
    });
    return out;
}

QStringList WindowTest::listColumn(int column) const
{
    QStringList out;
    // A missing cell gives an empty text, which keeps each index equal to its row.
    for (int r = 0; r < window->lbList->rowCount(); ++r)
        out << (window->lbList->item(r, column) ? window->lbList->item(r, column)->text() : QString());
    return out;
}

} // namespace consoletest
