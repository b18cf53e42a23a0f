// SPDX-License-Identifier: MIT
#include "console/wlicagreement.h"

#include "console/about_texts.h"
#include "console/console_font.h"
#include "shell/window/gwindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>

namespace console {

namespace {

QPointer<wLicAgreement> &theViewer()
{
    static QPointer<wLicAgreement> viewer;
    return viewer;
}

// Until the Window menu is in place.
void windowMenuAppend(QWidget *) {}
void windowMenuRemove(QWidget *) {}

QLabel *boldLabel(QWidget *window, const char *name, const QRect &geometry, int pixelSize, const QString &text)
{
    auto *label = new QLabel(window);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFont(consoleFont(pixelSize, true));
    setTextColour(label, Qt::black);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    label->setText(text);
    return label;
}

}  // namespace

wLicAgreement *wLicAgreement::instance()
{
    if (!theViewer())
        theViewer() = new wLicAgreement();
    return theViewer();
}

wLicAgreement *wLicAgreement::existing()
{
    return theViewer();
}

wLicAgreement::wLicAgreement()
    // A floating window: a utility window that stays in front of the
    // program's other windows.
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::WindowMinimizeButtonHint)
{
    setObjectName(QStringLiteral("wLicAgreement"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("End User License Agreement"));
    setFixedSize(340, 360);
    CreateControls();
    Event_Open();
    setVisible(true);
}

wLicAgreement::~wLicAgreement() = default;

void wLicAgreement::CreateControls()
{
    auto *text = new QPlainTextEdit(this);
    text->setObjectName(QStringLiteral("EUL"));
    text->setGeometry(20, 42, 307, 282);
    text->setFont(consoleFont(9, false));
    text->setReadOnly(true);
    text->setTabChangesFocus(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setFrameShape(QFrame::Box);
    text->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = text->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    text->setPalette(palette);
    text->setPlainText(licenceAgreementText());

    boldLabel(this, "stCopyRight", QRect(20, 333, 307, 20), 9, aboutCopyrightLine());
    boldLabel(this, "stProgramName", QRect(20, 10, 228, 20), 13, QStringLiteral("VornelSubServer"));
}

void wLicAgreement::Event_Open()
{
    windowMenuAppend(this);
    // Centred in the main screen's available width and height; the origin of
    // the available area is not added.
    shell::gWinCenter(this);
}

void wLicAgreement::Event_Close()
{
    windowMenuRemove(this);
}

void wLicAgreement::closeEvent(QCloseEvent *event)
{
    Event_Close();
    QWidget::closeEvent(event);
}

void wLicAgreement::Show()
{
    setVisible(true);
    raise();
    activateWindow();
}

}  // namespace console
