// SPDX-License-Identifier: MIT
// The application object: the start-up sequence once the event loop runs,
// the quit sequence, and the console the program runs with.
#pragma once

#include "shell/app/app_modules.h"

#include <QObject>
#include <QString>
#include <memory>

class QAction;

namespace shell::app {

class HeadlessConsole;
class QuitSignals;

class App : public QObject {
    Q_OBJECT
public:
    enum class State { NotStarted, Starting, Running, Quitting, Ended };

    // The one application object. The QApplication must exist. Installs the
    // quit-signal handlers unless told not to (tests that raise no signals).
    explicit App(AppModules modules = AppModules::real(), bool handleSignals = true);
    ~App() override;
    App(const App &) = delete;
    App &operator=(const App &) = delete;

    // The one App, nullptr when none exists.
    static App *instance();

    // Runs Event_Open as soon as the event loop is running.
    void Start();

    // The data folder: "VornelSubServer" in the user's application support
    // folder, set by the start-up before any module is initialised.
    QString DataFolder;

    // The start-up sequence (runs once).
    void Event_Open();
    void Event_Activate() {}
    // The quit sequence; runs once however often and however it is asked
    // for. A request during start-up waits until start-up has finished; a
    // request before start-up ends the program without starting it.
    void Quiting();
    // The Quit command: Quiting, then false.
    bool _FileQuit_Action();
    // The Quit command as an action (Ctrl+Q), for the menus to come.
    QAction *QuitAction() const { return m_quitAction; }
    // The About command: shows the one About box, opening it when none is
    // open, and gives false.
    bool _menuAbout_Action();
    // Page Setup and Print: nothing to do; false.
    bool _miPageSetup_Action() { return false; }
    bool _miPrint_Action() { return false; }

    // Hooks for the menus: the first enabled states and their translation.
    void SetMenu() {}
    void LocalizeMenu() {}
    // The platform needs no application-events listener: nothing is
    // installed and nothing removed; the calls keep their place in the
    // sequences.
    void ApplicationEventsInstall() {}
    void ApplicationEventsRemove() {}

    bool MacRunsTiger() const;
    bool MacRunsLeopard() const;

    State state() const { return m_state; }
    // The console from the start-up's last step on; nullptr before.
    HeadlessConsole *console() const { return m_console.get(); }
    // A listener address for the console's listeners (tests: 127.0.0.1).
    void setListenAddressForTests(const QString &address) { m_listenAddress = address; }

private:
    void requestQuit();
    void runQuitSteps();
    void makeDataFolder();
    void makeConsole();

    AppModules m_modules;
    State m_state = State::NotStarted;
    bool m_quitPending = false;
    std::unique_ptr<HeadlessConsole> m_console;
    QuitSignals *m_signals = nullptr;
    QAction *m_quitAction = nullptr;
    QString m_listenAddress;
};

}  // namespace shell::app
