// SPDX-License-Identifier: MIT
#include "discovery/gnetwork.h"

#include <QHostAddress>
#include <QHostInfo>

namespace discovery {

namespace {
// Decides whether a host resolves by asking for its address and testing that for empty; the
// address comes from the resolver held here when one is set, otherwise from a numeric parse
// followed by a blocking lookup.
HostResolver g_resolver;
} // namespace

QString gNetworkNameToAddress(const QString &host)
{
    const QString h = host.trimmed();
    if (h.isEmpty())
        return {};
    // The peer table's addresses are numeric: they need no lookup.
    QHostAddress numeric;
    if (numeric.setAddress(h))
        return numeric.toString();
    const QHostInfo info = QHostInfo::fromName(h);
    // constFirst needs a non-empty list, so the list is tested as well as the error.
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return {};
    return info.addresses().constFirst().toString();
}

bool gNetworkCheckDNS(const QString &host)
{
    const QString address = g_resolver ? g_resolver(host) : gNetworkNameToAddress(host);
    return !address.isEmpty();
}

void setHostResolver(HostResolver resolver)
{
    g_resolver = std::move(resolver);
}

} // namespace discovery
