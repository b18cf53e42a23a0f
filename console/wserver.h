// SPDX-License-Identifier: MIT
// wServer: the operator's main window, open for as long as the program runs.
// A toolbar brings one of three pages to the front: Run (the listen switch
// and three status lamps), Preferences and Users. The window drives the
// note service (its note listener and user-list listener) and holds the
// 15-second refresh timer. It is the console the note server calls into
// (server::Console).
//
// Every control is a child named as in the control table (wserver_layout.h);
// the members of the "st" label array are all named "st" and carry their
// index in the property "Index".
#pragma once

#include "console/wserver_layout.h"
#include "server/console.h"
#include "server/service.h"

#include <QMainWindow>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QToolBar;

namespace server {
class cNoteService;
class cServer;
class cUserListServer;
} // namespace server

namespace controls {
class cActivityBar;
class cAquaBevelButton;
class cBundleResourceCanvas;
class cGrowIcon;
class cItems;
class cSlideSwitch;
class cSlideWell;
class cSliderOverlay;
} // namespace controls

namespace console {

class cLamp;

class wServer : public QMainWindow, public server::Console {
    Q_OBJECT
public:
    // What the window calls of the other modules.
    struct Hooks {
        std::function<void(const QString &name, qint32 port, const QString &activeFlag)> bonjourRegister;
        std::function<void()> bonjourUnregister;
        std::function<void()> prefSave;
        // A close request of the window manager: the program's quit sequence.
        std::function<void()> quitRequest;
    };
    // The real modules, and no quit request.
    static Hooks realHooks();
    // For the windows made from now on.
    static void setHooks(Hooks hooks);
    // The note service the windows made from now on drive; set before the
    // first window is made. Not owned.
    static void setService(server::cNoteService *service);

    // The one window, built and opened on the first call.
    static wServer &instance();
    // The window, or nullptr while none exists.
    static wServer *existing();
    // Destroys the window (process end, tests).
    static void release();

    ~wServer() override;

    // server::Console.
    // Has the lamps repainted (coalesced: at most one repaint per 50 ms).
    void Update() override;
    void UpdateActitivtyAdd() override;
    void UpdateActitivtySubtract() override;
    void DoLoadList() override;
    int PageShown() const override;
    void Show() override;
    // Switches the listen switch (its HasSwitched follows a change only).
    void SwitchListen(bool on) override;
    // The line goes into the failure text under the lamps.
    void StoreState(const QString &line) override;

    // Listening on and off; each runs whole, one at a time: a request made
    // while one runs (from the registration's event pass) runs after it.
    void DoListenOn();
    void DoListenOff();
    // "Run", "Preferences", "Users": that page to the front; else nothing.
    void DoToolbarButton(const QString &name);
    // The quit sequence's close: listening off, focus cleared, preferences
    // saved, position kept under "server", registry row and Window-menu
    // entry removed; then the window hides. Runs once.
    void Close();

    // The lamps' pictures for the state now.
    QString databasePicture() const;
    QString serverPicture() const;
    QString connectionPicture() const;
    bool databaseLamp() const; // the store is open
    bool serverLamp() const;   // both listeners listen
    bool activityLamp() const; // both listen and either holds a connection

    server::cServer &ssServer();
    server::cUserListServer &ssUserList();
    int activityCount() const;
    bool isShown() const { return m_shown; }
    bool isClosed() const { return m_closed; }
    bool listenSwitch() const;
    bool listenBusy() const { return m_listenBusy; }

    // The remove button on or off (its Enabled and its IsEnabled together).
    void DoSetRemoveButton(bool enable);
    // The preferences into the Preferences page's controls, and back; the
    // way back writes nothing while InitOK is false.
    void DoGlobal2Value();
    void DoValue2Global();
    // The selected row of the account list; -1 when none is selected.
    int ListIndex() const;

    // The control of that name (and index, for "st"), or nullptr.
    QWidget *control(const QString &name, int index = -1) const;

    bool IsListening = false;
    QAction *tbRun = nullptr;
    QAction *tbUsers = nullptr;
    QAction *tbPrefs = nullptr;
    controls::cGrowIcon *growicon = nullptr;
    bool InitOK = false;

    // Controls the window and its neighbours reach by name.
    QTimer *tmRefresh = nullptr;
    QToolBar *tb = nullptr;
    QStackedWidget *pp = nullptr;
    controls::cSlideWell *swListen = nullptr;
    controls::cSlideSwitch *swListenSwitch = nullptr;
    controls::cSliderOverlay *swListenOverlay = nullptr;
    cLamp *cvServer = nullptr;
    cLamp *cvDatabase = nullptr;
    cLamp *cvConnection = nullptr;
    QTableWidget *lbList = nullptr;
    controls::cItems *stItems = nullptr;
    controls::cAquaBevelButton *abbAdd = nullptr;
    controls::cAquaBevelButton *abbRemove = nullptr;
    QCheckBox *cbRunAtStart = nullptr;
    QLabel *stNextBonjourPort = nullptr;
    QLineEdit *efBonjourPort = nullptr;
    QLineEdit *efBonjourName = nullptr;
    controls::cActivityBar *cvActivity = nullptr;
    QCheckBox *cbDebugLog = nullptr;
    // Under the lamps: why the last switch-on did not listen (empty when it did).
    QLabel *stListenFailure = nullptr;
    // Under the port field while its value is below 1024: what is used then.
    QLabel *stPortNote = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    wServer();
    void Layout();
    void CreateControls();
    void _CreateControls0();
    QWidget *makeControl(const ControlRow &row, QWidget *parent);
    void openControls();

    void tmRefresh_Action() { Update(); }
    void tb_Open();
    // The toolbar item of the page that shows is the checked one.
    void markShownPage();
    // The keyboard's way through the pages and the toolbar.
    void setKeyboardOrder();
    // The names the controls read as on the accessibility bus, and what it
    // leaves out.
    void nameForAccessibility();
    void tb_Action(QAction *item);
    void pp_Change(int value);
    void swListen_Open();
    void swListenSwitch_HasSwitched(bool on);
    void lbList_Open();
    void lbList_CellClick(int row, int column);
    void lbList_CellGotFocus(int row, int column);
    void lbList_DoubleClick();
    void stItems_Open();
    void abbAdd_Pressed();
    void abbRemove_Pressed();
    void cbRunAtStart_Action() { DoValue2Global(); }
    void cbDebugLog_Action() { DoValue2Global(); }
    void efBonjourName_TextChange() { DoValue2Global(); }
    void efBonjourPort_TextChange();
    void stNextBonjourPort_Open();
    // The user list's port beside the field, and the note under it.
    void showNextPort();
    // Opens the account editor in that mode ("update", "delete") with the
    // selected row's account; nothing without a selection, a store or the row.
    bool openEditorForSelection(const QString &mode);

    void Event_Open();
    void Event_Close();

    void runListen(bool on);
    void listenOnNow();
    void listenOffNow();
    // The line under the lamps names why listening could not start (the
    // first port not taken; nullopt: no line) and the switch goes back to OFF.
    void showListenFailure(const std::optional<server::cNoteService::Listening> &failure);

    Hooks m_hooks;
    server::cNoteService &m_service;
    QWidget *m_content = nullptr;
    QTimer *m_lampFrame = nullptr;
    bool m_shown = false;
    bool m_closed = false;
    bool m_closing = false;
    bool m_listenBusy = false;
    std::optional<bool> m_listenPending;
};

// The console the note server talks to: every call goes to the one window,
// which Show and SwitchListen make when it does not exist yet; the other
// calls do nothing while there is no window.
class ServerWindowConsole : public server::Console {
public:
    // Has the lamps repainted (coalesced: at most one repaint per 50 ms).
    void Update() override;
    void UpdateActitivtyAdd() override;
    void UpdateActitivtySubtract() override;
    void DoLoadList() override;
    int PageShown() const override;
    void Show() override;
    void SwitchListen(bool on) override;
    void StoreState(const QString &line) override;
};

} // namespace console
