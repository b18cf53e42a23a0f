// SPDX-License-Identifier: MIT
// The pop-up menu's numbering: submenu IDs, the decoding of a choice back
// to the menu and item index, the pop-up itself, and menus read from
// resource bytes, broken ones included.
#include "controls/hcmenu.h"
#include "tests/controls/popup_driver.h"
#include "tests/support/resource_folder.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using controls::ConItem;
using controls::HCMenu;

namespace {

using MenuPtr = std::shared_ptr<HCMenu>;

// Checks how a tree of menus is numbered, shown and decoded back to a menu and an item index, and
// how menus are read from resource bytes. MakeMe builds the Qt menus and lists them in the root's
// HArray, SelectionOf and TakeSelection turn a chosen action into a result, and Cleanup undoes the
// build. Tests that call MakeMe must also call Cleanup, while Open does the whole round by itself.
// SelectedItem carries the outcome: an index into Items, -1 for the help item or -2 for no choice.
MenuPtr menuOf(std::initializer_list<const char *> texts)
{
    // Made shared because HArray and Open hand the menu itself out as a shared pointer.
    auto menu = std::make_shared<HCMenu>();
    for (const char *t : texts)
        menu->AddItem(QString::fromLatin1(t));
    return menu;
}

// Appends an item that opens `sub`.
void addSub(HCMenu &menu, const MenuPtr &sub)
{
    auto item = std::make_shared<ConItem>(QStringLiteral("sub"));
    item->Hierarchical = true;
    item->HierMenu = sub;
    menu.AddItem(item);
}

using testsupport::choose;
using testsupport::onPopup;
using testsupport::openSubmenu;

TEST(HCMenuTest, NewMenuDefaults)
{
    HCMenu m;
    EXPECT_EQ(m.Title, "M");
    // The menu's own ID before any build, from which the submenus are numbered.
    EXPECT_EQ(m.LastMenu, 1000);
    EXPECT_EQ(m.SelectedItem, 0);
    EXPECT_EQ(m.HelpString, "Help");
    EXPECT_TRUE(m.SpaceForMark);
    EXPECT_EQ(m.DefaultItem, -1);
    EXPECT_EQ(HCMenu("T").Title, "T");
}

TEST(HCMenuTest, InsertAndAddKeepTheObjects)
{
    HCMenu m;
    auto b = std::make_shared<ConItem>("B");
    m.AddItem("A");
    m.AddItem(b);
    m.InsertItem("first", 0);
    // A position past the end appends and a negative one inserts at the front, so the order
    // becomes start, first, A, B, end.
    m.InsertItem("end", 99);
    m.InsertItem("start", -4);
    ASSERT_EQ(m.Items.size(), 5u);
    EXPECT_EQ(m.Items[0]->Text, "start");
    EXPECT_EQ(m.Items[1]->Text, "first");
    // Compares pointers: the menu holds the very item it was given, so later changes through b
    // reach the menu.
    EXPECT_EQ(m.Items[3], b);
    EXPECT_EQ(m.Items[4]->Text, "end");
    m.SetAllEnabled(false);
    for (auto &item : m.Items)
        EXPECT_FALSE(item->Enabled);
}

// Submenu IDs in build order: the first submenu of a menu gets its ID + 1,
// each further one the highest ID so far + 2.
TEST(HCMenuTest, SubmenuIdsFollowTheBuildOrder)
{
    {
        auto root = menuOf({});
        auto a = menuOf({"x"}), b = menuOf({"x"}), c = menuOf({"x"});
        addSub(*root, a);
        addSub(*root, b);
        addSub(*root, c);
        root->MakeMe();
        // The root has 1000, so a gets 1000 + 1, b gets 1001 + 2 and c gets 1003 + 2.
        EXPECT_EQ(a->LastMenu, 1001);
        EXPECT_EQ(b->LastMenu, 1003);
        EXPECT_EQ(c->LastMenu, 1005);
        // The root alone keeps the list, with itself at index 0. The submenus' own lists stay
        // empty.
        EXPECT_EQ(root->HArray, (std::vector<MenuPtr>{root, a, b, c}));
        EXPECT_TRUE(a->HArray.empty());
        // The argument is the last index in HArray, not the count. Cleanup puts the IDs back to
        // 1000 and MenuNum back to 0, so the same objects can be built again from the same start.
        root->Cleanup(std::int32_t(root->HArray.size()) - 1);
        EXPECT_EQ(a->LastMenu, 1000);
        EXPECT_EQ(c->MenuNum, 0);
        EXPECT_TRUE(root->HArray.empty());
    }
    {
        auto root = menuOf({});
        auto a = menuOf({}), a1 = menuOf({"x"}), a2 = menuOf({"x"});
        auto b = menuOf({}), b1 = menuOf({}), b11 = menuOf({"x"});
        auto c = menuOf({"x"});
        addSub(*a, a1);
        addSub(*a, a2);
        addSub(*b1, b11);
        addSub(*b, b1);
        addSub(*root, a);
        addSub(*root, b);
        addSub(*root, c);
        root->MakeMe();
        // A submenu's children are numbered before its next sibling. After a2 with 1004 the
        // highest ID is 1004, so b gets 1006; its first child b1 gets 1006 + 1, b11 gets 1007 + 1,
        // and c follows the highest with 1008 + 2.
        const std::vector<std::pair<MenuPtr, int>> ids = {{a, 1001},  {a1, 1002},  {a2, 1004}, {b, 1006},
                                                          {b1, 1007}, {b11, 1008}, {c, 1010}};
        for (const auto &[menu, id] : ids)
            EXPECT_EQ(menu->LastMenu, id);
        EXPECT_EQ(root->HArray, (std::vector<MenuPtr>{root, a, a1, a2, b, b1, b11, c}));
        // Each built entry opens its submenu's Qt menu.
        EXPECT_EQ(root->builtMenu()->actions().at(0)->menu(), a->builtMenu());
        root->Cleanup(std::int32_t(root->HArray.size()) - 1);
    }
}

TEST(HCMenuTest, ASubmenuThatLeadsBackIsNotBuiltAgain)
{
    auto root = menuOf({"a"});
    auto sub = menuOf({"b"});
    addSub(*root, sub);
    addSub(*sub, root); // a cycle
    addSub(*root, sub); // the same submenu twice
    root->MakeMe();
    // Each menu is built once, at the first entry that leads to it. The later entries stay in the
    // menu as plain ones that open nothing.
    EXPECT_EQ(root->HArray, (std::vector<MenuPtr>{root, sub}));
    EXPECT_EQ(sub->builtMenu()->actions().at(1)->menu(), nullptr);
    EXPECT_EQ(root->builtMenu()->actions().at(2)->menu(), nullptr);
    root->Cleanup(std::int32_t(root->HArray.size()) - 1);
    // Break the cycle so the objects can go.
    sub->Items.clear();
}

TEST(HCMenuTest, SubmenusPastTheLastMenuIdAreNotBuilt)
{
    auto root = menuOf({});
    // Leaves room for one submenu: a takes kMaxMenuId - 1, and b would need that plus 2, which is
    // past the limit. The entry for b remains, but b keeps MenuNum 0 and has no Qt menu.
    root->LastMenu = HCMenu::kMaxMenuId - 2;
    auto a = menuOf({"x"}), b = menuOf({"x"});
    addSub(*root, a);
    addSub(*root, b);
    root->MakeMe();
    EXPECT_EQ(a->LastMenu, HCMenu::kMaxMenuId - 1);
    EXPECT_EQ(b->MenuNum, 0);
    EXPECT_EQ(root->builtMenu()->actions().at(1)->menu(), nullptr);
    root->Cleanup(std::int32_t(root->HArray.size()) - 1);
}

TEST(HCMenuTest, SettingTheBuiltMenuUpAgain)
{
    auto m = menuOf({"A", "B"});
    auto sub = menuOf({"x"});
    addSub(*m, sub);
    m->MakeMe();
    // Changes to an item after MakeMe do not reach the built menu until its properties are set up
    // again.
    m->Items[1]->Text = "Bee";
    m->Items[1]->Checked = true;
    HCMenu other;
    other.AddItem("o");
    m->AssertMenuItemProperties(other); // only the menu itself is set up again
    EXPECT_EQ(m->builtMenu()->actions().at(1)->text(), "B");
    m->AssertMenuItemProperties(*m);
    const auto actions = m->builtMenu()->actions();
    // Still three actions: the second setup updates the existing entries and appends none.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions.at(1)->text(), "Bee");
    EXPECT_TRUE(actions.at(1)->isChecked());
    EXPECT_EQ(actions.at(2)->menu(), sub->builtMenu());
    // The submenu stays attached and is not listed twice, so one Cleanup still covers everything.
    EXPECT_EQ(m->HArray, (std::vector<MenuPtr>{m, sub}));
    m->Cleanup(std::int32_t(m->HArray.size()) - 1);
    EXPECT_EQ(sub->MenuNum, 0);
}

TEST(HCMenuTest, ChoicesDecodeToTheMenuAndItsIndex)
{
    auto root = menuOf({"A", "B", "C"});
    root->Items[0]->Visible = false;
    auto sub = menuOf({"x", "y", "z"});
    sub->Items[1]->Visible = false;
    addSub(*root, sub);
    // A value that no choice here can produce, so that an untouched SelectedItem can be
    // recognised.
    root->SelectedItem = 7;
    root->MakeMe();

    // The built menu shows B, C and the submenu entry.
    ASSERT_EQ(root->builtMenu()->actions().size(), 3);
    EXPECT_EQ(root->builtMenu()->actions().at(0)->text(), "B");

    // The second visible action is C. The hidden A has no action but still counts in Items, so the
    // index is 2 and not 1.
    const auto chosenC = root->SelectionOf(root->builtMenu()->actions().at(1));
    EXPECT_EQ(chosenC.type, HCMenu::kItemChosen);
    EXPECT_EQ(chosenC.menuId, 1000);
    EXPECT_EQ(chosenC.item, 2);
    EXPECT_EQ(root->TakeSelection(chosenC), root);
    EXPECT_EQ(root->SelectedItem, 2);

    root->SelectedItem = 7;
    // Action 1 of the submenu is z, since y is hidden. The choice is decoded through the root, but
    // the index lands in the submenu that owns the item and the root keeps its 7.
    const auto chosenZ = root->SelectionOf(sub->builtMenu()->actions().at(1));
    EXPECT_EQ(chosenZ.menuId, 1001);
    EXPECT_EQ(chosenZ.item, 2);
    EXPECT_EQ(root->TakeSelection(chosenZ), sub);
    EXPECT_EQ(sub->SelectedItem, 2);
    EXPECT_EQ(root->SelectedItem, 7);

    // The help item counts as a choice and returns the root with -1, while no choice returns null
    // with -2. An ID that belongs to no built menu also returns null.
    EXPECT_EQ(root->TakeSelection({HCMenu::kHelpChosen, 0, 0}), root);
    EXPECT_EQ(root->SelectedItem, -1);
    EXPECT_EQ(root->TakeSelection({HCMenu::kNothingChosen, 0, 0}), nullptr);
    EXPECT_EQ(root->SelectedItem, -2);
    EXPECT_EQ(root->TakeSelection({HCMenu::kItemChosen, 4242, 1}), nullptr);
    EXPECT_EQ(root->SelectedItem, -2);
    EXPECT_EQ(root->SelectionOf(nullptr).type, HCMenu::kNothingChosen);
    root->Cleanup(std::int32_t(root->HArray.size()) - 1);
}

TEST(HCMenuTest, OffsetToVisibleSkipsHiddenItems)
{
    auto m = menuOf({"a", "b", "c", "d", "e"});
    m->Items[0]->Visible = false;
    m->Items[2]->Visible = false;
    struct Case {
        int place;
        int index;
    };
    // The visible items are b, d and e, so places 0, 1 and 2 among them become the indexes 1, 3
    // and 4.
    for (Case c : {Case{0, 1}, Case{1, 3}, Case{2, 4}}) {
        m->SelectedItem = c.place;
        m->OffsetToVisible(*m);
        EXPECT_EQ(m->SelectedItem, c.index) << c.place;
    }
}

TEST(HCMenuPopupTest, AChoiceAmongVisibleItemsIsAnIndexIntoItems)
{
    auto m = menuOf({"A", "B", "C"});
    m->Items[0]->Visible = false;
    m->SelectedItem = -1;
    // The handler is set before Open, which returns only once the pop-up is finished.
    onPopup([](QMenu *menu) { choose(menu, 1); });
    EXPECT_EQ(m->Open(300, 200), m);
    EXPECT_EQ(m->SelectedItem, 2);
    // Open has already torn down what it built, so no Cleanup call is needed after it.
    EXPECT_TRUE(m->HArray.empty());
    EXPECT_EQ(m->builtMenu(), nullptr);
}

TEST(HCMenuPopupTest, ANewMenuPutsItsFirstItemUnderThePoint)
{
    for (int selected : {0, 1}) {
        auto m = menuOf({"A", "B"});
        m->SelectedItem = selected;
        // Starts false, so the test also fails if the handler does not run.
        bool underPoint = false;
        onPopup([&](QMenu *menu) {
            const QAction *item = menu->actions().at(selected);
            // The action's rectangle is relative to the menu, so it is moved by the menu's
            // position before it is compared with the point given to Open.
            underPoint = menu->actionGeometry(const_cast<QAction *>(item)).translated(menu->pos()).contains(300, 200);
            menu->close();
        });
        EXPECT_EQ(m->Open(300, 200), nullptr);
        EXPECT_TRUE(underPoint) << selected;
        EXPECT_EQ(m->SelectedItem, -2);
    }
}

TEST(HCMenuPopupTest, NoSelectedItemPutsTheMenuCornerAtThePoint)
{
    auto m = menuOf({"A", "B"});
    // With -1 there is no item to line up with the point, so the menu's own top left corner goes
    // there.
    m->SelectedItem = -1;
    QPoint at;
    onPopup([&](QMenu *menu) {
        at = menu->pos();
        menu->close();
    });
    EXPECT_EQ(m->Open(300, 200), nullptr);
    EXPECT_EQ(at, QPoint(300, 200));
    EXPECT_EQ(m->SelectedItem, -2);
}

TEST(HCMenuPopupTest, AChoiceInASubmenuReturnsTheSubmenu)
{
    auto root = menuOf({"A"});
    auto sub = menuOf({"x", "y"});
    addSub(*root, sub);
    root->SelectedItem = -1;
    onPopup([](QMenu *menu) {
        QMenu *open = openSubmenu(menu, 1);
        ASSERT_NE(open, nullptr);
        choose(open, 1);
    });
    EXPECT_EQ(root->Open(300, 200), sub);
    EXPECT_EQ(sub->SelectedItem, 1);
    // The choice belongs to the submenu, so the root keeps the -1 it was opened with instead of
    // getting the -2 of a closed menu.
    EXPECT_EQ(root->SelectedItem, -1);
    EXPECT_EQ(sub->LastMenu, 1000);
}

TEST(HCMenuPopupTest, OpeningAShownMenuAgainDoesNothing)
{
    auto m = menuOf({"A"});
    // Starts true, so the check below holds only if the handler ran and the inner Open returned
    // null.
    bool again = true;
    onPopup([&](QMenu *menu) {
        again = m->Open(10, 10) != nullptr;
        choose(menu, 0);
    });
    EXPECT_EQ(m->Open(300, 200), m);
    EXPECT_FALSE(again);
    // The refused inner call leaves the running pop-up intact, and its choice is still decoded.
    EXPECT_EQ(m->SelectedItem, 0);
}

TEST(HCMenuPopupTest, TheHelpItem)
{
    auto m = menuOf({"A"});
    m->UseHelp = true;
    m->HelpString = "Assist";
    QString last;
    onPopup([&](QMenu *menu) {
        last = menu->actions().last()->text();
        // The help entry comes after the items, so the last action is the one to choose. It has no
        // index in Items and is reported as -1.
        choose(menu, int(menu->actions().size()) - 1);
    });
    EXPECT_EQ(m->Open(300, 200), m);
    EXPECT_EQ(m->SelectedItem, -1);
    EXPECT_EQ(last, "Assist");
}

TEST(HCMenuPopupTest, AllItemsHiddenChoosesNothing)
{
    auto m = menuOf({"A"});
    m->Items[0]->Visible = false;
    // Tells a pop-up that came up empty (0) from one that did not come up at all (-1).
    int shown = -1;
    onPopup([&](QMenu *menu) {
        shown = int(menu->actions().size());
        menu->close();
    });
    EXPECT_EQ(m->Open(300, 200), nullptr);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(m->SelectedItem, -2);
}

TEST(HCMenuPopupTest, MousePlacementPutsACornerAtThePoint)
{
    struct Case {
        int placement;
        bool left;
        bool above;
    };
    // Value 1 puts the menu left of the point, 2 above it and 3 both. The 5 behaves like 0
    // although its lowest bit is set, so the values are not read as bit flags.
    for (Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{3, true, true},
                   Case{5, false, false}}) {
        auto m = menuOf({"Alpha", "Beta"});
        m->MousePlacement = c.placement;
        m->SelectedItem = -1;
        QRect shown;
        onPopup([&](QMenu *menu) {
            shown = menu->geometry();
            menu->close();
        });
        m->Open(400, 300);
        // The size is known only once the menu is shown. A menu 80 wide placed to the left of 400
        // must start at 320.
        const QPoint expected(c.left ? 400 - shown.width() : 400, c.above ? 300 - shown.height() : 300);
        EXPECT_EQ(shown.topLeft(), expected) << "placement " << c.placement;
    }
}

TEST(HCMenuTest, FontMenuHasOneItemPerFamily)
{
    const QStringList families = QFontDatabase::families();
    HCMenu m;
    m.AddItem("old");
    // Replaces the items already there, so "old" is gone and the count equals the number of
    // families.
    m.MakeFontMenu(false);
    ASSERT_EQ(m.Items.size(), std::size_t(families.size()));
    for (std::size_t i = 0; i < m.Items.size(); ++i) {
        EXPECT_EQ(m.Items[i]->Text, families[qsizetype(i)]);
        EXPECT_TRUE(m.Items[i]->Font.isEmpty());
    }
    // With true, each item is also given its own family as its Font; with false, Font stays empty.
    m.MakeFontMenu(true);
    ASSERT_FALSE(m.Items.empty());
    EXPECT_EQ(m.Items[0]->Font, families[0]);
}

// Menu resources: a 14-byte header, the title, item records, a zero byte.
struct Record {
    QByteArray text;
    int icon = 0;
    int key = 0;
    int mark = 0;
};

// Lengths are single bytes, so a title or text can have at most 255 bytes. A record is the length,
// the text and four more bytes: "One" takes 1 + 3 + 4 = 8.
QByteArray menuResource(const QByteArray &title, const std::vector<Record> &records, bool end = true)
{
    QByteArray data(14, '\0');
    data += char(title.size());
    data += title;
    for (const Record &r : records) {
        data += char(r.text.size());
        data += r.text;
        data += char(r.icon);
        data += char(r.key);
        data += char(r.mark);
        data += '\0';
    }
    // The end byte stands where the next record's length would be, so a length of 0 ends the list.
    if (end)
        data += '\0';
    return data;
}

Record sub(const char *text, int id)
{
    // Key 27 marks an item that opens a submenu, and the mark byte then holds the ID of the Menu
    // resource to read.
    return Record{text, 0, 27, id};
}

QStringList texts(const HCMenu &m)
{
    QStringList out;
    for (const auto &item : m.Items)
        out << item->Text;
    return out;
}

// How deep the read submenus go below `m` (m itself: 1).
int depth(const HCMenu &m)
{
    // A menu without submenus leaves this at 0 and so counts as 1.
    int deepest = 0;
    for (const auto &item : m.Items)
        if (item->HierMenu)
            deepest = std::max(deepest, depth(*item->HierMenu));
    return deepest + 1;
}

class MenuResourceTest : public testsupport::ResourceFolderTest {};

TEST_F(MenuResourceTest, ReadsTitleItemsIconsAndSubmenus)
{
    // The ID 130 fills the mark byte past 127, so it comes back right only when the byte is read
    // as unsigned.
    writeResource("Menu", 128, menuResource("File", {{"Open", 0}, {"Save", 3}, sub("More", 130)}));
    writeResource("Menu", 130, menuResource("more", {{"Deep"}, {"\xC3\xA9t\xC3\xA9"}}));
    HCMenu m;
    // Items read from a resource are added after those already in the menu.
    m.AddItem("kept");
    m.MakeMenuFromResource(128);
    EXPECT_EQ(m.Title, "File");
    EXPECT_EQ(texts(m), (QStringList{"kept", "Open", "Save", "More"}));
    // The icon ID is the record's byte plus 256, which turns 0 into 256 and 3 into 259.
    EXPECT_EQ(m.Items[1]->IconID, 256);
    EXPECT_EQ(m.Items[2]->IconID, 259);
    EXPECT_FALSE(m.Items[1]->Hierarchical);
    ASSERT_TRUE(m.Items[3]->Hierarchical);
    ASSERT_NE(m.Items[3]->HierMenu, nullptr);
    EXPECT_EQ(texts(*m.Items[3]->HierMenu), (QStringList{"Deep", QString::fromUtf8("\xC3\xA9t\xC3\xA9")}));
    EXPECT_EQ(m.Items[3]->HierMenu->Title, "more");
}

TEST_F(MenuResourceTest, NoResourceEmptiesTheMenu)
{
    HCMenu m;
    m.AddItem("gone");
    // A missing resource clears the menu, unlike a found one, which keeps the earlier items.
    m.MakeMenuFromResource(999);
    EXPECT_TRUE(m.Items.empty());
}

// Broken and odd layouts: what is read before the fault stays, nothing past
// the data is read.
TEST_F(MenuResourceTest, BrokenLayouts)
{
    struct Case {
        const char *what;
        QByteArray data;
        QStringList items;
    };
    QByteArray lengthPastEnd = menuResource("T", {{"One"}}, false);
    // Announces 50 bytes of text where three follow.
    lengthPastEnd += char(50);
    lengthPastEnd += "abc";
    QByteArray recordCutShort = menuResource("T", {{"One"}, {"Two"}}, false);
    // Takes two of the four bytes after "Two", so the text is whole but its record is not, and the
    // item is dropped.
    recordCutShort.chop(2);
    QByteArray afterEnd = menuResource("T", {{"One"}});
    // Skipping 15 bytes removes the second resource's header and its empty title's length byte,
    // which leaves a valid record behind the first end byte.
    afterEnd += menuResource("", {{"Junk"}}).mid(15);
    // Data that stops right after a whole record is a normal end, so both items stay. A header or
    // title that does not fit yields no items at all.
    const Case cases[] = {
        {"length byte past the data", lengthPastEnd, {"One"}},
        {"last record cut short", recordCutShort, {"One"}},
        {"no end byte", menuResource("T", {{"One"}, {"Two"}}, false), {"One", "Two"}},
        {"title past the data", QByteArray(14, '\0') + char(40) + "abc", {}},
        {"header only", QByteArray(9, '\x7F'), {}},
        {"records after the end byte", afterEnd, {"One"}},
        {"empty title, no items", menuResource("", {}), {}},
    };
    for (const Case &c : cases) {
        writeResource("Menu", 200, c.data);
        HCMenu m;
        m.MakeMenuFromResource(200);
        EXPECT_EQ(texts(m), c.items) << c.what;
    }
}

TEST_F(MenuResourceTest, ASubmenuChainLeadingBackIsNotFollowed)
{
    writeResource("Menu", 1, menuResource("a", {{"a1"}, sub("to2", 2)}));
    // Resource 2 leads back to its parent, then to itself, then on to a new one, so a refused
    // entry is followed by one that must still be read.
    writeResource("Menu", 2, menuResource("b", {sub("to1", 1), sub("self", 2), sub("to3", 3)}));
    writeResource("Menu", 3, menuResource("c", {{"c1"}}));
    HCMenu m;
    m.MakeMenuFromResource(1);
    ASSERT_EQ(texts(m), (QStringList{"a1", "to2"}));
    const auto b = m.Items[1]->HierMenu;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(texts(*b), (QStringList{"to1", "self", "to3"}));
    EXPECT_EQ(b->Items[0]->HierMenu, nullptr);
    // A refused entry keeps its text and its place but becomes a plain item.
    EXPECT_FALSE(b->Items[0]->Hierarchical);
    EXPECT_EQ(b->Items[1]->HierMenu, nullptr);
    ASSERT_NE(b->Items[2]->HierMenu, nullptr);
    EXPECT_EQ(texts(*b->Items[2]->HierMenu), QStringList{"c1"});
}

TEST_F(MenuResourceTest, SubmenusDeeperThanEightAreNotFollowed)
{
    // Each resource leads to the next, so the chain is longer than the limit. The count of 8
    // includes the top menu, which means the entry in resource 8 is not followed.
    for (int id = 1; id <= 12; ++id)
        writeResource("Menu", id, menuResource("level", {{"x"}, sub("down", id + 1)}));
    HCMenu m;
    m.MakeMenuFromResource(1);
    EXPECT_EQ(depth(m), 8);
    // The same resource read again from a sibling is not a cycle.
    writeResource("Menu", 50, menuResource("two", {sub("a", 51), sub("b", 51)}));
    writeResource("Menu", 51, menuResource("leaf", {{"x"}}));
    HCMenu siblings;
    siblings.MakeMenuFromResource(50);
    ASSERT_EQ(siblings.Items.size(), 2u);
    // Both entries name resource 51. The check for a cycle covers the chain from the top menu down
    // to the entry, not everything read so far, so the second entry gets its submenu too.
    EXPECT_NE(siblings.Items[0]->HierMenu, nullptr);
    EXPECT_NE(siblings.Items[1]->HierMenu, nullptr);
}

} // namespace
