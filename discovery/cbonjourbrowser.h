// SPDX-License-Identifier: MIT
// The browser of peers of our service type.
#pragma once

#include "discovery/dnssd.h"

#include <QString>
#include <memory>

namespace discovery {

class cBonjourBrowser {
public:
    cBonjourBrowser() = default;
    cBonjourBrowser(const cBonjourBrowser &) = delete;
    cBonjourBrowser &operator=(const cBonjourBrowser &) = delete;

    // Starts (or restarts) browsing; every present instance is reported anew.
    bool Browse(const QString &servicetype, const QString &domain);
    bool Available();
    // Stops browsing.
    void Close();
    bool Running() const { return m_browser != nullptr; }

    // message 0: an instance appeared (a resolve starts); 1: it went away
    // (its server's entries leave the peer table); flags are not read.
    // Nothing happens while no registration object exists.
    void ServiceBrowse(int message, const QString &name, const QString &type, const QString &domain, int flags);

private:
    std::unique_ptr<DnsSdBrowser> m_browser;
};

} // namespace discovery
