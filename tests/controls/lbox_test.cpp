// SPDX-License-Identifier: MIT
// List painting: stripes, separators, the selection gradient in both colour
// sets, headings, and cell texts cut at whole characters inside the cell.
#include "controls/glbox.h"
#include "tests/support/temp_env.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <memory>

using controls::cLBoxDelegate;
using controls::gLBoxBackgroundPaint;
using controls::gLBoxCellTextPaint;
using controls::gLBoxCutText;

namespace {

// Checks list painting at two levels. The first tests call the background, text and cutting
// routines directly, painting one cell into a magenta image so that any pixel still magenta was
// not touched. The LBoxList tests then show a real table with the delegate installed and sample
// its viewport, where window activation, enabling and column headings affect the result. The list
// font and its size are globals shared by all of this, so tests that depend on them set them
// before painting.
const QRgb kBehind = qRgb(255, 0, 255);
const QRgb kStripe = qRgb(0xED, 0xF3, 0xFE);
const QRgb kSeparator = qRgb(0xD4, 0xD4, 0xD4);

// A 100 by 20 cell at (5, 7) of a magenta image, painted by the background
// routine with the given state.
QImage paintCell(int row, QStyle::State state, int height = 20)
{
    QImage image(120, 40, QImage::Format_ARGB32);
    image.fill(kBehind);
    QStyleOptionViewItem cell;
    // The cell covers columns 5 to 104 and, at the default height, rows 7 to 26. This leaves a
    // margin on each side to show painting that strays outside.
    cell.rect = QRect(5, 7, 100, height);
    cell.state = state;
    QPainter p(&image);
    gLBoxBackgroundPaint(p, cell, row, 0);
    return image;
}

constexpr QStyle::State kActive = QStyle::State_Active | QStyle::State_Enabled;

TEST(LBoxBackground, EvenRowsStripedOddRowsLeftAloneBothSeparated)
{
    const QImage even = paintCell(0, kActive);
    const QImage odd = paintCell(1, kActive);
    EXPECT_EQ(even.pixel(5, 7), kStripe);
    EXPECT_EQ(even.pixel(103, 26), kStripe);
    EXPECT_EQ(odd.pixel(5, 7), kBehind);
    EXPECT_EQ(odd.pixel(50, 20), kBehind);
    for (const QImage *image : {&even, &odd}) {
        for (int y = 7; y <= 26; ++y)
            EXPECT_EQ(image->pixel(104, y), kSeparator) << y;
        // Nothing outside the cell.
        EXPECT_EQ(image->pixel(104, 27), kBehind);
        EXPECT_EQ(image->pixel(105, 10), kBehind);
        EXPECT_EQ(image->pixel(4, 10), kBehind);
    }
}

struct GradientCase {
    const char *name;
    QStyle::State state;
    QRgb line0, line1, line10, line19, below;
};

TEST(LBoxBackground, SelectionGradientInBothColourSets)
{
    // The blue set needs both flags of kActive. Losing either one, the active window or the
    // enabled list, gives the same grey set.
    const GradientCase cases[] = {
        {"active and enabled", kActive, qRgb(0x0F, 0x91, 0xE0), qRgb(0x4C, 0xA8, 0xE8), qRgb(0x28, 0x90, 0xE0),
         qRgb(0x04, 0x77, 0xD7), qRgb(0x00, 0x75, 0xD7)},
        {"window not active", QStyle::State_Enabled, qRgb(0x91, 0x91, 0x91), qRgb(0xA5, 0xA5, 0xA5),
         qRgb(0x90, 0x90, 0x90), qRgb(0x7B, 0x7B, 0x7B), qRgb(0x79, 0x79, 0x79)},
        {"list disabled", QStyle::State_Active, qRgb(0x91, 0x91, 0x91), qRgb(0xA5, 0xA5, 0xA5), qRgb(0x90, 0x90, 0x90),
         qRgb(0x7B, 0x7B, 0x7B), qRgb(0x79, 0x79, 0x79)},
    };
    for (const GradientCase &c : cases) {
        SCOPED_TRACE(c.name);
        const bool active = c.state == kActive;
        const QImage image = paintCell(3, c.state | QStyle::State_Selected);
        // Column 104 is the separator's place in an unselected cell. Here it must show the
        // gradient like the rest of the line.
        for (int x : {5, 60, 104}) {
            EXPECT_EQ(image.pixel(x, 7), c.line0);
            EXPECT_EQ(image.pixel(x, 8), c.line1);
            EXPECT_EQ(image.pixel(x, 17), c.line10);
            EXPECT_EQ(image.pixel(x, 26), c.line19);
        }
        // Line 20 belongs below the cell: the routine's colour, not drawn.
        EXPECT_EQ(controls::gLBoxSelectionColour(20, 20, active), c.below);
        EXPECT_EQ(image.pixel(50, 27), kBehind);
    }
}

TEST(LBoxBackground, CellsWithoutHeightDrawNothing)
{
    const QImage flat = paintCell(0, kActive | QStyle::State_Selected, 0);
    EXPECT_EQ(flat.pixel(50, 7), kBehind);
    // A height of 0 must still give a colour, although there is no line to spread the gradient
    // over.
    EXPECT_EQ(controls::gLBoxSelectionColour(0, 0, true), qRgb(0x50, 0xAB, 0xE9));
    const QImage thin = paintCell(0, kActive | QStyle::State_Selected, 1);
    EXPECT_EQ(thin.pixel(50, 7), qRgb(0x0F, 0x91, 0xE0));
    EXPECT_EQ(thin.pixel(50, 8), kBehind);
}

TEST(LBoxCellText, SeparatorFontAndTextColour)
{
    controls::gLBoxListFont = "System";
    controls::gLBoxListFontSize = 13;
    for (bool selected : {false, true}) {
        QImage image(120, 40, QImage::Format_ARGB32);
        image.fill(kBehind);
        QStyleOptionViewItem cell;
        cell.rect = QRect(5, 7, 100, 20);
        cell.state = kActive | (selected ? QStyle::State_Selected : QStyle::State_None);
        QPainter p(&image);
        // The text routine draws the separator and leaves the painter ready for the text. Pen and
        // font are read before p.end(), because ending the painter drops its state.
        gLBoxCellTextPaint(p, cell, 0, 1);
        EXPECT_EQ(p.pen().color(), selected ? QColor(Qt::white) : QColor(Qt::black));
        // "System" is the desktop's family, and the size counts in pixels
        // like every other size of the window.
        EXPECT_EQ(p.font().family(), QGuiApplication::font().family());
        EXPECT_EQ(p.font().pixelSize(), 13);
        p.end();
        EXPECT_EQ(image.pixel(104, 7), kSeparator);
        EXPECT_EQ(image.pixel(104, 26), kSeparator);
        EXPECT_EQ(image.pixel(104, 27), kBehind);
        EXPECT_EQ(image.pixel(50, 10), kBehind);
    }
    // Puts the shared font settings back to their defaults, which the two checks after it confirm.
    controls::gLBoxInit();
    EXPECT_EQ(controls::gLBoxListFont, "System");
    EXPECT_EQ(controls::gLBoxListFontSize, 9);
}

struct CutCase {
    QString text;
    double limit;
    QString cut;
};

// Ten pixels per UTF-16 unit: a cut by units would split the pairs below.
double unitWidth(const QString &s)
{
    return 10.0 * s.size();
}

TEST(LBoxCutText, WholeCharactersOnly)
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one pair of surrogates
    const QString accent = QString::fromUtf8("e\xCC\x81");       // e and a combining acute
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    // The expected cuts follow one rule: take the longest run of whole characters narrower than
    // the limit, drop one more character, then add the dots. "abcde" measures 50, which is not
    // below 50; "abcd" at 40 is, and without its last letter it gives "abc...". Two flags measure
    // 80 against 70; one flag at 40 fits but is the character dropped, so only the dots remain. An
    // empty text stays empty even at limit 0.
    const CutCase cases[] = {
        {"abcd", 50, "abcd"},
        {"abcde", 50, "abc..."},
        {"", 0, ""},
        {"a", 5, "..."},
        {"ab", 15, "..."},
        {"ab" + smile + "cd", 45, "ab..."},
        {"ab" + smile + "cd", 55, "ab" + smile + "..."},
        {"ab" + accent + "cd", 45, "ab..."},
        {flag + flag, 70, "..."},
        {smile + smile + smile, 1000, smile + smile + smile},
    };
    for (const CutCase &c : cases) {
        const QString got = gLBoxCutText(c.text, c.limit, unitWidth);
        EXPECT_EQ(got, c.cut) << c.text.toStdString() << " / " << c.limit;
        // Half of a surrogate pair does not survive the trip through UTF-8, so a split character
        // would make the two strings differ.
        EXPECT_EQ(QString::fromUtf8(got.toUtf8()), got) << "no broken character";
    }
}

TEST(LBoxCutText, LongTextsTakeFewMeasurements)
{
    int measured = 0;
    const QString got = gLBoxCutText(QString(200000, 'a'), 100, [&measured](const QString &s) {
        ++measured;
        return 10.0 * s.size();
    });
    EXPECT_EQ(got, "aaaaaaaa...");
    // Dropping one letter at a time would take nearly 200000 measurements. Halving the range needs
    // about 18, as 2 to the power of 18 is 262144.
    EXPECT_LT(measured, 64);
}

TEST(LBoxSetHeader, SetsOneColumnOnly)
{
    QTableWidget table(3, 2);
    QTreeWidget tree;
    tree.setColumnCount(2);
    for (QAbstractItemView *list :
         {static_cast<QAbstractItemView *>(&table), static_cast<QAbstractItemView *>(&tree)}) {
        QAbstractItemModel *model = list->model();
        const QVariant before = model->headerData(0, Qt::Horizontal);
        controls::gLBoxSetHeader(list, 1, "Username", 1, 2);
        EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Username");
        EXPECT_EQ(model->headerData(1, Qt::Horizontal, controls::kLBoxColumnAlignmentRole).toInt(), 1);
        EXPECT_EQ(model->headerData(1, Qt::Horizontal, controls::kLBoxColumnAlignmentOffsetRole).toInt(), 2);
        // The heading stands left, as the cells of the column do.
        EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                  int(Qt::AlignLeft | Qt::AlignVCenter));
        EXPECT_EQ(model->headerData(0, Qt::Horizontal), before);
        EXPECT_FALSE(model->headerData(0, Qt::Horizontal, controls::kLBoxColumnAlignmentRole).isValid());
        // A column the list does not have, and no list at all, change nothing.
        controls::gLBoxSetHeader(list, 2, "x", 1, 0);
        controls::gLBoxSetHeader(list, -1, "x", 1, 0);
        EXPECT_EQ(model->columnCount(), 2);
    }
    controls::gLBoxSetHeader(nullptr, 0, "x", 1, 0);
}

// A shown list painted by the delegate: 22-pixel rows, row 2 selected.
class LBoxList : public testsupport::TempEnvTest {
protected:
    void SetUp() override
    {
        controls::gLBoxListFont = "System";
        controls::gLBoxListFontSize = 13;
        list = std::make_unique<QTableWidget>(4, 2);
        // setItemDelegate() does not take ownership, so the list is made the delegate's parent and
        // deletes it.
        list->setItemDelegate(new cLBoxDelegate(list.get()));
        // No grid and no frame, so the sampled lines come from the delegate and the viewport
        // starts at the table's edge. With fixed sizes, row r starts at 22 * r and the columns end
        // at 59 and 179.
        list->setShowGrid(false);
        list->verticalHeader()->hide();
        list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        list->verticalHeader()->setDefaultSectionSize(22);
        list->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        list->setColumnWidth(0, 60);
        list->setColumnWidth(1, 120);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setFrameShape(QFrame::NoFrame);
        list->resize(200, 140);
        list->setHorizontalHeaderLabels({"ID", "Username"});
        list->setItem(0, 0, new QTableWidgetItem(QString(20, 'W')));
        list->setItem(1, 0, new QTableWidgetItem("7"));
        list->show();
        list->activateWindow();
        // The blue selection appears only in an active window, so the fixture waits for activation
        // before a test samples it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
        list->selectRow(2);
    }

    QImage cells() { return list->viewport()->grab().toImage(); }

    // Leftmost pixel of row y in [from, to) darker than mid-grey, or -1.
    static int firstDark(const QImage &image, int y0, int y1, int from, int to)
    {
        // Going column by column makes the first hit the leftmost one. The stripe and the
        // separator are lighter than 128, so black text is what counts.
        for (int x = from; x < to; ++x)
            for (int y = y0; y < y1; ++y)
                if (qGray(image.pixel(x, y)) < 128)
                    return x;
        return -1;
    }

    std::unique_ptr<QTableWidget> list;
};

TEST_F(LBoxList, StripesSeparatorsAndSelection)
{
    const QImage image = cells();
    EXPECT_EQ(image.pixel(100, 11) | 0xFF000000u, kStripe);                                     // row 0
    EXPECT_EQ(image.pixel(100, 33) | 0xFF000000u, list->palette().color(QPalette::Base).rgb()); // row 1
    EXPECT_EQ(image.pixel(59, 33), kSeparator);
    EXPECT_EQ(image.pixel(179, 5), kSeparator);
    EXPECT_EQ(image.pixel(100, 44), qRgb(0x0F, 0x91, 0xE0)); // row 2, line 0
    EXPECT_EQ(image.pixel(100, 65), controls::gLBoxSelectionColour(21, 22, true));

    list->setEnabled(false);
    EXPECT_EQ(cells().pixel(100, 44), qRgb(0x91, 0x91, 0x91));
    list->setEnabled(true);

    // A second window takes the activation away, and the list, though still enabled, must change
    // to the grey set.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(cells().pixel(100, 65), controls::gLBoxSelectionColour(21, 22, false));
}

TEST_F(LBoxList, LongTextIsCutInsideItsCell)
{
    const QImage image = cells();
    // Text was drawn, in black, and none of it reached the separator or the next column.
    EXPECT_GE(firstDark(image, 0, 22, 0, 59), 0);
    // The separator must be whole along the full row height, so no letter may have painted over
    // column 59.
    for (int y = 0; y < 22; ++y)
        EXPECT_EQ(image.pixel(59, y), kSeparator) << y;
    EXPECT_EQ(firstDark(image, 0, 22, 59, 200), -1);
}

TEST_F(LBoxList, AlignmentOffsetMovesTheText)
{
    const int plain = firstDark(cells(), 22, 44, 0, 59);
    ASSERT_GE(plain, 0);
    controls::gLBoxSetHeader(list.get(), 0, "ID", 1, 10);
    EXPECT_EQ(firstDark(cells(), 22, 44, 0, 59), plain + 10);
    // An offset far beyond the cell keeps the text inside it: nothing at all is drawn.
    controls::gLBoxSetHeader(list.get(), 0, "ID", 1, 1 << 30);
    EXPECT_EQ(firstDark(cells(), 22, 44, 0, 200), -1);
    // The smallest int is the hardest offset for the position sums. Here only the area right of
    // the cell is checked.
    controls::gLBoxSetHeader(list.get(), 0, "ID", 3, INT_MIN);
    EXPECT_EQ(firstDark(cells(), 22, 44, 59, 200), -1);
}

// A text the cell shortens shows whole in the cell's tooltip; one that
// fits has none.
TEST(LBoxDelegate, AShortenedTextHasTheWholeTextAsTooltip)
{
    controls::gLBoxListFont = "System";
    controls::gLBoxListFontSize = 13;
    QTableWidget list(2, 1);
    list.setItemDelegate(new controls::cLBoxDelegate(&list));
    list.setColumnWidth(0, 80);
    const QString longText = QStringLiteral("a rather long user name that cannot fit");
    list.setItem(0, 0, new QTableWidgetItem(longText));
    list.setItem(1, 0, new QTableWidgetItem(QStringLiteral("anna")));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // Sends the viewport the event that hovering would cause; the view passes it on to the
    // delegate for the row under that point.
    auto tipAt = [&list](int row) {
        const QPoint at = list.visualRect(list.model()->index(row, 0)).center();
        QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The row without a tooltip is asked first, because a tip opened for row 0 could still be
    // visible and be taken for row 1's.
    EXPECT_EQ(tipAt(1), QString());
    EXPECT_EQ(tipAt(0), longText);
    QToolTip::hideText();
    controls::gLBoxInit();
}

} // namespace
