// SPDX-License-Identifier: MIT
#include "controls/cslideswitch.h"

#include "controls/bevel_button.h"
#include "controls/ggraph.h"
#include "controls/input_sink.h"

#include <QMouseEvent>
#include <QPainter>

namespace controls {

namespace slide {

int offEnd(int wellLeft)
{
    // With a track at x 10, width 93, and a handle 44 wide, the off end is 8 and the on end 10 +
    // 93 - 44 + 2 = 61.
    return wellLeft - 2;
}

int onEnd(int wellLeft, int wellWidth, int handleWidth)
{
    return wellLeft + wellWidth - handleWidth + 2;
}

std::optional<int> dragTo(int left, int x, int deltaX, int handleWidth, int wellLeft, int wellWidth)
{
    // Widened so that no position, however far off, wraps around.
    const qint64 n = qint64(left) + x - deltaX;
    // The limits equal offEnd and onEnd, both included: in that example 8 and 61 are accepted, 7
    // and 62 give nullopt.
    if (n < qint64(wellLeft) - 2 || n + handleWidth > qint64(wellLeft) + wellWidth + 2)
        return std::nullopt;
    return int(n);
}

bool snapsOn(int left, int handleWidth, int wellLeft, int wellWidth)
{
    const qint64 l = qint64(left) - wellLeft;
    const qint64 r = qint64(wellWidth) - l - handleWidth;
    // A tie counts as on. For widths 93 and 44, r is 49 - l, so l = 25 gives r = 24 and on, while
    // l = 24 gives r = 25 and off.
    return !(l < r);
}

bool trackPressOn(int x, int wellWidth)
{
    // Dividing by 2.0 keeps the half pixel: at width 93 the middle is 46.5, so 46 is off and 47 is
    // on.
    return x > wellWidth / 2.0;
}

} // namespace slide

namespace {

// Call this only from a paintEvent, since Qt allows a painter on a widget only there.
void paintPicture(QWidget *widget, const QImage &picture)
{
    if (picture.isNull())
        return;
    QPainter p(widget);
    p.drawImage(0, 0, picture);
}

} // namespace

// --- track -----------------------------------------------------------------

cSlideWell::cSlideWell(QWidget *parent) : QWidget(parent) {}

void cSlideWell::Event_Open()
{
    if (m_opened)
        return;
    m_opened = true;
    resize(93, 27);
    m_picture = gGraphBundlePng2PictureFor(QStringLiteral("sliderwell.png"), kPictureWithMask, devicePixelRatioF());
    m_pictureOn = gGraphBundlePng2PictureFor(QStringLiteral("sliderwellon.png"), kPictureWithMask, devicePixelRatioF());
    update();
    emit Open();
}

// Both Init calls read the track's geometry once, so the track should have its final place and
// size by now; a later move or resize is not followed.
void cSlideWell::Connect(cSlideSwitch *slideSwitch, cSliderOverlay *overlay)
{
    m_switch = slideSwitch;
    m_overlay = overlay;
    if (slideSwitch)
        slideSwitch->Init(this);
    if (overlay)
        overlay->Init(this);
}

void cSlideWell::paintEvent(QPaintEvent *)
{
    paintPicture(this, m_picture);
    // Left of the handle's middle the track shows its on look, so no other
    // colour shows beside the handle at either end, nor while it is dragged.
    if (m_pictureOn.isNull() || !m_switch)
        return;
    const int middle = m_switch->x() - x() + m_switch->width() / 2;
    if (middle <= 0)
        return;
    QPainter p(this);
    p.setClipRect(QRect(0, 0, middle, height()));
    p.drawImage(0, 0, m_pictureOn);
}

void cSlideWell::showEvent(QShowEvent *event)
{
    // Runs before the base handler so that size and picture are set by the first paint.
    Event_Open();
    QWidget::showEvent(event);
}

bool cSlideWell::event(QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // A press picks the half of the track; no drag follows.
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_switch)
            m_switch->Switch(slide::trackPressOn(int(mouse->position().x()), width()));
        event->accept();
        return true;
    }
    if (swallowInput(event))
        return true;
    return QWidget::event(event);
}

// --- handle ----------------------------------------------------------------

cSlideSwitch::cSlideSwitch(QWidget *parent) : QWidget(parent)
{
    // The switch can be used without a mouse: it takes the focus, by Tab
    // and by a click.
    setFocusPolicy(Qt::StrongFocus);
}

void cSlideSwitch::Init(cSlideWell *well)
{
    if (!well) {
        close();
        return;
    }
    m_well = well;
    setGeometry(slide::offEnd(well->x()), well->y(), 44, 27);
    m_picture = gGraphBundlePng2PictureFor(QStringLiteral("sliderhandle.png"), kPictureWithMask, devicePixelRatioF());
    repaint();
    m_status = false;
}

void cSlideSwitch::Switch(bool on)
{
    if (!m_well || on == m_status)
        return;
    move(on ? slide::onEnd(m_well->x(), m_well->width(), width()) : slide::offEnd(m_well->x()), y());
    // Stored before the signal, so a slot that reads Status gets the new state.
    m_status = on;
    emit HasSwitched(on);
}

void cSlideSwitch::paintEvent(QPaintEvent *)
{
    paintPicture(this, m_picture);
    // The focus inside the handle's face, so its edges stay as drawn.
    if (hasFocus()) {
        QPainter p(this);
        paintFocusFrame(p, rect().adjusted(3, 3, -3, -3));
    }
}

void cSlideSwitch::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    // Space turns it over, Left and Right move it to the off and the on end;
    // as with Switch, only a change raises HasSwitched.
    switch (event->key()) {
    case Qt::Key_Space:
        if (!event->isAutoRepeat())
            Switch(!m_status);
        break;
    case Qt::Key_Left:
        Switch(false);
        break;
    case Qt::Key_Right:
        Switch(true);
        break;
    default:
        break;
    }
}

void cSlideSwitch::focusInEvent(QFocusEvent *)
{
    update();
}

void cSlideSwitch::focusOutEvent(QFocusEvent *)
{
    update();
}

void cSlideSwitch::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // A second button pressed during a drag changes nothing: the drag goes
    // on until its own button is released.
    if (m_pressed)
        return;
    // A contextual click is declined: no press point, no drag, no release.
    m_pressed = m_well && event->button() != Qt::RightButton;
    if (!m_pressed)
        return;
    m_dragButton = event->button();
    m_deltaX = int(event->position().x());
    m_deltaY = int(event->position().y());
}

void cSlideSwitch::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_pressed || !m_well)
        return;
    // The pointer position is relative to the handle, which moves along, so m_deltaX stays valid
    // for the whole drag. With the handle at 8, pressed at 10 and now at 15, it goes to 13.
    const auto n = slide::dragTo(x(), int(event->position().x()), m_deltaX, width(), m_well->x(), m_well->width());
    if (!n)
        return;
    move(*n, y());
    // The overlay is drawn again at once so that it stays above the handle.
    if (cSliderOverlay *overlay = m_well->SlideOverlay())
        overlay->repaint();
}

void cSlideSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_pressed || !m_well || event->button() != m_dragButton)
        return;
    m_pressed = false;
    // Where the handle lies decides, not where the pointer is.
    m_status = slide::snapsOn(x(), width(), m_well->x(), m_well->width());
    move(m_status ? slide::onEnd(m_well->x(), m_well->width(), width()) : slide::offEnd(m_well->x()), y());
    emit HasSwitched(m_status);
}

bool cSlideSwitch::event(QEvent *event)
{
    // The base call comes first because it dispatches to the mouse handlers above; swallowInput
    // then only decides whether the event counts as handled.
    const bool handled = QWidget::event(event);
    if (swallowInput(event))
        return true;
    return handled;
}

// --- overlay ---------------------------------------------------------------

cSliderOverlay::cSliderOverlay(QWidget *parent) : QWidget(parent)
{
    // Presses go to whatever lies under the overlay: the handle where it is,
    // the track elsewhere.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void cSliderOverlay::Init(cSlideWell *well)
{
    if (!well) {
        close();
        return;
    }
    m_well = well;
    setGeometry(well->geometry());
    m_picture = gGraphBundlePng2PictureFor(QStringLiteral("slideroverlay.png"), kPictureWithMask, devicePixelRatioF());
    repaint();
}

void cSliderOverlay::paintEvent(QPaintEvent *)
{
    paintPicture(this, m_picture);
}

} // namespace controls
