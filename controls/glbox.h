// SPDX-License-Identifier: MIT
// List-box painting: striped rows, a separator at the right edge of every
// cell, a selection bar drawn as a vertical gradient (blue while the list is
// active and enabled, grey otherwise), and cell texts shortened to the cell.
#pragma once

#include <QFont>
#include <QRgb>
#include <QString>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>

class QAbstractItemView;
class QPainter;

namespace controls {

// Font name and size (points) of cell texts, shared by every painted list.
// A list may set its own values when it opens; they then apply to all lists.
extern QString gLBoxListFont;
extern std::int32_t gLBoxListFontSize;

// Start-up defaults: "System" at 9. The size is taken in pixels, as every
// size of the windows is.
void gLBoxInit();

// Column alignments as the lists take them.
enum LBoxAlignment : int {
    kLBoxAlignDefault = 0, // drawn as left
    kLBoxAlignLeft = 1,
    kLBoxAlignCenter = 2,
    kLBoxAlignRight = 3,
    kLBoxAlignDecimal = 4, // drawn as right
};

// Header data roles under which gLBoxSetHeader keeps a column's alignment
// (one of LBoxAlignment) and its alignment offset in pixels; the delegate
// reads them back for every cell of the column.
constexpr int kLBoxColumnAlignmentRole = Qt::UserRole + 0x4C41;
constexpr int kLBoxColumnAlignmentOffsetRole = Qt::UserRole + 0x4C42;

// Sets, in this order, the column's heading, its alignment and its alignment
// offset in the list's model. No other column changes. A list without a model
// or a column the model does not have is left alone.
void gLBoxSetHeader(QAbstractItemView *list, int column, const QString &heading, int alignment, int offset);

// The colour of line y (0 to height) of a selected cell's gradient, from the
// top colour at y = 0 to the bottom colour at y = height, each channel
// truncated. active picks the blue set, else the grey one. A height below 1
// gives the top colour.
QRgb gLBoxSelectionColour(int y, int height, bool active);

// The cell's background. cell.rect is the cell, cell.state tells whether the
// row is selected (State_Selected) and whether the list is active and enabled
// (State_Active and State_Enabled both set). Everything is clipped to the cell.
void gLBoxBackgroundPaint(QPainter &g, const QStyleOptionViewItem &cell, int row, int column);

// The font of the cell texts: gLBoxListFont ("System": the desktop's own
// family) at gLBoxListFontSize pixels.
QFont gLBoxCellFont();

// Draws the cell's right-edge separator and leaves g set for the cell text:
// the list font and size, white for a selected row, black otherwise.
void gLBoxCellTextPaint(QPainter &g, const QStyleOptionViewItem &cell, int row, int column);

// The text as it fits in `limit` pixels: a text narrower than the limit is
// kept; else whole characters are dropped from the end until it is narrower,
// one more is dropped and "..." appended (not measured again). A character is
// a whole grapheme: a surrogate pair or a letter with its accents is never
// split. `width` measures a text in pixels.
QString gLBoxCutText(const QString &text, double limit, const std::function<double(const QString &)> &width);

// Paints every cell of a list with the routines above and draws its text,
// shortened by gLBoxCutText to the room between the alignment offset and the
// separator, clipped to the cell. A shortened text shows whole in the
// cell's tooltip.
class cLBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};

} // namespace controls
