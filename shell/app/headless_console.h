// SPDX-License-Identifier: MIT
// The server console without a window: it owns the note listener and the
// user-list listener and does what the console's listen switch and its Close
// do, for a program that runs without the console window.
#pragma once

#include "server/console.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>

namespace server {
class cServer;
class cUserListServer;
}

namespace shell::app {

class HeadlessConsole : public QObject, public server::Console {
    Q_OBJECT
public:
    // What the console calls of the other modules.
    struct Hooks {
        std::function<void(const QString &name, qint32 port, const QString &activeFlag)> bonjourRegister;
        std::function<void()> bonjourUnregister;
        std::function<void()> prefSave;
    };

    explicit HeadlessConsole(Hooks hooks, QObject *parent = nullptr);
    ~HeadlessConsole() override;

    // server::Console. Without a window there are no lamps to repaint and no
    // account list to load: Update writes a line to standard error when the
    // state the lamps would show changes.
    void Update() override;
    void UpdateActitivtyAdd() override;
    void UpdateActitivtySubtract() override;
    void DoLoadList() override {}
    int PageShown() const override { return 0; }  // the Run page
    void Show() override;
    // The listen switch: a change of state runs DoListenOn or DoListenOff;
    // the state it already has changes nothing.
    void SwitchListen(bool on) override;

    // Only while the note store is open: the note listener on the BonjourPort
    // preference and the user-list listener on the port after it (each with
    // at most 100 connections at once and a queue of 200), then the service
    // is registered again with the preferences' name, port and active flag.
    void DoListenOn();
    // Registration removed, both listeners stopped.
    void DoListenOff();
    // The console's Close without a window: listening off, then the
    // preferences file saved. Runs once; later calls do nothing.
    void Close();

    server::cServer &ssServer() { return *m_server; }
    server::cUserListServer &ssUserList() { return *m_userList; }
    // Where the listeners listen (every address unless set; tests use 127.0.0.1).
    void setListenAddress(const QHostAddress &address);

    bool isShown() const { return m_shown; }
    bool isClosed() const { return m_closed; }
    bool listenSwitch() const { return m_switch; }
    int activityCount() const { return m_activity; }
    // What the three lamps show: the store is open; both listeners listen;
    // while both listen, either has a live connection.
    bool databaseLamp() const;
    bool serverLamp() const;
    bool activityLamp() const;

private:
    Hooks m_hooks;
    server::cServer *m_server;
    server::cUserListServer *m_userList;
    bool m_shown = false;
    bool m_closed = false;
    bool m_switch = false;
    int m_activity = 0;
    int m_lastLamps = -1;
};

}  // namespace shell::app
