// SPDX-License-Identifier: MIT
// Module gNetwork: the host check of the peer table.
#pragma once

#include <QString>
#include <functional>

namespace discovery {

// True when host resolves to an address. An address in numeric form answers
// at once, without a lookup; a host name is looked up synchronously.
bool gNetworkCheckDNS(const QString &host);

// The address of a host as text, empty when it does not resolve.
QString gNetworkNameToAddress(const QString &host);

// Tests replace the name-to-address step; an empty function restores the real one.
using HostResolver = std::function<QString(const QString &host)>;
void setHostResolver(HostResolver resolver);

} // namespace discovery
