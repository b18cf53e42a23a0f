// SPDX-License-Identifier: MIT
// The shared menu tree: every item by its name with its caption, shortcut,
// kind and automatic-enabling flag; the Window menu's entries; the edit-field
// command keys.
#include "shell/window/gdata.h"
#include "shell/window/menu_state.h"
#include "shell/window/menumain.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using shell::MenuItemKind;
using shell::MenuMain;

namespace {

// Compares the application's one menu tree with a literal table, then drives the window entries
// and the edit-field keys through their public calls. MenuMain::instance() hands the same tree to
// each test, so whatever a test changes must be put back: Print is enabled again, and the
// WindowMenu fixture removes the entries it caused. Window entries stand behind the fixed items
// and belong to a widget, not to a title. Widgets and the clipboard are used throughout, so a
// QApplication must exist before the tests run.
struct ItemRow {
    const char *menu;
    const char *name;
    const char *caption; // "-": a separator
    QKeySequence shortcut;
    MenuItemKind kind;
    bool autoEnable;
};

// An empty key sequence equals the shortcut of an action that has none, so rows without a shortcut
// need no special case.
const QKeySequence kNone;
const auto kPlain = MenuItemKind::Plain;

// Within one menu the order of the rows is the expected order of the items, so a new item needs
// its row in the right place. Separators have names and take up positions too. Select All is the
// one row without automatic enabling.
const ItemRow kItems[] = {
    {"FileMenu", "miCloseWindow", "Close window", QKeySequence(Qt::CTRL | Qt::Key_W), kPlain, true},
    {"FileMenu", "UntitledItem", "-", kNone, kPlain, true},
    {"FileMenu", "miPageSetup", "Page Setup...", kNone, kPlain, true},
    {"FileMenu", "miPrint", "Print...", QKeySequence(Qt::CTRL | Qt::Key_P), kPlain, true},
    {"FileMenu", "UntitledItem", "-", kNone, kPlain, true},
    {"FileMenu", "menuAbout", "About", kNone, MenuItemKind::Application, true},
    {"FileMenu", "FileQuit", "Quit", QKeySequence(Qt::CTRL | Qt::Key_Q), MenuItemKind::Quit, true},
    {"EditMenu", "EditUndo", "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), kPlain, true},
    {"EditMenu", "UntitledMenu8", "-", kNone, kPlain, true},
    {"EditMenu", "EditCut", "Cut", QKeySequence(Qt::CTRL | Qt::Key_X), kPlain, true},
    {"EditMenu", "EditCopy", "Copy", QKeySequence(Qt::CTRL | Qt::Key_C), kPlain, true},
    {"EditMenu", "EditPaste", "Paste", QKeySequence(Qt::CTRL | Qt::Key_V), kPlain, true},
    {"EditMenu", "EditClear", "Clear", kNone, kPlain, true},
    {"EditMenu", "UntitledMenu7", "-", kNone, kPlain, true},
    {"EditMenu", "EditSelectAll", "Select All", QKeySequence(Qt::CTRL | Qt::Key_A), kPlain, false},
    {"WindowMenu", "miMinimize", "Minimize", QKeySequence(Qt::CTRL | Qt::Key_M), kPlain, true},
    {"WindowMenu", "miBringToFront", "Bring all to front", kNone, kPlain, true},
    {"WindowMenu", "UntitledMenu14", "-", kNone, MenuItemKind::Application, true},
};

TEST(MenuMain, MenusAndItemsStandInTableOrder)
{
    MenuMain &m = MenuMain::instance();
    QStringList menus;
    for (QMenu *menu : m.menus())
        menus << menu->objectName() + "=" + menu->title();
    // Each title with its Alt mnemonic.
    EXPECT_EQ(menus, (QStringList{"FileMenu=&File", "EditMenu=&Edit", "WindowMenu=&Window"}));
    for (QMenu *menu : m.menus())
        EXPECT_TRUE(shell::gMenuItemAutoEnable(menu->menuAction()));

    QHash<QString, int> position;
    for (const ItemRow &row : kItems) {
        SCOPED_TRACE(row.name);
        QMenu *menu = m.menu(row.menu);
        ASSERT_NE(menu, nullptr);
        const int i = position[row.menu]++;
        ASSERT_LT(i, menu->actions().size());
        QAction *a = menu->actions().at(i);
        EXPECT_EQ(a->objectName(), row.name);
        if (QString(row.caption) == "-") {
            EXPECT_TRUE(a->isSeparator());
        } else {
            EXPECT_EQ(a->text(), row.caption);
        }
        EXPECT_EQ(a->shortcut(), row.shortcut);
        EXPECT_EQ(shell::gMenuItemKind(a), row.kind);
        EXPECT_EQ(shell::gMenuItemAutoEnable(a), row.autoEnable);
    }
    // Only the Window menu may hold more (window entries).
    EXPECT_EQ(m.menu("FileMenu")->actions().size(), position["FileMenu"]);
    EXPECT_EQ(m.menu("EditMenu")->actions().size(), position["EditMenu"]);
}

TEST(MenuMain, ItemsAreReachedByName)
{
    MenuMain &m = MenuMain::instance();
    EXPECT_EQ(m.item("FileQuit")->menuRole(), QAction::QuitRole);
    EXPECT_EQ(m.item("menuAbout")->menuRole(), QAction::AboutRole);
    // Menus can be found by name as well; the answer is then the action that opens the menu.
    EXPECT_EQ(m.item("WindowMenu"), m.menu("WindowMenu")->menuAction());
    // Two separators share a name: the first answers.
    EXPECT_EQ(m.item("UntitledItem"), m.menu("FileMenu")->actions().at(1));
    EXPECT_EQ(m.item("NoSuchItem"), nullptr);
    EXPECT_EQ(m.menu("NoSuchMenu"), nullptr);
}

TEST(MenuMain, EveryWindowShowsTheSameTree)
{
    QMenuBar a, b;
    MenuMain::instance().installIn(&a);
    MenuMain::instance().installIn(&b);
    ASSERT_EQ(a.actions().size(), 3);
    // This compares action pointers, so both bars must hold the very same menus and not equal
    // copies.
    EXPECT_EQ(a.actions(), b.actions());
    QAction *print = MenuMain::instance().item("miPrint");
    // Print is changed by name, then looked at through one bar and, once enabled again, through
    // the other. Index 3 is its place in the File menu.
    print->setEnabled(false);
    EXPECT_FALSE(a.actions().at(0)->menu()->actions().at(3)->isEnabled());
    print->setEnabled(true);
    EXPECT_TRUE(b.actions().at(0)->menu()->actions().at(3)->isEnabled());
}

// A window-menu test: entries from index 3, in registration order.
class WindowMenu : public ::testing::Test {
protected:
    QMenu *menu() { return MenuMain::instance().menu("WindowMenu"); }
    QStringList entries()
    {
        QStringList out;
        const QList<QAction *> items = menu()->actions();
        // The first three places belong to Minimize, Bring all to front and the separator.
        for (qsizetype i = 3; i < items.size(); ++i)
            out << items[i]->text();
        return out;
    }
    void TearDown() override
    {
        // One call removes one entry, and a test registers a window at most twice, so three rounds
        // leave nothing behind. Calls that find no entry do nothing.
        for (int i = 0; i < 3; ++i) {
            shell::gAppWindowMenuRemove(&a);
            shell::gAppWindowMenuRemove(&b);
        }
    }
    QWidget a, b;
};

TEST_F(WindowMenu, EntriesFollowRegistrationAndGoByIdentity)
{
    // Equal titles make sure that a match by caption would be noticed.
    a.setWindowTitle("Same");
    b.setWindowTitle("Same");
    shell::gAppWindowMenuAppend(&a);
    shell::gAppWindowMenuAppend(&b);
    ASSERT_EQ(entries(), (QStringList{"Same", "Same"}));
    EXPECT_TRUE(qobject_cast<shell::cWindowMenuItem *>(menu()->actions().at(3))->IsWindow(&a));
    EXPECT_TRUE(qobject_cast<shell::cWindowMenuItem *>(menu()->actions().at(4))->IsWindow(&b));

    shell::gAppWindowMenuRemove(&a);
    ASSERT_EQ(entries().size(), 1);
    EXPECT_TRUE(qobject_cast<shell::cWindowMenuItem *>(menu()->actions().at(3))->IsWindow(&b));
    // A second removal, or one of a window that never registered, changes nothing.
    QWidget stranger;
    // The stranger shares the title too, so removing it by caption would wrongly take b's entry.
    stranger.setWindowTitle("Same");
    shell::gAppWindowMenuRemove(&a);
    shell::gAppWindowMenuRemove(&stranger);
    EXPECT_EQ(entries().size(), 1);
    // The fixed items are never taken.
    EXPECT_EQ(menu()->actions().at(0)->objectName(), "miMinimize");
}

TEST_F(WindowMenu, TwoRegistrationsTwoEntriesOneRemovalAtATime)
{
    a.setWindowTitle("Status");
    shell::gAppWindowMenuAppend(&a);
    shell::gAppWindowMenuAppend(&a);
    EXPECT_EQ(entries(), (QStringList{"Status", "Status"}));
    shell::gAppWindowMenuRemove(&a);
    EXPECT_EQ(entries(), QStringList{"Status"});
}

// An entry reads as its window's title bar, after every change too; an "&"
// of the title is shown, not taken as a mnemonic.
TEST_F(WindowMenu, AnEntryFollowsItsWindowsTitle)
{
    a.setWindowTitle("Status");
    b.setWindowTitle("Other");
    shell::gAppWindowMenuAppend(&a);
    shell::gAppWindowMenuAppend(&b);
    a.setWindowTitle("Smith & Sons");
    EXPECT_EQ(entries(), (QStringList{"Smith && Sons", "Other"}));
    EXPECT_EQ(menu()->actions().at(3)->iconText(), "Smith & Sons");
}

TEST_F(WindowMenu, ChoosingAnEntryShowsItsWindow)
{
    a.setWindowTitle("Status");
    shell::gAppWindowMenuAppend(&a);
    auto *entry = qobject_cast<shell::cWindowMenuItem *>(menu()->actions().at(3));
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(a.isVisible());
    entry->trigger();
    EXPECT_TRUE(a.isVisible());
    EXPECT_FALSE(entry->Event_Action());

    // A minimised window comes back.
    a.showMinimized();
    ASSERT_TRUE(a.isMinimized());
    entry->trigger();
    EXPECT_FALSE(a.isMinimized());
    EXPECT_TRUE(a.isVisible());
}

TEST_F(WindowMenu, ADestroyedWindowTakesItsEntryAlong)
{
    // The window is on the heap because the test has to destroy it while the menu still lists it.
    auto *gone = new QWidget;
    gone->setWindowTitle("Gone");
    shell::gAppWindowMenuAppend(gone);
    ASSERT_EQ(entries(), QStringList{"Gone"});
    delete gone;
    // No event loop runs here, so objects queued with deleteLater would linger; this call deletes
    // them at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(entries().isEmpty());
}

// Which Edit items would act on a field in a given state.
TEST(MenuState, EditItemsActWhereTheFieldWould)
{
    QApplication::clipboard()->setText("P");
    const QStringList all{"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"};
    struct Case {
        const char *name;
        std::function<QWidget *()> make;
        QStringList acting;
    };
    QLineEdit plain("abc"), selected("abc"), whole("abc"), readOnly("abc"), password("abc"), typed, empty;
    selected.setSelection(1, 1);
    whole.selectAll();
    readOnly.setReadOnly(true);
    readOnly.setSelection(0, 2);
    password.setEchoMode(QLineEdit::Password);
    password.setSelection(0, 2);
    QTest::keyClicks(&typed, "x");
    QPlainTextEdit viewer("licence text");
    viewer.setReadOnly(true);
    QPlainTextEdit viewerSelected("licence text");
    viewerSelected.setReadOnly(true);
    viewerSelected.selectAll();
    QPushButton button("OK");
    const Case cases[] = {
        {"a field with text", [&] { return &plain; }, {"EditPaste", "EditSelectAll"}},
        {"a selection", [&] { return &selected; }, {"EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"}},
        {"all selected", [&] { return &whole; }, {"EditCut", "EditCopy", "EditPaste", "EditClear"}},
        {"read-only with a selection", [&] { return &readOnly; }, {"EditCopy", "EditSelectAll"}},
        {"a password", [&] { return &password; }, {"EditPaste", "EditClear", "EditSelectAll"}},
        {"after typing", [&] { return &typed; }, {"EditUndo", "EditPaste", "EditSelectAll"}},
        {"an empty field", [&] { return &empty; }, {"EditPaste"}},
        {"the agreement text", [&] { return &viewer; }, {"EditSelectAll"}},
        {"the agreement text selected", [&] { return &viewerSelected; }, {"EditCopy", "EditSelectAll"}},
        {"a button", [&] { return &button; }, {}},
        {"no focus", [] { return nullptr; }, {}},
    };
    for (const Case &c : cases) {
        QStringList acting;
        for (const QString &item : all)
            if (shell::gMenuEditWouldAct(item, c.make()))
                acting << item;
        EXPECT_EQ(acting, c.acting) << c.name;
    }
    QApplication::clipboard()->setText(QString());
    QApplication::clipboard()->clear();
    EXPECT_FALSE(shell::gMenuEditWouldAct("EditPaste", &plain));
}

// The shared items follow the focus in a real window and act on its field.
TEST(MenuState, TheItemsFollowTheFocusAndActOnTheField)
{
    MenuMain &m = MenuMain::instance();
    QWidget window;
    auto *field = new QLineEdit("Hello World", &window);
    auto *other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    field->setSelection(0, 5);
    EXPECT_TRUE(m.item("EditCut")->isEnabled());
    m.item("EditCut")->trigger();
    EXPECT_EQ(field->text(), " World");
    EXPECT_EQ(QApplication::clipboard()->text(), "Hello");
    EXPECT_FALSE(m.item("EditCut")->isEnabled());
    EXPECT_TRUE(m.item("EditUndo")->isEnabled());
    m.item("EditUndo")->trigger();
    EXPECT_EQ(field->text(), "Hello World");

    other->setFocus();
    EXPECT_FALSE(m.item("EditSelectAll")->isEnabled());
    EXPECT_TRUE(m.item("EditPaste")->isEnabled());
    m.item("EditPaste")->trigger();
    EXPECT_EQ(other->text(), "Hello");
    EXPECT_TRUE(m.item("EditSelectAll")->isEnabled());
    // A window with a close box can be closed by Close window.
    EXPECT_TRUE(m.item("miCloseWindow")->isEnabled());
}

struct KeyCase {
    const char *name;
    bool commandDown;
    const char *key;
    const char *text;
    int selStart, selLength;
    bool handled;
    const char *textAfter;
    const char *clipboardAfter; // nullptr: unchanged
};

// In the first row, four characters from index 3 of "Hello World" are "lo W", which leaves "Hel"
// and "orld". In the paste row, "bc" gives way to the "P" that the loop puts on the clipboard, so
// "abcdef" becomes "aPdef".
const KeyCase kKeyCases[] = {
    {"x cuts the selection of 11 characters", true, "x", "Hello World", 3, 4, true, "Helorld", "lo W"},
    {"x with no selection leaves the text", true, "x", "Hello World", 5, 0, true, "Hello World", ""},
    {"a on an empty field", true, "a", "", 0, 0, true, "", nullptr},
    {"A counts as a", true, "A", "abc", 1, 0, true, "abc", nullptr},
    {"c copies", true, "c", "abcdef", 1, 2, true, "abcdef", "bc"},
    {"v pastes over the selection", true, "v", "abcdef", 1, 2, true, "aPdef", nullptr},
    {"z is not a command key", true, "z", "abc", 0, 1, false, "abc", nullptr},
    {"a with Control up", false, "a", "abc", 0, 0, false, "abc", nullptr},
    {"x with Control up", false, "x", "abc", 0, 2, false, "abc", nullptr},
    {"v with Control up", false, "v", "abc", 0, 2, false, "abc", nullptr},
};

TEST(EditFieldCommandKey, Cases)
{
    for (const KeyCase &c : kKeyCases) {
        SCOPED_TRACE(c.name);
        // A known text before each case gives paste its source and wipes what an earlier cut or
        // copy left.
        QApplication::clipboard()->setText("P");
        QLineEdit field(c.text);
        field.setSelection(c.selStart, c.selLength);
        EXPECT_EQ(shell::gDataEditFieldCommandKey(&field, c.key, c.commandDown), c.handled);
        EXPECT_EQ(field.text(), c.textAfter);
        // An empty expected text skips the comparison, just as a null pointer does.
        if (c.clipboardAfter && *c.clipboardAfter) {
            EXPECT_EQ(QApplication::clipboard()->text(), c.clipboardAfter);
        }
        if (QString(c.key).toLower() == "a" && c.handled) {
            // Selecting all in the empty field yields an empty selection, which equals its text,
            // so that row needs no exception.
            EXPECT_EQ(field.selectedText(), c.text);
        }
    }
    // Without a field, even a valid command key is reported as not handled.
    EXPECT_FALSE(shell::gDataEditFieldCommandKey(nullptr, "a", true));
}

} // namespace
