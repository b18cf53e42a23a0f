// SPDX-License-Identifier: MIT
// One item of the hierarchical pop-up menu (controls/hcmenu.h): everything
// the item shows, and for an item that opens a submenu, the submenu itself.
#pragma once

#include <QColor>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <vector>

class QMenu;
class QPainter;

namespace controls {

class HCMenu;

class ConItem {
public:
    // The mark character that stands for the standard check mark.
    static constexpr char16_t kCheckMark = 18;
    // Longest item text in bytes of UTF-8; longer texts are cut at a whole
    // character (menus have always taken texts of one length byte).
    static constexpr int kMaxTextBytes = 255;

    ConItem();
    explicit ConItem(const QString &text);

    QString Text; // empty shows as one blank
    bool Checked = false;
    QString Mark; // first character used; default kCheckMark
    bool Enabled = true;
    bool Hierarchical = false; // opens HierMenu (when set)
    std::shared_ptr<HCMenu> HierMenu;
    std::int32_t IconID = 0; // 0 no icon; IconType 0: colour icon ID
    QString Font;            // empty or "System": the menu's font
    bool Visible = true;     // false: not in the built menu, no position
    QString Style;           // words "bold" "italic" "underline" "outline" "shadow"
    QColor FontColor;        // text colour of DrawInto
    QVariant UserData;
    bool IconEnabled = true;
    std::int32_t IndentLevel = 0;
    std::int32_t IconType = 0; // 0 colour icon by ID, 1 icon reference, else none
    bool HierSelectable = false;
    bool InhibitNewItem = false; // next setup retitles the existing entry

    // Puts the item into the built menu at its 1-based place among the
    // visible items and applies its properties; a submenu is built through
    // HCMenu::BuildHierOrder with the running menu-ID counter, and its built
    // menus are appended to `menus`. Hidden items do nothing.
    void Setup(QMenu *menu, std::int32_t position, std::int32_t &counter, std::vector<std::shared_ptr<HCMenu>> &menus,
               bool help, std::int32_t menuId);
    void SetupCarbon(QMenu *menu, std::int32_t position, std::int32_t &counter,
                     std::vector<std::shared_ptr<HCMenu>> &menus, bool help);

    // Draws the item as one menu row into the painter's device.
    void DrawInto(QPainter &g, std::int32_t x, std::int32_t y, std::int32_t size, bool markColumn, bool enabled) const;

    // The style bits of Style: bold 1, italic 2, underline 4, outline 8,
    // shadow 16, each word counted wherever it occurs.
    int StyleBits() const;

    // The text the built menu's entry takes: one blank for an empty text,
    // else the text cut to kMaxTextBytes of UTF-8 at a whole character, each
    // "&" doubled so that it shows as itself.
    QString MenuText() const;
};

// The longest start of `text` whose UTF-8 form has at most `maxBytes` bytes,
// never ending inside a character or a surrogate pair.
QString cutToUtf8Bytes(const QString &text, int maxBytes);

} // namespace controls
