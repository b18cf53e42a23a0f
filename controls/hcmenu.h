// SPDX-License-Identifier: MIT
// A pop-up menu with nested submenus, kept as a tree of plain objects. The
// Qt menus exist only while the menu is shown: Open builds them from the
// tree, pops the menu up, decodes the choice back to the menu object and the
// item index, and deletes every built menu again.
//
// Numbering: every built menu has a numeric menu ID (the root keeps
// LastMenu, 1000 unless the owner changes it; submenus are numbered in build
// order by BuildHierOrder); a choice is reported as (menu ID, 1-based place
// among that menu's visible items) and becomes an index into Items.
//
// Menus and items are shared objects (std::make_shared): a menu that no
// std::shared_ptr owns is never built, and its Open answers nullptr.
#pragma once

#include "controls/conitem.h"

#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace controls {

class HCMenu : public std::enable_shared_from_this<HCMenu> {
public:
    static constexpr std::int32_t kUnbuiltMenuId = 1000;
    // Menu IDs are 16-bit: a submenu whose ID would pass this is not built.
    static constexpr std::int32_t kMaxMenuId = 32767;
    // Deepest chain of menu resources read (the root counts as 1).
    static constexpr int kMaxResourceDepth = 8;

    // Selection types of a pop-up's outcome.
    enum SelectionType : int { kNothingChosen = 0, kItemChosen = 1, kHelpChosen = 3 };
    struct Selection {
        int type = kNothingChosen;
        std::int32_t menuId = 0;
        std::int32_t item = 0; // 1-based among the visible items
    };

    HCMenu();
    explicit HCMenu(const QString &title);
    ~HCMenu();
    HCMenu(const HCMenu &) = delete;
    HCMenu &operator=(const HCMenu &) = delete;

    std::vector<std::shared_ptr<ConItem>> Items;
    std::int32_t LastMenu = kUnbuiltMenuId;
    std::int32_t MenuNum = 0; // non-zero while built
    // Before a pop-up: the place of the item to put under the point (-1
    // none); after it: the chosen index in Items, -1 the help item, -2 nothing.
    std::int32_t SelectedItem = 0;
    std::vector<std::shared_ptr<HCMenu>> HArray;
    bool UseHelp = false;
    QString HelpString;
    std::int32_t FontSize = 0; // 0: the standard size
    QVariant UserData;
    bool SpaceForMark = true;
    std::int32_t DefaultItem = -1;
    QString Title;
    std::int32_t MousePlacement = 0; // 0 top-left, 1 right edge, 2 bottom edge, 3 bottom-right at the point

    void AddItem(const QString &text);
    void AddItem(std::shared_ptr<ConItem> item);
    // Index clamped to 0..Items.size().
    void InsertItem(const QString &text, std::int32_t index);
    void InsertItem(std::shared_ptr<ConItem> item, std::int32_t index);
    void SetAllEnabled(bool enabled);
    // Items become one item per installed font family (its name; with
    // useFont also its Font).
    void MakeFontMenu(bool useFont);
    // Appends the items of the "Menu" resource of that ID (see
    // platform/resource_fork.h); no such resource empties Items.
    void MakeMenuFromResource(std::int32_t id);

    // Builds, pops up at the screen point and disposes the menu; returns the
    // menu that holds the chosen item, or nullptr (nothing chosen, or a
    // disabled item). The window takes no part in the placement.
    std::shared_ptr<HCMenu> Open(std::int32_t x, std::int32_t y, QWidget *window = nullptr);

    void MakeMe();
    void BuildHierOrder(std::int32_t &n);
    std::shared_ptr<HCMenu> ShowMenu(std::int32_t x, std::int32_t y, QWidget *window);
    void Cleanup(std::int32_t n);
    void OffsetToVisible(HCMenu &menu) const;
    void AssertMenuItemProperties(HCMenu &menu);

    // The outcome of a pop-up turned into the menu that holds the choice:
    // sets that menu's SelectedItem (or this menu's -1 / -2) and returns it.
    std::shared_ptr<HCMenu> TakeSelection(const Selection &selection);
    // What the built menu reports for a triggered action (nullptr: nothing).
    Selection SelectionOf(const QAction *chosen) const;

    // The built Qt menu, nullptr when not built.
    QMenu *builtMenu() const { return m_menu.get(); }

private:
    void readResource(std::int32_t id, std::vector<std::int32_t> &chain);

    std::unique_ptr<QMenu> m_menu;
    QAction *m_helpAction = nullptr;
};

} // namespace controls
