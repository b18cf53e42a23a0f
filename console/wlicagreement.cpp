// SPDX-License-Identifier: MIT
#include "console/wlicagreement.h"

#include "console/about_texts.h"
#include "console/console_font.h"
#include "console/menu_window.h"
#include "console/wserver.h"
#include "shell/window/gwindow.h"
#include "shell/window/menumain.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>

namespace console {

namespace {

// Keeps at most one licence viewer alive and ties its Window-menu entry to that life. The static
// QPointer turns null by itself when the window is destroyed, so instance() builds a new viewer
// after the old one has gone, and existing() cannot hand out a dangling pointer. Construction
// makes the content area, fills it, adds the menu entry, centres the window and shows it. Closing
// takes the entry out, and the destructor repeats that removal.
QPointer<wLicAgreement> &theViewer()
{
    static QPointer<wLicAgreement> viewer;
    return viewer;
}

// The parent owns the label. Plain-text format keeps a "<" in the text from being read as markup.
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

} // namespace

wLicAgreement *wLicAgreement::instance()
{
    if (!theViewer())
        theViewer() = new wLicAgreement(wServer::existing());
    return theViewer();
}

wLicAgreement *wLicAgreement::existing()
{
    return theViewer();
}

wLicAgreement::wLicAgreement(QWidget *owner)
    // A floating window: a utility window that stays in front of the
    // program's main window, whose child window it is.
    : QMainWindow(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                             Qt::WindowMinimizeButtonHint)
{
    setObjectName(QStringLiteral("wLicAgreement"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("End User License Agreement"));
    m_content = installMenuAndContent(this, QSize(340, 360));
    CreateControls();
    Event_Open();
    setVisible(true);
}

wLicAgreement::~wLicAgreement()
{
    // A viewer that goes without being closed (at program end) takes its
    // entry with it too.
    shell::gAppWindowMenuRemove(this);
}

void wLicAgreement::CreateControls()
{
    auto *text = new QPlainTextEdit(m_content);
    text->setObjectName(QStringLiteral("EUL"));
    text->setGeometry(20, 42, 307, 282);
    text->setFont(consoleFont(9, false));
    text->setReadOnly(true);
    // The text is read-only, so Tab is free to move the focus on.
    text->setTabChangesFocus(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setFrameShape(QFrame::Box);
    text->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Fixed colours for both paper and text, so that a dark desktop palette cannot change just one
    // of them.
    QPalette palette = text->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    text->setPalette(palette);
    text->setPlainText(licenceAgreementText());

    boldLabel(m_content, "stCopyRight", QRect(20, 333, 307, 20), 9, aboutCopyrightLine());
    boldLabel(m_content, "stProgramName", QRect(20, 10, 228, 20), 13, QStringLiteral("VornelSubServer"));
}

void wLicAgreement::Event_Open()
{
    shell::gAppWindowMenuAppend(this);
    // Centred in the main screen's available width and height; the origin of
    // the available area is not added.
    shell::gWinCenter(this);
}

void wLicAgreement::Event_Close()
{
    shell::gAppWindowMenuRemove(this);
}

void wLicAgreement::closeEvent(QCloseEvent *event)
{
    Event_Close();
    QMainWindow::closeEvent(event);
}

void wLicAgreement::Show()
{
    // Raising only changes the stacking order; activating is what asks for the keyboard focus.
    setVisible(true);
    raise();
    activateWindow();
}

} // namespace console
