// SPDX-License-Identifier: MIT
// One DNS-SD registration of the note service; the advertisement stands
// while the object lives.
#pragma once

#include "discovery/dnssd.h"

#include <QString>
#include <memory>

namespace discovery {

class cBonjourRegister {
public:
    cBonjourRegister() = default;
    cBonjourRegister(const cBonjourRegister &) = delete;
    cBonjourRegister &operator=(const cBonjourRegister &) = delete;

    // Advertises the service; false when DNS-SD is not available or refuses
    // it. A second call replaces the first advertisement.
    bool Register(const QString &servicename, const QString &servicetype, const QString &domain, int port,
                  const QString &text);
    // True while DNS-SD can be used.
    bool Available();
    // Withdraws the advertisement.
    void Close();
    // True while an accepted registration stands.
    bool Running() const { return m_registration != nullptr; }

    // What was registered last (for the debug log and tests).
    const QString &serviceName() const { return m_name; }

private:
    // Late news of an accepted registration; a name conflict or a dropped
    // registration goes to the debug log, nothing else changes.
    void ServiceRegistration(RegistrationEvent event);

    std::unique_ptr<DnsSdRegistration> m_registration;
    QString m_name;
};

} // namespace discovery
