// SPDX-License-Identifier: MIT
#include "console/wserver.h"

#include "console/clamp.h"
#include "console/console_font.h"
#include "controls/bevel_button.h"
#include "controls/cactivitybar.h"
#include "controls/cbundleresourcecanvas.h"
#include "controls/cgrowicon.h"
#include "controls/citems.h"
#include "controls/cslideswitch.h"
#include "controls/ggraph.h"
#include "controls/glbox.h"
#include "discovery/gbonjour.h"
#include "server/gqord.h"
#include "server/server.h"
#include "server/userlist.h"
#include "shell/gprefs.h"
#include "shell/gxml.h"
#include "shell/window/gwindow.h"
#include "shell/window/menumain.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <cstdio>
#include <limits>
#include <memory>

namespace console {

namespace {

constexpr int kMaximumSocketsConnected = 100;
constexpr int kMinimumSocketsAvailable = 200;
constexpr int kRefreshPeriodMs = 15000;
const char *const kIndexProperty = "Index";

wServer *g_window = nullptr;
wServer::Hooks &configuredHooks()
{
    static wServer::Hooks hooks = wServer::realHooks();
    return hooks;
}
std::optional<QHostAddress> &configuredAddress()
{
    static std::optional<QHostAddress> address;
    return address;
}

// The user-list port follows the note port; a port preference has no upper
// bound, so the sum must not overflow (the listener then refuses the port).
int nextPort(qint32 port)
{
    return port < std::numeric_limits<qint32>::max() ? port + 1 : port;
}

// A listener that cannot take its port says so on standard error, once per
// attempt; the server lamp shows it too.
template <typename Listener>
void reportListenFailure(const Listener &listener)
{
    const QString reason = listener.Port < 1 || listener.Port > 65535 ? QStringLiteral("not a port number")
                                                                      : listener.errorString();
    const QByteArray line =
        QStringLiteral("VornelSubServer: cannot listen on port %1: %2\n").arg(listener.Port).arg(reason).toUtf8();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

void applyText(QWidget *w, const ControlRow &row)
{
    if (row.pixelSize > 0)
        w->setFont(consoleFont(row.pixelSize, row.bold));
    setTextColour(w, QColor::fromRgba(row.colour));
}

}  // namespace

wServer::Hooks wServer::realHooks()
{
    Hooks h;
    h.bonjourRegister = &discovery::gBonjourRegister;
    h.bonjourUnregister = &discovery::gBonjourUnregister;
    h.prefSave = &shell::gPrefSave;
    return h;
}

void wServer::setHooks(Hooks hooks)
{
    configuredHooks() = std::move(hooks);
}

void wServer::setListenAddress(const QHostAddress &address)
{
    configuredAddress() = address;
}

wServer &wServer::instance()
{
    if (!g_window) {
        auto *w = new wServer;
        g_window = w;
        w->CreateControls();
        w->openControls();
        w->Event_Open();
    }
    return *g_window;
}

wServer *wServer::existing()
{
    return g_window;
}

void wServer::release()
{
    delete g_window;
}

wServer::wServer() : m_hooks(configuredHooks())
{
    Layout();
}

wServer::~wServer()
{
    if (g_window == this)
        g_window = nullptr;
    // The listeners end their connections while the window still stands,
    // but nobody reaches it any more.
    delete m_ssServer;
    delete m_ssUserList;
}

void wServer::Layout()
{
    setObjectName(QStringLiteral("wServer"));
    auto *bar = new QMenuBar(this);
    shell::MenuMain::instance().installIn(bar);
    setMenuBar(bar);

    // No close box; the size cannot change, so the zoom box changes nothing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setWindowTitle(QStringLiteral("Status"));
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("content"));
    m_content->setFixedSize(kServerWidth, kServerHeight);
    m_content->setAutoFillBackground(true);
    QPalette palette = m_content->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kServerBackColour));
    m_content->setPalette(palette);
    setCentralWidget(m_content);
}

void wServer::CreateControls()
{
    _CreateControls0();
}

void wServer::_CreateControls0()
{
    for (const ControlRow &row : wServerControls()) {
        QWidget *parent = m_content;
        if (row.page != kNoPage && pp)
            parent = pp->widget(row.page);
        makeControl(row, parent);
    }
}

QWidget *wServer::makeControl(const ControlRow &row, QWidget *parent)
{
    const QString name = QString::fromLatin1(row.name);
    const QString text = QString::fromUtf8(row.text);
    QWidget *w = nullptr;
    switch (row.kind) {
    case ControlKind::NoteListener:
        m_ssServer = new server::cServer(this);
        m_ssServer->setObjectName(name);
        m_ssServer->Port = 12330;
        m_ssServer->MinimumSocketsAvailable = 100;
        m_ssServer->MaximumSocketsConnected = 50;
        if (configuredAddress())
            m_ssServer->Address = *configuredAddress();
        return nullptr;
    case ControlKind::UserListListener:
        m_ssUserList = new server::cUserListServer(this);
        m_ssUserList->setObjectName(name);
        m_ssUserList->Port = 0;
        m_ssUserList->MinimumSocketsAvailable = 100;
        m_ssUserList->MaximumSocketsConnected = 50;
        if (configuredAddress())
            m_ssUserList->Address = *configuredAddress();
        return nullptr;
    case ControlKind::RefreshTimer:
        // Runs from the window's making until it closes.
        tmRefresh = new QTimer(this);
        tmRefresh->setObjectName(name);
        tmRefresh->setInterval(kRefreshPeriodMs);
        connect(tmRefresh, &QTimer::timeout, this, &wServer::tmRefresh_Action);
        tmRefresh->start();
        return nullptr;
    case ControlKind::Toolbar:
        tb = new QToolBar(this);
        tb->setObjectName(name);
        tb->setMovable(false);
        tb->setFloatable(false);
        tb->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tb->setIconSize(QSize(32, 32));
        tb->toggleViewAction()->setEnabled(false);
        setContextMenuPolicy(Qt::NoContextMenu);
        addToolBar(Qt::TopToolBarArea, tb);
        connect(tb, &QToolBar::actionTriggered, this, &wServer::tb_Action);
        return nullptr;
    case ControlKind::PagePanel: {
        pp = new QStackedWidget(parent);
        for (int i = 0; i < 3; ++i) {
            auto *page = new QWidget(pp);
            page->setObjectName(QStringLiteral("page%1").arg(i + 1));
            pp->addWidget(page);
        }
        pp->setCurrentIndex(0);
        connect(pp, &QStackedWidget::currentChanged, this, &wServer::pp_Change);
        w = pp;
        break;
    }
    case ControlKind::SlideWell:
        w = swListen = new controls::cSlideWell(parent);
        connect(swListen, &controls::cSlideWell::Open, this, &wServer::swListen_Open);
        break;
    case ControlKind::SlideSwitch:
        w = swListenSwitch = new controls::cSlideSwitch(parent);
        connect(swListenSwitch, &controls::cSlideSwitch::HasSwitched, this, &wServer::swListenSwitch_HasSwitched);
        break;
    case ControlKind::SliderOverlay:
        w = swListenOverlay = new controls::cSliderOverlay(parent);
        break;
    case ControlKind::Label: {
        auto *label = new QLabel(text, parent);
        label->setAlignment(row.alignment);
        label->setWordWrap(row.wordWrap);
        applyText(label, row);
        if (name == QLatin1String("stNextBonjourPort"))
            stNextBonjourPort = label;
        w = label;
        break;
    }
    case ControlKind::PictureCanvas: {
        auto *canvas = new controls::cBundleResourceCanvas(parent);
        canvas->Filename = text;
        canvas->Extension = QStringLiteral("png");
        w = canvas;
        break;
    }
    case ControlKind::Lamp: {
        auto *lamp = new cLamp(parent);
        if (name == QLatin1String("cvServer")) {
            cvServer = lamp;
            lamp->Picture = [this] { return serverPicture(); };
        } else if (name == QLatin1String("cvDatabase")) {
            cvDatabase = lamp;
            lamp->Picture = [this] { return databasePicture(); };
        } else {
            cvConnection = lamp;
            lamp->Picture = [this] { return connectionPicture(); };
        }
        w = lamp;
        break;
    }
    case ControlKind::List: {
        lbList = new QTableWidget(0, 2, parent);
        lbList->setFont(consoleFont(row.pixelSize, false));
        lbList->verticalHeader()->hide();
        lbList->verticalHeader()->setDefaultSectionSize(22);
        lbList->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        lbList->horizontalHeader()->setStretchLastSection(true);
        lbList->setColumnWidth(0, 80);
        lbList->setShowGrid(true);
        lbList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        lbList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        lbList->setSelectionMode(QAbstractItemView::SingleSelection);
        lbList->setSelectionBehavior(QAbstractItemView::SelectRows);
        lbList->setEditTriggers(QAbstractItemView::NoEditTriggers);
        lbList->setDragEnabled(false);
        lbList->setItemDelegate(new controls::cLBoxDelegate(lbList));
        w = lbList;
        break;
    }
    case ControlKind::ItemCounter:
        stItems = new controls::cItems(parent);
        stItems->setText(text);
        stItems->setAlignment(row.alignment);
        applyText(stItems, row);
        connect(stItems, &controls::cItems::Open, this, &wServer::stItems_Open);
        w = stItems;
        break;
    case ControlKind::BevelButton: {
        auto *button = new controls::cAquaBevelButton(parent);
        const bool add = name == QLatin1String("abbAdd");
        button->setType(add ? 20 : 21);
        button->setIsEnabled(true);
        button->setIconColor(Qt::black);
        (add ? abbAdd : abbRemove) = button;
        w = button;
        break;
    }
    case ControlKind::CheckBox: {
        auto *box = new QCheckBox(text, parent);
        box->setChecked(false);
        applyText(box, row);
        (name == QLatin1String("cbRunAtStart") ? cbRunAtStart : cbDebugLog) = box;
        w = box;
        break;
    }
    case ControlKind::EditField: {
        auto *field = new QLineEdit(parent);
        field->setFrame(true);
        applyText(field, row);
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, Qt::white);
        field->setPalette(palette);
        (name == QLatin1String("efBonjourPort") ? efBonjourPort : efBonjourName) = field;
        w = field;
        break;
    }
    case ControlKind::ActivityBar:
        w = cvActivity = new controls::cActivityBar(parent);
        break;
    }
    if (!w)
        return nullptr;
    w->setObjectName(name);
    if (row.index >= 0)
        w->setProperty(kIndexProperty, row.index);
    w->setGeometry(row.rect);
    w->raise();  // the later control lies above
    return w;
}

void wServer::openControls()
{
    // Every control exists before any of them opens, and all have opened
    // before the window does.
    tb_Open();
    swListen->Event_Open();
    lbList_Open();
    stItems->Event_Open();
    stNextBonjourPort_Open();
    abbAdd->Event_Open();
    abbRemove->Event_Open();
    for (auto *canvas : findChildren<controls::cBundleResourceCanvas *>())
        canvas->Event_Open();
}

QWidget *wServer::control(const QString &name, int index) const
{
    for (QWidget *w : findChildren<QWidget *>(name)) {
        const QVariant i = w->property(kIndexProperty);
        if (index < 0 ? !i.isValid() : i.isValid() && i.toInt() == index)
            return w;
    }
    return nullptr;
}

void wServer::tb_Open()
{
    auto item = [this](const QString &name, const char *picture) {
        const QImage icon = controls::gGraphBundlePng2Picture(QString::fromLatin1(picture), controls::kPictureWithMask);
        QAction *a = tb->addAction(QIcon(QPixmap::fromImage(icon)), name);
        a->setObjectName(name);
        return a;
    };
    tbRun = item(QStringLiteral("Run"), "tbiconrunx.png");
    tbPrefs = item(QStringLiteral("Preferences"), "tbiconprefsx.png");
    tb->addSeparator();  // the item of style 1
    tbUsers = item(QStringLiteral("Users"), "tbiconuserx.png");
    // The item of style 6: the room that is left.
    auto *space = new QWidget(tb);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tb->addWidget(space);
}

void wServer::tb_Action(QAction *item)
{
    if (item)
        DoToolbarButton(item->objectName());
}

void wServer::DoToolbarButton(const QString &name)
{
    if (name == QLatin1String("Run"))
        pp->setCurrentIndex(kRunPage);
    else if (name == QLatin1String("Preferences"))
        pp->setCurrentIndex(kPrefsPage);
    else if (name == QLatin1String("Users"))
        pp->setCurrentIndex(kUsersPage);
}

void wServer::pp_Change(int value)
{
    switch (value) {
    case kRunPage: DoValue2Global(); break;
    case kPrefsPage: DoGlobal2Value(); break;
    case kUsersPage:
        DoValue2Global();
        DoLoadList();
        break;
    default: break;
    }
}

int wServer::PageShown() const
{
    return pp ? pp->currentIndex() : kRunPage;
}

void wServer::swListen_Open()
{
    swListen->Connect(swListenSwitch, swListenOverlay);
}

void wServer::stItems_Open()
{
    stItems->Owner = lbList;
}

void wServer::swListenSwitch_HasSwitched(bool on)
{
    runListen(on);
}

bool wServer::listenSwitch() const
{
    return swListenSwitch && swListenSwitch->Status();
}

void wServer::SwitchListen(bool on)
{
    swListenSwitch->Switch(on);
}

void wServer::DoListenOn()
{
    runListen(true);
}

void wServer::DoListenOff()
{
    runListen(false);
}

void wServer::runListen(bool on)
{
    // The registration lets the event loop run; a switch event it delivers
    // waits for the running one to finish. Only the last such request counts.
    if (m_listenBusy) {
        m_listenPending = on;
        return;
    }
    m_listenBusy = true;
    std::optional<bool> next = on;
    while (next) {
        m_listenPending.reset();
        if (*next)
            listenOnNow();
        else
            listenOffNow();
        next = m_listenPending;
    }
    m_listenBusy = false;
}

void wServer::listenOnNow()
{
    if (!server::gQORDDatabase())
        return;
    const qint32 port = shell::gPref().BonjourPort();

    m_ssServer->MaximumSocketsConnected = kMaximumSocketsConnected;
    m_ssServer->MinimumSocketsAvailable = kMinimumSocketsAvailable;
    m_ssServer->Port = port;
    if (!m_ssServer->Listen())
        reportListenFailure(*m_ssServer);

    m_ssUserList->MaximumSocketsConnected = kMaximumSocketsConnected;
    m_ssUserList->MinimumSocketsAvailable = kMinimumSocketsAvailable;
    m_ssUserList->Port = nextPort(port);
    if (!m_ssUserList->Listen())
        reportListenFailure(*m_ssUserList);

    const shell::cPreferences &pref = shell::gPref();
    if (m_hooks.bonjourRegister)
        m_hooks.bonjourRegister(pref.BonjourName(), pref.BonjourPort(), shell::gXmlBoolean2YN(pref.BonjourActive()));
    Update();
}

void wServer::listenOffNow()
{
    if (m_hooks.bonjourUnregister)
        m_hooks.bonjourUnregister();
    m_ssServer->StopListening();
    m_ssUserList->StopListening();
    Update();
}

bool wServer::databaseLamp() const
{
    return server::gQORDDatabase() != nullptr;
}

bool wServer::serverLamp() const
{
    // The user-list listener is asked only when the note listener listens.
    return m_ssServer->IsListening() && m_ssUserList->IsListening();
}

bool wServer::activityLamp() const
{
    return serverLamp() && (!m_ssServer->ActiveConnections().isEmpty() || !m_ssUserList->ActiveConnections().isEmpty());
}

QString wServer::databasePicture() const
{
    return databaseLamp() ? QStringLiteral("green.png") : QStringLiteral("amber.png");
}

QString wServer::serverPicture() const
{
    return serverLamp() ? QStringLiteral("green.png") : QStringLiteral("amber.png");
}

QString wServer::connectionPicture() const
{
    if (!serverLamp())
        return QStringLiteral("amber.png");
    return activityLamp() ? QStringLiteral("blue.png") : QStringLiteral("green.png");
}

void wServer::Update()
{
    // Repaints are coalesced: the lamps show the state when they paint, and
    // the window paints at most once per pass of the event loop.
    cvDatabase->update();
    cvServer->update();
    cvConnection->update();
    update();
}

void wServer::UpdateActitivtyAdd()
{
    cvActivity->ReDraw(0, 0, 0, 1, 0, 0);
    Update();
}

void wServer::UpdateActitivtySubtract()
{
    cvActivity->ReDraw(0, 0, 0, -1, 0, 0);
    Update();
}

int wServer::activityCount() const
{
    return cvActivity->Yellow;
}

void wServer::DoLoadList() {}

void wServer::Show()
{
    m_shown = true;
    show();
    raise();
    activateWindow();
    Update();
}

void wServer::Event_Open()
{
    setVisible(false);
    shell::gAppWindowMenuAppend(this);
    shell::gWinInfoAppend(QStringLiteral("server"), this, 0, 0);
    shell::gWinCoordGet(QStringLiteral("server"), this);
    // Only the stored position survives: the size is the window's own.
    adjustSize();
    setFixedSize(sizeHint());
    setWindowTitle(shell::gPref().BonjourName());
    growicon = new controls::cGrowIcon(this);
    growicon->setParent(this);
    InitOK = false;
    DoToolbarButton(QStringLiteral("Run"));
    DoLoadList();
    DoGlobal2Value();
    InitOK = true;
    Update();
    setVisible(true);
}

void wServer::Close()
{
    if (m_closed)
        return;
    m_closed = true;
    Event_Close();
    m_closing = true;
    QWidget::close();
}

void wServer::Event_Close()
{
    tmRefresh->stop();
    DoListenOff();
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
    if (m_hooks.prefSave)
        m_hooks.prefSave();
    shell::gWinCoordSet(QStringLiteral("server"), this);
    shell::gWinInfoRemove(this);
    shell::gAppWindowMenuRemove(this);
}

void wServer::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    // No close box: a close request of the window manager (Alt+F4, the
    // session ending) is a request to quit the program.
    event->ignore();
    if (m_hooks.quitRequest)
        m_hooks.quitRequest();
}

void ServerWindowConsole::Update()
{
    if (wServer *w = wServer::existing())
        w->Update();
}

void ServerWindowConsole::UpdateActitivtyAdd()
{
    if (wServer *w = wServer::existing())
        w->UpdateActitivtyAdd();
}

void ServerWindowConsole::UpdateActitivtySubtract()
{
    if (wServer *w = wServer::existing())
        w->UpdateActitivtySubtract();
}

void ServerWindowConsole::DoLoadList()
{
    if (wServer *w = wServer::existing())
        w->DoLoadList();
}

int ServerWindowConsole::PageShown() const
{
    const wServer *w = wServer::existing();
    return w ? w->PageShown() : kRunPage;
}

void ServerWindowConsole::Show()
{
    wServer::instance().Show();
}

void ServerWindowConsole::SwitchListen(bool on)
{
    wServer::instance().SwitchListen(on);
}

}  // namespace console
