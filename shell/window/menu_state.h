// SPDX-License-Identifier: MIT
// The items of the shared menus whose state follows the front window:
// the Edit items follow the focused text field (each enabled while it would
// act there, and acting on it when chosen), and Close window follows
// whether the front window has a close box (and closes it when chosen).
#pragma once

#include <QString>

class QWidget;

namespace shell {

// Ties the items to the focus, the fields' changes and the clipboard; runs
// once (the shared menu tree calls it when it is built).
void gMenuStateInstall();
// Sets the items' states for the focus and the front window now.
void gMenuStateUpdate();

// What an Edit item does to the widget, and whether it would act: the
// widget is a QLineEdit or a QPlainTextEdit, anything else takes nothing.
bool gMenuEditWouldAct(const QString &item, const QWidget *field);
void gMenuEditAct(const QString &item, QWidget *field);

// The window can be closed by Close window: a top-level window with a
// close box.
bool gMenuCanClose(const QWidget *window);

} // namespace shell
