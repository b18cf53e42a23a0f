// SPDX-License-Identifier: MIT
#include "discovery/gbonjour.h"

#include "discovery/cbonjourbrowser.h"
#include "discovery/cbonjourlookup.h"
#include "discovery/cbonjourregister.h"
#include "discovery/cbonjourtask.h"
#include "discovery/gbonjour_state.h"
#include "discovery/gnetwork.h"
#include "platform/clock.h"
#include "platform/presenter.h"
#include "platform/sysinfo.h"
#include "shell/gapp.h"
#include "shell/gprefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace discovery {

namespace detail {

void TaskDeleter::operator()(cBonjourTask *task) const
{
    // Released from inside its own timeout (a pass whose nested event
    // processing removed the registration): stop it now, delete it once the
    // signal has returned.
    task->stop();
    if (task->firing())
        task->deleteLater();
    else
        delete task;
}

BonjourState &state()
{
    static BonjourState s;
    return s;
}

platform::Semaphore &usersAccess()
{
    auto &s = state();
    if (!s.BonjourUsersAccess)
        s.BonjourUsersAccess = std::make_unique<platform::Semaphore>();
    return *s.BonjourUsersAccess;
}

platform::Semaphore &lookupTableAccess()
{
    auto &s = state();
    if (!s.BonjourLookupTableAccess)
        s.BonjourLookupTableAccess = std::make_unique<platform::Semaphore>();
    return *s.BonjourLookupTableAccess;
}

bool sameDnsName(const QString &a, const QString &b)
{
    // Qt's byte comparison ignores the case of ASCII letters only, as DNS
    // names compare; other characters compare exactly in their UTF-8 form.
    return a.size() == b.size() && a.toUtf8().compare(b.toUtf8(), Qt::CaseInsensitive) == 0;
}

namespace {

// At the end of the application object the module's objects go while the
// event loop's machinery still exists.
void releaseAtExit()
{
    gBonjourUnregister();
}

} // namespace

} // namespace detail

using detail::state;

void gBonjourInit()
{
    auto &s = state();
    s.BonjourUsersAccess = std::make_unique<platform::Semaphore>();
    s.BonjourLookupTableAccess = std::make_unique<platform::Semaphore>();
    s.BonjourUsers.clear();
    s.BonjourLookupTable.clear();
    s.debugMarker = QFileInfo::exists(QDir(shell::gPrefFolder()).filePath(QLatin1String(kBonjourDebugMarker)));

    static bool cleanupAdded = false;
    if (!cleanupAdded && QCoreApplication::instance()) {
        qAddPostRoutine(detail::releaseAtExit);
        cleanupAdded = true;
    }
}

void gBonjourRegister(const QString &name, qint32 port, const QString &activeFlag)
{
    auto &s = state();
    s.lastValues = {name, port, activeFlag};

    // The earlier registration goes before the new one is made, so the two
    // never compete for the same name.
    s.BonjourRegister.reset();
    const auto reg = std::make_shared<cBonjourRegister>();
    s.BonjourRegister = reg;
    // The alert below does not wait for its answer; where a presenter runs
    // the event loop all the same, nothing of this call is used after it.
    if (!reg->Available()) {
        gBonjourNotAvailable();
        return;
    }

    const platform::SystemInfo &info = platform::systemInfo();
    const QString serial = info.hardwareSerial().trimmed();
    const QString serviceName = name + QLatin1Char(';') + info.computerName() + QLatin1Char(';') + activeFlag;
    const bool ok =
        reg->Register(serviceName, QLatin1String(kBonjourServiceType), QString(), port, QLatin1Char('|') + serial);
    if (!ok) {
        gBonjourNotAvailable();
        return;
    }

    s.BonjourBrowser = std::make_shared<cBonjourBrowser>();
    gBonjourBrowse();
    // The pass processed events: if they replaced or removed this
    // registration, its timer is not wanted any more.
    if (s.BonjourRegister != reg)
        return;
    s.BonjourTask.reset(new cBonjourTask);
}

void gBonjourUnregister()
{
    auto &s = state();
    s.BonjourTask.reset();
    s.BonjourRegister.reset();
    s.BonjourBrowser.reset();
    s.BonjourLookupTable.clear();
    s.BonjourUsers.clear();
}

void gBonjourNotAvailable()
{
    const QString table = QStringLiteral("localizable");
    platform::ModalBox box;
    box.icon = platform::ModalBox::Icon::Caution;
    box.message = shell::gAppLocalizeGet(QStringLiteral("Bonjour registering failed"), table);
    box.explanation = shell::gAppLocalizeGet(
        QStringLiteral(
            "The minimum requirements using this protocol are OS X 10.2 and a connection to a local network."),
        table);
    box.buttons = QStringList{shell::gAppLocalizeGet(QStringLiteral("OK"), table)};
    box.defaultButton = 0;
    // Told once a run and never waited for: the server goes on without the
    // advertisement, and a start nobody watches still serves.
    box.oncePerRun = true;
    platform::presenter().notify(box);
}

void gBonjourBrowse()
{
    auto &s = state();
    // The nested event processing below may deliver the browse timer again;
    // that pass would only repeat this one.
    if (s.browsing)
        return;
    s.browsing = true;
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{s.browsing};

    if (const std::shared_ptr<cBonjourBrowser> browser = s.BonjourBrowser) {
        browser->Close();
        // Deliver what is already waiting (resolve answers among it) before
        // the table is examined. The copy above keeps the browser alive
        // should the events release it; user input waits. A client request
        // or the quit may run in here: the flag above stops a second pass,
        // and everything below reads the state again.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    {
        platform::SemaphoreHolder lock(detail::usersAccess());
        if (lock.taken()) {
            for (qsizetype i = s.BonjourUsers.size() - 1; i >= 0; --i) {
                if (!gNetworkCheckDNS(s.BonjourUsers.at(i).address))
                    s.BonjourUsers.removeAt(i);
            }
        }
    }

    // The state is read again: the events may have changed it.
    const std::shared_ptr<cBonjourRegister> reg = s.BonjourRegister;
    const std::shared_ptr<cBonjourBrowser> browser = s.BonjourBrowser;
    if (reg && reg->Available() && browser)
        browser->Browse(QLatin1String(kBonjourServiceType), QString());
}

void gBonjourLookup(const QString &name, const QString &type, const QString &domain)
{
    auto &s = state();
    platform::SemaphoreHolder lock(detail::lookupTableAccess());
    if (!lock.taken())
        return;

    // Answered look-ups go, and so do those that never answered in time.
    const std::uint32_t now = platform::clock().tickCount();
    for (qsizetype i = s.BonjourLookupTable.size() - 1; i >= 0; --i) {
        const cBonjourLookup &l = *s.BonjourLookupTable.at(i);
        if (l.Ready || static_cast<std::uint32_t>(now - l.startedTicks()) >= kBonjourLookupTimeoutTicks)
            s.BonjourLookupTable.removeAt(i);
    }

    for (const auto &l : std::as_const(s.BonjourLookupTable)) {
        if (detail::sameDnsName(l->name, name))
            return;
    }
    if (s.BonjourLookupTable.size() >= kBonjourMaxLookups)
        return;

    const std::shared_ptr<cBonjourRegister> reg = s.BonjourRegister;
    if (reg && reg->Available()) {
        auto lookup = std::make_shared<cBonjourLookup>();
        lookup->Ready = false;
        lookup->name = name;
        lookup->type = type;
        lookup->domain = domain;
        s.BonjourLookupTable.append(lookup);
        // A resolve that cannot start has failed: it must not hold the name.
        if (!lookup->Lookup(name, type, domain))
            lookup->ServiceLookupFailed();
    }
}

cBonjourRegister *gBonjourRegisterObject()
{
    return state().BonjourRegister.get();
}

cBonjourBrowser *gBonjourBrowserObject()
{
    return state().BonjourBrowser.get();
}

cBonjourTask *gBonjourTaskObject()
{
    return state().BonjourTask.get();
}

const QList<BonjourPeer> &gBonjourUsers()
{
    return state().BonjourUsers;
}

QStringList gBonjourUsersText()
{
    QStringList out;
    for (const BonjourPeer &p : state().BonjourUsers)
        out.push_back(p.joined());
    return out;
}

const QList<std::shared_ptr<cBonjourLookup>> &gBonjourLookupTable()
{
    return state().BonjourLookupTable;
}

bool gBonjourDebug()
{
    return state().debugMarker;
}

const BonjourRegistrationValues &gBonjourLastValues()
{
    return state().lastValues;
}

} // namespace discovery
