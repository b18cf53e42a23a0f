// SPDX-License-Identifier: MIT
// The console's controls on the accessibility bus (AT-SPI on Linux): the
// painted controls get the roles, states, names and actions of what they
// are, and the copies that only draw (an engraved label's white shadow, the
// controls nobody sees) are left out of the tree.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace console {

// Installs the interfaces of the console's controls; runs once.
void installConsoleAccessibility();

// Leaves the widget out of the accessibility tree (it only draws, or is
// never seen); it stays a widget of its window.
void setAccessibleHidden(QWidget *widget);
bool accessibleHidden(const QWidget *widget);

// The name a lamp reads as, from the state it shows.
void setLampDescription(QWidget *lamp, std::function<QString()> description);

// Tells the accessibility bus that the switch's state changed.
void notifySwitchState(QWidget *slideSwitch);

} // namespace console
