// SPDX-License-Identifier: MIT
// Config: every number the note service runs by, in one place. The program
// uses the values as written here; tests and benchmarks start from the
// same values and change only the fields they are about.
#pragma once

#include "server/login_guard.h"

#include <QHostAddress>

namespace server {

struct Config {
    // Where both listeners listen (every address unless set).
    QHostAddress address = QHostAddress::Any;

    // At most this many connections are served at once by each listener; the
    // ones beyond wait, this many in the listener's own queue and as many in
    // the kernel's.
    int maximumSocketsConnected = 100;
    int minimumSocketsAvailable = 200;

    // A note connection ends this long after it was made.
    int clientTimeoutMs = 180000;
    // A served connection this long without a complete request is ended
    // while other connections wait for its slot.
    int idleUnderPressureMs = 10000;
    // All input buffers, unsent answers and held rows of the connections together.
    qint64 memoryBudget = qint64(512) * 1024 * 1024;
    // Unconsumed input a connection may hold, before and after its login.
    qsizetype maxPendingBytesBeforeLogin = 64 * 1024;
    qsizetype maxPendingBytes = 16 * 1024 * 1024;
    // No further request is served while more answer bytes than this wait
    // to be sent; a fetch's lines are made only while there is room.
    qint64 maxUnsentBytes = 1024 * 1024;
    // One connection's share of a turn of the event loop, so that the others
    // are served in between: it reads at most readStepBytes of input per
    // readiness, and serves at most turnMaxFrames requests and turnMaxBytes
    // of request bytes per turn, or one part of a fetch's answer of at most
    // turnMaxBytes; the rest waits for its next turn.
    qint64 readStepBytes = 8 * 1024;
    int turnMaxFrames = 32;
    qint64 turnMaxBytes = 8 * 1024;
    // Password guessing per peer address.
    cLoginGuard::Limits login;

    // The changes of one pass of the event loop share one commit; off, every
    // request commits on its own (the design before; the benchmarks compare).
    bool groupCommit = true;
    // Fetch marks in the pass's transaction, or (off) in one of each fetch's
    // own whenever no durable change is open.
    bool marksJoinPass = true;
    // The store's log is copied into the store file (a checkpoint) after a
    // pass's answers are out, once it holds this many pages; 0: inside the
    // commit that reaches SQLite's own bound, as SQLite does by itself.
    int checkpointPages = 1000;
    // Those checkpoints made by a second connection on a thread of their
    // own, so the loop goes on serving while the store file is written and
    // synced; off, on the loop after the pass (the benchmarks compare).
    bool checkpointThread = true;
    // A pass is committed at once after this many requests or bytes of
    // waiting answers.
    int passMaxRequests = 1000;
    qint64 passMaxAnswerBytes = qint64(8) * 1024 * 1024;
};

} // namespace server
