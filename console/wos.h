// SPDX-License-Identifier: MIT
// The notice shown at start when the operating system is too old.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class QPushButton;

namespace console {

// The notice text of both engraved labels; the line break is a carriage return.
extern const char *const kNoticeText;

// Window origin that centres a window of that size on a screen of that whole
// size; each half-difference drops its fraction.
QPoint wOSCentredOrigin(QSize screen, QSize window);

// The notice window: 400 by 150, title "Vornel", an engraved two-line
// notice, the application icon, the maker's web address and an OK button on
// the grey backdrop. Children carry their control names as object names:
// "st0", "st2" (the white copy and the black text), "pbOK", "stURL", "cvIcon".
class wOS : public QDialog {
    Q_OBJECT
public:
    // The one notice window: the existing one, else a new one, built and
    // opened (centred on the main screen, backdrop set) but not yet shown.
    static wOS *instance();
    // The existing window or nullptr.
    static wOS *existing();

    ~wOS() override;

    // Shows the window modally and returns once it has closed: true when it
    // was closed by OK (the caller then ends the program), false when it was
    // closed by its close box.
    bool showModal();
    bool okPressed() const { return m_okPressed; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    wOS();
    void Event_Open();
    void pbOK_Action();

    bool m_okPressed = false;
    bool m_inModal = false;
};

// The icon canvas: draws the bundle's "appicon.png" at (0, 0) at its own
// size, loading it anew at every paint.
class wOSIconCanvas : public QWidget {
    Q_OBJECT
public:
    explicit wOSIconCanvas(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The web-address label: a press opens the address in the default browser.
class wOSUrlLabel : public QLabel {
    Q_OBJECT
public:
    explicit wOSUrlLabel(QWidget *parent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace console
