// SPDX-License-Identifier: MIT
#include "server/login_guard.h"

#include <algorithm>

namespace server {

bool IsPasswordCheck(const QByteArray &text)
{
    return text.startsWith("login:3.1=") || text.startsWith("newpassword:3.1=");
}

bool cLoginGuard::Slowed(const Entry &e, qint64 now) const
{
    // The flag alone is not enough: it stays set in the entry until a later Answered clears it, so
    // its age is checked here too.
    return e.slowed && now - e.lastFailure < limits.windowMs;
}

qint64 cLoginGuard::WaitMs(const QString &address, qint64 now) const
{
    const auto it = m_entries.constFind(address);
    if (it == m_entries.constEnd() || !Slowed(it.value(), now))
        return 0;
    // With an interval of 1000 and the last answer at 5000, a call at 5300 gives 700; at 6200 the
    // difference is -200 and becomes 0.
    return std::max<qint64>(0, it->lastAnswer + limits.intervalMs - now);
}

void cLoginGuard::Answered(const QString &address, bool failed, qint64 now)
{
    auto it = m_entries.find(address);
    if (it == m_entries.end()) {
        if (!failed)
            return;
        // Pruned before the insert: a new entry's lastFailure is still 0 and could look expired.
        Prune(now);
        it = m_entries.insert(address, Entry());
    }
    Entry &e = it.value();
    e.lastAnswer = now;
    // Must precede the lastFailure update below, which would hide the quiet window.
    if (e.slowed && now - e.lastFailure >= limits.windowMs) {
        // A whole window without a failure: the address starts afresh.
        e.slowed = false;
        e.failures.clear();
    }
    if (!failed)
        return;
    e.lastFailure = now;
    e.failures.append(now);
    const qsizetype most = std::max(1, limits.failures);
    if (e.failures.size() > most)
        e.failures.remove(0, e.failures.size() - most);
    // The list holds only the latest failures, so its first is the oldest that counts: with the
    // defaults, ten failures from 0 to 45000 span less than 60000 and slow the address.
    if (e.failures.size() >= most && now - e.failures.first() < limits.windowMs)
        e.slowed = true;
}

void cLoginGuard::Prune(qint64 now)
{
    // At most once a second, so a stream of new addresses costs little.
    if (now - m_lastPrune < 1000 && m_entries.size() < 4096)
        return;
    m_lastPrune = now;
    m_entries.removeIf(
        [&](const QHash<QString, Entry>::iterator &it) { return now - it.value().lastFailure >= limits.windowMs; });
}

} // namespace server
