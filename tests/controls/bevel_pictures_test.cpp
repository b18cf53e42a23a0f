// SPDX-License-Identifier: MIT
// Which pictures a bevel button draws for its Type and look, and where: each
// fixture picture is one flat colour, so a sampled pixel names its file.
#include "controls/bevel_button.h"
#include "tests/support/resource_folder.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <cmath>

using controls::cAquaBevelButton;

namespace {

// Paints bevel buttons into images and compares single pixels with the flat colours of the
// pictures each test writes. A test writes its pictures, sets Type, size and state on a button,
// paints it, and samples points just inside or just outside a slice, icon or tile. Where nothing
// should be drawn, the expected colour is the background that SetUp samples from a second button
// without a Type. The table test covers buttons with one picture; later tests cover slices,
// captions, icons and colour swatches.
enum class Look { Normal, Pressed, Disabled, DisabledDown, Rolled };

struct LookCase {
    int type;
    int subType;
    Look look;
    const char *drawn; // nullptr: the button draws nothing
};

// A distinct opaque colour per file name.
QRgb colourOf(const QString &name)
{
    // The fixed seed keeps the hash repeatable, so a test can work out the expected colour again
    // from the name alone. Blue runs from 64 to 191.
    const uint h = qHash(name, 7u);
    return qRgb(int(h & 0xFF), int((h >> 8) & 0xFF), 64 + int((h >> 16) % 128));
}

void applyLook(cAquaBevelButton &b, Look look)
{
    // Every call sets all three flags, so a button used for one look carries nothing over to the
    // next. DisabledDown is down but not enabled, and the table expects the disabled picture for
    // it.
    b.setIsEnabled(look != Look::Disabled && look != Look::DisabledDown);
    b.setIsDown(look == Look::Pressed || look == Look::DisabledDown);
    b.setIsRolled(look == Look::Rolled);
}

QImage paint(cAquaBevelButton &b)
{
    // grab() renders the widget without showing it. RGB32 gives each pixel full alpha, as qRgb()
    // does, so whole QRgb values can be compared.
    return b.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb a, QRgb b, int tolerance = 1)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

struct Sample {
    int x;
    int y;
    QRgb colour;
};

void expectSamples(const QImage &image, std::initializer_list<Sample> samples)
{
    for (const Sample &s : samples)
        EXPECT_EQ(image.pixel(s.x, s.y), s.colour) << "at " << s.x << "," << s.y;
}

class BevelPicturesTest : public testsupport::ResourceFolderTest {
protected:
    void SetUp() override
    {
        // The base set-up runs before the buttons are used. The blank button has the same size as
        // the other one, so its centre pixel shows what a button that draws nothing leaves behind.
        ResourceFolderTest::SetUp();
        button.resize(40, 30);
        button.Event_Open();
        blank.resize(40, 30);
        background = paint(blank).pixel(20, 15);
    }

    void picture(const char *name, QSize size) const { writePicture(name, size, colourOf(name)); }

    cAquaBevelButton button;
    cAquaBevelButton blank; // Type 0: draws nothing
    QRgb background = 0;
};

// When disabled, Types 20, 21, 81 and 90 have a picture, while 1, 30 and 200 draw nothing. For
// Type 120 the SubType picks the file, and -2 and 6 have none. The smallest int is written as a
// subtraction because 2147483648 does not fit a 32-bit int.
const LookCase kLookCases[] = {
    {20, 0, Look::Normal, "silverbuttonaddidle.png"},
    {20, 0, Look::Pressed, "silverbuttonaddpressed.png"},
    {20, 0, Look::Disabled, "silverbuttonadddisabled.png"},
    {20, 0, Look::DisabledDown, "silverbuttonadddisabled.png"},
    {20, 0, Look::Rolled, nullptr},
    {21, 0, Look::Normal, "silverbuttonremoveidle.png"},
    {21, 0, Look::Pressed, "silverbuttonremovepressed.png"},
    {21, 0, Look::Disabled, "silverbuttonremovedisabled.png"},
    {1, 0, Look::Pressed, "aquabuttonfontdark.png"},
    {1, 0, Look::Disabled, nullptr},
    {30, 0, Look::Normal, "sendlocalidle.png"},
    {30, 0, Look::Disabled, nullptr},
    {53, 0, Look::Normal, "keycommand.png"},
    {81, 0, Look::Disabled, "switchcanceldisabled.png"},
    {90, 0, Look::Disabled, "aquamenurecipient.png"},
    {95, 0, Look::Pressed, "aquamenutheme.png"},
    {200, 0, Look::Pressed, "widgetcloseboxpressed.png"},
    {200, 0, Look::Disabled, nullptr},
    {0, 0, Look::Normal, nullptr},
    {5, 0, Look::Normal, nullptr},
    {5, 0, Look::Pressed, nullptr},
    {5, 0, Look::Disabled, nullptr},
    {1005, 0, Look::Normal, nullptr},
    {1005, 0, Look::Rolled, nullptr},
    {120, -1, Look::Normal, "aquamenusend.png"},
    {120, 0, Look::Pressed, "aquamenusenddesktop.png"},
    {120, 2, Look::Disabled, "aquamenusendserver.png"},
    {120, 5, Look::Normal, "aquamenusendmail.png"},
    {120, 6, Look::Normal, nullptr},
    {120, -2, Look::Normal, nullptr},
    {120, -1, Look::Rolled, nullptr},
    // The largest SubType has no next value in 32 bits: still nothing.
    {120, 2147483647, Look::Normal, nullptr},
    {120, -2147483647 - 1, Look::Normal, nullptr},
};

TEST_F(BevelPicturesTest, EachTypeAndLookDrawsItsPicture)
{
    // All pictures are written before the first paint, so a wrong choice of file shows up as that
    // file's colour and not just as background.
    for (const LookCase &c : kLookCases)
        if (c.drawn)
            picture(c.drawn, QSize(30, 24));
    for (const LookCase &c : kLookCases) {
        button.setType(c.type);
        button.setSubType(c.subType);
        applyLook(button, c.look);
        const QImage image = paint(button);
        const QRgb expected = c.drawn ? colourOf(c.drawn) : background;
        // (15, 12) is the middle of a 30 by 24 picture. (35, 27) is past its edge but inside the
        // 40 by 30 button, so a stretched picture would fail there.
        EXPECT_EQ(image.pixel(15, 12), expected) << "Type " << c.type << " SubType " << c.subType << " look "
                                                 << int(c.look) << " expected " << (c.drawn ? c.drawn : "nothing");
        // Drawn at natural size at (0, 0): nothing beyond the picture.
        EXPECT_EQ(image.pixel(35, 27), background) << "Type " << c.type;
    }
}

TEST_F(BevelPicturesTest, AMissingFileDrawsTheBlankPicture)
{
    button.setType(20);
    button.setIsEnabled(true);
    EXPECT_EQ(paint(button).pixel(15, 12), background);
}

TEST_F(BevelPicturesTest, StretchedFillSpreadsTheFirstColumnOverTheButton)
{
    // Only column 0 is green. Scaling the whole 3-pixel picture to 200 would put x = 150 in column
    // 2 (150 * 3 / 200 = 2.25) and show red there.
    QImage fill(3, 21, QImage::Format_ARGB32);
    fill.fill(qRgb(200, 0, 0));
    for (int y = 0; y < 21; ++y)
        fill.setPixel(0, y, qRgb(0, 150, 0));
    writeImage("silverfill.png", fill);
    button.resize(200, 21);
    button.setType(93);
    for (Look look : {Look::Normal, Look::Pressed, Look::Disabled}) {
        applyLook(button, look);
        const QImage image = paint(button);
        for (QPoint p : {QPoint(0, 0), QPoint(150, 10), QPoint(199, 20)})
            EXPECT_EQ(image.pixel(p), qRgb(0, 150, 0)) << int(look) << " at " << p.x() << "," << p.y();
    }
}

TEST_F(BevelPicturesTest, GlassButtonSlicesAndCentredCaption)
{
    // In a button 100 wide the ends take columns 0 to 9 and 90 to 99, and the middle has to spread
    // from 10 to 89.
    writePicture("glassbuttonleft.png", {10, 23}, qRgb(255, 0, 0));
    writePicture("glassbuttonmiddle.png", {10, 23}, qRgb(0, 0, 255));
    writePicture("glassbuttonright.png", {10, 23}, qRgb(0, 160, 0));
    writePicture("glassbuttonleftclicked.png", {10, 23}, qRgb(90, 0, 0));
    button.resize(100, 23);
    button.setType(110);
    button.setIsEnabled(true);
    button.setCaption("HH");
    QImage image = paint(button);
    expectSamples(
        image, {{5, 2, qRgb(255, 0, 0)}, {12, 2, qRgb(0, 0, 255)}, {89, 2, qRgb(0, 0, 255)}, {95, 2, qRgb(0, 160, 0)}});

    // The caption is white over the blue middle, centred, standing on the
    // baseline at 18 (its letters end in row 17).
    int minX = 100, maxX = -1, maxY = -1;
    // Red above 100 marks the caption, since the blue middle has no red. Columns 0 to 9 are left
    // out because the left slice is red itself.
    for (int y = 0; y < 23; ++y)
        for (int x = 10; x < 90; ++x)
            if (qRed(image.pixel(x, y)) > 100) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
    ASSERT_GE(maxX, 0) << "no caption drawn";
    EXPECT_EQ(maxY, 17);
    EXPECT_NEAR((minX + maxX) / 2.0, 50, 3);

    // Only the left clicked slice is written, so only that end is sampled. The button is still
    // down when it is disabled next, and must then draw nothing.
    button.setIsDown(true);
    image = paint(button);
    EXPECT_EQ(image.pixel(5, 2), qRgb(90, 0, 0));
    button.setIsEnabled(false);
    EXPECT_EQ(paint(button).pixel(5, 2), background);
}

TEST_F(BevelPicturesTest, AddressBoxSlicesAndShortenedCaption)
{
    writePicture("addressboxleft.png", {10, 18}, qRgb(255, 0, 0));
    writePicture("addressboxmiddle.png", {1, 18}, qRgb(0, 0, 255));
    writePicture("addressboxrightmenu.png", {20, 18}, qRgb(0, 160, 0));
    button.resize(120, 18);
    button.setType(111);
    button.setCaption(QString(200, QLatin1Char('W')));
    for (Look look : {Look::Normal, Look::Pressed, Look::Disabled}) {
        applyLook(button, look);
        const QImage image = paint(button);
        expectSamples(
            image,
            {{5, 0, qRgb(255, 0, 0)}, {10, 0, qRgb(0, 0, 255)}, {99, 0, qRgb(0, 0, 255)}, {100, 0, qRgb(0, 160, 0)}});
        // The shortened caption stays left of the 30-pixel margin's end.
        int maxX = -1;
        // Each slice has one channel of at least 160, so a pixel with all three below 60 belongs
        // to the caption. The right slice begins at column 100.
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 120; ++x)
                if (qRed(image.pixel(x, y)) < 60 && qGreen(image.pixel(x, y)) < 60 && qBlue(image.pixel(x, y)) < 60)
                    maxX = std::max(maxX, x);
        EXPECT_GT(maxX, 10);
        EXPECT_LT(maxX, 100);
    }
}

TEST_F(BevelPicturesTest, ToolbarIconIsCentredOnTheButtonAndClippedToItsBackground)
{
    writePicture("tbnormalmiddle.png", {24, 24}, qRgb(200, 200, 0));
    writePicture("tbrollmiddle.png", {24, 24}, qRgb(0, 200, 200));
    writePicture("up.png", {16, 16}, qRgb(255, 0, 0));
    writePicture("roll.png", {16, 16}, qRgb(0, 0, 255));
    cAquaBevelButton b;
    b.resize(24, 24);
    b.setType(1002);
    b.setRoll(true);
    b.setResourceUp("up");
    b.setResourceRoll("roll");
    b.Event_Open();
    b.setIsEnabled(true);
    QImage image = paint(b);
    // (24 - 16) / 2 = 4, so the icon covers 4 to 19 both ways, and the background picture shows at
    // 3 and 20.
    expectSamples(
        image,
        {{3, 3, qRgb(200, 200, 0)}, {4, 4, qRgb(255, 0, 0)}, {19, 19, qRgb(255, 0, 0)}, {20, 20, qRgb(200, 200, 0)}});

    b.setIsRolled(true);
    image = paint(b);
    expectSamples(image, {{3, 3, qRgb(0, 200, 200)}, {10, 10, qRgb(0, 0, 255)}});

    // On a bigger button the icon centre moves with the button, and what
    // falls outside the background picture is not drawn.
    b.setIsRolled(false);
    // (40 - 16) / 2 = 12 puts the icon at 12 to 27, while the background picture still ends at 23.
    // (26, 26) is inside the icon's square but outside that picture, so nothing is drawn there.
    b.resize(40, 40);
    image = paint(b);
    expectSamples(
        image,
        {{13, 13, qRgb(255, 0, 0)}, {23, 23, qRgb(255, 0, 0)}, {11, 11, qRgb(200, 200, 0)}, {26, 26, background}});
}

TEST_F(BevelPicturesTest, ToolbarWithoutIconNameShowsItsBackground)
{
    writePicture("tbinactivesmall.png", {24, 24}, qRgb(200, 200, 0));
    button.setType(1000);
    button.setIsEnabled(false);
    EXPECT_EQ(paint(button).pixel(12, 12), qRgb(200, 200, 0));
}

TEST_F(BevelPicturesTest, RolledToolbarWithoutRollNameShowsTheNormalIcon)
{
    writePicture("tbrollsmall.png", {24, 24}, qRgb(0, 200, 200));
    // An 8-pixel icon centred in 24 covers 8 to 15, so (12, 12) is red only if the normal icon
    // lies over the rolled background.
    writePicture("up.png", {8, 8}, qRgb(255, 0, 0));
    cAquaBevelButton b;
    b.resize(24, 24);
    b.setType(1000);
    b.setResourceUp("up");
    b.Event_Open();
    b.setIsEnabled(true);
    b.setIsRolled(true);
    EXPECT_EQ(paint(b).pixel(12, 12), qRgb(255, 0, 0));
}

TEST_F(BevelPicturesTest, ColourSwatchOverItsBackground)
{
    writePicture("aquabuttonfontcolor.png", {40, 22}, qRgb(0, 0, 120));
    writePicture("aquabuttondoccolordark.png", {40, 22}, qRgb(0, 120, 0));
    button.setIsEnabled(true);
    button.setIconColor(QColor(255, 0, 0));
    // Type 4 is painted up and Type 11 down, each over its own file. On row 4 the swatch starts at
    // column 20 with 80 percent of full red (204), has 90 percent (230) at 21, and is over by
    // column 37.
    for (int type : {4, 11}) {
        button.setType(type);
        button.setIsDown(type == 11);
        const QImage image = paint(button);
        EXPECT_EQ(image.pixel(19, 4), type == 4 ? qRgb(0, 0, 120) : qRgb(0, 120, 0));
        EXPECT_TRUE(near(image.pixel(20, 4), qRgb(204, 0, 0))) << type;
        EXPECT_TRUE(near(image.pixel(21, 4), qRgb(230, 0, 0))) << type;
        EXPECT_TRUE(near(image.pixel(25, 9), qRgb(255, 0, 0))) << type;
        EXPECT_EQ(image.pixel(37, 4), type == 4 ? qRgb(0, 0, 120) : qRgb(0, 120, 0));
    }
    // The swatch follows the colour at the time of the paint.
    button.setIconColor(QColor(0, 0, 255));
    EXPECT_TRUE(near(paint(button).pixel(25, 9), qRgb(0, 0, 255)));
}

TEST_F(BevelPicturesTest, WhiteTileFramedWhenPressed)
{
    writePicture("tbiconserver.png", {16, 16}, qRgb(0, 0, 200));
    button.setType(70);
    button.setIsEnabled(true);
    QImage image = paint(button);
    // Unpressed, the white tile starts at column 2 and column 1 stays bare. Pressed, grey takes
    // columns 0, 1 and 23, and the white still starts at 2.
    expectSamples(image, {{1, 12, background}, {2, 12, qRgb(255, 255, 255)}, {10, 10, qRgb(0, 0, 200)}});

    button.setIsDown(true);
    image = paint(button);
    expectSamples(image, {{0, 12, qRgb(0x99, 0x99, 0x99)},
                          {1, 12, qRgb(0x99, 0x99, 0x99)},
                          {2, 12, qRgb(255, 255, 255)},
                          {23, 12, qRgb(0x99, 0x99, 0x99)},
                          {24, 12, background},
                          {10, 10, qRgb(0, 0, 200)}});

    button.setIsEnabled(false);
    EXPECT_EQ(paint(button).pixel(10, 10), background);
}

} // namespace
