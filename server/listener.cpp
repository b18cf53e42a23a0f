// SPDX-License-Identifier: MIT
#include "server/listener.h"

#include "server/context.h"

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <new>
#include <utility>

namespace server {

namespace {
// The pressure timer never fires more often than this: a connection just
// served from the queue gets to read what its peer sent meanwhile.
constexpr int kPressureStepMs = 50;
} // namespace

cListener::cListener(ServerContext &context, QObject *parent) : QTcpServer(parent), m_context(context)
{
    const Config &config = context.config;
    MaximumSocketsConnected = config.maximumSocketsConnected;
    MinimumSocketsAvailable = config.minimumSocketsAvailable;
    Address = config.address;
    m_pressure.setSingleShot(true);
    m_pressure.setTimerType(Qt::PreciseTimer);
    connect(&m_pressure, &QTimer::timeout, this, &cListener::EndIdleUnderPressure);
    m_budget.setSingleShot(true);
    m_budget.setInterval(0);
    connect(&m_budget, &QTimer::timeout, this, &cListener::EndLargestHolders);
    m_trim.setSingleShot(true);
    connect(&m_trim, &QTimer::timeout, this, &cListener::Trim);
}

qint64 cListener::Now()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

bool cListener::Listen()
{
    if (Port < 1 || Port > 65535)
        return false;
    return startListening(quint16(Port));
}

bool cListener::ListenOnAnyPort()
{
    return startListening(0);
}

bool cListener::startListening(quint16 port)
{
    if (isListening())
        close();
    // Clients beyond the connection limit wait in the kernel's queue.
    if (MinimumSocketsAvailable > 0)
        setListenBacklogSize(MinimumSocketsAvailable);
    if (!listen(Address, port))
        return false;
    updateAccepting();
    return true;
}

void cListener::StopListening()
{
    close();
    // The waiting ones first: a slot freed below must not serve them.
    closeWaiting();
    EndLiveConnections();
}

void cListener::closeWaiting()
{
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &w : waiting)
        ::close(int(w.descriptor));
    updatePressureTimer();
}

bool cListener::slotFree() const
{
    return MaximumSocketsConnected <= 0 || LiveConnections() < MaximumSocketsConnected;
}

void cListener::incomingConnection(qintptr socketDescriptor)
{
    // The limit is kept here, and what is beyond it waits, in order, for a
    // free slot.
    if (!slotFree() || !m_waiting.isEmpty()) {
        m_waiting.append({socketDescriptor, Now()});
        updateAccepting();
        updatePressureTimer();
        return;
    }
    Serve({socketDescriptor, Now()});
    updateAccepting();
}

void cListener::Serve(Waiting waiting)
{
    const qintptr socketDescriptor = waiting.descriptor;
    cConnection *connection = nullptr;
    try {
        connection = Event_AddSocket();
    } catch (const std::bad_alloc &) {
        // No memory for one more connection: it is refused, the rest go on.
        ::close(int(socketDescriptor));
        return;
    }
    connect(connection, &cConnection::connectionEnded, this, &cListener::ConnectionEnded);
    if (!connection->Accept(socketDescriptor, waiting.takenAt, ConnectionTimeoutMs())) {
        ::close(int(socketDescriptor));
        delete connection;
        return;
    }
    if (!connection->Ended())
        m_active.append(connection);
    Accepted(connection);
}

void cListener::EndLiveConnections()
{
    const QList<cConnection *> live = std::exchange(m_active, {});
    for (cConnection *c : live)
        c->Disconnect();
}

void cListener::ConnectionEnded(cConnection *connection)
{
    m_active.removeOne(connection);
    if (const auto it = m_holding.constFind(connection); it != m_holding.constEnd()) {
        m_held -= it.value();
        m_holding.erase(it);
        HeldFell();
    }
    // Serve() counts only what stays live, so this ends.
    while (!m_waiting.isEmpty() && slotFree())
        Serve(m_waiting.takeFirst());
    updateAccepting();
    updatePressureTimer();
}

void cListener::updateAccepting()
{
    if (!isListening())
        return;
    // While every slot is taken the queue goes on filling up to its length:
    // the connections waiting there are what makes idle ones give way.
    if (m_waiting.size() >= std::max(1, MinimumSocketsAvailable))
        pauseAccepting();
    else
        resumeAccepting();
}

void cListener::updatePressureTimer()
{
    const int idleMs = m_context.config.idleUnderPressureMs;
    if (m_waiting.isEmpty() || m_active.isEmpty() || idleMs <= 0) {
        m_pressure.stop();
        return;
    }
    qint64 oldest = m_active.first()->LastRequestAt();
    for (const cConnection *c : std::as_const(m_active))
        oldest = std::min(oldest, c->LastRequestAt());
    const qint64 due = oldest + idleMs - Now();
    const int wait = int(std::clamp<qint64>(due, kPressureStepMs, idleMs));
    if (!m_pressure.isActive() || m_pressure.remainingTime() > wait)
        m_pressure.start(wait);
}

void cListener::EndIdleUnderPressure()
{
    // The candidates are the connections live before this pass: one served
    // from the queue below has not had its turn to read yet.
    const qint64 now = Now();
    const int idleMs = m_context.config.idleUnderPressureMs;
    QList<cConnection *> idle;
    for (cConnection *c : std::as_const(m_active))
        if (now - c->LastRequestAt() >= idleMs && !c->UnreadInput())
            idle.append(c);
    std::stable_sort(idle.begin(), idle.end(), [](const cConnection *a, const cConnection *b) {
        return a->LastRequestAt() < b->LastRequestAt();
    });
    const qsizetype room = std::min(idle.size(), m_waiting.size());
    for (qsizetype i = 0; i < room; ++i)
        idle.at(i)->Disconnect();
    updatePressureTimer();
}

void cListener::HeldChanged(cConnection *connection, qint64 bytes)
{
    auto it = m_holding.find(connection);
    if (it == m_holding.end()) {
        if (bytes <= 0)
            return;
        it = m_holding.insert(connection, 0);
    }
    const qint64 before = m_held;
    m_held += bytes - it.value();
    if (bytes > 0)
        it.value() = bytes;
    else
        m_holding.erase(it);
    m_heldPeak = std::max(m_heldPeak, m_held);
    if (m_held < before)
        HeldFell();
    const qint64 budget = m_context.config.memoryBudget;
    if (budget > 0 && m_held > budget && !m_budget.isActive())
        m_budget.start();
}

void cListener::HeldFell()
{
    if (m_heldPeak - m_held < kTrimBytes || m_trim.isActive())
        return;
    // A trim walks the whole heap (about 2 ms for 100 MiB): at most one a
    // second, however the holdings rise and fall.
    const qint64 sinceLast = m_lastTrim < 0 ? kTrimIntervalMs : Now() - m_lastTrim;
    m_trim.start(int(std::max<qint64>(kTrimDelayMs, kTrimIntervalMs - sinceLast)));
}

void cListener::Trim()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    m_lastTrim = Now();
    m_heldPeak = m_held;
}

void cListener::EndLargestHolders()
{
    const qint64 budget = m_context.config.memoryBudget;
    while (budget > 0 && m_held > budget && !m_holding.isEmpty()) {
        auto largest = m_holding.constBegin();
        for (auto it = m_holding.constBegin(); it != m_holding.constEnd(); ++it)
            if (it.value() > largest.value())
                largest = it;
        cConnection *c = largest.key();
        // Ending it takes it out of the table.
        c->Disconnect();
        if (m_holding.contains(c)) {
            m_held -= m_holding.take(c);
            HeldFell();
        }
    }
}

} // namespace server
