// SPDX-License-Identifier: MIT
#include "shell/window/gdata.h"

#include <QGuiApplication>
#include <QLineEdit>

namespace shell {

// Handles select all, copy, paste and cut for a line edit while the Control key is down. This form
// asks for the key's present state and hands it to the overload that does the work, which can thus
// be called with a state of the caller's choosing.
bool gDataEditFieldCommandKey(QLineEdit *field, const QString &key)
{
    const bool down = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    return gDataEditFieldCommandKey(field, key, down);
}

bool gDataEditFieldCommandKey(QLineEdit *field, const QString &key, bool commandDown)
{
    if (!field || !commandDown)
        return false;
    const QString k = key.toLower();
    if (k == QLatin1String("a")) {
        field->selectAll();
    } else if (k == QLatin1String("c")) {
        field->copy();
    } else if (k == QLatin1String("v")) {
        field->paste();
    } else if (k == QLatin1String("x")) {
        field->copy();
        // The selection goes; the insertion point stays where it began.
        const QString text = field->text();
        // Start and length must be read before setText, which drops the selection and moves the
        // cursor to the end. With "cd" selected in "abcdef", start and length are 2, leaving
        // "abef" and the cursor at 2.
        const int start = field->hasSelectedText() ? field->selectionStart() : field->cursorPosition();
        const int length = int(field->selectedText().size());
        field->setText(text.left(start) + text.mid(start + length));
        field->setCursorPosition(start);
    } else {
        return false;
    }
    field->update();
    return true;
}

} // namespace shell
