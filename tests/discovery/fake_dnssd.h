// SPDX-License-Identifier: MIT
// A DNS-SD layer without a daemon: it records what the module asks for and
// lets the test raise browse and resolve events, and registration news.
#pragma once

#include "discovery/dnssd.h"

#include <QList>
#include <memory>

namespace testsupport {

class FakeDnsSd : public discovery::DnsSd {
public:
    struct Registration {
        discovery::ServiceSpec service;
        std::function<void(discovery::RegistrationEvent)> onEvent;
        bool alive = true;
    };
    struct Browser {
        QString type;
        QString domain;
        std::function<void(const discovery::BrowseEvent &)> onEvent;
        bool alive = true;
    };
    struct Resolver {
        QString name;
        QString type;
        QString domain;
        std::function<void(const discovery::ResolveResult &)> onResult;
        bool alive = true;
    };

    // Settings of the fake daemon.
    bool up = true;             // available()
    bool refuseResolve = false; // resolve() answers nullptr

    bool available() override { return up; }
    std::unique_ptr<discovery::DnsSdRegistration>
    registerService(const discovery::ServiceSpec &service, std::function<void(discovery::RegistrationEvent)> onEvent,
                    QString *error) override;
    std::unique_ptr<discovery::DnsSdBrowser>
    browse(const QString &type, const QString &domain,
           std::function<void(const discovery::BrowseEvent &)> onEvent) override;
    std::unique_ptr<discovery::DnsSdResolver>
    resolve(const QString &name, const QString &type, const QString &domain,
            std::function<void(const discovery::ResolveResult &)> onResult) override;

    // Everything ever made, oldest first.
    QList<std::shared_ptr<Registration>> registrations;
    QList<std::shared_ptr<Browser>> browsers;
    QList<std::shared_ptr<Resolver>> resolvers;

    QList<std::shared_ptr<Registration>> liveRegistrations() const;
    QList<std::shared_ptr<Browser>> liveBrowsers() const;
    QList<std::shared_ptr<Resolver>> liveResolvers() const;

    // Events on the live browser (there must be exactly one).
    void announce(const QString &name, const QString &domain = QStringLiteral("local"));
    void withdraw(const QString &name, const QString &domain = QStringLiteral("local"));
    // The answer of the newest live resolver of that name.
    void answer(const QString &name, const QString &address, int port, const QStringList &text);
    void fail(const QString &name);
    // News about the newest live registration.
    void report(discovery::RegistrationEvent event);
};

} // namespace testsupport
