// SPDX-License-Identifier: MIT
// A discovery module on the fake DNS-SD layer, in a private TempEnv.
#pragma once

#include "discovery/cbonjourbrowser.h"
#include "discovery/cbonjourlookup.h"
#include "discovery/cbonjourregister.h"
#include "discovery/cbonjourtask.h"
#include "discovery/gbonjour.h"
#include "discovery/gnetwork.h"
#include "tests/discovery/fake_dnssd.h"
#include "tests/support/temp_env.h"

#include <QSet>

namespace testsupport {

class BonjourTest : public TempEnvTest {
protected:
    void SetUp() override
    {
        env.system.computer = QStringLiteral("testhost");
        env.system.serial = QStringLiteral("SER123");
        discovery::setDnsSd(&fake);
        // Every address checks unless the test says otherwise.
        discovery::setHostResolver(
            [this](const QString &host) { return unresolvable.contains(host) ? QString() : host; });
        discovery::gBonjourInit();
    }

    void TearDown() override
    {
        discovery::gBonjourUnregister();
        discovery::setHostResolver({});
        discovery::setDnsSd(nullptr);
    }

    // The registration start-up and listening on make.
    void registerOffice(qint32 port = 12330)
    {
        discovery::gBonjourRegister(QStringLiteral("Office"), port, QStringLiteral("Y"));
    }

    // A peer announced and answered on the live browser.
    void addPeer(const QString &name, const QString &address, int port = 12330,
                 const QStringList &text = {QStringLiteral("|SN")})
    {
        fake.announce(name);
        fake.answer(name, address, port, text);
    }

    int resolversFor(const QString &name) const
    {
        int n = 0;
        for (const auto &r : fake.resolvers)
            n += r->name == name ? 1 : 0;
        return n;
    }

    FakeDnsSd fake;
    QSet<QString> unresolvable;
};

} // namespace testsupport
