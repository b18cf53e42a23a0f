// SPDX-License-Identifier: MIT
#include "tests/support/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace testsupport {

bool pumpUntil(const std::function<bool()> &cond, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // wakes the loop, so the wait below never outlasts the limit
    tick.start(5);
    while (!cond()) {
        if (clock.hasExpired(timeoutMs))
            return cond();
        // Waits as the program's loop does, so what runs just before the loop
        // would block (the store's commit of the pass) runs here too.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace testsupport
