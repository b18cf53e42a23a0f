// SPDX-License-Identifier: MIT
// The frame the console's small windows share: a content area of fixed size
// that the controls are laid out in, and the menu commands' shortcuts. Only
// the server window carries the menu bar; the other windows keep its
// shortcuts through actions of their own.
#pragma once

#include <QSize>

class QMainWindow;
class QWidget;

namespace console {

// Gives the window a content area (object name "content") of that size as
// its central widget and fixes the window's size to hold it; then its
// shortcuts (installWindowShortcuts). Returns the content area.
QWidget *installMenuAndContent(QMainWindow *window, QSize contentSize);

// Ctrl+Q (the Quit command of the shared menus) and, for a window with a
// close box, Ctrl+W (Close window): actions of the window itself, which act
// while it is the active window.
void installWindowShortcuts(QWidget *window);

} // namespace console
