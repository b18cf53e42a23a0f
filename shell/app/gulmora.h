// SPDX-License-Identifier: MIT
// Module initialisation and closing of the shell (gUlmora) and the start-up
// part of gApp.
#pragma once

#include "shell/app/app_modules.h"

namespace shell::app {

// gAppInit, gPrefInit, gWinInit, gLBoxInit, in this order.
void gUlmoraInit(const AppModules &modules);
// gWinCoordSave, gPrefSave, gAppClose, in this order.
void gUlmoraClose(const AppModules &modules);

// Takes the server's offset from UTC once (0 when the system gives no time
// zone), sets the screen font name to "System", then prepares the localised
// texts (which runs the menu-translation hook and lets the event loop run
// its pending events once).
void gAppInit();
// Nothing to close.
void gAppClose();

} // namespace shell::app
