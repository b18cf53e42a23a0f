// SPDX-License-Identifier: MIT
#include "shell/app/app_modules.h"

#include "console/systemcheck.h"
#include "controls/glbox.h"
#include "discovery/cbonjourregister.h"
#include "discovery/gbonjour.h"
#include "platform/installation.h"
#include "platform/presenter.h"
#include "server/gqord.h"
#include "shell/app/gulmora.h"
#include "shell/gprefs.h"
#include "shell/window/gwindow.h"

#include <QCoreApplication>

namespace shell::app {

AppModules AppModules::real()
{
    AppModules m;
    m.systemCheck = &console::gAppSystemCheck;
    m.setDataFolder = &server::gQORDSetDataFolder;
    m.startupChecks = [] {
        // These faults are found here, before anything serves: never in the
        // middle of a request. The secrets an installation makes for itself
        // come once the folder is ours, so two first starts cannot make two.
        QString error;
        if (platform::useInstallationSettings(&error) && server::gQORDClaimDataFolder(&error) &&
            platform::useInstallationSecrets(server::gQORDDatabasePath(), &error))
            return true;
        platform::showMessage(error, platform::ModalBox::Icon::Stop);
        return false;
    };
    m.appInit = &gAppInit;
    m.prefInit = &shell::gPrefInit;
    m.winInit = &shell::gWinInit;
    m.lboxInit = &controls::gLBoxInit;
    m.bonjourInit = &discovery::gBonjourInit;
    m.bonjourRegister = &discovery::gBonjourRegister;
    m.qordInit = &server::gQORDInit;
    m.bonjourAdvertised = [] {
        const discovery::cBonjourRegister *registration = discovery::gBonjourRegisterObject();
        return registration && registration->Running();
    };
    m.bonjourUnregister = &discovery::gBonjourUnregister;
    m.qordQuit = &server::gQORDQuit;
    m.winCoordSave = &shell::gWinCoordSave;
    m.prefSave = &shell::gPrefSave;
    m.appClose = &gAppClose;
    m.exit = [](int code) { QCoreApplication::exit(code); };
    return m;
}

} // namespace shell::app
