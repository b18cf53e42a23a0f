// SPDX-License-Identifier: MIT
#include "discovery/avahi/avahi_poll.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <sys/time.h>

#include <limits>
#include <memory>

// Avahi may free a watch or a time-out from inside its own callback. Such an
// object is then only marked dead and disabled while the callback runs, and
// handed to deleteLater once it returns, so the notifier or timer whose
// signal is being delivered is never deleted under Qt's feet.

struct AvahiWatch : QObject {
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
    AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
    // Number of callbacks of this watch now on the stack. It is a count because a callback that
    // runs the event loop can bring fire() in again.
    int busy = 0;
    bool dead = false;

    // Masking with dead keeps a freed watch silent: a later update cannot turn its notifiers on
    // again.
    void setEvents(AvahiWatchEvent events)
    {
        read->setEnabled(!dead && (events & AVAHI_WATCH_IN));
        write->setEnabled(!dead && (events & AVAHI_WATCH_OUT));
    }

    void fire(AvahiWatchEvent event)
    {
        if (dead)
            return;
        ++busy;
        happened = event;
        callback(this, fd, event, userdata);
        // The event is valid only during the callback; outside it watchGetEvents returns zero.
        happened = static_cast<AvahiWatchEvent>(0);
        --busy;
        // Only the outermost call hands a freed watch to deleteLater, since outer calls still use
        // its members after an inner one returns.
        if (dead && busy == 0)
            deleteLater();
    }
};

struct AvahiTimeout : QObject {
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    QTimer timer;
    int busy = 0;
    bool dead = false;

    // Takes an absolute time of day and arms the timer with the distance from now. Null leaves the
    // time-out disarmed, because the timer is stopped first.
    void arm(const struct timeval *tv)
    {
        timer.stop();
        if (!tv || dead)
            return;
        struct timeval now;
        gettimeofday(&now, nullptr);
        // With now at 10.9 s and tv at 12.1 s this gives 2 * 1000 + (100000 - 900000) / 1000 =
        // 1200 ms.
        const long long ms = (static_cast<long long>(tv->tv_sec) - now.tv_sec) * 1000 +
                             (static_cast<long long>(tv->tv_usec) - now.tv_usec) / 1000;
        // A moment already past becomes 0 and fires on the next turn of the loop; one beyond the
        // range of int, about 24 days, is cut because QTimer is started with an int here.
        const long long clamped =
            ms < 0 ? 0 : (ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : ms);
        timer.start(static_cast<int>(clamped));
    }

    void fire()
    {
        if (dead)
            return;
        // A time-out is disabled once it has expired, until updated again.
        ++busy;
        // The timer is single-shot and already inactive here, so a new time set by the callback
        // through timeoutUpdate stays armed.
        callback(this, userdata);
        --busy;
        if (dead && busy == 0)
            deleteLater();
    }
};

namespace discovery::avahi {

namespace {

// Makes both notifiers whatever event asks for, so that a later update only has to switch them on
// or off.
AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void *userdata)
{
    auto *w = new AvahiWatch;
    w->fd = fd;
    w->callback = callback;
    w->userdata = userdata;
    w->read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    w->write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    QObject::connect(w->read.get(), &QSocketNotifier::activated, w, [w] { w->fire(AVAHI_WATCH_IN); });
    QObject::connect(w->write.get(), &QSocketNotifier::activated, w, [w] { w->fire(AVAHI_WATCH_OUT); });
    // A new QSocketNotifier starts enabled; this turns off the direction that was not asked for
    // before the loop can deliver it.
    w->setEvents(event);
    return w;
}

void watchUpdate(AvahiWatch *w, AvahiWatchEvent event)
{
    w->setEvents(event);
}

// Reports the event being delivered by fire(), not the events the watch was asked to wait for.
AvahiWatchEvent watchGetEvents(AvahiWatch *w)
{
    return w->happened;
}

void watchFree(AvahiWatch *w)
{
    // Must come before the busy test: inside a callback the mark is all that tells fire() to
    // dispose of the watch.
    w->dead = true;
    w->setEvents(static_cast<AvahiWatchEvent>(0));
    if (w->busy == 0)
        delete w;
}

AvahiTimeout *timeoutNew(const AvahiPoll *, const struct timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer.setSingleShot(true);
    // Qt's default coarse timer may be off by some five percent, early as well as late.
    t->timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&t->timer, &QTimer::timeout, t, [t] { t->fire(); });
    t->arm(tv);
    return t;
}

void timeoutUpdate(AvahiTimeout *t, const struct timeval *tv)
{
    t->arm(tv);
}

void timeoutFree(AvahiTimeout *t)
{
    t->dead = true;
    t->timer.stop();
    if (t->busy == 0)
        delete t;
}

} // namespace

QtAvahiPoll::QtAvahiPoll()
{
    m_api.userdata = this;
    m_api.watch_new = watchNew;
    m_api.watch_update = watchUpdate;
    m_api.watch_get_events = watchGetEvents;
    m_api.watch_free = watchFree;
    m_api.timeout_new = timeoutNew;
    m_api.timeout_update = timeoutUpdate;
    m_api.timeout_free = timeoutFree;
}

} // namespace discovery::avahi
