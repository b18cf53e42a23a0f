// SPDX-License-Identifier: MIT
// Fonts and text colours of the console's windows.
#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace console {

// The "System" font of the window layouts: the desktop's own family at a
// pixel size, so the fixed control sizes keep fitting whatever the screen's
// resolution.
QFont consoleFont(int pixelSize, bool bold);

// Sets the colour a label or a button draws its text in.
void setTextColour(QWidget *widget, const QColor &colour);

} // namespace console
