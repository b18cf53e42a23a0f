// SPDX-License-Identifier: MIT
#include "console/console_font.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

namespace console {

// Both functions change a copy of the settings in force, the application's font or the widget's
// palette, so whatever they don't set stays as it was.
QFont consoleFont(int pixelSize, bool bold)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(false);
    font.setUnderline(false);
    return font;
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    // Labels draw with WindowText, buttons with ButtonText.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

} // namespace console
