// SPDX-License-Identifier: MIT
// The application object: the start-up sequence once the event loop runs,
// the quit sequence, the menu handlers and the first menu states. The
// program without a window runs the same sequences with a console that
// writes to standard error in place of the window and its menus.
#pragma once

#include "shell/app/app_modules.h"

#include <QObject>
#include <QString>
#include <memory>

class QAction;

namespace console {
class cMessageBoxPresenter;
class ServerWindowConsole;
class wServer;
} // namespace console

namespace server {
class cNoteService;
class ServerContext;
} // namespace server

namespace platform {
class QuitSignals;
}

namespace shell::app {

class HeadlessConsole;
class HeadlessPresenter;

class App : public QObject {
    Q_OBJECT
public:
    enum class State { NotStarted, Starting, Running, Quitting, Ended };
    // Window: the server window, its menus and message boxes (a
    // QApplication must exist). Headless: no window and nothing of a
    // display, so a QCoreApplication is enough; the events go to standard
    // error, and listening starts with the start whatever RunAtStart says.
    // A start that cannot serve then ends the program (its exit codes are
    // HeadlessConsole's).
    enum class Face { Window, Headless };

    // The one application object. The window's builds the shared menu tree
    // and ties the Quit, About, Page Setup and Print items to their
    // handlers. Installs the quit-signal handlers unless told not to (tests
    // that raise no signals).
    explicit App(AppModules modules = AppModules::real(), bool handleSignals = true, Face face = Face::Window);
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
    // request before start-up ends the program without starting it. A
    // request while a message box is open closes the box as its default
    // button would, and the sequence follows as soon as the box's caller
    // has returned to the event loop.
    void Quiting();
    // The Quit command: Quiting, then false.
    bool _FileQuit_Action();
    // The Quit item of the shared menus (Ctrl+Q).
    QAction *QuitAction() const;
    // The About command: shows the one About box, opening it when none is
    // open, and gives false.
    bool _menuAbout_Action();
    // Page Setup and Print: nothing to do; false.
    bool _miPageSetup_Action() { return false; }
    bool _miPrint_Action() { return false; }

    // The first enabled states of the menu items (once, at start-up).
    void SetMenu();
    // Whenever a menu is about to show: About stays enabled.
    void Event_EnableMenuItems();
    // Translating the menus: their captions are fixed texts.
    void LocalizeMenu() {}
    // The platform needs no application-events listener: nothing is
    // installed and nothing removed; the calls keep their place in the
    // sequences.
    void ApplicationEventsInstall() {}
    void ApplicationEventsRemove() {}

    bool MacRunsTiger() const;
    bool MacRunsLeopard() const;

    State state() const { return m_state; }
    Face face() const { return m_face; }
    // The server window while it exists; nullptr before (and always
    // without a window).
    console::wServer *console() const;
    // The console of the program without a window, from the start-up's
    // making of the console on; nullptr before and with a window.
    HeadlessConsole *headlessConsole() const { return m_headless.get(); }
    // What the note service is handed, from the start-up's making of the
    // console on; nullptr before.
    const server::ServerContext *context() const { return m_context.get(); }
    // A listener address for the console's listeners (tests: 127.0.0.1).
    void setListenAddressForTests(const QString &address) { m_listenAddress = address; }

private:
    void _ApplicationAddMenuHandlers();
    void runQuitSteps();
    // The quit steps, then the end of the loop with the code.
    void quitWith(int code);
    // Something on the call stack holds a modal box or is switching
    // listening: the quit waits for it.
    bool quitMustWait() const;
    void retryQuit();
    void makeDataFolder();
    void makeConsole();

    AppModules m_modules;
    Face m_face;
    State m_state = State::NotStarted;
    bool m_quitPending = false;
    bool m_quitRetry = false;
    std::unique_ptr<server::ServerContext> m_context;
    std::unique_ptr<server::cNoteService> m_service;
    std::unique_ptr<console::ServerWindowConsole> m_console;
    std::unique_ptr<console::cMessageBoxPresenter> m_boxes;
    std::unique_ptr<HeadlessConsole> m_headless;
    std::unique_ptr<HeadlessPresenter> m_headlessBoxes;
    platform::QuitSignals *m_signals = nullptr;
    QString m_listenAddress;
};

} // namespace shell::app
