// SPDX-License-Identifier: MIT
#include "controls/input_sink.h"

namespace controls {

// Accepting the event is what stops Qt from offering it to the parent widget; other types, paint
// events for instance, stay untouched and give false.
bool swallowInput(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
        event->accept();
        return true;
    default:
        return false;
    }
}

} // namespace controls
