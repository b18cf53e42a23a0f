// SPDX-License-Identifier: MIT
#include "shell/app/app.h"

#include "console/message_box.h"
#include "console/systemcheck.h"
#include "console/wabout.h"
#include "console/wserver.h"
#include "platform/folders.h"
#include "platform/quit_signals.h"
#include "server/context.h"
#include "server/service.h"
#include "shell/app/gulmora.h"
#include "shell/app/headless_console.h"
#include "shell/gprefs.h"
#include "shell/gxml.h"
#include "shell/window/menu_state.h"
#include "shell/window/menumain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHostAddress>
#include <QMenu>
#include <QTimer>

#ifndef VSS_VERSION
#define VSS_VERSION "0.0.0"
#endif

namespace shell::app {

namespace {
App *g_app = nullptr;
}

App::App(AppModules modules, bool handleSignals, Face face) : m_modules(std::move(modules)), m_face(face)
{
    g_app = this;
    QCoreApplication::setApplicationName(QStringLiteral("VornelSubServer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VSS_VERSION));
    // The program lives until it is told to quit, with or without windows.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        gui->setQuitOnLastWindowClosed(false);

    if (m_face == Face::Headless) {
        // Menus and boxes are widgets, which need a display: every box is
        // a line on standard error instead.
        m_headlessBoxes = std::make_unique<HeadlessPresenter>();
        platform::setPresenter(m_headlessBoxes.get());
    } else {
        _ApplicationAddMenuHandlers();
        // Real message boxes under a display (without one they go to
        // standard error); a quit request closes them.
        if (console::cMessageBoxPresenter::displayAvailable()) {
            m_boxes = std::make_unique<console::cMessageBoxPresenter>();
            m_boxes->quitRequest = [this] { Quiting(); };
            platform::setPresenter(m_boxes.get());
        }
    }

    if (handleSignals) {
        m_signals = new platform::QuitSignals(this);
        connect(m_signals, &platform::QuitSignals::quitRequested, this, [this](int) { Quiting(); });
    }
    // A loop that ends in another way (the session ending) still takes the
    // modules down in order, so nothing is lost.
    if (QCoreApplication *core = QCoreApplication::instance())
        connect(core, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_state == State::Running)
                runQuitSteps();
        });
}

App::~App()
{
    console::cMessageBoxPresenter::setQuitting(false);
    console::wServer::release();
    console::wServer::setHooks(console::wServer::realHooks());
    console::wServer::setService(nullptr);
    m_service.reset();
    m_context.reset();
    if (m_boxes && &platform::presenter() == m_boxes.get())
        platform::setPresenter(nullptr);
    if (m_headlessBoxes && &platform::presenter() == m_headlessBoxes.get())
        platform::setPresenter(nullptr);
    if (g_app == this)
        g_app = nullptr;
}

void App::_ApplicationAddMenuHandlers()
{
    // Items are tied to their handlers by name.
    const shell::MenuMain &menu = shell::MenuMain::instance();
    const std::pair<const char *, bool (App::*)()> handlers[] = {
        {"FileQuit", &App::_FileQuit_Action},
        {"menuAbout", &App::_menuAbout_Action},
        {"miPageSetup", &App::_miPageSetup_Action},
        {"miPrint", &App::_miPrint_Action},
    };
    for (const auto &[name, handler] : handlers)
        if (QAction *item = menu.item(QString::fromLatin1(name)))
            connect(item, &QAction::triggered, this, [this, handler = handler] { (this->*handler)(); });
    for (QMenu *m : menu.menus())
        connect(m, &QMenu::aboutToShow, this, &App::Event_EnableMenuItems);
}

QAction *App::QuitAction() const
{
    return shell::MenuMain::instance().item(QStringLiteral("FileQuit"));
}

void App::SetMenu()
{
    const shell::MenuMain &menu = shell::MenuMain::instance();
    auto enable = [&menu](const char *name, bool on) {
        if (QAction *item = menu.item(QString::fromLatin1(name)))
            item->setEnabled(on);
    };
    enable("menuAbout", true);
    for (const char *name : {"miMinimize", "miBringToFront", "miPageSetup", "miPrint", "EditUndo", "EditCopy",
                             "EditPaste", "EditCut", "EditClear", "EditSelectAll"})
        enable(name, false);
    // From here on the Edit items follow the focused field and Close window
    // the front window (their automatic enabling).
    shell::gMenuStateUpdate();
}

void App::Event_EnableMenuItems()
{
    if (QAction *about = shell::MenuMain::instance().item(QStringLiteral("menuAbout")))
        about->setEnabled(true);
    shell::gMenuStateUpdate();
}

console::wServer *App::console() const
{
    return console::wServer::existing();
}

App *App::instance()
{
    return g_app;
}

void App::Start()
{
    QTimer::singleShot(0, this, &App::Event_Open);
}

void App::Event_Open()
{
    if (m_state == State::Ended) {
        // Told to quit before the loop ran: end now, nothing was started.
        m_modules.exit(0);
        return;
    }
    if (m_state != State::NotStarted)
        return;
    m_state = State::Starting;

    m_modules.systemCheck();
    makeDataFolder();
    if (m_modules.startupChecks && !m_modules.startupChecks()) {
        m_state = State::Ended;
        m_modules.exit(1);
        return;
    }
    gUlmoraInit(m_modules);
    if (m_face == Face::Window)
        SetMenu();
    ApplicationEventsInstall();
    m_modules.bonjourInit();
    {
        // Advertised at every start, whether or not listening will start.
        const cPreferences &pref = shell::gPref();
        const QString name = pref.BonjourName();
        const qint32 port = pref.BonjourPort();
        const QString active = shell::gXmlBoolean2YN(pref.BonjourActive());
        m_modules.bonjourRegister(name, port, active);
    }
    makeConsole();
    if (m_modules.qordInit)
        m_modules.qordInit(*m_context);
    // Without a window nobody could switch listening on later, and a
    // service manager must see a start that cannot serve fail. A quit asked
    // for meanwhile is not held up by listening first.
    if (m_headless && !m_quitPending) {
        if (const int code = m_headless->ServeAtStart()) {
            quitWith(code);
            return;
        }
    }

    m_state = State::Running;
    if (m_quitPending)
        Quiting();
}

void App::makeDataFolder()
{
    const QString support = platform::folder(platform::Folder::ApplicationSupport);
    DataFolder = support + QStringLiteral("/VornelSubServer");
    // Makes the support folder too when it is missing. A failure shows
    // later, when the note store cannot be made in it.
    QDir().mkpath(DataFolder);
    m_modules.setDataFolder(DataFolder);
}

void App::makeConsole()
{
    server::Config config;
    if (!m_listenAddress.isEmpty())
        config.address = QHostAddress(m_listenAddress);
    m_context = std::make_unique<server::ServerContext>(config);
    m_service = std::make_unique<server::cNoteService>(*m_context);
    if (m_face == Face::Headless) {
        m_headless = std::make_unique<HeadlessConsole>(
            *m_service, HeadlessConsole::Hooks{.bonjourRegister = m_modules.bonjourRegister,
                                               .bonjourUnregister = m_modules.bonjourUnregister,
                                               .bonjourAdvertised = m_modules.bonjourAdvertised});
        m_context->console = m_headless.get();
        return;
    }
    // The window itself is made when the note server first shows it.
    console::wServer::Hooks hooks;
    hooks.bonjourRegister = m_modules.bonjourRegister;
    hooks.bonjourUnregister = m_modules.bonjourUnregister;
    hooks.prefSave = m_modules.prefSave;
    hooks.quitRequest = [this] { Quiting(); };
    console::wServer::setHooks(std::move(hooks));
    m_console = std::make_unique<console::ServerWindowConsole>();
    m_context->console = m_console.get();
    console::wServer::setService(m_service.get());
}

bool App::quitMustWait() const
{
    // Without a window there are no boxes, and listening goes on only in
    // the start-up, which a quit waits for anyway.
    if (m_headless)
        return false;
    const console::wServer *window = console::wServer::existing();
    return console::cMessageBoxPresenter::openBoxes() > 0 || (window && window->listenBusy());
}

void App::Quiting()
{
    switch (m_state) {
    case State::NotStarted:
        m_state = State::Ended;
        m_modules.exit(0);
        return;
    case State::Starting:
        // Start-up finishes first; a modal box it waits on closes now, and
        // the quit follows at its end.
        m_quitPending = true;
        if (m_face == Face::Window) {
            console::cMessageBoxPresenter::setQuitting(true);
            console::cMessageBoxPresenter::closeOpenBoxes();
        }
        return;
    case State::Running:
        if (quitMustWait()) {
            // Closing the boxes lets their callers return; the sequence runs
            // from the event loop once nothing below it is half done.
            if (m_face == Face::Window) {
                console::cMessageBoxPresenter::setQuitting(true);
                console::cMessageBoxPresenter::closeOpenBoxes();
            }
            if (!m_quitRetry) {
                m_quitRetry = true;
                QTimer::singleShot(0, this, &App::retryQuit);
            }
            return;
        }
        quitWith(0);
        return;
    case State::Quitting:
    case State::Ended:
        return;
    }
}

void App::retryQuit()
{
    m_quitRetry = false;
    Quiting();
}

void App::quitWith(int code)
{
    runQuitSteps();
    m_modules.exit(code);
}

void App::runQuitSteps()
{
    m_state = State::Quitting;
    ApplicationEventsRemove();
    if (m_headless)
        m_headless->Close();
    else
        // The window closes through its accessor (which would make it, had
        // the note server not shown it yet).
        console::wServer::instance().Close();
    // No connection outlives the store.
    m_service->EndConnections();
    if (m_modules.qordQuit)
        m_modules.qordQuit(*m_context);
    gUlmoraClose(m_modules);
    m_state = State::Ended;
}

bool App::_FileQuit_Action()
{
    Quiting();
    return false;
}

bool App::_menuAbout_Action()
{
    console::wAbout::instance()->Show();
    return false;
}

bool App::MacRunsTiger() const
{
    return console::MacRunsTiger();
}

bool App::MacRunsLeopard() const
{
    return console::MacRunsLeopard();
}

} // namespace shell::app
