// SPDX-License-Identifier: MIT
#include "console/menu_window.h"

#include "shell/window/menumain.h"

#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>

namespace console {

QWidget *installMenuAndContent(QMainWindow *window, QSize contentSize)
{
    auto *bar = new QMenuBar(window);
    shell::MenuMain::instance().installIn(bar);
    window->setMenuBar(bar);

    auto *content = new QWidget(window);
    content->setObjectName(QStringLiteral("content"));
    content->setFixedSize(contentSize);
    window->setCentralWidget(content);
    // The window takes the size of its menu bar and content and keeps it.
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    window->adjustSize();
    return content;
}

} // namespace console
