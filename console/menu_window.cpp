// SPDX-License-Identifier: MIT
#include "console/menu_window.h"

#include "shell/window/menumain.h"

#include <QAction>
#include <QLayout>
#include <QMainWindow>

namespace console {

QWidget *installMenuAndContent(QMainWindow *window, QSize contentSize)
{
    auto *content = new QWidget(window);
    content->setObjectName(QStringLiteral("content"));
    content->setFixedSize(contentSize);
    // The window owns the content area from here on and deletes it with itself.
    window->setCentralWidget(content);
    // The window takes the size of its content and keeps it.
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    window->adjustSize();
    installWindowShortcuts(window);
    return content;
}

// The actions are children of the window and end with it. The window's flags must be set before
// this call, because they are read once here to decide on Ctrl+W.
void installWindowShortcuts(QWidget *window)
{
    auto *quit = new QAction(window);
    quit->setObjectName(QStringLiteral("quitShortcut"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QObject::connect(quit, &QAction::triggered, window, [] {
        // The menu item is looked up at each key press, so it need not exist when the window is
        // made. Without it Ctrl+Q does nothing.
        if (QAction *item = shell::MenuMain::instance().item(QStringLiteral("FileQuit")))
            item->trigger();
    });
    window->addAction(quit);
    if (!window->windowFlags().testFlag(Qt::WindowCloseButtonHint))
        return;
    auto *close = new QAction(window);
    close->setObjectName(QStringLiteral("closeShortcut"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QObject::connect(close, &QAction::triggered, window, [window] { window->close(); });
    window->addAction(close);
}

} // namespace console
