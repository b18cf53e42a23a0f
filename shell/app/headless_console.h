// SPDX-License-Identifier: MIT
// The program without a window (--headless): what the server window would
// show goes to standard error, one line each (the store, listening on and
// off, a port that could not be taken, the DNS-SD advertisement), and
// systemd hears how the service stands. A service log is read by someone
// who was not there, so each line says the whole event.
#pragma once

#include "platform/presenter.h"
#include "server/console.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

namespace server {
class cNoteService;
}

namespace shell::app {

// Boxes without a screen: each is one line on standard error and answers
// with its default button. A notice marked once a run is said once: DNS-SD
// is tried at start and again when listening goes on, and a journal needs
// to read of its absence only once.
class HeadlessPresenter : public platform::MessagePresenter {
public:
    int present(const platform::ModalBox &box) override;
    void notify(const platform::ModalBox &box) override;

private:
    QSet<QString> m_saidOnce;
};

// The console of the program without a window. It drives the note service
// the window would drive, with the same registration hooks.
class HeadlessConsole : public QObject, public server::Console {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString &name, qint32 port, const QString &activeFlag)> bonjourRegister;
        std::function<void()> bonjourUnregister;
        // A registration stands now (DNS-SD took it).
        std::function<bool()> bonjourAdvertised;
    };
    HeadlessConsole(server::cNoteService &service, Hooks hooks);

    // server::Console: no lamps, no activity bar, no account list.
    void Update() override {}
    void UpdateActitivtyAdd() override {}
    void UpdateActitivtySubtract() override {}
    void DoLoadList() override {}
    int PageShown() const override { return 0; }
    // The note server's start has opened the store, or could not.
    void Show() override;
    // RunAtStart has no say here: nobody could turn a switch on later, so
    // the program listens at start whatever it says (ServeAtStart).
    void SwitchListen(bool) override {}

    // The exit codes of a start that cannot serve. A port another program
    // holds may be free again soon: the service manager may try again
    // (EX_TEMPFAIL of sysexits.h). A port the preferences cannot mean, or no
    // open store, stays so until someone mends it: the start-up faults' 1,
    // which the units do not restart for.
    static constexpr int kExitTryAgain = 75;
    static constexpr int kExitFault = 1;

    // Listening on at the preferences' port and the one after it, and the
    // registration renewed for them, as the window's switch does; systemd
    // then counts the service as started. 0 when both listen, else (its
    // line written) the exit code.
    int ServeAtStart();
    // The quit's first step: systemd told, the registration removed,
    // listening off.
    void Close();

private:
    void listeningChanged(bool listening);
    void reportAdvertising(const QString &name, qint32 port);

    server::cNoteService &m_service;
    Hooks m_hooks;
    bool m_listening = false;
    bool m_advertised = false;
};

} // namespace shell::app
