// SPDX-License-Identifier: MIT
#include "discovery/cbonjourlookup.h"

#include "discovery/gbonjour_state.h"
#include "discovery/gnetwork.h"
#include "platform/clock.h"

namespace discovery {

// Does not store its arguments: the caller must set name, type and domain first, because
// ServiceLookup builds the peer from those members.
bool cBonjourLookup::Lookup(const QString &servicename, const QString &servicetype, const QString &domain)
{
    m_resolver.reset();
    // Stamped before the resolve starts; gBonjourLookup measures the time-out of an unanswered
    // entry from here.
    m_started = platform::clock().tickCount();
    m_resolver = dnsSd().resolve(servicename, servicetype, domain, [this](const ResolveResult &r) {
        // Only the first TXT string is used, and a record without strings counts as empty text.
        if (r.ok)
            ServiceLookup(r.address, r.port, r.text.isEmpty() ? QString() : r.text.constFirst(), 0);
        else
            ServiceLookupFailed();
    });
    return m_resolver != nullptr;
}

bool cBonjourLookup::Available()
{
    return dnsSd().available();
}

void cBonjourLookup::Close()
{
    m_resolver.reset();
}

void cBonjourLookup::ServiceLookup(const QString &ip, int port, const QString &text, int /*flags*/)
{
    // Whatever the table does meanwhile, this object lives until we return.
    const std::shared_ptr<cBonjourLookup> keep = weak_from_this().lock();
    auto &s = detail::state();
    const BonjourPeer peer = BonjourPeer::fromResolve(name, type, domain, ip, port, text);
    {
        platform::SemaphoreHolder lock(detail::usersAccess());
        if (lock.taken()) {
            bool known = false;
            for (const BonjourPeer &p : std::as_const(s.BonjourUsers)) {
                // One entry per address: a second service at a known address is not added, and the
                // first entry stays as it was.
                if (p.address == ip)
                    known = true;
            }
            // The address check comes last, so it runs only for a new peer whose flag is "Y".
            if (!known && peer.activeFlag == QLatin1String("Y") && gNetworkCheckDNS(ip))
                s.BonjourUsers.append(peer);
        }
    }
    // Set even when the peer was turned down or the semaphore was not taken, so the next
    // gBonjourLookup clears this entry and the name can be resolved again.
    Ready = true;
}

void cBonjourLookup::ServiceLookupFailed()
{
    // Answered with nothing: the next announcement of the name resolves again.
    Ready = true;
}

} // namespace discovery
