// SPDX-License-Identifier: MIT
// The skinned controls keep the input meant for them: presses, moves, wheel
// turns, keys and context-menu requests stop at the control instead of
// travelling on to the window.
#pragma once

#include <QEvent>

namespace controls {

// Accepts the event and answers true when it is input that a control keeps.
bool swallowInput(QEvent *event);

} // namespace controls
