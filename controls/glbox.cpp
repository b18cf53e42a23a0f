// SPDX-License-Identifier: MIT
#include "controls/glbox.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTableWidget>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <algorithm>
#include <vector>

namespace controls {

QString gLBoxListFont;
std::int32_t gLBoxListFontSize = 0;

void gLBoxInit()
{
    gLBoxListFont = QStringLiteral("System");
    gLBoxListFontSize = 9;
}

namespace {

const QRgb kStripe = qRgb(0xED, 0xF3, 0xFE);
const QRgb kSeparator = qRgb(0xD4, 0xD4, 0xD4);

struct SelectionSet {
    QRgb top, line, bottom;
};
const SelectionSet kActiveSet{qRgb(0x50, 0xAB, 0xE9), qRgb(0x0F, 0x91, 0xE0), qRgb(0x00, 0x75, 0xD7)};
const SelectionSet kInactiveSet{qRgb(0xA8, 0xA8, 0xA8), qRgb(0x91, 0x91, 0x91), qRgb(0x79, 0x79, 0x79)};

bool isSelected(const QStyleOptionViewItem &cell)
{
    return cell.state.testFlag(QStyle::State_Selected);
}

bool isActiveAndEnabled(const QStyleOptionViewItem &cell)
{
    return cell.state.testFlag(QStyle::State_Active) && cell.state.testFlag(QStyle::State_Enabled);
}

// Cell coordinates: the origin at the cell's top left corner, nothing drawn
// outside the cell.
void enterCell(QPainter &g, const QRect &cell)
{
    g.translate(cell.topLeft());
    g.setClipRect(QRect(0, 0, cell.width(), cell.height()), Qt::IntersectClip);
}

void separator(QPainter &g, int w, int h)
{
    g.setPen(QPen(QColor(kSeparator), 1));
    g.drawLine(w - 1, 0, w - 1, h);
}

// Boundaries between whole characters, 0 and the length included.
std::vector<qsizetype> characterBoundaries(const QString &text)
{
    std::vector<qsizetype> cuts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0 && at <= text.size(); at = finder.toNextBoundary()) {
        cuts.push_back(at);
        if (at == text.size())
            break;
    }
    if (cuts.empty() || cuts.back() != text.size())
        cuts.push_back(text.size());
    return cuts;
}

} // namespace

namespace {

// Lays a heading's text where the cells of its column lay theirs: from the
// section's left edge, the cells' 2-pixel margin and the column's offset.
class cLBoxHeaderStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
        const auto *view = qobject_cast<const QHeaderView *>(widget);
        if (element != CE_HeaderLabel || !header || !view || !view->model())
            return QProxyStyle::drawControl(element, option, painter, widget);
        const QAbstractItemModel *model = view->model();
        const int alignment = model->headerData(header->section, Qt::Horizontal, kLBoxColumnAlignmentRole).toInt();
        if (alignment == kLBoxAlignCenter || alignment == kLBoxAlignRight || alignment == kLBoxAlignDecimal)
            return QProxyStyle::drawControl(element, option, painter, widget);
        // The label's area starts a header margin in from the section; the
        // cells' texts start 2 pixels and the column's offset in.
        const int offset = model->headerData(header->section, Qt::Horizontal, kLBoxColumnAlignmentOffsetRole).toInt();
        const int margin = pixelMetric(PM_HeaderMargin, option, widget);
        QStyleOptionHeader moved(*header);
        moved.rect.setLeft(header->rect.left() - margin + 2 + std::clamp(offset, 0, header->rect.width()));
        QProxyStyle::drawControl(element, &moved, painter, widget);
    }
};

} // namespace

void gLBoxSetHeader(QAbstractItemView *list, int column, const QString &heading, int alignment, int offset)
{
    QAbstractItemModel *model = list ? list->model() : nullptr;
    if (!model || column < 0 || column >= model->columnCount())
        return;
    // A table keeps header data only in a header item of its own.
    if (auto *table = qobject_cast<QTableWidget *>(list); table && !table->horizontalHeaderItem(column))
        table->setHorizontalHeaderItem(column, new QTableWidgetItem);
    model->setHeaderData(column, Qt::Horizontal, heading, Qt::DisplayRole);
    model->setHeaderData(column, Qt::Horizontal, alignment, kLBoxColumnAlignmentRole);
    model->setHeaderData(column, Qt::Horizontal, offset, kLBoxColumnAlignmentOffsetRole);
    // The heading stands as the column's cells do.
    const Qt::Alignment horizontal = alignment == kLBoxAlignCenter                                    ? Qt::AlignHCenter
                                     : alignment == kLBoxAlignRight || alignment == kLBoxAlignDecimal ? Qt::AlignRight
                                                                                                      : Qt::AlignLeft;
    model->setHeaderData(column, Qt::Horizontal, int(horizontal | Qt::AlignVCenter), Qt::TextAlignmentRole);
    if (auto *table = qobject_cast<QTableView *>(list);
        table && !table->horizontalHeader()->property("vssLBoxStyle").isValid()) {
        auto *style = new cLBoxHeaderStyle();
        style->setParent(table->horizontalHeader());
        table->horizontalHeader()->setStyle(style);
        table->horizontalHeader()->setProperty("vssLBoxStyle", true);
    }
}

QRgb gLBoxSelectionColour(int y, int height, bool active)
{
    const SelectionSet &set = active ? kActiveSet : kInactiveSet;
    if (height < 1)
        return set.top;
    const double a = double(height - y) / height;
    const double b = double(y) / height;
    auto channel = [&](int top, int bottom) { return int(bottom * b + top * a); };
    return qRgb(channel(qRed(set.top), qRed(set.bottom)), channel(qGreen(set.top), qGreen(set.bottom)),
                channel(qBlue(set.top), qBlue(set.bottom)));
}

void gLBoxBackgroundPaint(QPainter &g, const QStyleOptionViewItem &cell, int row, int)
{
    const int w = cell.rect.width();
    const int h = cell.rect.height();
    g.save();
    enterCell(g, cell.rect);
    if (!isSelected(cell)) {
        if (row % 2 == 0)
            g.fillRect(0, 0, w, h, QColor(kStripe));
        separator(g, w, h);
        g.setPen(Qt::black);
    } else if (h > 0) {
        // A cell without height has no gradient to draw.
        const bool active = isActiveAndEnabled(cell);
        for (int y = 0; y <= h; ++y) {
            g.setPen(QColor(gLBoxSelectionColour(y, h, active)));
            g.drawLine(0, y, w, y);
        }
        g.setPen(QColor((active ? kActiveSet : kInactiveSet).line));
        g.drawLine(0, 0, w, 0);
    }
    g.restore();
}

void gLBoxCellTextPaint(QPainter &g, const QStyleOptionViewItem &cell, int, int)
{
    g.save();
    enterCell(g, cell.rect);
    separator(g, cell.rect.width(), cell.rect.height());
    g.restore();
    g.setFont(gLBoxCellFont());
    g.setPen(QPen(isSelected(cell) ? Qt::white : Qt::black, 1));
}

QFont gLBoxCellFont()
{
    // "System" is the desktop's own family. The size counts in pixels, as
    // every other size of the windows does, so the cells keep their look
    // whatever the screen's resolution.
    QFont font = QGuiApplication::font();
    if (!gLBoxListFont.isEmpty() && gLBoxListFont != QLatin1String("System"))
        font.setFamily(gLBoxListFont);
    font.setPixelSize(std::max(1, int(gLBoxListFontSize)));
    return font;
}

QString gLBoxCutText(const QString &text, double limit, const std::function<double(const QString &)> &width)
{
    if (text.isEmpty() || width(text) < limit)
        return text;
    // The longest run of whole characters narrower than the limit, found by
    // halving so that a very long text costs a few measurements only.
    const std::vector<qsizetype> cuts = characterBoundaries(text);
    std::size_t lo = 0;               // cuts[lo] fits (the empty text counts as fitting)
    std::size_t hi = cuts.size() - 1; // cuts[hi], the whole text, does not
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (width(text.left(cuts[mid])) < limit)
            lo = mid;
        else
            hi = mid;
    }
    // One character more goes to make room for the dots.
    const std::size_t keep = lo > 0 ? lo - 1 : 0;
    return text.left(cuts[keep]) + QStringLiteral("...");
}

namespace {

// Where a cell's text goes and what of it shows there.
struct CellText {
    QRect area;
    Qt::Alignment align;
    QString shown;
    bool cut;
};

CellText cellText(const QStyleOptionViewItem &cell, const QModelIndex &index)
{
    const QAbstractItemModel *model = index.model();
    const int column = index.column();
    const int alignment = model->headerData(column, Qt::Horizontal, kLBoxColumnAlignmentRole).toInt();
    // Offsets beyond the cell would only push the text out of it.
    const int w = cell.rect.width();
    const int offset =
        std::clamp(model->headerData(column, Qt::Horizontal, kLBoxColumnAlignmentOffsetRole).toInt(), -w, w);

    // The text lies between a 2-pixel margin at the left and the separator
    // with a 2-pixel margin at the right, moved by the offset.
    constexpr int kMargin = 2;
    const QFontMetricsF metrics(gLBoxCellFont());
    const double room = w - 1 - 2 * kMargin - std::abs(offset);
    const QString whole = index.data(Qt::DisplayRole).toString();
    CellText out;
    out.shown = gLBoxCutText(whole, room, [&metrics](const QString &s) { return metrics.horizontalAdvance(s); });
    out.cut = out.shown != whole;
    out.area = cell.rect.adjusted(kMargin, 0, -(kMargin + 1), 0);
    out.align = Qt::AlignLeft;
    if (alignment == kLBoxAlignCenter) {
        out.align = Qt::AlignHCenter;
        out.area.translate(offset, 0);
    } else if (alignment == kLBoxAlignRight || alignment == kLBoxAlignDecimal) {
        out.align = Qt::AlignRight;
        out.area.translate(-offset, 0);
    } else {
        out.area.translate(offset, 0);
    }
    return out;
}

} // namespace

void cLBoxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const int row = index.row();
    const int column = index.column();
    painter->save();
    gLBoxBackgroundPaint(*painter, cell, row, column);
    gLBoxCellTextPaint(*painter, cell, row, column);
    const CellText text = cellText(cell, index);
    painter->setClipRect(cell.rect, Qt::IntersectClip);
    painter->drawText(text.area, int(text.align | Qt::AlignVCenter) | Qt::TextSingleLine, text.shown);
    painter->restore();
}

bool cLBoxDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                              const QModelIndex &index)
{
    if (!event || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // A text shortened to its cell shows whole in a tooltip.
    const CellText text = cellText(option, index);
    if (text.cut)
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view, option.rect);
    else
        QToolTip::hideText();
    return true;
}

} // namespace controls
