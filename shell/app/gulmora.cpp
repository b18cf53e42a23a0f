// SPDX-License-Identifier: MIT
#include "shell/app/gulmora.h"

#include "platform/clock.h"
#include "shell/app/app.h"
#include "shell/gapp.h"

namespace shell::app {

void gUlmoraInit(const AppModules &m)
{
    m.appInit();
    m.prefInit();
    m.winInit();
    m.lboxInit();
}

void gUlmoraClose(const AppModules &m)
{
    m.winCoordSave();
    m.prefSave();
    m.appClose();
}

void gAppInit()
{
    // Taken once: a change of time zone or of daylight-saving time while the
    // program runs takes effect at the next start.
    shell::gAppServerSecondsFromGMT = platform::clock().secondsFromGMT().value_or(0);
    shell::gAppScreenFont = QStringLiteral("System");
    shell::gAppLocalize([] {
        if (App *app = App::instance())
            app->LocalizeMenu();
    });
}

void gAppClose() {}

} // namespace shell::app
