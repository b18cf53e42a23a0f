// SPDX-License-Identifier: MIT
#include "controls/hcmenu.h"

#include "platform/resource_fork.h"

#include <QAction>
#include <QFontDatabase>
#include <QMenu>
#include <algorithm>

namespace controls {

namespace {

// Property of a built Qt menu that holds its menu ID.
constexpr char kMenuIdProperty[] = "vssMenuId";

// Screen coordinates have always travelled as 16-bit values; larger ones
// are held at the nearest end instead of wrapping round.
std::int32_t to16(std::int32_t v)
{
    return std::clamp<std::int32_t>(v, -32768, 32767);
}

} // namespace

HCMenu::HCMenu() : HCMenu(QStringLiteral("M")) {}

HCMenu::HCMenu(const QString &title) : HelpString(QStringLiteral("Help")), Title(title) {}

HCMenu::~HCMenu() = default;

void HCMenu::AddItem(const QString &text)
{
    Items.push_back(std::make_shared<ConItem>(text));
}

void HCMenu::AddItem(std::shared_ptr<ConItem> item)
{
    if (item)
        Items.push_back(std::move(item));
}

void HCMenu::InsertItem(const QString &text, std::int32_t index)
{
    InsertItem(std::make_shared<ConItem>(text), index);
}

void HCMenu::InsertItem(std::shared_ptr<ConItem> item, std::int32_t index)
{
    if (!item)
        return;
    const auto at = std::clamp<qsizetype>(index, 0, qsizetype(Items.size()));
    Items.insert(Items.begin() + at, std::move(item));
}

void HCMenu::SetAllEnabled(bool enabled)
{
    for (auto &item : Items)
        item->Enabled = enabled;
}

void HCMenu::MakeFontMenu(bool useFont)
{
    const QStringList families = QFontDatabase::families();
    Items.clear();
    Items.reserve(families.size());
    for (const QString &family : families) {
        auto item = std::make_shared<ConItem>(family);
        if (useFont)
            item->Font = family;
        Items.push_back(std::move(item));
    }
}

void HCMenu::MakeMenuFromResource(std::int32_t id)
{
    std::vector<std::int32_t> chain;
    readResource(id, chain);
}

// Reads one menu resource: a 14-byte header, the title as one length byte
// and its bytes, then item records (length byte, text, icon number, key
// equivalent, mark, style) up to a zero length byte. Every read is checked
// against the data: a record whose length runs past the end stops the parse
// with the items read so far. A submenu (key equivalent 27, the mark byte
// its resource ID) is read only when its ID is not one of the menus being
// read around it and the chain is not already kMaxResourceDepth deep;
// otherwise its item is a plain item.
void HCMenu::readResource(std::int32_t id, std::vector<std::int32_t> &chain)
{
    const QByteArray data = platform::ResourceFork::GetResource(QStringLiteral("Menu"), id);
    if (data.isEmpty()) {
        Items.clear();
        return;
    }
    const auto byteAt = [&](qsizetype at) { return std::uint8_t(data.at(at)); };
    const qsizetype size = data.size();
    if (size < 15)
        return;
    const qsizetype titleLength = byteAt(14);
    if (15 + titleLength > size)
        return;
    Title = QString::fromUtf8(data.mid(15, titleLength));

    chain.push_back(id);
    qsizetype p = 15 + titleLength;
    while (p < size) {
        const qsizetype n = byteAt(p);
        if (n == 0 || p + n + 4 >= size)
            break;
        auto item = std::make_shared<ConItem>(QString::fromUtf8(data.mid(p + 1, n)));
        item->IconID = byteAt(p + n + 1) + 256;
        if (byteAt(p + n + 2) == 27) {
            const std::int32_t sub = byteAt(p + n + 3);
            const bool cyclic = std::find(chain.begin(), chain.end(), sub) != chain.end();
            if (!cyclic && int(chain.size()) < kMaxResourceDepth) {
                item->Hierarchical = true;
                item->HierMenu = std::make_shared<HCMenu>();
                item->HierMenu->readResource(sub, chain);
            }
        }
        Items.push_back(std::move(item));
        p += n + 5;
    }
    chain.pop_back();
}

void HCMenu::MakeMe()
{
    // A menu is built only as an object some owner shares (std::shared_ptr).
    // A built menu is not built again over itself: Cleanup comes first.
    auto self = weak_from_this().lock();
    if (!self || m_menu)
        return;
    HArray.clear();
    HArray.push_back(std::move(self));
    m_menu = std::make_unique<QMenu>();
    m_menu->setTitle(QStringLiteral("M"));
    m_menu->setProperty(kMenuIdProperty, LastMenu);
    m_helpAction = nullptr;
    // Any non-zero value marks the menu as built.
    MenuNum = LastMenu != 0 ? LastMenu : 1;
    if (FontSize > 0) {
        QFont font = m_menu->font();
        font.setPointSize(std::min<std::int32_t>(FontSize, 512));
        m_menu->setFont(font);
    }

    std::int32_t counter = LastMenu;
    std::int32_t hidden = 0;
    for (std::size_t i = 0; i < Items.size(); ++i) {
        ConItem &item = *Items[i];
        if (!item.Visible) {
            ++hidden;
            continue;
        }
        item.Setup(m_menu.get(), std::int32_t(i) + 1 - hidden, counter, HArray, UseHelp, LastMenu);
    }
    if (UseHelp) {
        m_menu->addSeparator();
        m_helpAction = m_menu->addAction(cutToUtf8Bytes(HelpString, ConItem::kMaxTextBytes));
    }
}

void HCMenu::BuildHierOrder(std::int32_t &n)
{
    n = n + 1;
    LastMenu = n;
    MakeMe();
    if (!HArray.empty())
        n = HArray.back()->LastMenu + 1;
}

HCMenu::Selection HCMenu::SelectionOf(const QAction *chosen) const
{
    Selection selection;
    if (!chosen)
        return selection;
    if (chosen == m_helpAction) {
        selection.type = kHelpChosen;
        return selection;
    }
    const auto *menu = qobject_cast<const QMenu *>(chosen->parent());
    if (!menu)
        return selection;
    const QVariant id = menu->property(kMenuIdProperty);
    const qsizetype place = menu->actions().indexOf(const_cast<QAction *>(chosen));
    if (!id.isValid() || place < 0)
        return selection;
    selection.type = kItemChosen;
    selection.menuId = id.toInt();
    selection.item = std::int32_t(place) + 1;
    return selection;
}

std::shared_ptr<HCMenu> HCMenu::TakeSelection(const Selection &selection)
{
    if (selection.type == kItemChosen) {
        for (auto &menu : HArray) {
            if (menu && menu->LastMenu == selection.menuId) {
                menu->SelectedItem = selection.item - 1;
                OffsetToVisible(*menu);
                return menu;
            }
        }
        // An ID no built menu has: nothing was chosen.
    } else if (selection.type == kHelpChosen) {
        SelectedItem = -1;
        return weak_from_this().lock();
    }
    SelectedItem = -2;
    return nullptr;
}

std::shared_ptr<HCMenu> HCMenu::ShowMenu(std::int32_t x, std::int32_t y, QWidget *window)
{
    Q_UNUSED(window);
    if (!m_menu)
        return nullptr;
    x = to16(x);
    y = to16(y);
    const QSize size = m_menu->sizeHint();
    if (MousePlacement == 1 || MousePlacement == 3)
        x -= size.width();
    if (MousePlacement == 2 || MousePlacement == 3)
        y -= size.height();

    QAction *under = nullptr;
    const QList<QAction *> actions = m_menu->actions();
    if (!UseHelp && SelectedItem >= 0 && SelectedItem < actions.size())
        under = actions.at(SelectedItem);
    QAction *chosen = m_menu->exec(QPoint(x, y), under);
    return TakeSelection(SelectionOf(chosen));
}

void HCMenu::Cleanup(std::int32_t n)
{
    // The Qt menus go once control is back in the event loop, so that a
    // call from inside a shown menu's own loop never deletes it under it.
    const std::int32_t last = std::min<std::int32_t>(n, std::int32_t(HArray.size()) - 1);
    for (std::int32_t i = 0; i <= last; ++i) {
        auto &menu = HArray[std::size_t(i)];
        if (!menu)
            continue;
        if (menu->m_menu)
            menu->m_menu.release()->deleteLater();
        menu->m_helpAction = nullptr;
        menu->LastMenu = kUnbuiltMenuId;
        menu->MenuNum = 0;
        menu.reset();
    }
    HArray.clear();
}

void HCMenu::OffsetToVisible(HCMenu &menu) const
{
    for (std::size_t i = 0; i < menu.Items.size(); ++i) {
        if (!menu.Items[i]->Visible)
            ++menu.SelectedItem;
        if (menu.SelectedItem == std::int32_t(i))
            break;
    }
}

void HCMenu::AssertMenuItemProperties(HCMenu &menu)
{
    // Only the built menu itself can be set up again; its built submenus
    // stay as they are, and every built menu stays listed for Cleanup.
    if (&menu != this || !m_menu || Items.empty())
        return;
    // Submenus new since the build are numbered after every built one.
    std::int32_t counter = LastMenu;
    for (const auto &built : HArray)
        counter = std::max(counter, built->LastMenu);
    std::int32_t hidden = 0;
    std::vector<std::shared_ptr<HCMenu>> rebuilt;
    for (std::size_t i = 0; i < Items.size(); ++i) {
        ConItem &item = *Items[i];
        if (!item.Visible) {
            ++hidden;
            continue;
        }
        item.InhibitNewItem = true;
        item.Setup(m_menu.get(), std::int32_t(i) + 1 - hidden, counter, rebuilt, UseHelp, LastMenu);
    }
    HArray.insert(HArray.end(), rebuilt.begin(), rebuilt.end());
}

std::shared_ptr<HCMenu> HCMenu::Open(std::int32_t x, std::int32_t y, QWidget *window)
{
    // A menu that is shown already (an owner asking again from a handler
    // that runs while it is up) is not rebuilt under its own pop-up.
    auto self = weak_from_this().lock();
    if (!self || m_menu)
        return nullptr;
    MakeMe();
    std::shared_ptr<HCMenu> chosen = ShowMenu(x, y, window);
    Cleanup(std::int32_t(HArray.size()) - 1);
    if (!chosen)
        return nullptr;
    if (chosen->SelectedItem == -1)
        return chosen;
    const auto index = chosen->SelectedItem;
    if (index >= 0 && std::size_t(index) < chosen->Items.size() && chosen->Items[std::size_t(index)]->Enabled)
        return chosen;
    return nullptr;
}

} // namespace controls
