// SPDX-License-Identifier: MIT
#include "shell/app/app.h"

#include "platform/folders.h"
#include "shell/app/gulmora.h"
#include "shell/app/headless_console.h"
#include "shell/app/quit_signals.h"
#include "shell/app/systemcheck.h"
#include "shell/gprefs.h"
#include "shell/gxml.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHostAddress>
#include <QKeySequence>
#include <QTimer>

#ifndef VSS_VERSION
#define VSS_VERSION "0.0.0"
#endif

namespace shell::app {

namespace {
App *g_app = nullptr;
}

App::App(AppModules modules, bool handleSignals) : m_modules(std::move(modules))
{
    g_app = this;
    QCoreApplication::setApplicationName(QStringLiteral("VornelSubServer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VSS_VERSION));
    // The program lives until it is told to quit, with or without windows.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        gui->setQuitOnLastWindowClosed(false);

    m_quitAction = new QAction(QStringLiteral("Quit"), this);
    m_quitAction->setObjectName(QStringLiteral("FileQuit"));
    m_quitAction->setShortcut(QKeySequence::Quit);
    connect(m_quitAction, &QAction::triggered, this, [this] { _FileQuit_Action(); });

    if (handleSignals) {
        m_signals = new QuitSignals(this);
        connect(m_signals, &QuitSignals::quitRequested, this, [this](int) { Quiting(); });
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
    m_console.reset();
    if (g_app == this)
        g_app = nullptr;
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
    m_modules.qordInit();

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
    HeadlessConsole::Hooks hooks{m_modules.bonjourRegister, m_modules.bonjourUnregister, m_modules.prefSave};
    m_console = std::make_unique<HeadlessConsole>(std::move(hooks));
    if (!m_listenAddress.isEmpty())
        m_console->setListenAddress(QHostAddress(m_listenAddress));
    server::setConsole(m_console.get());
}

void App::Quiting()
{
    switch (m_state) {
    case State::NotStarted:
        m_state = State::Ended;
        m_modules.exit(0);
        return;
    case State::Starting:
        // Start-up finishes first (a modal box of it may be waiting); the
        // quit follows at once.
        m_quitPending = true;
        return;
    case State::Running:
        runQuitSteps();
        m_modules.exit(0);
        return;
    case State::Quitting:
    case State::Ended:
        return;
    }
}

void App::runQuitSteps()
{
    m_state = State::Quitting;
    ApplicationEventsRemove();
    if (m_console)
        m_console->Close();
    m_modules.qordQuit();
    gUlmoraClose(m_modules);
    m_state = State::Ended;
}

bool App::_FileQuit_Action()
{
    Quiting();
    return false;
}

bool App::MacRunsTiger() const
{
    return shell::app::MacRunsTiger();
}

bool App::MacRunsLeopard() const
{
    return shell::app::MacRunsLeopard();
}

}  // namespace shell::app
