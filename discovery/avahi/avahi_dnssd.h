// SPDX-License-Identifier: MIT
// The DNS-SD layer on the Avahi daemon (libavahi-client over D-Bus), driven
// by the Qt event loop.
//
// One process-wide client, made at the first use and again after the daemon
// went away. Registrations, browsers and resolvers made on a client that has
// been dropped become inert: the client's end freed their Avahi objects.
#pragma once

#include "discovery/dnssd.h"

namespace discovery {

// The process-wide Avahi layer.
DnsSd &avahiDnsSd();

} // namespace discovery
