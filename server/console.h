// SPDX-License-Identifier: MIT
// What the note server needs of the server console. The console window
// implements it, the windowless program has one that writes its events to
// standard error, and tests use a recording double. The service is handed
// it in its ServerContext.
#pragma once

#include <QString>

namespace server {

class Console {
public:
    virtual ~Console() = default;

    // Repaints the status lamps and the window.
    virtual void Update() = 0;
    // One more / one less connection on the activity bar, then Update.
    virtual void UpdateActitivtyAdd() = 0;
    virtual void UpdateActitivtySubtract() = 0;
    // Reloads the account list from the user table.
    virtual void DoLoadList() = 0;
    // Index of the page shown: 0 Run, 1 Preferences, 2 Users.
    virtual int PageShown() const = 0;
    // Shows the console.
    virtual void Show() = 0;
    // Turns the listen switch to the state (raises its switched event when it changes).
    virtual void SwitchListen(bool on) = 0;
    // A change of the store's state that its operator must see (a full disk,
    // and its end), as one line; the service has written it to standard
    // error. A console without a place for it ignores it.
    virtual void StoreState(const QString &line) { Q_UNUSED(line); }
};

} // namespace server
