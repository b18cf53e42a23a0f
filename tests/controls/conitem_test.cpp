// SPDX-License-Identifier: MIT
// Menu items: the style words, text cutting at whole characters, what a
// setup puts into the built menu, and the drawn row.
#include "controls/conitem.h"
#include "controls/hcmenu.h"
#include "tests/support/resource_folder.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

using controls::ConItem;
using controls::cutToUtf8Bytes;
using controls::HCMenu;

namespace {

TEST(ConItemTest, Defaults)
{
    ConItem item("T");
    EXPECT_EQ(item.Text, "T");
    EXPECT_TRUE(item.Enabled);
    EXPECT_TRUE(item.Visible);
    EXPECT_TRUE(item.IconEnabled);
    EXPECT_EQ(item.Mark, QString(QChar(18)));
    EXPECT_TRUE(item.FontColor.isValid());
}

TEST(ConItemTest, StyleWordsAnywhereInTheText)
{
    struct Case {
        const char *style;
        int bits;
    };
    for (Case c : {Case{"", 0}, Case{"bold italic", 3}, Case{"boldface", 1}, Case{"shadow,outline", 24},
                   Case{"underline", 4}, Case{"Bold", 0}, Case{"bolditalicunderlineoutlineshadow", 31}}) {
        ConItem item;
        item.Style = c.style;
        EXPECT_EQ(item.StyleBits(), c.bits) << c.style;
    }
}

TEST(ConItemTest, TextsAreCutAtWholeCharacters)
{
    const QString e = QString::fromUtf8("\xC3\xA9");             // 2 bytes
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // 4 bytes, a surrogate pair
    struct Case {
        QString text;
        int maxBytes;
        int keptUnits;
    };
    const Case cases[] = {
        {QString(300, 'a'), 255, 255},
        {e.repeated(200), 255, 127},
        {smile.repeated(100), 255, 126}, // 63 characters
        {QString("ab") + smile, 5, 2},
        {QString("ab") + smile, 6, 4},
        {QString(QChar(0xD800)) + "x", 3, 1}, // a lone surrogate counts as U+FFFD
        {QString(), 255, 0},
    };
    for (const Case &c : cases) {
        const QString cut = cutToUtf8Bytes(c.text, c.maxBytes);
        EXPECT_EQ(cut.size(), c.keptUnits) << qPrintable(c.text.left(8));
        EXPECT_LE(cut.toUtf8().size(), c.maxBytes);
    }
    ConItem empty;
    EXPECT_EQ(empty.MenuText(), " ");
    ConItem longOne(smile.repeated(100));
    EXPECT_TRUE(longOne.MenuText().isValidUtf16());
}

// An "&" of an item's text shows as itself in the built menu: no mnemonic
// is made of the letter after it.
TEST(ConItemText, AnAmpersandShowsAsItself)
{
    QMenu menu;
    std::vector<std::shared_ptr<controls::HCMenu>> menus;
    std::int32_t counter = 1000;
    ConItem item("Smith & Sons");
    item.Setup(&menu, 1, counter, menus, false, 1000);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions().front()->iconText(), "Smith & Sons");
    EXPECT_EQ(QKeySequence::mnemonic(menu.actions().front()->text()), QKeySequence());
}

class ConItemSetupTest : public testsupport::ResourceFolderTest {
protected:
    QAction *setUp(ConItem &item, int position = 1)
    {
        std::int32_t counter = 1000;
        item.Setup(&menu, position, counter, menus, false, 1000);
        return menu.actions().isEmpty() ? nullptr : menu.actions().last();
    }
    QMenu menu;
    std::vector<std::shared_ptr<HCMenu>> menus;
};

TEST_F(ConItemSetupTest, ASetupShowsTheItemsProperties)
{
    ConItem item("Bold one");
    item.Style = "bold underline";
    item.Checked = true;
    item.Enabled = false;
    QAction *a = setUp(item);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(), "Bold one");
    EXPECT_TRUE(a->isChecked());
    EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(a->font().bold());
    EXPECT_TRUE(a->font().underline());
    EXPECT_FALSE(a->font().italic());

    // Set up again on its existing entry: the text is replaced and every
    // property follows the item, the cleared check and the enabling too.
    item.Text = "Renamed";
    item.Checked = false;
    item.Enabled = true;
    item.InhibitNewItem = true;
    setUp(item);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(a->text(), "Renamed");
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(item.InhibitNewItem);
}

TEST_F(ConItemSetupTest, AnItemFontOtherThanSystem)
{
    ConItem serif("serif");
    serif.Font = "DejaVu Serif";
    EXPECT_EQ(setUp(serif)->font().family(), "DejaVu Serif");
    ConItem system("system");
    system.Font = "System";
    EXPECT_EQ(setUp(system, 2)->font().family(), menu.font().family());
}

TEST_F(ConItemSetupTest, HiddenItemsAndPlainSubmenuItems)
{
    ConItem hidden("h");
    hidden.Visible = false;
    EXPECT_EQ(setUp(hidden), nullptr);

    ConItem noMenu("no menu");
    noMenu.Hierarchical = true;
    EXPECT_EQ(setUp(noMenu)->menu(), nullptr);
    ConItem notHier("not hierarchical");
    notHier.HierMenu = std::make_shared<HCMenu>();
    EXPECT_EQ(setUp(notHier, 2)->menu(), nullptr);
    EXPECT_TRUE(menus.empty());

    // Retitling a place the menu does not have does nothing.
    ConItem far("far");
    far.InhibitNewItem = true;
    setUp(far, 9);
    EXPECT_EQ(menu.actions().size(), 2);
}

TEST_F(ConItemSetupTest, IconsComeFromTheColourIconResources)
{
    writeResource("cicn", 300, testsupport::pngBytes(testsupport::flat({12, 12}, qRgb(200, 30, 30))));
    // 256 is icon number 0, "no icon", even where a resource of that ID is.
    writeResource("cicn", 256, testsupport::pngBytes(testsupport::flat({12, 12}, qRgb(30, 200, 30))));

    struct Case {
        int id;
        int type;
        bool hasIcon;
    };
    for (Case c : {Case{300, 0, true}, Case{300, 1, false}, Case{300, 2, false}, Case{301, 0, false}, Case{0, 0, false},
                   Case{256, 0, false}}) {
        ConItem item("i");
        item.IconID = c.id;
        item.IconType = c.type;
        EXPECT_EQ(!setUp(item)->icon().isNull(), c.hasIcon) << c.id << " type " << c.type;
    }
}

// The item drawn as one row into an image of that size and background.
QImage drawRow(const ConItem &item, QSize size, QColor background, int x, int textSize, bool markColumn, bool enabled)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter p(&image);
    item.DrawInto(p, x, 0, textSize, markColumn, enabled);
    p.end();
    return image;
}

// Whether any pixel has exactly that colour.
bool shows(const QImage &image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

// The first column and the last row that hold a dark pixel (-1: none).
QPoint inkExtent(const QImage &image)
{
    QPoint extent(-1, -1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qRed(image.pixel(x, y)) < 160) {
                if (extent.x() < 0 || x < extent.x())
                    extent.setX(x);
                extent.setY(y);
            }
    return extent;
}

TEST(ConItemDrawTest, DisabledTextIsLighter)
{
    // Large enough that the letters' stems are drawn in the full colour.
    ConItem item(QString(3, 'H'));
    item.FontColor = QColor(0x20, 0x20, 0x20);
    const QImage grey = drawRow(item, {200, 60}, Qt::white, 0, 40, false, false);
    EXPECT_TRUE(shows(grey, qRgb(0x98, 0x98, 0x98)));
    EXPECT_FALSE(shows(grey, qRgb(0x20, 0x20, 0x20)));

    // A channel above 135 stays at 255.
    item.FontColor = QColor(200, 0, 0);
    EXPECT_TRUE(shows(drawRow(item, {200, 60}, Qt::black, 0, 40, false, false), qRgb(255, 120, 120)));
}

TEST(ConItemDrawTest, TheBaselineLiesAtHeightOverOnePointFour)
{
    // 14 high: baseline 10, so the letters' lowest row is 9.
    ConItem item("HH");
    item.FontColor = Qt::black;
    EXPECT_EQ(inkExtent(drawRow(item, {60, 14}, Qt::white, 2, 10, false, true)).y(), 9);
}

TEST(ConItemDrawTest, TheMarkColumnMovesTheText)
{
    ConItem item("H");
    item.FontColor = Qt::black;
    const int plain = inkExtent(drawRow(item, {120, 14}, Qt::white, 3, 12, false, true)).x();
    EXPECT_GE(plain, 3);
    EXPECT_GT(inkExtent(drawRow(item, {120, 14}, Qt::white, 3, 12, true, true)).x(), plain + 4);
}

} // namespace
