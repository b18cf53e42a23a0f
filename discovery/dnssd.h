// SPDX-License-Identifier: MIT
// The DNS-SD machinery the discovery module talks to: registration of one
// service, browsing one service type, resolving one instance. The real one
// sits on the Avahi daemon (discovery/avahi/); tests put a fake in its place
// and raise browse and resolve events themselves.
//
// Every event handler runs on the event-loop thread. A handler may destroy
// the object that raised it; the layer touches nothing of it afterwards.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

namespace discovery {

// What one registration advertises. An empty domain means the default one.
struct ServiceSpec {
    QString name;
    QString type;
    QString domain;
    int port = 0;
    QStringList text; // the TXT record, one entry per string
};

// Late news about an accepted registration.
enum class RegistrationEvent {
    Established, // the name is ours on the network
    Collision,   // another host holds the name; the service is not advertised
    Failure,     // the daemon dropped the registration
};

// One advertised service; destroying it withdraws the advertisement.
class DnsSdRegistration {
public:
    virtual ~DnsSdRegistration() = default;
};

// Browsing one service type; destroying it stops the browse.
class DnsSdBrowser {
public:
    virtual ~DnsSdBrowser() = default;
};

// One resolve; destroying it stops the resolve.
class DnsSdResolver {
public:
    virtual ~DnsSdResolver() = default;
};

enum class BrowseMessage {
    Added = 0,   // an instance is present or appeared
    Removed = 1, // an instance went away
};

struct BrowseEvent {
    BrowseMessage message = BrowseMessage::Added;
    QString name;
    QString type;
    QString domain;
};

// The answer of a resolve: the IPv4 address in dotted-decimal text, the port
// and the TXT strings in their order. ok false: the resolve failed or timed
// out, and the other fields are empty.
struct ResolveResult {
    bool ok = false;
    QString address;
    int port = 0;
    QStringList text;
};

class DnsSd {
public:
    virtual ~DnsSd() = default;

    // True while a DNS-SD daemon serves this process.
    virtual bool available() = 0;

    // Starts advertising; nullptr when DNS-SD is not available or refuses the
    // service (an invalid or too long name, a port outside 0..65535, a TXT
    // string over 255 bytes). *error (when given) then holds the reason.
    virtual std::unique_ptr<DnsSdRegistration> registerService(const ServiceSpec &service,
                                                               std::function<void(RegistrationEvent)> onEvent,
                                                               QString *error = nullptr) = 0;

    // Starts browsing type in domain (empty: the default domain); nullptr when
    // refused. onEvent reports every present instance as Added, then changes.
    virtual std::unique_ptr<DnsSdBrowser> browse(const QString &type, const QString &domain,
                                                 std::function<void(const BrowseEvent &)> onEvent) = 0;

    // Starts resolving one instance to an IPv4 address; nullptr when refused.
    // onResult runs at most once.
    virtual std::unique_ptr<DnsSdResolver> resolve(const QString &name, const QString &type, const QString &domain,
                                                   std::function<void(const ResolveResult &)> onResult) = 0;
};

// The layer in use: the Avahi one unless a test set another.
DnsSd &dnsSd();
// Replaces the layer (tests); nullptr restores the Avahi one. Not owned.
void setDnsSd(DnsSd *layer);

// The DNS-SD limits that hold for every layer.
constexpr int kMaxServiceNameBytes = 63; // UTF-8 bytes of one label
constexpr int kMaxTextStringBytes = 255; // UTF-8 bytes of one TXT string

// Empty when DNS-SD can carry the service as described, else the reason it cannot.
QString checkServiceSpec(const ServiceSpec &service);

} // namespace discovery
