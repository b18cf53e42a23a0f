// SPDX-License-Identifier: MIT
#include "discovery/dnssd.h"

#include "discovery/avahi/avahi_dnssd.h"

namespace discovery {

namespace {
DnsSd *g_override = nullptr;
} // namespace

DnsSd &dnsSd()
{
    if (g_override)
        return *g_override;
    return avahiDnsSd();
}

void setDnsSd(DnsSd *layer)
{
    g_override = layer;
}

QString checkServiceSpec(const ServiceSpec &service)
{
    const QByteArray name = service.name.toUtf8();
    if (name.isEmpty())
        return QStringLiteral("the service name is empty");
    // A name longer than one DNS label is refused rather than cut: a cut name
    // would split into other fields at the peers.
    if (name.size() > kMaxServiceNameBytes)
        return QStringLiteral("the service name is longer than %1 bytes").arg(kMaxServiceNameBytes);
    if (name.contains('\0'))
        return QStringLiteral("the service name holds a NUL character");
    if (service.type.isEmpty())
        return QStringLiteral("the service type is empty");
    if (service.port < 0 || service.port > 65535)
        return QStringLiteral("the port %1 is outside 0 to 65535").arg(service.port);
    for (const QString &s : service.text) {
        const QByteArray bytes = s.toUtf8();
        if (bytes.size() > kMaxTextStringBytes)
            return QStringLiteral("a text record string is longer than %1 bytes").arg(kMaxTextStringBytes);
        if (bytes.contains('\0'))
            return QStringLiteral("a text record string holds a NUL character");
    }
    return {};
}

} // namespace discovery
