// SPDX-License-Identifier: MIT
#include "discovery/cbonjourregister.h"

#include "shell/gapp.h"

namespace discovery {

bool cBonjourRegister::Register(const QString &servicename, const QString &servicetype, const QString &domain, int port,
                                const QString &text)
{
    // Withdrawn before the checks, so a refused call leaves no advertisement standing, not even
    // the earlier one.
    m_registration.reset();
    // Set before registering because ServiceRegistration logs it; it keeps the new name even after
    // a refusal.
    m_name = servicename;
    ServiceSpec service;
    service.name = servicename;
    service.type = servicetype;
    service.domain = domain;
    service.port = port;
    service.text = QStringList{text};
    // An empty why means the service passed. The layer is asked only then, and may fill in a
    // reason of its own.
    QString why = checkServiceSpec(service);
    if (why.isEmpty()) {
        m_registration = dnsSd().registerService(
            service, [this](RegistrationEvent event) { ServiceRegistration(event); }, &why);
        // A layer may refuse without giving a reason; this keeps the log line from ending in
        // nothing.
        if (!m_registration && why.isEmpty())
            why = QStringLiteral("refused");
    }
    if (!m_registration) {
        shell::gAppDebugLog(QStringLiteral("Bonjour registering refused: ") + why);
        return false;
    }
    return true;
}

bool cBonjourRegister::Available()
{
    return dnsSd().available();
}

void cBonjourRegister::Close()
{
    m_registration.reset();
}

// Collision and Failure leave m_registration in place, so Running() stays true until Close,
// another Register or destruction.
void cBonjourRegister::ServiceRegistration(RegistrationEvent event)
{
    switch (event) {
    case RegistrationEvent::Established:
        break;
    case RegistrationEvent::Collision:
        shell::gAppDebugLog(QStringLiteral("Bonjour name conflict: ") + m_name);
        break;
    case RegistrationEvent::Failure:
        shell::gAppDebugLog(QStringLiteral("Bonjour registration failed: ") + m_name);
        break;
    }
}

} // namespace discovery
