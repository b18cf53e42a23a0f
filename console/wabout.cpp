// SPDX-License-Identifier: MIT
#include "console/wabout.h"

#include "console/about_texts.h"
#include "console/console_font.h"
#include "console/menu_window.h"
#include "console/wlicagreement.h"
#include "controls/cbundleresourcecanvas.h"
#include "controls/ggraph.h"
#include "shell/gapp.h"
#include "shell/window/gwindow.h"
#include "shell/window/menumain.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

namespace console {

const char *const kBuildNumber = "1023";

namespace {

QPointer<wAbout> &theAbout()
{
    static QPointer<wAbout> about;
    return about;
}

enum class Text { Family, ProgramName, Version, Credits, ClientLicences };

// One label of the box. The white copy of each pair is made before its black
// twin, so it lies beneath it and shows only as an edge below the letters.
struct LabelRow {
    const char *name;
    QRect geometry;
    Text text;
    int pixelSize;
    bool bold;
    QRgb colour;
    bool multiLine;
};

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kFooter = 0xFF2B3646;

// In creation (and stacking) order; the logo and the button follow.
const LabelRow kLabels[] = {
    {"stCopy1", QRect(20, 150, 224, 169), Text::Credits, 9, false, kWhite, true},
    {"stTitle1", QRect(20, 32, 122, 36), Text::Family, 24, true, kWhite, true},
    {"stAppVersion1", QRect(20, 60, 224, 20), Text::Version, 11, true, kWhite, false},
    {"stAppVersion0", QRect(20, 59, 224, 20), Text::Version, 11, true, kBlack, false},
    // In the bottom bar: dark on its light blue-grey, to be read.
    {"stLicense", QRect(20, 381, 224, 30), Text::ClientLicences, 9, false, kFooter, true},
    {"stCopy0", QRect(20, 149, 224, 140), Text::Credits, 9, false, kBlack, true},
    {"stTitle0", QRect(20, 30, 220, 36), Text::ProgramName, 24, true, kBlack, true},
};

QString labelText(Text text)
{
    switch (text) {
    case Text::Family:
        return QStringLiteral("Vornel");
    case Text::ProgramName:
        return QStringLiteral("VornelSubServer");
    case Text::Version:
        return wAboutVersionText(QCoreApplication::applicationVersion());
    case Text::Credits:
        return aboutCredits();
    case Text::ClientLicences:
        return aboutClientLicenceNote();
    }
    return QString();
}

QString localized(const char *key)
{
    return shell::gAppLocalizeGet(QLatin1String(key), QStringLiteral("localizable"));
}

} // namespace

QString wAboutVersionText(const QString &longVersion)
{
    return localized("Version") + QLatin1Char(' ') + longVersion + QStringLiteral(" (") + QLatin1String(kBuildNumber) +
           QLatin1Char(')');
}

wAbout *wAbout::instance()
{
    if (!theAbout())
        theAbout() = new wAbout();
    return theAbout();
}

wAbout *wAbout::existing()
{
    return theAbout();
}

wAbout::wAbout()
    // A title bar with the close box alone: no minimise, no zoom, and the
    // fixed size leaves no resize control.
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("wAbout"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_content = installMenuAndContent(this, QSize(260, 420));
    CreateControls();
    AddMenuHandlers();
    Event_Open();
}

wAbout::~wAbout() = default;

void wAbout::CreateControls()
{
    for (const LabelRow &row : kLabels) {
        auto *label = new QLabel(m_content);
        label->setObjectName(QLatin1String(row.name));
        label->setGeometry(row.geometry);
        label->setFont(consoleFont(row.pixelSize, row.bold));
        setTextColour(label, QColor::fromRgb(row.colour));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(row.multiLine);
        label->setText(labelText(row.text));
    }
    // Laid out for a narrower system font: the program's name cannot wrap,
    // so its label grows to show the whole name, up to 10 pixels short of
    // the window's right edge.
    QLabel *title = m_content->findChild<QLabel *>(QStringLiteral("stTitle0"));
    const int needed = title->fontMetrics().horizontalAdvance(title->text()) + 1;
    title->resize(std::clamp(needed, title->width(), m_content->width() - 10 - title->x()), title->height());

    // The maker's logo, read from the bundle at every paint and cut to the
    // canvas.
    auto *logo = new controls::cBundleResourceCanvas(m_content);
    logo->setObjectName(QStringLiteral("cvUlmora"));
    logo->setGeometry(20, 93, 40, 40);
    logo->setFocusPolicy(Qt::NoFocus);
    logo->Filename = QStringLiteral("ulmoralogo");
    logo->Extension = QStringLiteral("png");

    auto *agreement = new QPushButton(localized("Agreement"), m_content);
    agreement->setObjectName(QStringLiteral("bbAgreement"));
    agreement->setGeometry(20, 337, 110, 18);
    agreement->setFont(consoleFont(9, false));
    agreement->setFocusPolicy(Qt::NoFocus);
    agreement->setAutoDefault(false);
    connect(agreement, &QPushButton::clicked, this, &wAbout::bbAgreement_Action);
}

void wAbout::AddMenuHandlers()
{
    // Close window (Ctrl+W) is an action of the box itself
    // (installMenuAndContent); the shared menus' item follows the front
    // window on its own.
}

void wAbout::Event_Open()
{
    shell::gWinCenter(this);
    const QImage picture = controls::gGraphBundlePng2PictureFor(QStringLiteral("qordbb.png"),
                                                                controls::kPictureWithMask, devicePixelRatioF());
    controls::gGraphGrayGradientWindowSurface(m_content, true, picture, -60, 10);
    setWindowTitle(localized("About") + QStringLiteral(" VornelSubServer"));
    setVisible(true);
}

void wAbout::Show()
{
    setVisible(true);
    raise();
    activateWindow();
}

bool wAbout::_miCloseWindow_Action()
{
    close();
    return true;
}

bool wAbout::Event_KeyDown(const QKeyEvent &event)
{
    // Ctrl (Qt's name for the Command key on a Mac) or Alt with W closes
    // the box; Meta (the Mac's Control key) does not. The letter is taken in
    // either case, so Shift may be held too.
    const Qt::KeyboardModifiers mods = event.modifiers();
    if ((mods & (Qt::ControlModifier | Qt::AltModifier)) && event.key() == Qt::Key_W)
        close();
    return false;
}

void wAbout::keyPressEvent(QKeyEvent *event)
{
    Event_KeyDown(*event);
    // Never marked handled: the key goes on as if the box had not seen it.
    event->ignore();
}

void wAbout::bbAgreement_Action()
{
    wLicAgreement::instance()->Show();
}

} // namespace console
