// SPDX-License-Identifier: MIT
#include "tests/server/service_host.h"

#include "server/gqord.h"

#include <QCoreApplication>
#include <QHostAddress>

namespace servertest {

// Builds the loopback configuration and keeps the store pointer in the service's context in step
// with the store: OpenStore fills it, and CloseStore, which the destructor runs too, ends the
// connections and clears it.
server::Config LoopbackConfig()
{
    server::Config config;
    config.address = QHostAddress::LocalHost;
    return config;
}

ServiceHost::ServiceHost(const server::Config &config, server::Console *console) : context(config), service(context)
{
    context.console = console;
}

ServiceHost::~ServiceHost()
{
    CloseStore();
}

bool ServiceHost::OpenStore()
{
    server::gQORDDatabaseOpen();
    context.db = server::gQORDDatabase();
    return context.db != nullptr;
}

void ServiceHost::CloseStore()
{
    service.EndConnections();
    // The connections ended go now, before the store closes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Cleared first, so that the context holds no pointer to a store being closed.
    context.db = nullptr;
    server::gQORDDatabaseClose();
}

} // namespace servertest
