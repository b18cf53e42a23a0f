// SPDX-License-Identifier: MIT
#include "shell/window/menu_state.h"

#include "shell/window/menumain.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QWindow>

namespace shell {

namespace {

// Keeps the Edit items and Close window enabled only while they would do something, and carries
// them out when chosen. gMenuStateInstall ties the focus, clipboard, window and menu signals and
// the items' own triggers to the functions here; followField adds the signals of the field that
// has the focus. Those signals lead to gMenuStateUpdate, which works the states out afresh from
// the present focus and active window. gMenuEditWouldAct holds the rules for both sides: it
// decides the enabled state, and gMenuEditAct asks it again before touching the field.
const char *const kEditItems[] = {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"};

bool clipboardHasText()
{
    // mimeData() can be null, which counts as no text.
    const QMimeData *data = QApplication::clipboard()->mimeData();
    return data && data->hasText();
}

// The field's signals that can change what the items would do.
QList<QMetaObject::Connection> &fieldConnections()
{
    static QList<QMetaObject::Connection> connections;
    return connections;
}

void followField(QWidget *field)
{
    // The old field's connections go first; otherwise a field that got the focus twice would run
    // the update twice for one change. Disconnecting one whose field has since been destroyed does
    // nothing.
    for (const QMetaObject::Connection &c : fieldConnections())
        QObject::disconnect(c);
    fieldConnections().clear();
    QList<QMetaObject::Connection> &c = fieldConnections();
    // A null field, as when the focus leaves the application, or a widget of another kind fails
    // both casts and leaves the list empty.
    if (auto *line = qobject_cast<QLineEdit *>(field)) {
        // The field is also the context object, so these connections end with it.
        c << QObject::connect(line, &QLineEdit::textChanged, line, [] { gMenuStateUpdate(); });
        c << QObject::connect(line, &QLineEdit::selectionChanged, line, [] { gMenuStateUpdate(); });
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(field)) {
        c << QObject::connect(text, &QPlainTextEdit::textChanged, text, [] { gMenuStateUpdate(); });
        c << QObject::connect(text, &QPlainTextEdit::selectionChanged, text, [] { gMenuStateUpdate(); });
        c << QObject::connect(text, &QPlainTextEdit::undoAvailable, text, [] { gMenuStateUpdate(); });
    }
}

} // namespace

// The item's name selects the rule. A null widget fails both casts and a name outside the six
// matches no branch, so either gives false.
bool gMenuEditWouldAct(const QString &item, const QWidget *field)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(field)) {
        const bool writable = !line->isReadOnly() && line->isEnabled();
        // A password is never copied out of its field.
        const bool plain = line->echoMode() == QLineEdit::Normal;
        const bool selection = line->hasSelectedText();
        if (item == QLatin1String("EditUndo"))
            return writable && line->isUndoAvailable();
        if (item == QLatin1String("EditCut"))
            return writable && selection && plain;
        if (item == QLatin1String("EditCopy"))
            return selection && plain;
        if (item == QLatin1String("EditPaste"))
            return writable && clipboardHasText();
        if (item == QLatin1String("EditClear"))
            return writable && selection;
        // Nothing is left to do once the whole text is selected: with "abc" in the field, a
        // selection of "ab" gives true, "abc" gives false.
        if (item == QLatin1String("EditSelectAll"))
            return !line->text().isEmpty() && line->selectedText() != line->text();
        return false;
    }
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(field)) {
        const bool writable = !text->isReadOnly() && text->isEnabled();
        const bool selection = text->textCursor().hasSelection();
        if (item == QLatin1String("EditUndo"))
            return writable && text->document()->isUndoAvailable();
        if (item == QLatin1String("EditCut") || item == QLatin1String("EditClear"))
            return writable && selection;
        if (item == QLatin1String("EditCopy"))
            return selection;
        // The editor judges the clipboard by its own rules here, where the line edit branch looks
        // for text.
        if (item == QLatin1String("EditPaste"))
            return writable && text->canPaste();
        // Unlike in the line edit, a fully selected document still answers true.
        if (item == QLatin1String("EditSelectAll"))
            return !text->document()->isEmpty();
        return false;
    }
    return false;
}

void gMenuEditAct(const QString &item, QWidget *field)
{
    // Asked again because the enabled state may be older than the field: setReadOnly(), for one,
    // has no signal tied here.
    if (!gMenuEditWouldAct(item, field))
        return;
    if (auto *line = qobject_cast<QLineEdit *>(field)) {
        // Without a selection del() would remove the character after the cursor; the check above
        // has made sure that there is one.
        if (item == QLatin1String("EditUndo"))
            line->undo();
        else if (item == QLatin1String("EditCut"))
            line->cut();
        else if (item == QLatin1String("EditCopy"))
            line->copy();
        else if (item == QLatin1String("EditPaste"))
            line->paste();
        else if (item == QLatin1String("EditClear"))
            line->del();
        else if (item == QLatin1String("EditSelectAll"))
            line->selectAll();
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(field)) {
        // textCursor() returns a copy, but removing through it edits the document itself, so
        // EditClear need not set the cursor back.
        if (item == QLatin1String("EditUndo"))
            text->undo();
        else if (item == QLatin1String("EditCut"))
            text->cut();
        else if (item == QLatin1String("EditCopy"))
            text->copy();
        else if (item == QLatin1String("EditPaste"))
            text->paste();
        else if (item == QLatin1String("EditClear"))
            text->textCursor().removeSelectedText();
        else if (item == QLatin1String("EditSelectAll"))
            text->selectAll();
    }
    gMenuStateUpdate();
}

bool gMenuCanClose(const QWidget *window)
{
    if (!window || !window->isWindow() || !window->isVisible())
        return false;
    // CustomizeWindowHint with only WindowTitleHint gives false; adding WindowCloseButtonHint
    // gives true.
    const Qt::WindowFlags flags = window->windowFlags();
    // Without CustomizeWindowHint the desktop's own title bar, which has a
    // close box.
    return !flags.testFlag(Qt::CustomizeWindowHint) || flags.testFlag(Qt::WindowCloseButtonHint);
}

void gMenuStateUpdate()
{
    const MenuMain &menu = MenuMain::instance();
    // Null when nothing has the focus, which disables the six Edit items.
    QWidget *field = QApplication::focusWidget();
    for (const char *name : kEditItems)
        if (QAction *item = menu.item(QLatin1String(name)))
            item->setEnabled(gMenuEditWouldAct(QLatin1String(name), field));
    if (QAction *close = menu.item(QStringLiteral("miCloseWindow")))
        close->setEnabled(gMenuCanClose(QApplication::activeWindow()));
}

void gMenuStateInstall()
{
    static bool installed = false;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Without a QApplication the flag stays false, so a later call can still do the work.
    if (installed || !app)
        return;
    // Set before instance() is called: if that call builds the tree, it comes back into this
    // function, and a flag still false would connect the items twice, so that one Paste would
    // insert the text two times.
    installed = true;
    const MenuMain &menu = MenuMain::instance();
    for (const char *name : kEditItems) {
        // The focus widget is read when the item is chosen, not now; the name is copied into the
        // lambda.
        if (QAction *item = menu.item(QLatin1String(name)))
            QObject::connect(item, &QAction::triggered, item,
                             [name = QString::fromLatin1(name)] { gMenuEditAct(name, QApplication::focusWidget()); });
    }
    if (QAction *close = menu.item(QStringLiteral("miCloseWindow")))
        QObject::connect(close, &QAction::triggered, close, [] {
            QWidget *front = QApplication::activeWindow();
            if (gMenuCanClose(front))
                front->close();
        });
    QObject::connect(app, &QApplication::focusChanged, app, [](QWidget *, QWidget *now) {
        followField(now);
        gMenuStateUpdate();
    });
    // Paste depends on the clipboard, which can change while the field does not.
    QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, app, [] { gMenuStateUpdate(); });
    // A window that becomes the front one without moving the focus.
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, app, [] { gMenuStateUpdate(); });
    // Catches changes that no signal above reports, such as a field made read-only while it keeps
    // the focus.
    for (QMenu *m : menu.menus())
        QObject::connect(m, &QMenu::aboutToShow, m, [] { gMenuStateUpdate(); });
    gMenuStateUpdate();
}

} // namespace shell
