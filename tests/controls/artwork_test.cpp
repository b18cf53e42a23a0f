// SPDX-License-Identifier: MIT
// The pictures the build draws into the bundle: present, decodable and of the
// size at which the windows place them.
#include "controls/ggraph.h"
#include "platform/folders.h"
#include "tests/support/temp_env.h"

#include <QFileInfo>

namespace {

// Checks each picture in a fixed table against the files in the resources folder: it has to exist,
// decode through gGraphBundlePng2Picture, have the listed size and show something. A second test
// samples two bands of the activity bar strip at fixed rows, so moving those bands in the picture
// has to go with a change of the rows here.
struct Artwork {
    const char *name;
    int width, height;
};

const Artwork kArtwork[] = {
    {"appicon.png", 128, 128},
    {"qordbb.png", 256, 256},
    {"sliderwell.png", 93, 27},
    {"sliderhandle.png", 44, 27},
    {"slideroverlay.png", 93, 27},
    {"activitybar.png", 297, 216},
    {"green.png", 16, 16},
    {"amber.png", 16, 16},
    {"blue.png", 16, 16},
    {"tbiconrunx.png", 32, 32},
    {"tbiconprefsx.png", 32, 32},
    {"tbiconuserx.png", 32, 32},
    {"silverbuttonaddidle.png", 23, 22},
    {"silverbuttonaddpressed.png", 23, 22},
    {"silverbuttonadddisabled.png", 23, 22},
    {"silverbuttonremoveidle.png", 22, 22},
    {"silverbuttonremovepressed.png", 22, 22},
    {"silverbuttonremovedisabled.png", 22, 22},
    {"growicontiger.png", 15, 15},
    {"growiconleopard.png", 15, 15},
    {"ulmoralogo.png", 40, 40},
};

class ShippedArtwork : public testsupport::TempEnvTest {};

TEST_F(ShippedArtwork, EveryPictureAtItsSize)
{
    const QString resources = platform::folder(platform::Folder::Resources);
    for (const Artwork &a : kArtwork) {
        SCOPED_TRACE(a.name);
        // A missing file ends the whole test here, while a wrong size only fails its own entry and
        // the loop goes on to the next.
        ASSERT_TRUE(QFileInfo(resources + "/" + a.name).isFile());
        const QImage picture = controls::gGraphBundlePng2Picture(a.name, controls::kPictureWithMask);
        EXPECT_EQ(picture.size(), QSize(a.width, a.height));
        int visible = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                visible += qAlpha(picture.pixel(x, y)) > 0;
        // A fully transparent picture of the right size would pass the check above, so at least
        // one pixel must have some alpha.
        EXPECT_GT(visible, 0);
    }
}

TEST_F(ShippedArtwork, StripBandsAreWhereTheBarReadsThem)
{
    const QImage strip = controls::gGraphBundlePng2Picture("activitybar.png", controls::kPictureWithMask);
    // Opaque across the bar's width in the track and the connection band, and
    // the two bands differ.
    for (int x : {0, 148, 296}) {
        // Columns 0, 148 and 296 are the first, middle and last of the 297.
        EXPECT_EQ(qAlpha(strip.pixel(x, 197)), 255);
        EXPECT_EQ(qAlpha(strip.pixel(x, 125)), 255);
    }
    EXPECT_NE(strip.pixel(10, 197), strip.pixel(10, 125));
}

} // namespace
