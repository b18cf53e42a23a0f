// SPDX-License-Identifier: MIT
// cLoginGuard: slows password guessing down per peer address. After
// `failures` failed password checks from one address within `windowMs`,
// that address gets at most one password answer per `intervalMs`, until a
// whole window passes without a failure. The answers themselves are not
// changed: a right password still logs in, only later. The guard only says
// how long an answer must wait; the connection holds its request meanwhile
// (on a timer, never busy) and serves it then.
//
// The table keeps only addresses with a failure within the last window:
// older entries are pruned as new ones come, so its size is bounded by the
// addresses that failed within one window.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace server {

class cLoginGuard {
public:
    struct Limits {
        int failures = 10;
        int windowMs = 60000;
        int intervalMs = 1000;
    };
    Limits limits;

    // Milliseconds the next password answer for the address must wait (0:
    // it may go now). `now` in milliseconds of one monotonic clock.
    qint64 WaitMs(const QString &address, qint64 now) const;
    // A password answer has been given to the address now; `failed` when
    // the check failed.
    void Answered(const QString &address, bool failed, qint64 now);

    // Addresses in the table (tests).
    qsizetype Entries() const { return m_entries.size(); }

private:
    struct Entry {
        QList<qint64> failures; // the latest, at most limits.failures of them
        qint64 lastFailure = 0;
        qint64 lastAnswer = 0;
        bool slowed = false;
    };
    bool Slowed(const Entry &e, qint64 now) const;
    void Prune(qint64 now);

    QHash<QString, Entry> m_entries;
    qint64 m_lastPrune = 0;
};

// True for the requests whose answer tells whether a password is right.
bool IsPasswordCheck(const QByteArray &requestText);

} // namespace server
