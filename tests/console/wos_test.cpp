// SPDX-License-Identifier: MIT
// The notice window itself: its controls, backdrop, icon and web address,
// built for real and grabbed offscreen.
#include "console/wos.h"
#include "platform/folders.h"
#include "tests/support/temp_env.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <memory>

using namespace console;

namespace {

// Shows a live notice window in each test and compares its geometry, palettes and painted pixels
// with expected values. The fixture first sets a known web address and points both resource
// folders into the temporary environment, so an icon is found only when a test writes one.
// openNotice hands the window over in a unique_ptr, whose end destroys it and makes
// wOS::existing() null again. Icon tests use column 390 as the reference for bare backdrop in the
// same row, which works because each backdrop row has one colour. UrlCatcher stands in for the
// browser; its slot is looked up by name, so it needs the meta-object code.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class NoticeWindowTest : public testsupport::TempEnvTest {
protected:
    void SetUp() override
    {
        env.settings.makerWebAddress = QStringLiteral("http://maker.test.example/support");
        resources = env.path("Resources");
        QDir().mkpath(resources);
        platform::setFolderOverride(platform::Folder::Resources, resources);
        // This folder is never created, so a missing icon cannot be replaced by one from the
        // fallback.
        platform::setFolderOverride(platform::Folder::FallbackResources, env.path("no-fallback"));
    }

    // The notice, shown and painted.
    std::unique_ptr<wOS> openNotice()
    {
        // The pointer takes ownership of the single window; a test must not delete it by another
        // way.
        std::unique_ptr<wOS> notice(wOS::instance());
        notice->show();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(notice.get()));
        return notice;
    }

    // RGB32 has no alpha channel, so pixels read back opaque and compare directly with qRgb
    // values.
    static QImage grab(QWidget *window) { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    void writeIcon(const QImage &icon) { ASSERT_TRUE(icon.save(resources + "/appicon.png", "PNG")); }

    QString resources;
};

TEST_F(NoticeWindowTest, WindowAndControlsAreLaidOutAsDesigned)
{
    auto notice = openNotice();
    EXPECT_EQ(notice->windowTitle(), "Vornel");
    EXPECT_EQ(notice->size(), QSize(400, 150));
    // Equal minimum and maximum sizes keep the user from resizing the window.
    EXPECT_EQ(notice->minimumSize(), QSize(400, 150));
    EXPECT_EQ(notice->maximumSize(), QSize(400, 150));
    const Qt::WindowFlags flags = notice->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    // Listed in creation order, which the stacking check below relies on. st0 lies one pixel lower
    // than st2 and is created first, so the black text covers the white one except for its lower
    // edge.
    const struct {
        const char *name;
        QRect geometry;
    } controls[] = {
        {"st0", QRect(96, 17, 284, 77)},   {"pbOK", QRect(260, 115, 120, 20)}, {"stURL", QRect(20, 115, 157, 20)},
        {"cvIcon", QRect(20, 16, 64, 64)}, {"st2", QRect(96, 16, 284, 77)},
    };
    // Children are stacked in creation order, the last in front.
    const QObjectList children = notice->children();
    // indexOf gives -1 for a control that is not a direct child, so starting at -1 makes even the
    // first one fail in that case.
    int previous = -1;
    for (const auto &c : controls) {
        auto *w = notice->findChild<QWidget *>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        if (w->objectName() == "stURL") {
            // Wider only when the address needs it, and always clear of OK.
            EXPECT_EQ(w->pos(), c.geometry.topLeft());
            EXPECT_EQ(w->height(), 20);
            EXPECT_GE(w->width(), 157);
            // right() is the last column inside the label. At the least width that is 20 + 157 - 1
            // = 176; the limit of 240 leaves 19 free columns before OK starts at 260.
            EXPECT_LE(w->geometry().right(), 240);
        } else {
            EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        }
        EXPECT_TRUE(w->isVisible()) << c.name;
        EXPECT_TRUE(w->isEnabled()) << c.name;
        const int index = int(children.indexOf(w));
        EXPECT_GT(index, previous) << c.name;
        previous = index;
    }

    const QString text = QStringLiteral("This program requires Mac OS X 10.3.x or higher.\n"
                                        "Check our website for more details about supporting other platforms.");
    auto *white = notice->findChild<QLabel *>("st0");
    auto *black = notice->findChild<QLabel *>("st2");
    EXPECT_EQ(white->text(), text);
    EXPECT_EQ(black->text(), text);
    // The constant separates its lines with a carriage return, while the labels hold a newline.
    EXPECT_EQ(QString::fromLatin1(kNoticeText), QString(text).replace('\n', '\r'));
    EXPECT_EQ(white->palette().color(QPalette::WindowText), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(black->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_TRUE(black->wordWrap());

    auto *url = notice->findChild<QLabel *>("stURL");
    EXPECT_EQ(url->text(), "http://maker.test.example/support");
    EXPECT_EQ(url->palette().color(QPalette::WindowText), QColor(0x00, 0x80, 0xFF));
    EXPECT_TRUE(url->font().bold());
    // The address must fit its label in the bold font, or its end would be cut off.
    EXPECT_LE(url->fontMetrics().horizontalAdvance(url->text()), url->width());
    EXPECT_FALSE(black->font().bold());

    auto *ok = notice->findChild<QPushButton *>("pbOK");
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(notice->findChild<QWidget *>("cvIcon")->focusPolicy(), Qt::NoFocus);
}

TEST_F(NoticeWindowTest, CentredOnTheWholeMainScreen)
{
    // Half of the space left over: (1280 - 400) / 2 = 440 and (800 - 150) / 2 = 325.
    EXPECT_EQ(wOSCentredOrigin(QSize(1280, 800), QSize(400, 150)), QPoint(440, 325));
    EXPECT_EQ(wOSCentredOrigin(QSize(1281, 801), QSize(400, 150)), QPoint(440, 325));
    // A screen smaller than the window gives a negative origin, rounded towards zero: -99 / 2 is
    // -49 and -49 / 2 is -24, not -50 and -25.
    EXPECT_EQ(wOSCentredOrigin(QSize(301, 101), QSize(400, 150)), QPoint(-49, -24));

    // The offscreen platform's one screen is 800 by 800.
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 800));
    auto notice = openNotice();
    EXPECT_EQ(notice->geometry().topLeft(), QPoint(200, 325));
}

TEST_F(NoticeWindowTest, BackdropIsTheGreyGradientWithTheBottomBar)
{
    auto notice = openNotice();
    const QImage shot = grab(notice.get());
    // Rows worked out by hand: 100 gradient rows from #FAFAFA to #D9D9D9 under
    // a white top line, the grey line, then 50 rows from #CBD1DC to #B7C0CF;
    // each channel end * i / n + start * (n - i) / n, the fraction dropped.
    const struct {
        // Row 50 is step 50 of 100: 217 * 50 / 100 + 250 * 50 / 100 = 233.5, kept as 233 or 0xE9.
        // Row 101 is step 1 of 50, and its red is 183 * 1 / 50 + 203 * 49 / 50 = 202.6, kept as
        // 202 or 0xCA. The fraction is dropped from the sum, not from each part.
        int row;
        QRgb colour;
    } rows[] = {
        {0, qRgb(0xFF, 0xFF, 0xFF)},   {1, qRgb(0xF9, 0xF9, 0xF9)},   {50, qRgb(0xE9, 0xE9, 0xE9)},
        {99, qRgb(0xD9, 0xD9, 0xD9)},  {100, qRgb(0x8B, 0x8B, 0x8B)}, {101, qRgb(0xCA, 0xD0, 0xDB)},
        {125, qRgb(0xC1, 0xC8, 0xD5)}, {149, qRgb(0xB7, 0xC0, 0xCF)},
    };
    // Columns 5 and 390 are clear of every control.
    for (const auto &r : rows)
        for (int x : {5, 390})
            EXPECT_EQ(shot.pixel(x, r.row), r.colour) << "row " << r.row << " x " << x;
    // Each row is one colour across the window.
    for (int y = 0; y < 150; ++y)
        ASSERT_EQ(shot.pixel(5, y), shot.pixel(390, y)) << "row " << y;
}

TEST_F(NoticeWindowTest, TextIsEngravedBlackOverWhite)
{
    auto notice = openNotice();
    const QImage shot = grab(notice.get());
    int black = 0, white = 0;
    // The loops cover the area of both text labels. The backdrop there runs from about 244 down to
    // 219, so it counts neither as black (below 60) nor as white (above 252).
    for (int y = 16; y < 94; ++y)
        for (int x = 96; x < 380; ++x) {
            const QRgb p = shot.pixel(x, y);
            black += qGray(p) < 60;
            white += qGray(p) > 252 && y > 1;
        }
    EXPECT_GT(black, 200);
    EXPECT_GT(white, 50);
}

TEST_F(NoticeWindowTest, IconFromTheBundleAtEveryPaint)
{
    // 64 by 64 fits the canvas: drawn at its own size. Red carries x, green
    // y, so any scaling would show.
    QImage icon(64, 64, QImage::Format_ARGB32);
    // The largest value is 4 * 63 = 252, so no channel overflows and each pixel has a colour of
    // its own.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            icon.setPixel(x, y, qRgb(4 * x, 4 * y, 0));
    writeIcon(icon);
    auto notice = openNotice();
    QImage shot = grab(notice.get());
    // The canvas starts at (20, 16). Its two opposite corners and an inner point together reveal a
    // shift as well as a change of scale.
    for (QPoint p : {QPoint(0, 0), QPoint(10, 40), QPoint(63, 63)})
        EXPECT_EQ(shot.pixel(QPoint(20, 16) + p), icon.pixel(p)) << p.x() << "," << p.y();
    // Nothing of the icon beyond the 64 by 64 canvas.
    EXPECT_EQ(shot.pixel(20 + 64, 16 + 10), shot.pixel(390, 26));

    // A larger icon (the shipped one is 128 by 128) is scaled down to the
    // canvas, not cut to its top-left corner: its far corner shows.
    QImage big(128, 128, QImage::Format_ARGB32);
    big.fill(qRgb(0, 0, 255));
    // The red corner covers 96 to 127 and lands on 48 to 63 when halved. Canvas point (60, 60) is
    // therefore red when scaled, but would be blue if the icon were only cropped.
    for (int y = 96; y < 128; ++y)
        for (int x = 96; x < 128; ++x)
            big.setPixel(x, y, qRgb(255, 0, 0));
    // Replaces the file while the notice stays open, so the next grab shows the new icon only if
    // painting reads it again.
    writeIcon(big);
    shot = grab(notice.get());
    EXPECT_EQ(shot.pixel(20 + 10, 16 + 10), qRgb(0, 0, 255));
    EXPECT_EQ(shot.pixel(20 + 60, 16 + 60), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(20 + 64, 16 + 10), shot.pixel(390, 26));
}

TEST_F(NoticeWindowTest, IconTransparencyShowsTheBackdrop)
{
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    // The left half stays transparent and the right half becomes opaque, since qRgb sets full
    // alpha.
    for (int y = 0; y < 64; ++y)
        for (int x = 32; x < 64; ++x)
            icon.setPixel(x, y, qRgb(0, 200, 0));
    writeIcon(icon);
    auto notice = openNotice();
    const QImage shot = grab(notice.get());
    EXPECT_EQ(shot.pixel(20 + 5, 16 + 20), shot.pixel(390, 16 + 20));
    EXPECT_EQ(shot.pixel(20 + 40, 16 + 20), qRgb(0, 200, 0));
}

TEST_F(NoticeWindowTest, MissingIconLeavesTheCanvasBlank)
{
    auto notice = openNotice();
    const QImage shot = grab(notice.get());
    // Samples a 10 by 10 grid from the first to the last row and column of the canvas.
    for (int y = 16; y < 80; y += 7)
        for (int x = 20; x < 84; x += 7)
            ASSERT_EQ(shot.pixel(x, y), shot.pixel(390, y)) << x << "," << y;
}

TEST_F(NoticeWindowTest, ClickOnTheAddressOpensItInTheBrowser)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    auto notice = openNotice();
    QTest::mouseClick(notice->findChild<QLabel *>("stURL"), Qt::LeftButton, {}, QPoint(5, 5));
    // The handler is global to the process, so it is removed before catcher is destroyed, and
    // before the assertion that could leave the test early.
    QDesktopServices::unsetUrlHandler("http");
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.front(), QUrl("http://maker.test.example/support"));
}

TEST_F(NoticeWindowTest, OneWindowAtATime)
{
    auto notice = openNotice();
    EXPECT_EQ(wOS::instance(), notice.get());
    EXPECT_EQ(wOS::existing(), notice.get());
    // Destroying the window must also clear the shared pointer, or existing() would return a
    // deleted object.
    notice.reset();
    EXPECT_EQ(wOS::existing(), nullptr);
}

} // namespace

#include "wos_test.moc"
