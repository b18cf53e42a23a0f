// SPDX-License-Identifier: MIT
#include "shell/window/menumain.h"

#include "shell/window/menu_state.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <memory>

namespace shell {

namespace {

// Builds the single menu tree on first use and finds its menus and items by object name.
// MenuMain::instance() stores the new tree, registers its release with the application and then
// has gMenuStateInstall tie the items to the focus and the windows. addItem leaves an item's kind
// and flag on the action as dynamic properties, where gMenuItemKind and gMenuItemAutoEnable read
// them. Windows enter through gAppWindowMenuAppend as cWindowMenuItem entries at the end of the
// Window menu, and leave through gAppWindowMenuRemove or when they are destroyed.
const char *const kKindProperty = "vssMenuItemKind";
const char *const kAutoEnableProperty = "vssAutoEnable";
// Window entries stand after Minimize, Bring all to front and the separator.
constexpr int kFirstWindowEntry = 3;

std::unique_ptr<MenuMain> &holder()
{
    static std::unique_ptr<MenuMain> menu;
    return menu;
}

// Menus are widgets: they go while the application still exists.
void releaseMenuMain()
{
    holder().reset();
}

QKeySequence cmd(Qt::Key key)
{
    // "Cmd" is the Control key here (Command on macOS).
    return QKeySequence(Qt::CTRL | key);
}

} // namespace

MenuMain &MenuMain::instance()
{
    std::unique_ptr<MenuMain> &menu = holder();
    if (!menu) {
        // Must be stored before gMenuStateInstall runs: that function calls instance() itself and
        // would build a second tree if the holder were still empty.
        menu.reset(new MenuMain);
        qAddPostRoutine(&releaseMenuMain);
        gMenuStateInstall();
    }
    return *menu;
}

MenuMain::MenuMain()
{
    // The order of these calls is the order of the menus in m_menus, and so in every bar that
    // installIn fills.
    Untitled0();
    Untitled1();
    Untitled3();
}

MenuMain::~MenuMain()
{
    // The menus have no parent, so the tree deletes them, and their actions go with them. A menu
    // already deleted elsewhere reads as null, which delete ignores.
    for (const QPointer<QMenu> &m : m_menus)
        delete m.data();
}

// The captions of the menus carry their Alt mnemonics ("&File").
QMenu *MenuMain::addMenu(const QString &name, const QString &caption)
{
    auto *m = new QMenu(caption);
    m->setObjectName(name);
    // The action shares the menu's name, so that item("FileMenu") can answer with it.
    m->menuAction()->setObjectName(name);
    m->menuAction()->setProperty(kAutoEnableProperty, true);
    m_menus.push_back(m);
    return m;
}

void MenuMain::addItem(const QString &menuName, const QString &name, const QString &caption,
                       const QKeySequence &shortcut, MenuItemKind kind, bool autoEnable)
{
    // The menu must have been added before its items; for an unknown name nothing is added.
    QMenu *m = menu(menuName);
    if (!m)
        return;
    // A caption of "-" makes a separator, which still gets a name, kind and flag like other items.
    QAction *a = caption == QLatin1String("-") ? m->addSeparator() : m->addAction(caption);
    a->setObjectName(name);
    a->setShortcut(shortcut);
    a->setProperty(kKindProperty, int(kind));
    a->setProperty(kAutoEnableProperty, autoEnable);
    // NoRole keeps the remaining items where they are: by default Qt on macOS guesses a role from
    // the caption and could move "Page Setup..." to the application menu as the preferences item.
    if (kind == MenuItemKind::Quit)
        a->setMenuRole(QAction::QuitRole);
    else if (name == QLatin1String("menuAbout"))
        a->setMenuRole(QAction::AboutRole);
    else
        a->setMenuRole(QAction::NoRole);
}

void MenuMain::Untitled0()
{
    const QString f = QStringLiteral("FileMenu");
    addMenu(f, QStringLiteral("&File"));
    addItem(f, QStringLiteral("miCloseWindow"), QStringLiteral("Close window"), cmd(Qt::Key_W));
    addItem(f, QStringLiteral("UntitledItem"), QStringLiteral("-"), {});
    addItem(f, QStringLiteral("miPageSetup"), QStringLiteral("Page Setup..."), {});
    addItem(f, QStringLiteral("miPrint"), QStringLiteral("Print..."), cmd(Qt::Key_P));
    // Shares its name with the separator above, so item("UntitledItem") finds only the first of
    // the two.
    addItem(f, QStringLiteral("UntitledItem"), QStringLiteral("-"), {});
    addItem(f, QStringLiteral("menuAbout"), QStringLiteral("About"), {}, MenuItemKind::Application);
    addItem(f, QStringLiteral("FileQuit"), QStringLiteral("Quit"), cmd(Qt::Key_Q), MenuItemKind::Quit);
}

void MenuMain::Untitled1()
{
    const QString e = QStringLiteral("EditMenu");
    addMenu(e, QStringLiteral("&Edit"));
    // The state code looks these items up by name and skips a name it cannot find, so a rename on
    // one side alone leaves the item without any action.
    addItem(e, QStringLiteral("EditUndo"), QStringLiteral("Undo"), cmd(Qt::Key_Z));
    addItem(e, QStringLiteral("UntitledMenu8"), QStringLiteral("-"), {});
    addItem(e, QStringLiteral("EditCut"), QStringLiteral("Cut"), cmd(Qt::Key_X));
    addItem(e, QStringLiteral("EditCopy"), QStringLiteral("Copy"), cmd(Qt::Key_C));
    addItem(e, QStringLiteral("EditPaste"), QStringLiteral("Paste"), cmd(Qt::Key_V));
    addItem(e, QStringLiteral("EditClear"), QStringLiteral("Clear"), {});
    addItem(e, QStringLiteral("UntitledMenu7"), QStringLiteral("-"), {});
    // The false flag is only recorded; gMenuStateUpdate does not read it and sets this item's
    // state like the others.
    addItem(e, QStringLiteral("EditSelectAll"), QStringLiteral("Select All"), cmd(Qt::Key_A), MenuItemKind::Plain,
            false);
}

void MenuMain::Untitled3()
{
    const QString w = QStringLiteral("WindowMenu");
    addMenu(w, QStringLiteral("&Window"));
    // These three take indexes 0 to 2, which kFirstWindowEntry relies on. With one fewer, the
    // first window entry would stand at index 2 and gAppWindowMenuRemove would pass over it.
    addItem(w, QStringLiteral("miMinimize"), QStringLiteral("Minimize"), cmd(Qt::Key_M));
    addItem(w, QStringLiteral("miBringToFront"), QStringLiteral("Bring all to front"), {});
    addItem(w, QStringLiteral("UntitledMenu14"), QStringLiteral("-"), {}, MenuItemKind::Application);
}

QList<QMenu *> MenuMain::menus() const
{
    QList<QMenu *> out;
    for (const QPointer<QMenu> &m : m_menus)
        if (m)
            out.push_back(m);
    return out;
}

QMenu *MenuMain::menu(const QString &name) const
{
    for (QMenu *m : menus())
        if (m->objectName() == name)
            return m;
    return nullptr;
}

QAction *MenuMain::item(const QString &name) const
{
    for (QMenu *m : menus()) {
        // A menu's own action is tried before its items, and menus in bar order, which settles who
        // answers for a repeated name.
        if (m->menuAction()->objectName() == name)
            return m->menuAction();
        for (QAction *a : m->actions())
            if (a->objectName() == name)
                return a;
    }
    return nullptr;
}

void MenuMain::installIn(QMenuBar *bar) const
{
    // The bar does not take ownership of a menu, so the same QMenu can stand in several bars.
    for (QMenu *m : menus())
        bar->addMenu(m);
}

MenuItemKind gMenuItemKind(const QAction *item)
{
    // An action without the property yields 0, which is Plain; a menu's own action is such a case.
    return item ? MenuItemKind(item->property(kKindProperty).toInt()) : MenuItemKind::Plain;
}

bool gMenuItemAutoEnable(const QAction *item)
{
    return item && item->property(kAutoEnableProperty).toBool();
}

// The parent owns the entry. After its window is destroyed, the entry stays until the event loop
// runs the deferred deletion; mWindow is null by then, so Event_Action does nothing and IsWindow
// matches no window.
cWindowMenuItem::cWindowMenuItem(QWidget *window, QObject *parent) : QAction(parent), mWindow(window)
{
    connect(this, &QAction::triggered, this, [this] { Event_Action(); });
    // An entry cannot keep a window alive here; it leaves the menu with it.
    if (window)
        connect(window, &QObject::destroyed, this, &QObject::deleteLater);
}

bool cWindowMenuItem::Event_Action()
{
    if (QWidget *w = mWindow.data()) {
        // A minimised window comes back as it was before.
        if (w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        // show() also brings back a hidden window; raise() changes only the stacking, so
        // activateWindow() is needed to ask for the keyboard focus.
        w->show();
        w->raise();
        w->activateWindow();
    }
    return false;
}

void gAppWindowMenuAppend(QWidget *window)
{
    QMenu *m = MenuMain::instance().menu(QStringLiteral("WindowMenu"));
    if (!m || !window)
        return;
    // A second call for the same window adds a second entry, and each removal takes out one.
    auto *entry = new cWindowMenuItem(window, m);
    // The entry reads as the window's title bar does, also after a change;
    // an "&" in a title is a character, not a mnemonic.
    auto caption = [](const QString &title) { return QString(title).replace(QLatin1Char('&'), QLatin1String("&&")); };
    // "A & B" is set as "A && B", which the menu shows as "A & B".
    entry->setText(caption(window->windowTitle()));
    // With the entry as context, the connection ends when the entry is deleted, so the captured
    // pointer is not used after that.
    QObject::connect(window, &QWidget::windowTitleChanged, entry,
                     [entry, caption](const QString &title) { entry->setText(caption(title)); });
    m->addAction(entry);
}

void gAppWindowMenuRemove(const QWidget *window)
{
    QMenu *m = MenuMain::instance().menu(QStringLiteral("WindowMenu"));
    if (!m)
        return;
    const QList<QAction *> items = m->actions();
    for (qsizetype i = kFirstWindowEntry; i < items.size(); ++i) {
        // Actions of another class give null here and are passed over.
        auto *entry = qobject_cast<cWindowMenuItem *>(items[i]);
        if (entry && entry->IsWindow(window)) {
            // Deleting the entry also drops its connections to the window. The loop must not go on
            // afterwards, since items still holds the deleted pointer.
            m->removeAction(entry);
            delete entry;
            return;
        }
    }
}

} // namespace shell
