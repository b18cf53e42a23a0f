// SPDX-License-Identifier: MIT
// The on/off slide switch: a track (cSlideWell), a handle that runs in it
// (cSlideSwitch) and an overlay laid over both (cSliderOverlay). The three
// are sibling widgets of one parent, created in that order so the overlay
// lies on top; the track ties them together with Connect. Positions are in
// the parent's coordinates.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace controls {

class cSlideSwitch;
class cSliderOverlay;

// The rules of the switch, free of any widget.
namespace slide {

// Left edge of the handle at the off and at the on end: the handle overhangs
// the track by 2 pixels at either end.
int offEnd(int wellLeft);
int onEnd(int wellLeft, int wellWidth, int handleWidth);

// Where a drag step takes the handle: the press point (deltaX inside the
// handle) stays under the pointer (x inside the handle). A step that would
// take the handle past either end is dropped whole: nullopt, the handle
// stays where it is.
std::optional<int> dragTo(int left, int x, int deltaX, int handleWidth, int wellLeft, int wellWidth);

// The state a release leaves: on when the handle is at least as far from the
// track's left edge as its right edge is from the track's right edge.
bool snapsOn(int left, int handleWidth, int wellLeft, int wellWidth);

// A press on the track at x switches on when x lies right of the middle.
bool trackPressOn(int x, int wellWidth);

} // namespace slide

// The track. Opening sets its size to 93 by 27 and loads "sliderwell.png",
// its off look, and "sliderwellon.png", its on look, which it shows left of
// the handle's middle.
class cSlideWell : public QWidget {
    Q_OBJECT
public:
    explicit cSlideWell(QWidget *parent = nullptr);

    // Opens the track (size, picture), then raises Open. Runs once; the
    // first show runs it when the window has not.
    void Event_Open();
    // Stores the handle and the overlay (either may be null), then runs the handle's Init
    // and the overlay's Init with this track.
    void Connect(cSlideSwitch *slideSwitch, cSliderOverlay *overlay);

    cSlideSwitch *SlideSwitch() const { return m_switch; }
    cSliderOverlay *SlideOverlay() const { return m_overlay; }
    const QImage &picwell() const { return m_picture; }

signals:
    void Open();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    QImage m_picture;
    QImage m_pictureOn;
    QPointer<cSlideSwitch> m_switch;
    QPointer<cSliderOverlay> m_overlay;
    bool m_opened = false;
};

// The handle. Init places it at the track's off end, 44 by 27, and loads
// "sliderhandle.png".
class cSlideSwitch : public QWidget {
    Q_OBJECT
public:
    explicit cSlideSwitch(QWidget *parent = nullptr);

    // A null well closes the handle. Raises nothing.
    void Init(cSlideWell *well);
    // Moves the handle to the end for `on` and raises HasSwitched, only when
    // that changes the state. Does nothing while the handle has no track.
    void Switch(bool on);

    cSlideWell *SlideWell() const { return m_well; }
    bool Status() const { return m_status; }
    int DeltaX() const { return m_deltaX; }
    int DeltaY() const { return m_deltaY; }
    const QImage &picswitch() const { return m_picture; }

signals:
    // After every release of the handle, and after a Switch that changed the
    // state; on is the new Status.
    void HasSwitched(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    QImage m_picture;
    QPointer<cSlideWell> m_well;
    int m_deltaX = 0;
    int m_deltaY = 0;
    bool m_status = false;
    bool m_pressed = false;
    Qt::MouseButton m_dragButton = Qt::NoButton; // the button of the drag
};

// The overlay: lies over the track, draws "slideroverlay.png" and lets every
// press through to the handle or the track under it.
class cSliderOverlay : public QWidget {
    Q_OBJECT
public:
    explicit cSliderOverlay(QWidget *parent = nullptr);

    // A null well closes the overlay.
    void Init(cSlideWell *well);

    cSlideWell *SlideWell() const { return m_well; }
    const QImage &picoverlay() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
    QPointer<cSlideWell> m_well;
};

} // namespace controls
