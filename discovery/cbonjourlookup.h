// SPDX-License-Identifier: MIT
// One resolve of a peer's service name, kept in the lookup table until it
// has answered (Ready) and the next look-up clears it.
#pragma once

#include "discovery/dnssd.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace discovery {

class cBonjourLookup : public std::enable_shared_from_this<cBonjourLookup> {
public:
    cBonjourLookup() = default;
    cBonjourLookup(const cBonjourLookup &) = delete;
    cBonjourLookup &operator=(const cBonjourLookup &) = delete;

    bool Ready = false; // its answer (or failure) has been handled
    QString name;       // the service name being resolved
    QString type;
    QString domain;

    // Starts the resolve; false when DNS-SD refused it.
    bool Lookup(const QString &servicename, const QString &servicetype, const QString &domain);
    bool Available();
    void Close();
    bool Running() const { return m_resolver != nullptr; }

    // The answer: adds the peer unless its address is known already, its
    // flag is not "Y" or the address does not check; then Ready. flags are not read.
    void ServiceLookup(const QString &ip, int port, const QString &text, int flags);
    // The resolve failed: Ready, nothing added.
    void ServiceLookupFailed();

    // The tick count (sixtieths of a second) when Lookup was called.
    std::uint32_t startedTicks() const { return m_started; }

private:
    std::unique_ptr<DnsSdResolver> m_resolver;
    std::uint32_t m_started = 0;
};

} // namespace discovery
