// SPDX-License-Identifier: MIT
// Module gData: Control-key shortcuts an edit field handles on its own,
// without the Edit menu.
#pragma once

#include <QString>

class QLineEdit;

namespace shell {

// With the Control key held now: "a" selects the whole text, "c" copies the
// selection, "v" pastes over it, "x" copies it and then removes it; the
// field repaints and the answer is true. Letters count in either case. Any
// other key, or the Control key up: false, nothing changes.
bool gDataEditFieldCommandKey(QLineEdit *field, const QString &key);
// The same with the state of the Control key given.
bool gDataEditFieldCommandKey(QLineEdit *field, const QString &key, bool commandDown);

} // namespace shell
