// SPDX-License-Identifier: MIT
#include "discovery/cbonjourbrowser.h"

#include "discovery/gbonjour.h"
#include "discovery/gbonjour_state.h"

namespace discovery {

bool cBonjourBrowser::Browse(const QString &servicetype, const QString &domain)
{
    // The old browse ends before the new one starts, so two never report to this object at once.
    // If the new one is refused, none is left running.
    m_browser.reset();
    // Capturing this is sound because m_browser is a member: the browse stops when this object
    // goes.
    m_browser = dnsSd().browse(servicetype, domain, [this](const BrowseEvent &e) {
        ServiceBrowse(static_cast<int>(e.message), e.name, e.type, e.domain, 0);
    });
    return m_browser != nullptr;
}

bool cBonjourBrowser::Available()
{
    return dnsSd().available();
}

void cBonjourBrowser::Close()
{
    m_browser.reset();
}

void cBonjourBrowser::ServiceBrowse(int message, const QString &name, const QString &type, const QString &domain,
                                    int /*flags*/)
{
    auto &s = detail::state();
    if (!s.BonjourRegister)
        return;
    if (message == 0) {
        gBonjourLookup(name, type, domain);
    } else if (message == 1) {
        // Every peer of that server name goes, whatever its computer; the
        // look-ups in flight are left alone.
        const QString server = nthField(name, QStringLiteral(";"), 1);
        // Without the semaphore the removal is skipped and the entries stay until a later browse
        // pass checks their addresses.
        platform::SemaphoreHolder lock(detail::usersAccess());
        if (!lock.taken())
            return;
        // Walks backwards so that removeAt does not shift entries still to be visited. Removing
        // "Ann;Mac;Y" also drops a peer called "ann" on another computer.
        for (qsizetype i = s.BonjourUsers.size() - 1; i >= 0; --i) {
            if (detail::sameDnsName(s.BonjourUsers.at(i).serverName, server))
                s.BonjourUsers.removeAt(i);
        }
    }
}

} // namespace discovery
