// SPDX-License-Identifier: MIT
#include "discovery/avahi/avahi_dnssd.h"

#include "discovery/avahi/avahi_client.h"
#include "discovery/avahi/avahi_poll.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <vector>

namespace discovery {

namespace {

using avahi::ClientHandle;
using avahi::QtAvahiPoll;

// Publishes, browses and resolves DNS-SD services over one shared Avahi client. The layer's
// handle() makes that client on demand, and each registration, browser or resolver holds it by
// shared pointer. These objects work in two steps: the constructor stores the handler, then start
// makes the Avahi object, and a failed start makes the factory method return null. Results come
// back through static callbacks that recover the object from userdata and call a copy of its
// handler. Freeing the client frees all that was made on it, so the destructors free their own
// Avahi object only while client() is non-null.
QString avahiErrorText(int error)
{
    return QString::fromUtf8(avahi_strerror(error));
}

QByteArray domainBytes(const QString &domain)
{
    return domain.toUtf8();
}

// A null pointer for the default domain.
const char *domainOrNull(const QByteArray &domain)
{
    // The pointer borrows the array's buffer, so callers keep the QByteArray in a named local
    // until the Avahi call is over.
    return domain.isEmpty() ? nullptr : domain.constData();
}

// ---- Registration: one entry group holding one service.

class AvahiRegistration : public DnsSdRegistration {
public:
    AvahiRegistration(std::shared_ptr<ClientHandle> handle, std::function<void(RegistrationEvent)> onEvent)
        : m_handle(std::move(handle)), m_onEvent(std::move(onEvent))
    {
    }

    ~AvahiRegistration() override
    {
        // A null client() means that close() has already taken the group along with the client;
        // freeing it again would be a double free.
        if (m_group && m_handle->client())
            avahi_entry_group_free(m_group);
    }

    // Empty on success, else the reason.
    QString start(const ServiceSpec &service)
    {
        const QByteArray name = service.name.toUtf8();
        const QByteArray type = service.type.toUtf8();
        const QByteArray domain = domainBytes(service.domain);
        // All the checks come before the group is made, so a refused service leaves m_group null
        // and the destructor has nothing to free.
        if (!avahi_is_valid_service_name(name.constData()))
            return QStringLiteral("the service name is not valid");
        if (!avahi_is_valid_service_type_generic(type.constData()))
            return QStringLiteral("the service type is not valid");
        if (!domain.isEmpty() && !avahi_is_valid_domain_name(domain.constData()))
            return QStringLiteral("the domain is not valid");

        // The group's callback runs for the first time inside
        // avahi_entry_group_new, before m_group is set; it only reports.
        m_group = avahi_entry_group_new(m_handle->client(), stateChanged, this);
        // The constructor function gives only a null pointer on failure; the reason has to be
        // fetched from the client.
        if (!m_group)
            return avahiErrorText(m_handle->lastError());

        // The TXT record as a list of strings, in the given order.
        std::vector<QByteArray> strings;
        std::vector<const char *> pointers;
        for (const QString &s : service.text)
            strings.push_back(s.toUtf8());
        // These pointers borrow the buffers in strings, which must stay unchanged until Avahi has
        // copied the text into its own list.
        for (const QByteArray &s : strings)
            pointers.push_back(s.constData());
        // A null pointer is Avahi's own form of an empty list, so a service without text needs no
        // allocation.
        AvahiStringList *txt =
            pointers.empty() ? nullptr
                             : avahi_string_list_new_from_array(pointers.data(), static_cast<int>(pointers.size()));

        // The unspecified interface and protocol publish on all of them, and the null host stands
        // for this machine's own host name.
        int rc = avahi_entry_group_add_service_strlst(
            m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0), name.constData(),
            type.constData(), domainOrNull(domain), nullptr, static_cast<uint16_t>(service.port), txt);
        // The add call has taken over the content by now, so the list is freed here on success and
        // failure alike; a null list is fine too.
        avahi_string_list_free(txt);
        // Adding only fills the group; nothing is announced until the commit, which is skipped
        // when the add failed so that rc keeps the first error.
        if (rc >= 0)
            rc = avahi_entry_group_commit(m_group);
        if (rc < 0)
            return avahiErrorText(rc);
        // Success here means only that the request was accepted. Whether the name is established
        // or collides is learned later, through stateChanged.
        return {};
    }

private:
    static void stateChanged(AvahiEntryGroup *, AvahiEntryGroupState state, void *userdata)
    {
        auto *self = static_cast<AvahiRegistration *>(userdata);
        RegistrationEvent event;
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            event = RegistrationEvent::Established;
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            event = RegistrationEvent::Collision;
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            event = RegistrationEvent::Failure;
            break;
        // The uncommitted and registering states are steps on the way and are not passed on. This
        // also keeps the first call, made from inside start, silent.
        default:
            return;
        }
        // The handler may destroy this registration: call a copy.
        auto handler = self->m_onEvent;
        if (handler)
            handler(event);
    }

    std::shared_ptr<ClientHandle> m_handle;
    std::function<void(RegistrationEvent)> m_onEvent;
    // Null until start has made the group; the destructor relies on that.
    AvahiEntryGroup *m_group = nullptr;
};

// ---- Browser. Avahi reports an instance once per interface and protocol;
// the module wants it once: Added when it first appears, Removed when the
// last of its sightings goes.

class AvahiBrowser : public DnsSdBrowser {
public:
    AvahiBrowser(std::shared_ptr<ClientHandle> handle, std::function<void(const BrowseEvent &)> onEvent)
        : m_handle(std::move(handle)), m_onEvent(std::move(onEvent))
    {
    }

    ~AvahiBrowser() override
    {
        if (m_browser && m_handle->client())
            avahi_service_browser_free(m_browser);
    }

    bool start(const QString &type, const QString &domain)
    {
        const QByteArray t = type.toUtf8();
        const QByteArray d = domainBytes(domain);
        if (!avahi_is_valid_service_type_generic(t.constData()))
            return false;
        m_browser = avahi_service_browser_new(m_handle->client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, t.constData(),
                                              domainOrNull(d), static_cast<AvahiLookupFlags>(0), event, this);
        return m_browser != nullptr;
    }

private:
    static QByteArray key(const char *name, const char *type, const char *domain)
    {
        // DNS-SD names compare without regard to ASCII case (and only ASCII,
        // which is what QByteArray::toLower changes).
        auto lower = [](const char *s) { return QByteArray(s ? s : "").toLower(); };
        // The zero byte cannot occur inside a C string, so it keeps the fields apart: without it,
        // name "ab" with type "c" and name "a" with type "bc" would share one key.
        return lower(name) + '\0' + lower(type) + '\0' + lower(domain);
    }

    static void event(AvahiServiceBrowser *, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent what, const char *name,
                      const char *type, const char *domain, AvahiLookupResultFlags, void *userdata)
    {
        auto *self = static_cast<AvahiBrowser *>(userdata);
        BrowseEvent e;
        if (what == AVAHI_BROWSER_NEW) {
            // A missing key starts at 0, and the old count is tested. An instance seen on two
            // interfaces over IPv4 and IPv6 gives 0, 1, 2, 3: the first sighting is reported, the
            // other three only raise the count to 4.
            if (self->m_seen[key(name, type, domain)]++ > 0)
                return;
            e.message = BrowseMessage::Added;
        } else if (what == AVAHI_BROWSER_REMOVE) {
            auto it = self->m_seen.find(key(name, type, domain));
            // A removal with no counted sighting is dropped, so Removed is never reported without
            // an earlier Added.
            if (it == self->m_seen.end())
                return;
            // With a count of 4, the first three removals leave 3, 2 and 1 and end here; the
            // fourth reaches 0 and is reported.
            if (--it.value() > 0)
                return;
            // Erased before the handler runs, so the table is already up to date if the handler
            // destroys the browser, and a later return of the instance counts as new.
            self->m_seen.erase(it);
            e.message = BrowseMessage::Removed;
        } else {
            return; // all-for-now, cache-exhausted, failure: nothing to report
        }
        // The event carries the spelling Avahi gave this time, not the lowered key, so the Added
        // and Removed names of one instance may differ in case.
        e.name = QString::fromUtf8(name);
        e.type = QString::fromUtf8(type);
        e.domain = QString::fromUtf8(domain);
        // The handler may destroy this browser, so a local copy is called and self is not touched
        // afterwards.
        auto handler = self->m_onEvent;
        if (handler)
            handler(e);
    }

    std::shared_ptr<ClientHandle> m_handle;
    std::function<void(const BrowseEvent &)> m_onEvent;
    AvahiServiceBrowser *m_browser = nullptr;
    // Sightings per instance key. An entry stays only while its count is at least 1.
    QHash<QByteArray, int> m_seen;
};

// ---- Resolver: the first answer (or failure) is reported, then it stops.

class AvahiResolver : public DnsSdResolver {
public:
    AvahiResolver(std::shared_ptr<ClientHandle> handle, std::function<void(const ResolveResult &)> onResult)
        : m_handle(std::move(handle)), m_onResult(std::move(onResult)), m_alive(std::make_shared<bool>(true))
    {
    }

    // Clearing the shared flag tells an answered call still on the stack, whose handler is
    // destroying this object, to leave the members alone.
    ~AvahiResolver() override
    {
        *m_alive = false;
        stop();
    }

    bool start(const QString &name, const QString &type, const QString &domain)
    {
        const QByteArray n = name.toUtf8();
        const QByteArray t = type.toUtf8();
        const QByteArray d = domainBytes(domain);
        if (!avahi_is_valid_service_name(n.constData()) || !avahi_is_valid_service_type_generic(t.constData()))
            return false;
        // The search runs over any interface and protocol, but AVAHI_PROTO_INET asks for IPv4
        // addresses only, which is what answered accepts.
        m_resolver = avahi_service_resolver_new(m_handle->client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, n.constData(),
                                                t.constData(), domainOrNull(d), AVAHI_PROTO_INET,
                                                static_cast<AvahiLookupFlags>(0), answered, this);
        return m_resolver != nullptr;
    }

private:
    // Called after the first answer and again by the destructor; setting m_resolver to null makes
    // the second call do nothing.
    void stop()
    {
        if (m_resolver && m_handle->client())
            avahi_service_resolver_free(m_resolver);
        m_resolver = nullptr;
    }

    static void answered(AvahiServiceResolver *, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char *,
                         const char *, const char *, const char *, const AvahiAddress *address, uint16_t port,
                         AvahiStringList *txt, AvahiLookupResultFlags, void *userdata)
    {
        auto *self = static_cast<AvahiResolver *>(userdata);
        if (self->m_done)
            return;
        // Set before the handler runs, so a further answer cannot produce a second report.
        self->m_done = true;

        ResolveResult result;
        // A failure, or an address that is not IPv4, leaves the result as constructed. It is still
        // reported and still ends the resolver.
        if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
            char text[AVAHI_ADDRESS_STR_MAX];
            if (avahi_address_snprint(text, sizeof text, address)) {
                result.ok = true;
                result.address = QString::fromLatin1(text);
                result.port = port;
                // TXT strings are counted rather than zero-terminated, so each one is read by its
                // stored size.
                for (AvahiStringList *l = txt; l; l = avahi_string_list_get_next(l))
                    result.text.push_back(
                        QString::fromUtf8(reinterpret_cast<const char *>(avahi_string_list_get_text(l)),
                                          static_cast<qsizetype>(avahi_string_list_get_size(l))));
            }
        }

        // Both copies live on the stack because the handler may delete self; after the call, only
        // alive can tell whether self still exists.
        auto alive = self->m_alive;
        auto handler = self->m_onResult;
        if (handler)
            handler(result);
        // It has answered: stop asking the network, unless the handler has
        // already destroyed the resolver.
        if (*alive)
            self->stop();
    }

    std::shared_ptr<ClientHandle> m_handle;
    std::function<void(const ResolveResult &)> m_onResult;
    AvahiServiceResolver *m_resolver = nullptr;
    bool m_done = false;
    // Shared with a running answered call, so the flag can be read after the resolver itself is
    // gone.
    std::shared_ptr<bool> m_alive;
};

// ---- The layer.

class AvahiDnsSd : public DnsSd {
public:
    AvahiDnsSd() : m_poll(std::make_shared<QtAvahiPoll>()) {}

    // Asking also tries to connect when there is no client, so a daemon started later is noticed
    // at the next call.
    bool available() override
    {
        auto h = handle();
        return h && h->running();
    }

    std::unique_ptr<DnsSdRegistration>
    registerService(const ServiceSpec &service, std::function<void(RegistrationEvent)> onEvent, QString *error) override
    {
        // A fault in the service description takes precedence over a missing daemon as the
        // reported reason.
        QString why = checkServiceSpec(service);
        auto h = handle();
        if (why.isEmpty() && !(h && h->running()))
            why = QStringLiteral("no DNS-SD daemon answers");
        std::unique_ptr<AvahiRegistration> reg;
        if (why.isEmpty()) {
            reg = std::make_unique<AvahiRegistration>(h, std::move(onEvent));
            why = reg->start(service);
        }
        if (!why.isEmpty()) {
            if (error)
                *error = why;
            // If start failed halfway, reg is destroyed on this return and its destructor frees
            // the group already made.
            return nullptr;
        }
        return reg;
    }

    // Gives null both when no daemon is running and when start fails; unlike registerService, it
    // reports no reason.
    std::unique_ptr<DnsSdBrowser> browse(const QString &type, const QString &domain,
                                         std::function<void(const BrowseEvent &)> onEvent) override
    {
        auto h = handle();
        if (!h || !h->running())
            return nullptr;
        auto b = std::make_unique<AvahiBrowser>(h, std::move(onEvent));
        if (!b->start(type, domain))
            return nullptr;
        return b;
    }

    // The caller must keep the returned object until the answer comes: destroying it earlier
    // cancels the query, and onResult is then not called.
    std::unique_ptr<DnsSdResolver> resolve(const QString &name, const QString &type, const QString &domain,
                                           std::function<void(const ResolveResult &)> onResult) override
    {
        auto h = handle();
        if (!h || !h->running())
            return nullptr;
        auto r = std::make_unique<AvahiResolver>(h, std::move(onResult));
        if (!r->start(name, type, domain))
            return nullptr;
        return r;
    }

    // Process end: the client goes while the event loop's objects still exist.
    void shutdown()
    {
        // Dropping the pointer alone would not free the client while registrations or browsers
        // still share the handle. The explicit close does, and their destructors then see a null
        // client().
        if (m_handle)
            m_handle->close();
        m_handle.reset();
    }

private:
    // The client, made when missing; null while no daemon answers.
    std::shared_ptr<ClientHandle> handle()
    {
        if (m_handle && m_handle->failed()) {
            // The daemon went away. This may run inside a callback of that
            // very client, so its end waits for the event loop; what was made
            // on it keeps the old handle until then and goes inert after.
            std::shared_ptr<ClientHandle> old = std::move(m_handle);
            // The lambda's copy keeps the old handle alive until the timer fires. Since m_handle
            // was moved from, a replacement can be made just below while the old client still
            // exists.
            QTimer::singleShot(0, [old] { old->close(); });
        }
        if (!m_handle && QCoreApplication::instance()) {
            auto h = std::make_shared<ClientHandle>(m_poll);
            // A handle without a client is discarded, so the next call tries again. One that is
            // still connecting is kept, which is why callers also test running().
            if (h->client())
                m_handle = std::move(h);
        }
        return m_handle;
    }

    // One poll object serves each client in turn, including a replacement made after a failure.
    std::shared_ptr<QtAvahiPoll> m_poll;
    std::shared_ptr<ClientHandle> m_handle;
};

AvahiDnsSd *g_layer = nullptr;

// A post routine is a plain function without arguments, so it reaches the layer through g_layer.
void shutdownLayer()
{
    if (g_layer)
        g_layer->shutdown();
}

} // namespace

DnsSd &avahiDnsSd()
{
    // Made once and never destroyed: its client is closed when the
    // application object goes, not during static destruction.
    if (!g_layer) {
        g_layer = new AvahiDnsSd;
        // Registered in the same branch that makes the layer, so repeated calls do not add it
        // again.
        qAddPostRoutine(shutdownLayer);
    }
    return *g_layer;
}

} // namespace discovery
