// SPDX-License-Identifier: MIT
// SIGTERM, SIGINT and SIGHUP as an event on the event loop: the signal
// handler only writes the signal's number into a pipe; a socket notifier on
// the pipe's other end raises quitRequested on the loop.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers. One instance at a time.
    explicit QuitSignals(QObject *parent = nullptr);
    // Restores the default handlers and closes the pipe.
    ~QuitSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    // Once per signal received, with its number.
    void quitRequested(int signalNumber);

private:
    void readPipe();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace platform
