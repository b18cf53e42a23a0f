// SPDX-License-Identifier: MIT
// The module routines that start-up and quit call, as one table of plain
// functions. The program uses the real routines; tests replace entries to
// record the order of the calls or to stand in for a module.
#pragma once

#include <QString>
#include <functional>

namespace server {
class ServerContext;
}

namespace shell::app {

struct AppModules {
    // Start-up, in the order App::Event_Open calls them.
    std::function<void()> systemCheck;                        // gAppSystemCheck (may end the program)
    std::function<void(const QString &folder)> setDataFolder; // the note store's folder
    // The installation settings read and checked, and the data folder taken
    // for this program alone; false (its message shown) ends the start-up.
    std::function<bool()> startupChecks;
    std::function<void()> appInit;     // gAppInit
    std::function<void()> prefInit;    // gPrefInit (may end the program)
    std::function<void()> winInit;     // gWinInit
    std::function<void()> lboxInit;    // gLBoxInit
    std::function<void()> bonjourInit; // gBonjourInit
    std::function<void(const QString &name, qint32 port, const QString &activeFlag)> bonjourRegister;
    std::function<void(server::ServerContext &)> qordInit; // gQORDInit: store, console, RunAtStart
    // A registration stands (the program without a window says so).
    std::function<bool()> bonjourAdvertised;

    // Listening off and quit.
    std::function<void()> bonjourUnregister;               // gBonjourUnregister
    std::function<void(server::ServerContext &)> qordQuit; // gQORDQuit: store closed
    std::function<void()> winCoordSave;                    // gWinCoordSave
    std::function<void()> prefSave;                        // gPrefSave
    std::function<void()> appClose;                        // gAppClose
    std::function<void(int code)> exit;                    // ends the event loop with the code

    // The program's own routines.
    static AppModules real();
};

} // namespace shell::app
