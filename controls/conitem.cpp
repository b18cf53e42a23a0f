// SPDX-License-Identifier: MIT
#include "controls/conitem.h"

#include "controls/hcmenu.h"
#include "platform/resource_fork.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace controls {

namespace {

QColor systemTextColour()
{
    return QGuiApplication::palette().color(QPalette::Text);
}

// The character 18 has always stood for the check mark; fonts here draw it
// as nothing, so it is drawn as the check mark itself.
QString markGlyph(const QString &mark)
{
    if (mark.isEmpty())
        return {};
    if (mark.at(0).unicode() == ConItem::kCheckMark)
        return QString(QChar(0x2713));
    return mark.at(0).isHighSurrogate() && mark.size() > 1 ? mark.left(2) : mark.left(1);
}

// The font an item shows its text in: the given family (empty or "System":
// the base family) with the style words bold, italic and underline.
QFont itemFont(QFont base, const QString &family, int styleBits)
{
    if (!family.isEmpty() && family != QLatin1String("System"))
        base.setFamily(family);
    base.setBold(styleBits & 1);
    base.setItalic(styleBits & 2);
    base.setUnderline(styleBits & 4);
    return base;
}

// The built menu's entry at a 1-based place, nullptr when there is none.
QAction *entryAt(QMenu *menu, std::int32_t position)
{
    const QList<QAction *> actions = menu->actions();
    return position >= 1 && position <= actions.size() ? actions.at(position - 1) : nullptr;
}

} // namespace

QString cutToUtf8Bytes(const QString &text, int maxBytes)
{
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t c = text.at(i).unicode();
        qsizetype units = 1;
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            units = 2;
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        }
        // A lone surrogate becomes U+FFFD (3 bytes) in UTF-8.
        const int width = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes + width > maxBytes)
            break;
        bytes += width;
        i += units;
    }
    return text.left(i);
}

ConItem::ConItem() : Mark(QChar(kCheckMark)), FontColor(systemTextColour()) {}

ConItem::ConItem(const QString &text) : ConItem()
{
    Text = text;
}

int ConItem::StyleBits() const
{
    static const char *const words[] = {"bold", "italic", "underline", "outline", "shadow"};
    int bits = 0;
    for (int i = 0; i < 5; ++i)
        if (Style.contains(QLatin1String(words[i])))
            bits |= 1 << i;
    return bits;
}

QString ConItem::MenuText() const
{
    // An "&" of the text is a character, not the mark of a mnemonic.
    return Text.isEmpty() ? QStringLiteral(" ")
                          : cutToUtf8Bytes(Text, kMaxTextBytes).replace(QLatin1Char('&'), QLatin1String("&&"));
}

void ConItem::Setup(QMenu *menu, std::int32_t position, std::int32_t &counter,
                    std::vector<std::shared_ptr<HCMenu>> &menus, bool help, std::int32_t menuId)
{
    Q_UNUSED(menuId);
    SetupCarbon(menu, position, counter, menus, help);
}

void ConItem::SetupCarbon(QMenu *menu, std::int32_t position, std::int32_t &counter,
                          std::vector<std::shared_ptr<HCMenu>> &menus, bool help)
{
    Q_UNUSED(help);
    if (!Visible || !menu)
        return;

    QAction *entry = nullptr;
    if (InhibitNewItem) {
        InhibitNewItem = false;
        entry = entryAt(menu, position);
        if (!entry)
            return;
        entry->setText(MenuText());
    } else {
        entry = menu->addAction(MenuText());
    }

    // A setup applies every property both ways, so that setting an item up
    // again after a change shows the change (a cleared check, an enabled
    // item) instead of keeping the earlier look.
    entry->setCheckable(Checked);
    entry->setChecked(Checked);

    // IconID 256 is icon number 0: no icon (a menu resource's item without
    // one reads 256), so only IDs above it name a colour icon.
    QImage icon;
    if (IconID > 256 && IconType == 0)
        icon = platform::ResourceFork::Getcicn(IconID);
    if (icon.isNull()) {
        entry->setIcon(QIcon());
    } else {
        const QIcon normal(QPixmap::fromImage(icon));
        if (IconEnabled)
            entry->setIcon(normal);
        else
            entry->setIcon(QIcon(normal.pixmap(icon.size(), QIcon::Disabled)));
    }

    entry->setFont(itemFont(menu->font(), Font, StyleBits()));
    entry->setEnabled(Enabled);

    if (Hierarchical && HierMenu && HierMenu->MenuNum == 0 && counter < HCMenu::kMaxMenuId) {
        HierMenu->BuildHierOrder(counter);
        for (auto &built : HierMenu->HArray)
            menus.push_back(built);
        HierMenu->HArray.clear();
        entry->setMenu(HierMenu->builtMenu());
    }
}

void ConItem::DrawInto(QPainter &g, std::int32_t x, std::int32_t y, std::int32_t size, bool markColumn,
                       bool enabled) const
{
    if (!g.device())
        return;
    const int height = g.device()->height();

    QFont markFont(QStringLiteral("System"));
    markFont.setPixelSize(qBound(1, size, 1000));
    g.setFont(markFont);
    g.setPen(systemTextColour());
    const QString mark = markGlyph(Mark);
    const int mw = int(QFontMetricsF(markFont).horizontalAdvance(mark) + 5);

    QColor colour = FontColor;
    if (!enabled)
        colour = QColor(qMin(255, FontColor.red() + 120), qMin(255, FontColor.green() + 120),
                        qMin(255, FontColor.blue() + 120));
    const int ty = int(height / 1.4 + y);

    auto useTextLook = [&] {
        g.setPen(colour);
        g.setFont(itemFont(markFont, Font, StyleBits()));
    };

    QImage icon;
    if (IconID >= 257)
        icon = platform::ResourceFork::Getcicn(IconID);
    int textX = x;
    if (markColumn) {
        if (Checked)
            g.drawText(x, ty, mark);
        textX += mw;
    }
    if (!icon.isNull()) {
        const int iy = int(height / 2.0 - icon.height() / 2.0 + y);
        g.drawImage(textX, iy, icon);
        textX += icon.width() + 5;
    }
    useTextLook();
    g.drawText(textX, ty, Text);
}

} // namespace controls
