// SPDX-License-Identifier: MIT
// The module state of gBonjour, shared by its classes. Not for other modules.
#pragma once

#include "discovery/bonjourpeer.h"
#include "discovery/gbonjour.h"
#include "platform/lock.h"

#include <QList>
#include <memory>

namespace discovery::detail {

// Ends a timer that may be delivering its own timeout right now.
struct TaskDeleter {
    void operator()(cBonjourTask *task) const;
};

struct BonjourState {
    std::shared_ptr<cBonjourRegister> BonjourRegister;
    std::shared_ptr<cBonjourBrowser> BonjourBrowser;
    std::unique_ptr<cBonjourTask, TaskDeleter> BonjourTask;
    QList<BonjourPeer> BonjourUsers;
    QList<std::shared_ptr<cBonjourLookup>> BonjourLookupTable;
    std::unique_ptr<platform::Semaphore> BonjourUsersAccess;
    std::unique_ptr<platform::Semaphore> BonjourLookupTableAccess;
    BonjourRegistrationValues lastValues;
    bool debugMarker = false;
    bool browsing = false; // a browse pass is under way
};

BonjourState &state();

// The locks, made when missing.
platform::Semaphore &usersAccess();
platform::Semaphore &lookupTableAccess();

// DNS-SD names (service and server names) compare without regard to ASCII case.
bool sameDnsName(const QString &a, const QString &b);

} // namespace discovery::detail
