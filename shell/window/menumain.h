// SPDX-License-Identifier: MIT
// The one menu tree: File, Edit and Window, shared by every window. Each
// window's menu bar shows the same QMenus and QActions, so a change of an
// item (its enabled state, a Window-menu entry) shows everywhere at once.
// Code keeps no item pointers: it asks for an item by name at every use.
#pragma once

#include <QAction>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QMenu;
class QMenuBar;

namespace shell {

// What an item is, beyond a plain item: the application-menu kind (About and
// the Window menu's separator) and the quit command.
enum class MenuItemKind { Plain, Application, Quit };

class MenuMain {
public:
    // The shared tree; the first call builds it (File, Edit, Window).
    static MenuMain &instance();
    ~MenuMain();
    MenuMain(const MenuMain &) = delete;
    MenuMain &operator=(const MenuMain &) = delete;

    // The three menus in bar order.
    QList<QMenu *> menus() const;
    // The first item of the name anywhere in the tree (a menu answers with
    // its own action); nullptr for a name the tree does not hold.
    QAction *item(const QString &name) const;
    // The menu of the name ("FileMenu", "EditMenu", "WindowMenu"), or nullptr.
    QMenu *menu(const QString &name) const;
    // Puts the shared menus into a window's own menu bar.
    void installIn(QMenuBar *bar) const;

private:
    MenuMain();
    void Untitled0(); // File
    void Untitled1(); // Edit
    void Untitled3(); // Window
    QMenu *addMenu(const QString &name, const QString &caption);
    void addItem(const QString &menuName, const QString &name, const QString &caption, const QKeySequence &shortcut,
                 MenuItemKind kind = MenuItemKind::Plain, bool autoEnable = true);

    QList<QPointer<QMenu>> m_menus;
};

// The kind and the automatic-enabling flag each item was built with.
MenuItemKind gMenuItemKind(const QAction *item);
bool gMenuItemAutoEnable(const QAction *item);

// One Window-menu entry: it stands for a window and shows it when chosen.
// A window that is destroyed takes its entry out of the menu with it.
class cWindowMenuItem : public QAction {
    Q_OBJECT
public:
    cWindowMenuItem(QWidget *window, QObject *parent);

    QPointer<QWidget> mWindow;

    // Shows the window and brings it to the front; false.
    bool Event_Action();
    void Event_EnableMenu() {}
    // The very same window object (titles are not compared).
    bool IsWindow(const QWidget *window) const { return window && mWindow.data() == window; }
};

// Appends an entry for the window at the end of the Window menu, its
// caption the window's title, following every later change of the title.
void gAppWindowMenuAppend(QWidget *window);
// Removes the window's entry of lowest index, looking from index 3 (after
// Minimize, Bring all to front and the separator); nothing when none.
void gAppWindowMenuRemove(const QWidget *window);

} // namespace shell
