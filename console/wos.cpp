// SPDX-License-Identifier: MIT
#include "console/wos.h"

#include "controls/ggraph.h"
#include "platform/installation.h"
#include "platform/terminate.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <algorithm>

namespace console {

const char *const kNoticeText = "This program requires Mac OS X 10.3.x or higher.\r"
                                "Check our website for more details about supporting other platforms.";

namespace {

QPointer<wOS> &theNotice()
{
    static QPointer<wOS> notice;
    return notice;
}

// The "System" font at 11 points of the original layout: the desktop's own
// font family, sized in pixels so the fixed control sizes keep fitting.
QFont systemFont(bool bold)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QLabel *noticeLabel(QWidget *window, const char *name, int left, int top, const QColor &colour)
{
    auto *label = new QLabel(window);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(left, top, 284, 77);
    label->setFont(systemFont(false));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    // The stored text breaks its lines with a carriage return; Qt's labels
    // break on a line feed.
    label->setText(QString::fromLatin1(kNoticeText).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    setTextColour(label, colour);
    return label;
}

} // namespace

QPoint wOSCentredOrigin(QSize screen, QSize window)
{
    const int left = static_cast<int>(double(screen.width() - window.width()) / 2.0);
    const int top = static_cast<int>(double(screen.height() - window.height()) / 2.0);
    return QPoint(left, top);
}

wOS *wOS::instance()
{
    if (!theNotice())
        theNotice() = new wOS();
    return theNotice();
}

wOS *wOS::existing()
{
    return theNotice();
}

wOS::wOS()
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
{
    // Window settings: a fixed 400 by 150 window with a close box and a
    // minimise box, and no background of its own (the backdrop fills it).
    setObjectName(QStringLiteral("wOS"));
    setWindowTitle(QStringLiteral("Vornel"));
    setFixedSize(400, 150);
    setSizeGripEnabled(false);

    // Controls in stacking order: a later one lies in front of an earlier one.
    noticeLabel(this, "st0", 96, 17, QColor(0xFF, 0xFF, 0xFF));

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("pbOK"));
    ok->setGeometry(260, 115, 120, 20);
    ok->setFont(systemFont(false));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &wOS::pbOK_Action);

    auto *url = new wOSUrlLabel(this);
    // Laid out for a narrower system font: the label grows to show the whole
    // address, but never reaches the OK button.
    const int urlWidth = url->fontMetrics().horizontalAdvance(url->text()) + 2;
    url->setGeometry(20, 115, std::clamp(urlWidth, 157, 260 - 20 - 20), 20);

    auto *icon = new wOSIconCanvas(this);
    icon->setGeometry(20, 16, 64, 64);

    // The black text lies one pixel above its white copy, so every letter
    // shows a light edge below it.
    noticeLabel(this, "st2", 96, 16, QColor(0x00, 0x00, 0x00));

    ok->setFocus();
    Event_Open();
}

wOS::~wOS() = default;

void wOS::Event_Open()
{
    // Centred on the main screen's whole area, not its available part.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const QPoint origin = area.topLeft() + wOSCentredOrigin(area.size(), size());
        setGeometry(QRect(origin, size()));
    }
    controls::gGraphGrayGradientWindowSurface(this, true, QImage(), 0, 0);
}

bool wOS::showModal()
{
    m_inModal = true;
    setModal(true);
    exec();
    m_inModal = false;
    return m_okPressed;
}

void wOS::pbOK_Action()
{
    m_okPressed = true;
    // Shown modally, the window returns to the start-up check, which ends
    // the program once the window's event loop is over; shown any other way
    // the program ends here.
    if (m_inModal)
        accept();
    else
        platform::terminate(0);
}

void wOS::keyPressEvent(QKeyEvent *event)
{
    // OK is the default button but not a cancel button: Escape does nothing.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

wOSIconCanvas::wOSIconCanvas(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cvIcon"));
    setFocusPolicy(Qt::NoFocus);
}

void wOSIconCanvas::paintEvent(QPaintEvent *)
{
    // Read anew at every paint. A picture that fits is drawn at its own size;
    // the shipped icon is larger than the canvas, so it is scaled down to fit
    // rather than cut to its top-left corner.
    const QImage icon = controls::gGraphBundlePng2Picture(QStringLiteral("appicon.png"), controls::kPictureWithMask);
    QPainter painter(this);
    if (icon.width() <= width() && icon.height() <= height()) {
        painter.drawImage(QPoint(0, 0), icon);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), icon.size().scaled(size(), Qt::KeepAspectRatio)), icon);
    }
}

wOSUrlLabel::wOSUrlLabel(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("stURL"));
    setFont(systemFont(true));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(false);
    setTextColour(this, QColor(0x00, 0x80, 0xFF));
    setText(platform::installation().makerWebAddress);
}

void wOSUrlLabel::mousePressEvent(QMouseEvent *event)
{
    // The label takes the click; a browser that fails to open is not reported.
    QDesktopServices::openUrl(QUrl(platform::installation().makerWebAddress));
    event->accept();
}

} // namespace console
