// SPDX-License-Identifier: MIT
#include "tests/startup/startup_fixture.h"

#include "server/gqord.h"
#include "shell/gprefs.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

namespace startuptest {

using shell::app::AppModules;

namespace {
// Wraps a module table so that calls are written to a list before the real routine, if there is
// one, runs. ModuleLog::wrap builds the table, makeApp hands it to an App, and the tests compare
// the list with startupCalls. The closures refer to the log, so it has to outlive the App.
template <typename... Args>
std::function<void(Args...)> recorded(QStringList &calls, const QString &name, std::function<void(Args...)> inner)
{
    return [&calls, name, inner](Args... args) {
        // The name goes in before the inner routine runs. A routine that throws to end the program
        // is therefore still on record, and calls made from inside it come after its own name.
        calls << name;
        if (inner)
            inner(args...);
    };
}
} // namespace

AppModules ModuleLog::wrap(const AppModules &in)
{
    AppModules m;
    m.systemCheck = recorded(calls, "systemCheck", in.systemCheck);
    m.setDataFolder = [this, f = in.setDataFolder](const QString &folder) {
        calls << "setDataFolder";
        dataFolders << folder;
        if (f)
            f(folder);
    };
    m.appInit = recorded(calls, "appInit", in.appInit);
    m.prefInit = recorded(calls, "prefInit", in.prefInit);
    m.winInit = recorded(calls, "winInit", in.winInit);
    m.lboxInit = recorded(calls, "lboxInit", in.lboxInit);
    m.bonjourInit = recorded(calls, "bonjourInit", in.bonjourInit);
    m.bonjourRegister = [this, f = in.bonjourRegister](const QString &name, qint32 port, const QString &flag) {
        calls << QStringLiteral("bonjourRegister(%1,%2,%3)").arg(name).arg(port).arg(flag);
        if (f)
            f(name, port, flag);
    };
    m.qordInit = recorded(calls, "qordInit", in.qordInit);
    m.bonjourAdvertised = in.bonjourAdvertised; // a question, not a step
    m.bonjourUnregister = recorded(calls, "bonjourUnregister", in.bonjourUnregister);
    m.qordQuit = recorded(calls, "qordQuit", in.qordQuit);
    m.winCoordSave = recorded(calls, "winCoordSave", in.winCoordSave);
    m.prefSave = recorded(calls, "prefSave", in.prefSave);
    m.appClose = recorded(calls, "appClose", in.appClose);
    // With no inner routine the recorded exit returns to its caller, so a test can go on and look
    // at the state after a quit.
    m.exit = [this, f = in.exit](int code) {
        calls << QStringLiteral("exit(%1)").arg(code);
        if (f)
            f(code);
    };
    return m;
}

QStringList startupCalls(const QString &registration)
{
    return {"systemCheck", "setDataFolder", "appInit",    "prefInit", "winInit",
            "lboxInit",    "bonjourInit",   registration, "qordInit"};
}

AppModules realWithoutDnsSdAndExit()
{
    AppModules m = AppModules::real();
    // An empty entry is still recorded once wrap has been over it; only its effect is gone.
    m.bonjourInit = nullptr;
    m.bonjourRegister = nullptr;
    m.bonjourUnregister = nullptr;
    m.exit = nullptr;
    return m;
}

void writePreferences(const QString &xmlBody)
{
    const QString folder = shell::gPrefFolder();
    QDir().mkpath(folder);
    QFile file(folder + "/Preferences");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><preferences>" + xmlBody.toUtf8() + "</preferences>");
}

void StartupTest::SetUp()
{
    shell::gPrefRelease();
}

void StartupTest::TearDown()
{
    // The App goes first, while the store and the preferences it works with are still there.
    app.reset();
    server::gQORDDatabaseClose();
    server::gQORDSetDataFolder(QString());
    shell::gPrefRelease();
}

shell::app::App &StartupTest::makeApp(const AppModules &inner, shell::app::App::Face face)
{
    // A second call replaces the App, so a reference from an earlier one is no longer valid.
    app = std::make_unique<shell::app::App>(log.wrap(inner), false, face);
    app->setListenAddressForTests(QStringLiteral("127.0.0.1"));
    return *app;
}

} // namespace startuptest
