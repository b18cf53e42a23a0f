// SPDX-License-Identifier: MIT
// The bundle-picture canvas (file by name and extension) and the grow icon
// (picture by system version), sampled on flat-colour fixtures.
#include "controls/cactivitybar.h"
#include "controls/cbundleresourcecanvas.h"
#include "controls/cgrowicon.h"
#include "controls/citems.h"
#include "controls/cslideswitch.h"
#include "tests/controls/flat_pictures.h"

#include <QPainter>
#include <QSizeGrip>
#include <QTest>
#include <functional>
#include <memory>

using controls::cBundleResourceCanvas;
using controls::cGrowIcon;

namespace {

// Tells from single sampled pixels which picture file a control drew. Each fixture writes pictures
// of one colour into a temporary Resources folder, a test then sets the control's fields or
// env.system.version, and the painted result is compared with the colour of the expected file. The
// colours must differ from each other and from the white of kBehind, because a white sample is
// read as nothing drawn. The press test and the resize grip test show real windows, since they
// depend on event delivery and on what a window paints.
const QRgb kPng = qRgb(220, 0, 0);
const QRgb kTif = qRgb(0, 200, 0);
const QRgb kTiff = qRgb(0, 0, 230);
const QRgb kBehind = qRgb(255, 255, 255);

QImage render(QWidget &widget)
{
    return testsupport::renderOver(widget, kBehind);
}

class CanvasTest : public testsupport::FlatPictureTest {
protected:
    void SetUp() override
    {
        // The base class has to run first, because put writes into the folder it creates. All
        // three files share one base name, so the extension alone decides which colour appears.
        FlatPictureTest::SetUp();
        put("appicon.png", 8, 8, kPng);
        put("appicon.tif", 8, 8, kTif);
        put("appicon.tiff", 8, 8, kTiff);
    }
};

TEST_F(CanvasTest, ExtensionPicksTheFileAndTheLoader)
{
    struct Case {
        const char *extension;
        std::optional<QRgb> drawn;
    };
    // Letter case makes no difference once the canvas has been opened, but the extension must
    // match as a whole: "png " with its trailing space draws nothing. The entries without a colour
    // fall back to kBehind in the comparison below.
    const Case cases[] = {{"png", kPng},      {"PNG", kPng},         {"pNg", kPng},   {"tif", kTif},
                          {"TIF", kTif},      {"tiff", kTiff},       {"TiFF", kTiff}, {"gif", std::nullopt},
                          {"", std::nullopt}, {"png ", std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extension);
        cBundleResourceCanvas canvas;
        canvas.resize(128, 128);
        canvas.Filename = "appicon";
        canvas.Extension = c.extension;
        // Called by hand because render does not show the widget, and the opening is what turns
        // "TiFF" into "tiff".
        canvas.Event_Open();
        const QImage image = render(canvas);
        // Pixel 3,3 lies inside the 8 by 8 picture and 8,8 is the first one past its corner, so a
        // picture stretched over the 128 by 128 canvas would fail the second check.
        EXPECT_TRUE(testsupport::sameColour(image.pixel(3, 3), c.drawn.value_or(kBehind)));
        // At its own size, from the top left corner.
        EXPECT_TRUE(testsupport::sameColour(image.pixel(8, 8), kBehind));
    }
}

TEST_F(CanvasTest, OnlyTheOpeningLowerCasesAndEveryPaintReadsTheFile)
{
    cBundleResourceCanvas canvas;
    canvas.resize(16, 16);
    canvas.Filename = "appicon";
    canvas.Extension = "PNG";
    canvas.show(); // opens it
    EXPECT_EQ(canvas.Extension, "png");
    EXPECT_TRUE(testsupport::sameColour(render(canvas).pixel(1, 1), kPng));
    // The file is replaced while the canvas is left alone. A picture kept from the paint before
    // would still come out in kPng.
    put("appicon.png", 8, 8, kTiff);
    EXPECT_TRUE(testsupport::sameColour(render(canvas).pixel(1, 1), kTiff));
    // No opening follows this change, so the upper-case word stays as it is and matches no loader,
    // although appicon.tif exists.
    canvas.Extension = "TIF";
    EXPECT_TRUE(testsupport::sameColour(render(canvas).pixel(1, 1), kBehind));
}

TEST_F(CanvasTest, MissingFileDrawsTheBlankPicture)
{
    cBundleResourceCanvas canvas;
    canvas.resize(64, 64);
    canvas.Filename = "nothere";
    canvas.Extension = "png";
    // The size and the extension are valid here, so the missing file is the sole reason for the
    // white pixel.
    EXPECT_TRUE(testsupport::sameColour(render(canvas).pixel(5, 5), kBehind));
}

// Input meant for a control stays at it; the activity bar alone passes it on.
class Recorder : public QWidget {
public:
    int presses = 0;

protected:
    // The base handler is not called, so the press stays accepted and is counted once, whether it
    // hit the window directly or was passed up by a child.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

TEST_F(CanvasTest, PressesStopAtTheControlsExceptTheActivityBar)
{
    struct Case {
        const char *name;
        // Makes the control as a child of the given window, which then owns and deletes it.
        std::function<QWidget *(QWidget *)> make;
        bool passesOn;
    };
    const Case cases[] = {
        {"canvas", [](QWidget *w) { return new cBundleResourceCanvas(w); }, false},
        {"track", [](QWidget *w) { return new controls::cSlideWell(w); }, false},
        {"handle", [](QWidget *w) { return new controls::cSlideSwitch(w); }, false},
        {"item counter", [](QWidget *w) { return new controls::cItems(w); }, false},
        {"activity bar", [](QWidget *w) { return new controls::cActivityBar(w); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder window;
        window.resize(200, 200);
        QWidget *control = c.make(&window);
        // The control covers 10 to 59 in both directions, so a click at 20,20 hits it and one at
        // 100,100 hits the bare window.
        control->setGeometry(10, 10, 50, 50);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Sent to the native window and not to the control, so that Qt itself finds the child
        // under the point and hands an ignored press on to the parent.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, QPoint(20, 20));
        EXPECT_EQ(window.presses, c.passesOn ? 2 : 0);
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
        // The click beside the control proves that the window does count presses. Without it, a
        // count of 0 could also mean that no click arrived at all.
        EXPECT_EQ(window.presses, c.passesOn ? 3 : 1);
    }
}

class GrowIconTest : public testsupport::FlatPictureTest {
protected:
    void SetUp() override
    {
        FlatPictureTest::SetUp();
        put("growicontiger.png", halfSeeThrough(kPng));
        put("growiconleopard.png", halfSeeThrough(kTiff));
    }

    // 16 by 16, the colour in the right half, the left half see-through.
    static QImage halfSeeThrough(QRgb colour)
    {
        // The format needs an alpha channel, or the left half could not be see-through.
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(colour);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                picture.setPixel(x, y, qRgba(0, 0, 0, 0));
        return picture;
    }

    // Draws the icon into a 32 by 32 white square and samples the right half.
    std::optional<QRgb> drawn(cGrowIcon &icon)
    {
        // The 16 by 16 picture is stretched to twice its size, so its see-through half covers
        // columns 0 to 15 and its coloured half 16 to 31. The samples at 4 and 28 lie well inside
        // each half, away from the blended edge.
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(kBehind);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter p(&image);
            icon.Draw(p, 0, 0, 32, 32);
        }
        EXPECT_TRUE(testsupport::sameColour(image.pixel(4, 16), kBehind)) << "the mask is kept";
        const QRgb right = image.pixel(28, 16);
        // White in the coloured half means that no picture was drawn, which callers see as an
        // empty result.
        if (testsupport::sameColour(right, kBehind))
            return std::nullopt;
        return right;
    }
};

TEST_F(GrowIconTest, PictureBySystemVersion)
{
    struct Case {
        std::optional<int> version;
        const char *file;
        std::optional<QRgb> colour;
    };
    // Both ends of each range are covered: 0x1040 to 0x104F gives one picture and 0x1050 to 0x105F
    // the other, while 0x1039 and 0x1060 lie just outside. An unknown version gives an empty file
    // name, like an unsupported one.
    const Case cases[] = {
        {0x1040, "growicontiger.png", kPng},
        {0x1049, "growicontiger.png", kPng},
        {0x104F, "growicontiger.png", kPng},
        {0x1050, "growiconleopard.png", kTiff},
        {0x105F, "growiconleopard.png", kTiff},
        {0x1039, "", std::nullopt},
        {0x1060, "", std::nullopt},
        {std::nullopt, "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version.value_or(-1));
        EXPECT_EQ(controls::growIconFile(c.version), c.file);
        // growIconFile takes the version as an argument, but the icon gets it from the
        // environment, so it has to be set before drawing.
        env.system.version = c.version;
        cGrowIcon icon;
        const std::optional<QRgb> got = drawn(icon);
        // Stops here on a mismatch, because the comparison below reads both optionals.
        ASSERT_EQ(got.has_value(), c.colour.has_value());
        if (got) {
            EXPECT_TRUE(testsupport::sameColour(*got, *c.colour));
        }
    }
}

TEST_F(GrowIconTest, BuiltOnceOnAKnownSystemAskedAgainOnAnother)
{
    env.system.version = 0x1049;
    cGrowIcon icon;
    ASSERT_TRUE(drawn(icon).has_value());
    // With the file gone, the second draw can succeed only from the picture the icon already
    // holds.
    QFile::remove(resources + "/growicontiger.png");
    EXPECT_TRUE(testsupport::sameColour(drawn(icon).value_or(kBehind), kPng));

    env.system.version = 0x1060;
    cGrowIcon later;
    EXPECT_FALSE(drawn(later).has_value());
    EXPECT_TRUE(later.Icon.isNull());
    // The failed draw left Icon null, so the same object asks for the version again at its next
    // draw and now finds a picture.
    env.system.version = 0x1050;
    EXPECT_TRUE(testsupport::sameColour(drawn(later).value_or(kBehind), kTiff));
}

TEST_F(GrowIconTest, DrawsOverTheWindowsResizeGrip)
{
    // The colour in the middle of a window's grip, with a grow icon made for the window.
    const auto gripColour = [this](std::optional<int> version) {
        env.system.version = version;
        QWidget window;
        window.resize(100, 100);
        auto *grip = new QSizeGrip(&window);
        // The grip spans 84 to 99, so the sample at 97,92 is column 13 of the 16 by 16 picture, in
        // its coloured right half.
        grip->setGeometry(84, 84, 16, 16);
        cGrowIcon icon(&window);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return window.grab().toImage().pixel(97, 92);
    };
    EXPECT_TRUE(testsupport::sameColour(gripColour(0x1050), kTiff));
    // On a system without a picture the grip draws itself.
    EXPECT_FALSE(testsupport::sameColour(gripColour(0x1060), kTiff));

    // A window without a grip, and an object without a window, draw nothing.
    QWidget plain;
    // There is nothing to sample here: making both icons and showing the window just has to get
    // through.
    cGrowIcon none(&plain);
    cGrowIcon nobody(nullptr);
    plain.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&plain));
}

} // namespace
