// SPDX-License-Identifier: MIT
// Module gBonjour: the server's DNS-SD registration under its own service
// type and the table of peer servers of that type.
//
// Start-up calls gBonjourInit once, then gBonjourRegister; listening on
// calls gBonjourRegister again, listening off gBonjourUnregister. All of it
// runs on the event-loop thread.
#pragma once

#include "discovery/bonjourpeer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace discovery {

class cBonjourRegister;
class cBonjourBrowser;
class cBonjourTask;
class cBonjourLookup;

// The service type of the note service.
inline constexpr char kBonjourServiceType[] = "_VornelSubServer._tcp";
// The file in the program preferences folder whose presence gBonjourInit notes.
inline constexpr char kBonjourDebugMarker[] = "BonjourDebug";
// A look-up that has not answered after this many ticks (30 s) is dropped by
// the next gBonjourLookup, so a later announcement resolves again.
inline constexpr std::uint32_t kBonjourLookupTimeoutTicks = 30 * 60;
// At most this many look-ups are in flight; further announcements wait.
inline constexpr int kBonjourMaxLookups = 256;

// Creates the two locks, empties the peer and lookup tables and notes
// whether the "BonjourDebug" marker exists.
void gBonjourInit();

// Replaces any registration with a new one of name ";" computer name ";"
// activeFlag on port, text "|" + the trimmed serial; on success starts the
// peer browser, runs one browse pass and starts the browse timer. When
// DNS-SD is not available or refuses: gBonjourNotAvailable.
void gBonjourRegister(const QString &name, qint32 port, const QString &activeFlag);

// Removes the registration, the browser and the timer; empties both tables.
void gBonjourUnregister();

// The notice that registering failed: shown without waiting for its
// answer, once a run where a person sees it (the presenter decides).
void gBonjourNotAvailable();

// One browse pass: restart the browser after delivering what is waiting,
// drop peers whose address no longer checks, browse again.
void gBonjourBrowse();

// Starts a resolve of the service unless one for the same name is pending.
void gBonjourLookup(const QString &name, const QString &type, const QString &domain);

// Read-only views of the module state.
cBonjourRegister *gBonjourRegisterObject();
cBonjourBrowser *gBonjourBrowserObject();
cBonjourTask *gBonjourTaskObject();
const QList<BonjourPeer> &gBonjourUsers();
QStringList gBonjourUsersText(); // each peer's nine fields joined by "|"
const QList<std::shared_ptr<cBonjourLookup>> &gBonjourLookupTable();
bool gBonjourDebug(); // the marker existed at gBonjourInit

// The three values of the last gBonjourRegister.
struct BonjourRegistrationValues {
    QString name;
    qint32 port = 0;
    QString activeFlag;
};
const BonjourRegistrationValues &gBonjourLastValues();

} // namespace discovery
