// SPDX-License-Identifier: MIT
#include "console/wserver.h"

#include "console/accessibility.h"
#include "console/clamp.h"
#include "console/console_font.h"
#include "console/port_text.h"
#include "console/waccountmod.h"
#include "controls/bevel_button.h"
#include "controls/cactivitybar.h"
#include "controls/cbundleresourcecanvas.h"
#include "controls/cgrowicon.h"
#include "controls/citems.h"
#include "controls/cslideswitch.h"
#include "controls/ggraph.h"
#include "controls/glbox.h"
#include "discovery/gbonjour.h"
#include "server/context.h"
#include "server/gqord.h"
#include "server/qord_store.h"
#include "server/server.h"
#include "server/service.h"
#include "server/userlist.h"
#include "shell/gapp.h"
#include "shell/gprefs.h"
#include "shell/gxml.h"
#include "shell/window/gwindow.h"
#include "shell/window/menumain.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <cstdio>
#include <limits>
#include <memory>

namespace console {

namespace {

constexpr int kRefreshPeriodMs = 15000;
// One frame per 50 ms, so at most about 20 lamp repaints a second.
constexpr int kLampFrameMs = 50;
// The dynamic property in which makeControl() keeps a row's index and by which control() finds it
// again.
const char *const kIndexProperty = "Index";

wServer *g_window = nullptr;
wServer::Hooks &configuredHooks()
{
    static wServer::Hooks hooks = wServer::realHooks();
    return hooks;
}
server::cNoteService *&configuredService()
{
    static server::cNoteService *service = nullptr;
    return service;
}

// A port that cannot be taken is said on standard error, once per attempt;
// the server lamp shows it too.
void reportListenFailure(const server::cNoteService::Listening &result)
{
    const QByteArray line = QStringLiteral("VornelSubServer: cannot listen on port %1: %2\n")
                                .arg(result.failedPort)
                                .arg(result.reason)
                                .toUtf8();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

void applyText(QWidget *w, const ControlRow &row)
{
    // A row with pixel size 0 keeps the widget's default font; the colour is applied either way.
    if (row.pixelSize > 0)
        w->setFont(consoleFont(row.pixelSize, row.bold));
    setTextColour(w, QColor::fromRgba(row.colour));
}

} // namespace

// quitRequest is not set here, and closeEvent() tests for it before calling.
wServer::Hooks wServer::realHooks()
{
    Hooks h;
    h.bonjourRegister = &discovery::gBonjourRegister;
    h.bonjourUnregister = &discovery::gBonjourUnregister;
    h.prefSave = &shell::gPrefSave;
    return h;
}

// The constructor copies the hooks into the window, so a call made while a window exists takes
// effect only for the next one.
void wServer::setHooks(Hooks hooks)
{
    configuredHooks() = std::move(hooks);
}

void wServer::setService(server::cNoteService *service)
{
    configuredService() = service;
}

server::cServer &wServer::ssServer()
{
    return m_service.NoteListener();
}

server::cUserListServer &wServer::ssUserList()
{
    return m_service.UserListListener();
}

wServer &wServer::instance()
{
    // The pointer is set before any control exists, so code that runs during the building and asks
    // for the window finds this one instead of starting a second. The three steps depend on each
    // other: opening needs all controls, and Event_Open() needs them opened.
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

// The destructor clears g_window, so the next instance() builds a new window. With no window this
// deletes a null pointer, which does nothing.
void wServer::release()
{
    delete g_window;
}

wServer::wServer() : m_hooks(configuredHooks()), m_service(*configuredService())
{
    Layout();
    m_lampFrame = new QTimer(this);
    m_lampFrame->setSingleShot(true);
    m_lampFrame->setInterval(kLampFrameMs);
    connect(m_lampFrame, &QTimer::timeout, this, [this] {
        cvDatabase->update();
        cvServer->update();
        cvConnection->update();
    });
}

wServer::~wServer()
{
    if (g_window == this)
        g_window = nullptr;
}

void wServer::Layout()
{
    installConsoleAccessibility();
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
    // The order of the table counts. The page panel's row must precede the rows that lie on its
    // pages, because without pp they land on m_content instead. Later rows are also raised above
    // earlier ones.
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
    case ControlKind::UserListListener:
        // The service's listeners, which listen while the window says so.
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
        else if (name == QLatin1String("stListenFailure"))
            stListenFailure = label;
        else if (name == QLatin1String("stPortNote"))
            stPortNote = label;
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
        // A click takes effect when the button goes down; the second press
        // of a double-click is no click of its own.
        connect(lbList, &QTableWidget::cellPressed, this, &wServer::lbList_CellClick);
        connect(lbList, &QTableWidget::currentCellChanged, this,
                [this](int row, int column, int, int) { lbList_CellGotFocus(row, column); });
        connect(lbList, &QTableWidget::cellDoubleClicked, this, [this](int, int) { lbList_DoubleClick(); });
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
        connect(button, &controls::cAquaBevelButton::Pressed, this,
                add ? &wServer::abbAdd_Pressed : &wServer::abbRemove_Pressed);
        w = button;
        break;
    }
    case ControlKind::CheckBox: {
        auto *box = new QCheckBox(text, parent);
        box->setChecked(false);
        applyText(box, row);
        const bool runAtStart = name == QLatin1String("cbRunAtStart");
        (runAtStart ? cbRunAtStart : cbDebugLog) = box;
        // Also when the window sets the value: the handler writes nothing
        // until the window has opened.
        connect(box, &QCheckBox::toggled, this,
                runAtStart ? &wServer::cbRunAtStart_Action : &wServer::cbDebugLog_Action);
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
        const bool port = name == QLatin1String("efBonjourPort");
        (port ? efBonjourPort : efBonjourName) = field;
        // Only what can be a port: whole numbers up to 65535.
        if (port)
            field->setValidator(new cPortValidator(field));
        // textChanged follows every change of the text, the window's own too.
        connect(field, &QLineEdit::textChanged, this,
                port ? &wServer::efBonjourPort_TextChange : &wServer::efBonjourName_TextChange);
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
    w->raise(); // the later control lies above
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
    // The search goes through all levels, so pictures on the three pages are found too.
    for (auto *canvas : findChildren<controls::cBundleResourceCanvas *>())
        canvas->Event_Open();
}

// A negative index finds only a control that carries no index. With index 2, only a control of
// that name whose property is 2 matches; one without the property is passed over.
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
    // The items mark the page that shows; the keyboard reaches them by Tab.
    auto *pages = new QActionGroup(tb);
    pages->setExclusive(true);
    auto item = [this, pages](const QString &name, const char *picture) {
        const QImage icon = controls::gGraphBundlePng2Picture(QString::fromLatin1(picture), controls::kPictureWithMask);
        QAction *a = tb->addAction(controls::gGraphBundleIcon(QString::fromLatin1(picture)), name);
        Q_UNUSED(icon);
        a->setObjectName(name);
        a->setCheckable(true);
        pages->addAction(a);
        // Checked without a click (the accessibility bus toggles it): that
        // page too.
        connect(a, &QAction::toggled, this, [this, name](bool on) {
            if (on)
                DoToolbarButton(name);
        });
        if (QWidget *button = tb->widgetForAction(a))
            button->setFocusPolicy(Qt::TabFocus);
        return a;
    };
    tbRun = item(QStringLiteral("Run"), "tbiconrunx.png");
    tbPrefs = item(QStringLiteral("Preferences"), "tbiconprefsx.png");
    tb->addSeparator(); // the item of style 1
    tbUsers = item(QStringLiteral("Users"), "tbiconuserx.png");
    // The item of style 6: the room that is left.
    auto *space = new QWidget(tb);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tb->addWidget(space);
}

void wServer::markShownPage()
{
    const int page = PageShown();
    tbRun->setChecked(page == kRunPage);
    tbPrefs->setChecked(page == kPrefsPage);
    tbUsers->setChecked(page == kUsersPage);
}

void wServer::setKeyboardOrder()
{
    // Each page's controls in reading order, then the toolbar; the controls
    // of the pages not shown are passed over.
    QList<QWidget *> order{swListenSwitch, cbRunAtStart, efBonjourName, efBonjourPort, lbList, abbAdd, abbRemove};
    for (QAction *a : {tbRun, tbPrefs, tbUsers})
        if (QWidget *button = tb->widgetForAction(a))
            order << button;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    abbAdd->setFocusPolicy(Qt::TabFocus);
    abbRemove->setFocusPolicy(Qt::TabFocus);
    // Return on a selected account opens it, as a double-click does.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        new QShortcut(
            QKeySequence(key), lbList, this, [this] { lbList_DoubleClick(); }, Qt::WidgetShortcut);
}

void wServer::tb_Action(QAction *item)
{
    if (item)
        DoToolbarButton(item->objectName());
}

// An unknown name changes nothing. Choosing the page already shown emits no currentChanged, so
// pp_Change() does not run: pressing Users on the users page does not reload the list.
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
    markShownPage();
    switch (value) {
    case kRunPage:
        DoValue2Global();
        break;
    case kPrefsPage:
        DoGlobal2Value();
        break;
    case kUsersPage:
        DoValue2Global();
        DoLoadList();
        break;
    default:
        break;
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
    // Set before Event_Open() runs DoLoadList(), which asks the counter to update.
    stItems->Owner = lbList;
}

void wServer::swListenSwitch_HasSwitched(bool on)
{
    notifySwitchState(swListenSwitch);
    runListen(on);
}

void wServer::nameForAccessibility()
{
    auto text = [](const char *key) {
        return shell::gAppLocalizeGet(QLatin1String(key), QStringLiteral("localizable"));
    };
    swListenSwitch->setAccessibleName(text("Listening"));
    setLampDescription(cvDatabase,
                       [this, text] { return text(databaseLamp() ? "Database: open" : "Database: not open"); });
    setLampDescription(cvServer,
                       [this, text] { return text(serverLamp() ? "Server: listening" : "Server: not listening"); });
    setLampDescription(cvConnection, [this, text] {
        if (!serverLamp())
            return text("Activity: not listening");
        return text(activityLamp() ? "Activity: clients connected" : "Activity: no clients");
    });
    abbAdd->setAccessibleName(text("Add account"));
    abbRemove->setAccessibleName(text("Remove account"));
    efBonjourName->setAccessibleName(text("Name"));
    efBonjourPort->setAccessibleName(text("Port"));
    stItems->setAccessibleName(QString()); // reads as its text
    // What only draws: the engraved labels' white copies, the switch's track
    // and overlay (the handle is the switch), the program's picture, and
    // what lies outside the window.
    for (const ControlRow &row : wServerControls()) {
        const bool shadow = row.kind == ControlKind::Label && row.colour == 0xFFFFFFFF;
        const bool drawingOnly = row.kind == ControlKind::SlideWell || row.kind == ControlKind::SliderOverlay ||
                                 row.kind == ControlKind::PictureCanvas || row.page == kNoPage;
        if (shadow || (drawingOnly && row.kind != ControlKind::PagePanel))
            setAccessibleHidden(control(QString::fromLatin1(row.name), row.index));
    }
}

bool wServer::listenSwitch() const
{
    return swListenSwitch && swListenSwitch->Status();
}

// Tells only the switch; the listeners follow when it emits HasSwitched.
void wServer::SwitchListen(bool on)
{
    swListenSwitch->Switch(on);
}

// Starts the listeners without touching the slide switch, under the same guard against overlapping
// runs.
void wServer::DoListenOn()
{
    runListen(true);
}

void wServer::DoListenOff()
{
    runListen(false);
}

// Carries out one request at a time, then the last one that arrived meanwhile. If "off" and then
// "on" come in while an "on" is running, the second overwrites the first, and the loop makes one
// more pass, with "on".
void wServer::runListen(bool on)
{
    // The registration lets the event loop run; a switch event it delivers
    // waits for the running one to finish. Only the last such request counts.
    if (m_listenBusy) {
        // The caller gets control back before its request has been carried out; the outer call
        // does that on its next pass.
        m_listenPending = on;
        return;
    }
    m_listenBusy = true;
    std::optional<bool> next = on;
    while (next) {
        // Cleared before the work starts, so whatever stands here afterwards arrived during this
        // pass.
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
    if (!m_service.Context().db)
        return;
    showListenFailure(std::nullopt);
    const server::cNoteService::Listening result = m_service.ListenOn(shell::gPref().BonjourPort());
    if (!result.ok) {
        reportListenFailure(result);
        showListenFailure(result);
        return;
    }
    const shell::cPreferences &pref = shell::gPref();
    if (m_hooks.bonjourRegister)
        m_hooks.bonjourRegister(pref.BonjourName(), pref.BonjourPort(), shell::gXmlBoolean2YN(pref.BonjourActive()));
    Update();
}

void wServer::showListenFailure(const std::optional<server::cNoteService::Listening> &failure)
{
    if (!failure) {
        stListenFailure->clear();
        return;
    }
    QString text =
        shell::gAppLocalizeGet(QStringLiteral("Cannot listen on port ^0: ^1"), QStringLiteral("localizable"));
    text.replace(QLatin1String("^0"), QString::number(failure->failedPort));
    text.replace(QLatin1String("^1"), failure->reason);
    stListenFailure->setText(text);
    // The switch shows what listens: it goes back to OFF, and listening
    // off follows (the registration goes too).
    swListenSwitch->Switch(false);
    Update();
}

void wServer::StoreState(const QString &line)
{
    stListenFailure->setText(line);
}

void wServer::listenOffNow()
{
    if (m_hooks.bonjourUnregister)
        m_hooks.bonjourUnregister();
    m_service.ListenOff();
    Update();
}

bool wServer::databaseLamp() const
{
    return m_service.Context().db != nullptr;
}

bool wServer::serverLamp() const
{
    return m_service.IsListening();
}

bool wServer::activityLamp() const
{
    return serverLamp() && (!m_service.NoteListener().ActiveConnections().isEmpty() ||
                            !m_service.UserListListener().ActiveConnections().isEmpty());
}

QString wServer::databasePicture() const
{
    return databaseLamp() ? QStringLiteral("green.png") : QStringLiteral("amber.png");
}

QString wServer::serverPicture() const
{
    return serverLamp() ? QStringLiteral("green.png") : QStringLiteral("amber.png");
}

// Amber when either listener is down, green when both listen without a connection, blue when there
// is one.
QString wServer::connectionPicture() const
{
    if (!serverLamp())
        return QStringLiteral("amber.png");
    return activityLamp() ? QStringLiteral("blue.png") : QStringLiteral("green.png");
}

// The timer is started only when idle. Restarting it on each call would keep pushing the repaint
// back under steady traffic. Calls at 0, 10 and 40 ms lead to one repaint, at about 50 ms.
void wServer::Update()
{
    // The note server asks after every record; the lamps show the state when
    // they paint, at most kLampFrameMs apart, so a busy server does not pay a
    // repaint per record. Nothing else in the window shows the server's
    // state, so the rest is not painted again.
    if (!m_lampFrame->isActive())
        m_lampFrame->start();
}

void wServer::UpdateActitivtyAdd()
{
    // Passes 1 where UpdateActitivtySubtract() passes -1, so the two calls have to come in pairs
    // for the bar to balance.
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

void wServer::lbList_Open()
{
    // These two are shared by the list helpers, not kept per list, so they are set before the
    // headers are made.
    controls::gLBoxListFont = QStringLiteral("System");
    controls::gLBoxListFontSize = 13;
    const QString table = QStringLiteral("localizable");
    controls::gLBoxSetHeader(lbList, 0, shell::gAppLocalizeGet(QStringLiteral("ID"), table), controls::kLBoxAlignLeft,
                             2);
    controls::gLBoxSetHeader(lbList, 1, shell::gAppLocalizeGet(QStringLiteral("Username"), table),
                             controls::kLBoxAlignLeft, 2);
}

void wServer::DoLoadList()
{
    lbList->setEnabled(false);
    lbList->setRowCount(0);
    // The store orders the rows by the text of the id, as the list sorts
    // them: "10" before "2". A failed query lists nothing.
    server::cQORDDatabase *db = server::gQORDDatabase();
    const auto accounts = db ? server::store::AccountList(*db) : std::nullopt;
    if (accounts) {
        lbList->setRowCount(int(accounts->size()));
        int r = 0;
        for (const server::store::AccountRow &account : *accounts) {
            lbList->setItem(r, 0, new QTableWidgetItem(account.id.toText()));
            lbList->setItem(r, 1, new QTableWidgetItem(account.username.toText()));
            ++r;
        }
    }
    lbList->setEnabled(true);
    lbList->viewport()->update();
    stItems->Update();
    DoSetRemoveButton(false);
}

// The widget's enabled state and the button's own flag are separate, so both are set to the same
// value before it is redrawn.
void wServer::DoSetRemoveButton(bool enable)
{
    abbRemove->setEnabled(enable);
    abbRemove->setIsEnabled(enable);
    abbRemove->Refresh();
}

// The list allows a single selection, so the top row of the first range is the selected row; -1
// means none.
int wServer::ListIndex() const
{
    const QList<QTableWidgetSelectionRange> ranges = lbList->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void wServer::lbList_CellClick(int row, int column)
{
    Q_UNUSED(row);
    Q_UNUSED(column);
    DoSetRemoveButton(true);
}

void wServer::lbList_CellGotFocus(int row, int column)
{
    // Emptying the list reports a current cell of -1, which must not enable the button.
    if (row >= 0 && column >= 0)
        DoSetRemoveButton(true);
}

void wServer::lbList_DoubleClick()
{
    // The button is disabled only if the sheet really opened; otherwise the selection stays usable
    // for removing.
    if (openEditorForSelection(QStringLiteral("update")))
        DoSetRemoveButton(false);
}

void wServer::abbRemove_Pressed()
{
    openEditorForSelection(QStringLiteral("delete"));
}

bool wServer::openEditorForSelection(const QString &mode)
{
    const int row = ListIndex();
    server::cQORDDatabase *db = server::gQORDDatabase();
    if (row < 0 || !db || !lbList->item(row, 0))
        return false;
    const auto account = server::store::FindAccountRow(*db, lbList->item(row, 0)->text());
    if (!account)
        return false;
    wAccountMod &editor = wAccountMod::instance();
    editor.ShowWithin(this, -1);
    editor.Action = mode;
    editor.efID->setText(account->id.toText());
    editor.efUsername->setText(account->username.toText());
    // A stored form that does not decipher shows no password; the editor
    // keeps it unless the operator types a new one.
    const std::optional<QString> password = server::gQORDDecrypt(account->password.toText());
    editor.PasswordUnreadable = !password;
    editor.efPassword->setText(password.value_or(QString()));
    editor.efName->setText(account->name.toText());
    editor.efEmailaddress->setText(account->emailaddress.toText());
    editor.Init();
    return true;
}

// Needs no selected row and fills no fields.
void wServer::abbAdd_Pressed()
{
    wAccountMod &editor = wAccountMod::instance();
    editor.ShowWithin(this, -1);
    editor.Action = QStringLiteral("insert");
    editor.Init();
}

// Each setter whose value differs from the control's fires that control's change signal, so the
// handlers run in the middle of this.
void wServer::DoGlobal2Value()
{
    const shell::cPreferences &pref = shell::gPref();
    cbDebugLog->setChecked(pref.DebugLog());
    cbRunAtStart->setChecked(pref.RunAtStart());
    efBonjourPort->setText(QString::number(pref.BonjourPort()));
    efBonjourName->setText(pref.BonjourName());
}

// Copies all four fields into the preferences in memory, whichever of them changed. Event_Close()
// calls the hook that saves them.
void wServer::DoValue2Global()
{
    // Until the window has opened, the fields do not yet hold the preferences, and copying them
    // would overwrite the stored values with blanks.
    if (!InitOK)
        return;
    shell::cPreferences &pref = shell::gPref();
    pref.SetDebugLog(cbDebugLog->isChecked());
    pref.SetRunAtStart(cbRunAtStart->isChecked());
    pref.SetBonjourPort(portFromText(efBonjourPort->text()));
    pref.SetBonjourName(efBonjourName->text());
}

void wServer::efBonjourPort_TextChange()
{
    DoValue2Global();
    showNextPort();
}

void wServer::stNextBonjourPort_Open()
{
    showNextPort();
}

void wServer::showNextPort()
{
    stNextBonjourPort->setText(nextPortLabel(efBonjourPort->text()));
    // Why a port below 1024 leads to 12330, while one is typed.
    stPortNote->setVisible(portFromText(efBonjourPort->text()) < 1024);
}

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
    markShownPage();
    setKeyboardOrder();
    nameForAccessibility();
    // The switch is the Run page's first control: it has the focus at first.
    swListenSwitch->setFocus(Qt::OtherFocusReason);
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
    // A quit while the account editor is open: the editor goes as its Cancel
    // would take it, nothing written.
    if (wAccountMod *editor = wAccountMod::existing())
        editor->pbCancel_Action();
    Event_Close();
    m_closing = true;
    QWidget::close();
}

// Stops the timer and the listeners first, then saves and takes the window out of the menu and the
// window records.
void wServer::Event_Close()
{
    tmRefresh->stop();
    DoListenOff();
    // Takes the focus from a field still being edited before the preferences are saved.
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
    if (m_hooks.prefSave)
        m_hooks.prefSave();
    // The position is recorded while the window is still registered under its name.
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

// The server's reports go through existing(), so they never create a window: before the window is
// built or after its release they have no effect.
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
    // With no window the run page is reported, the same answer wServer::PageShown() gives before
    // its panel exists.
    return w ? w->PageShown() : kRunPage;
}

// Unlike the reports above, this and SwitchListen() go through instance() and build the window if
// there is none.
void ServerWindowConsole::Show()
{
    wServer::instance().Show();
}

void ServerWindowConsole::SwitchListen(bool on)
{
    wServer::instance().SwitchListen(on);
}

void ServerWindowConsole::StoreState(const QString &line)
{
    if (wServer *w = wServer::existing())
        w->StoreState(line);
}

} // namespace console
