// SPDX-License-Identifier: MIT
// The frame the console's small windows share: the shared menu bar on top
// and, below it, a content area of fixed size that the controls are laid
// out in.
#pragma once

#include <QSize>

class QMainWindow;
class QWidget;

namespace console {

// Gives the window the shared menu bar and a content area (object name
// "content") of that size, and fixes the window's size to hold both.
// Returns the content area.
QWidget *installMenuAndContent(QMainWindow *window, QSize contentSize);

} // namespace console
