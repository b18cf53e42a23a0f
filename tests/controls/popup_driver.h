// SPDX-License-Identifier: MIT
// Drives a pop-up menu that a test opens with QMenu::exec: the action runs
// once the menu is shown, and a watchdog closes any popup still open after
// two seconds, so that no test can hang in the menu's own event loop.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace testsupport {

inline void onPopup(std::function<void(QMenu *)> act)
{
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [act, tries, poll] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            act(menu);
            *poll = nullptr; // ends the self-reference
            return;
        }
        if (++*tries < 200)
            QTimer::singleShot(10, *poll);
        else
            *poll = nullptr;
    };
    QTimer::singleShot(10, *poll);
    QTimer::singleShot(2000, [] {
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
}

// Chooses the entry at that place of the shown menu, as Return on it would.
inline void choose(QMenu *menu, int place)
{
    menu->setActiveAction(menu->actions().at(place));
    QTest::keyClick(menu, Qt::Key_Return);
}

// Opens the submenu of the entry at that place and answers it.
inline QMenu *openSubmenu(QMenu *menu, int place)
{
    menu->setActiveAction(menu->actions().at(place));
    QTest::keyClick(menu, Qt::Key_Right);
    auto *open = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    return open != menu ? open : nullptr;
}

} // namespace testsupport
