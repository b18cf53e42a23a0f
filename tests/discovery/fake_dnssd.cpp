// SPDX-License-Identifier: MIT
#include "tests/discovery/fake_dnssd.h"

#include <gtest/gtest.h>

namespace testsupport {

using namespace discovery;

namespace {

// Stands in for the DNS-SD daemon by keeping a shared record of each accepted request and handing
// the caller a Handle to it. Destroying the Handle only marks the record dead, so a test can still
// inspect it after the module has cancelled. The event helpers pick a live record and call its
// stored callback directly, before they return. A refused request answers nullptr and leaves no
// record.
template <class Record, class Base> struct Handle : Base {
    explicit Handle(std::shared_ptr<Record> r) : record(std::move(r)) {}
    ~Handle() override { record->alive = false; }
    std::shared_ptr<Record> record;
};

// Keeps the order of creation, which lets the callers below take the last element or the highest
// index as the newest.
template <class T> QList<std::shared_ptr<T>> alive(const QList<std::shared_ptr<T>> &all)
{
    QList<std::shared_ptr<T>> out;
    for (const auto &r : all)
        if (r->alive)
            out.push_back(r);
    return out;
}

} // namespace

std::unique_ptr<DnsSdRegistration>
FakeDnsSd::registerService(const ServiceSpec &service, std::function<void(RegistrationEvent)> onEvent, QString *error)
{
    // A daemon that is down is reported before the spec is looked at; an empty reason means that
    // the request goes through.
    const QString why = up ? checkServiceSpec(service) : QStringLiteral("down");
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return nullptr;
    }
    auto r = std::make_shared<Registration>();
    r->service = service;
    r->onEvent = std::move(onEvent);
    registrations.push_back(r);
    return std::make_unique<Handle<Registration, DnsSdRegistration>>(r);
}

std::unique_ptr<DnsSdBrowser> FakeDnsSd::browse(const QString &type, const QString &domain,
                                                std::function<void(const BrowseEvent &)> onEvent)
{
    if (!up)
        return nullptr;
    auto b = std::make_shared<Browser>();
    b->type = type;
    b->domain = domain;
    b->onEvent = std::move(onEvent);
    browsers.push_back(b);
    return std::make_unique<Handle<Browser, DnsSdBrowser>>(b);
}

std::unique_ptr<DnsSdResolver> FakeDnsSd::resolve(const QString &name, const QString &type, const QString &domain,
                                                  std::function<void(const ResolveResult &)> onResult)
{
    if (!up || refuseResolve)
        return nullptr;
    auto r = std::make_shared<Resolver>();
    r->name = name;
    r->type = type;
    r->domain = domain;
    r->onResult = std::move(onResult);
    resolvers.push_back(r);
    return std::make_unique<Handle<Resolver, DnsSdResolver>>(r);
}

QList<std::shared_ptr<FakeDnsSd::Registration>> FakeDnsSd::liveRegistrations() const
{
    return alive(registrations);
}

QList<std::shared_ptr<FakeDnsSd::Browser>> FakeDnsSd::liveBrowsers() const
{
    return alive(browsers);
}

QList<std::shared_ptr<FakeDnsSd::Resolver>> FakeDnsSd::liveResolvers() const
{
    return alive(resolvers);
}

void FakeDnsSd::announce(const QString &name, const QString &domain)
{
    const auto live = liveBrowsers();
    ASSERT_EQ(live.size(), 1);
    // The list holds the record and fn is a copy, so a callback may destroy its own handle or
    // start a new request without pulling the running function away.
    const auto fn = live.front()->onEvent;
    fn(BrowseEvent{BrowseMessage::Added, name, live.front()->type, domain});
}

void FakeDnsSd::withdraw(const QString &name, const QString &domain)
{
    const auto live = liveBrowsers();
    ASSERT_EQ(live.size(), 1);
    const auto fn = live.front()->onEvent;
    fn(BrowseEvent{BrowseMessage::Removed, name, live.front()->type, domain});
}

void FakeDnsSd::answer(const QString &name, const QString &address, int port, const QStringList &text)
{
    const auto live = liveResolvers();
    // Searches from the newest, since an older resolver of the same name may still be alive. The
    // signed index lets an empty list end the loop at -1.
    for (qsizetype i = live.size() - 1; i >= 0; --i) {
        if (live.at(i)->name == name) {
            const auto fn = live.at(i)->onResult;
            // Answering does not mark the record dead; it stays live until its owner drops the
            // handle, so it can be answered again.
            fn(ResolveResult{true, address, port, text});
            return;
        }
    }
    ADD_FAILURE() << "no live resolver for " << name.toStdString();
}

void FakeDnsSd::fail(const QString &name)
{
    const auto live = liveResolvers();
    for (qsizetype i = live.size() - 1; i >= 0; --i) {
        if (live.at(i)->name == name) {
            const auto fn = live.at(i)->onResult;
            fn(ResolveResult{});
            return;
        }
    }
    ADD_FAILURE() << "no live resolver for " << name.toStdString();
}

void FakeDnsSd::report(RegistrationEvent event)
{
    const auto live = liveRegistrations();
    ASSERT_FALSE(live.isEmpty());
    const auto fn = live.back()->onEvent;
    fn(event);
}

} // namespace testsupport
