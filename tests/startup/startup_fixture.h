// SPDX-License-Identifier: MIT
// Start-up tests: a module table that records every call (and runs the real
// routine where a test asks for it), in a private TempEnv.
#pragma once

#include "shell/app/app.h"
#include "shell/app/app_modules.h"
#include "tests/support/event_loop.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_env.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace startuptest {

// Records each call by name ("bonjourRegister(name,port,flag)",
// "setDataFolder", "exit(0)") in order, then runs the inner routine if it has one.
class ModuleLog {
public:
    shell::app::AppModules wrap(const shell::app::AppModules &inner);
    int count(const QString &call) const { return int(calls.count(call)); }
    int indexOf(const QString &call, int from = 0) const { return int(calls.indexOf(call, from)); }

    QStringList calls;
    QStringList dataFolders;
};

// The real routines, except those that must not run in a test: DNS-SD
// The module calls of a start-up, in their order, with the registration's
// record in its place.
QStringList startupCalls(const QString &registration);

// (it would reach the machine's daemon) and the end of the event loop.
shell::app::AppModules realWithoutDnsSdAndExit();

using testsupport::freePortPair;
using testsupport::pumpUntil;

// Writes "Preferences" into the program preferences folder of the TempEnv.
void writePreferences(const QString &xmlBody);

class StartupTest : public testsupport::TempEnvTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the App with the table wrapped by the log; listeners on 127.0.0.1.
    shell::app::App &makeApp(const shell::app::AppModules &inner,
                             shell::app::App::Face face = shell::app::App::Face::Window);

    ModuleLog log;
    std::unique_ptr<shell::app::App> app;
};

} // namespace startuptest
