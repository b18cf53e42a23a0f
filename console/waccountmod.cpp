// SPDX-License-Identifier: MIT
#include "console/waccountmod.h"

#include "console/console_font.h"
#include "console/wserver.h"
#include "platform/presenter.h"
#include "server/gqord.h"
#include "server/qord_store.h"
#include "shell/gapp.h"
#include "shell/gxml.h"

#include "console/menu_window.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <array>

namespace console {

namespace {

QPointer<wAccountMod> g_sheet;

const char *const kIndexProperty = "Index";
constexpr QRect kGroupBox{20, 48, 440, 201};

// The five rows of the group box, from the top, each a field and its
// right-aligned label (the label's index in the "st" array). Rectangles are
// in the sheet's coordinates.
struct FieldRow {
    const char *field;
    QRect fieldRect;
    int label;
    const char *caption;
};
constexpr std::array kFieldRows{
    FieldRow{"efID", {161, 87, 66, 22}, 3, "ID"},
    FieldRow{"efName", {161, 113, 268, 22}, 1, "Name"},
    FieldRow{"efUsername", {161, 139, 136, 22}, 0, "Username"},
    FieldRow{"efPassword", {161, 165, 136, 22}, 2, "Password"},
    FieldRow{"efEmailaddress", {161, 191, 268, 22}, 4, "Emailaddress"},
};
// The labels are made in this order of their indexes (so they stack so).
constexpr std::array kLabelOrder{0, 2, 1, 3, 4};
constexpr int kLabelLeft = 54;
constexpr int kLabelWidth = 95;

// A rectangle of the sheet inside the group box.
QRect inGroup(const QRect &sheetRect)
{
    return sheetRect.translated(-kGroupBox.topLeft());
}

struct ModeLayout {
    const char *action;
    const char *heading;
    bool name, username, password, emailaddress;
    const char *save;
};
constexpr std::array kModes{
    ModeLayout{"insert", "New account", true, true, true, true, "Insert"},
    ModeLayout{"update", "Update account", true, false, true, true, "Update"},
    ModeLayout{"delete", "Delete account", false, false, false, false, "Delete"},
};

void showMessage(const QString &text)
{
    platform::ModalBox box;
    box.message = text;
    platform::presenter().present(box);
}

// Keeps the input of one window from reaching it while the sheet is open:
// presses, keys and wheel turns stop, except on its menu bar; a press
// brings the sheet to the front. Unlike Qt's window modality it lets the
// window's close box and the quit command through, so a quit is never lost.
class cParentInputBlock : public QObject {
public:
    cParentInputBlock(QWidget *window, QWidget *sheet) : QObject(sheet), m_window(window), m_sheet(sheet)
    {
        qApp->installEventFilter(this);
    }
    ~cParentInputBlock() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
            break;
        default:
            return false;
        }
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || !m_window || w->window() != m_window)
            return false;
        for (QWidget *p = w; p; p = p->parentWidget())
            if (qobject_cast<QMenuBar *>(p))
                return false;
        if (event->type() == QEvent::MouseButtonPress && m_sheet) {
            m_sheet->raise();
            m_sheet->activateWindow();
        }
        event->accept();
        return true;
    }

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_sheet;
};

} // namespace

wAccountMod &wAccountMod::instance()
{
    if (!g_sheet)
        g_sheet = new wAccountMod;
    return *g_sheet;
}

wAccountMod *wAccountMod::existing()
{
    return g_sheet.data();
}

wAccountMod::wAccountMod()
{
    Layout();
    CreateControls();
    AddMenuHandlers();
}

wAccountMod::~wAccountMod()
{
    if (g_sheet == this)
        g_sheet = nullptr;
}

void wAccountMod::Layout()
{
    setObjectName(QStringLiteral("wAccountMod"));
    // A dialog with a title bar alone: no close box (Cancel and Save close
    // it), no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QString());
    setFixedSize(480, 317);
    setSizeGripEnabled(false);
    // The quit command, Ctrl+Q, here too: the server window's menu bar is
    // not this window's.
    installWindowShortcuts(this);
}

void wAccountMod::CreateControls()
{
    _CreateControls0();
}

void wAccountMod::_CreateControls0()
{
    gb = new QGroupBox(this);
    gb->setObjectName(QStringLiteral("gb"));
    gb->setFont(consoleFont(11, false));
    gb->setGeometry(kGroupBox);

    for (const FieldRow &row : kFieldRows) {
        auto *field = new QLineEdit(gb);
        field->setObjectName(QLatin1String(row.field));
        field->setFont(consoleFont(13, false));
        field->setGeometry(inGroup(row.fieldRect));
        // Black on white while the field takes input; a disabled field keeps
        // the style's disabled look, so it does not seem to take typing.
        QPalette palette = field->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Base, Qt::white);
            palette.setColor(group, QPalette::Text, Qt::black);
        }
        field->setPalette(palette);
        const QLatin1String name(row.field);
        if (name == QLatin1String("efID")) {
            efID = field;
            field->setReadOnly(true);
        } else if (name == QLatin1String("efName")) {
            efName = field;
        } else if (name == QLatin1String("efUsername")) {
            efUsername = field;
        } else if (name == QLatin1String("efPassword")) {
            efPassword = field;
            field->setEchoMode(QLineEdit::Password);
        } else {
            efEmailaddress = field;
        }
    }
    for (int index : kLabelOrder) {
        for (const FieldRow &row : kFieldRows) {
            if (row.label != index)
                continue;
            auto *label = new QLabel(QLatin1String(row.caption), gb);
            label->setObjectName(QStringLiteral("st"));
            label->setProperty(kIndexProperty, index);
            label->setFont(consoleFont(13, false));
            setTextColour(label, Qt::black);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setGeometry(inGroup(QRect(kLabelLeft, row.fieldRect.top(), kLabelWidth, 22)));
            label->raise();
            // The field reads as its label on the accessibility bus.
            QLineEdit *field = gb->findChild<QLineEdit *>(QLatin1String(row.field));
            label->setBuddy(field);
            field->setAccessibleName(shell::gAppLocalizeGet(QLatin1String(row.caption), QStringLiteral("localizable")));
        }
    }

    auto button = [this](const char *name, const char *caption, const QRect &rect) {
        auto *b = new QPushButton(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        b->setFont(consoleFont(13, false));
        b->setGeometry(rect);
        return b;
    };
    pbCancel = button("pbCancel", "Cancel", {248, 277, 100, 20});
    pbCancel->setAutoDefault(false);
    connect(pbCancel, &QPushButton::clicked, this, &wAccountMod::pbCancel_Action);
    pbSave = button("pbSave", "Save", {360, 277, 100, 20});
    pbSave->setDefault(true);
    connect(pbSave, &QPushButton::clicked, this, &wAccountMod::pbSave_Action);

    stAction = new QLabel(QStringLiteral("Action"), this);
    stAction->setObjectName(QStringLiteral("stAction"));
    stAction->setFont(consoleFont(15, true));
    setTextColour(stAction, Qt::black);
    stAction->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    stAction->setGeometry(20, 22, 380, 22);

    // The focus runs through the group box's fields, then the buttons.
    setTabOrder(efName, efUsername);
    setTabOrder(efUsername, efPassword);
    setTabOrder(efPassword, efEmailaddress);
    setTabOrder(efEmailaddress, efID);
    setTabOrder(efID, pbCancel);
    setTabOrder(pbCancel, pbSave);
}

QLabel *wAccountMod::st(int index) const
{
    for (QLabel *label : gb->findChildren<QLabel *>(QStringLiteral("st"))) {
        if (label->property(kIndexProperty).toInt() == index)
            return label;
    }
    return nullptr;
}

void wAccountMod::ShowWithin(QWidget *parent, int facing)
{
    Q_UNUSED(facing);
    QWidget *window = parent ? parent->window() : nullptr;
    // A child window of the parent: the desktop keeps it above the parent.
    setParent(window, windowFlags());
    if (window) {
        // Centred on the parent's frame, but never beyond the screen's edges
        // (the sheet is wider than the server window).
        const QRect frame = window->frameGeometry();
        // The sheet's own frame is taken to be as wide as its parent's.
        const QRect inner = window->geometry();
        const QSize outer = size() + QSize(frame.width() - inner.width(), frame.height() - inner.height());
        QPoint at(frame.left() + (frame.width() - outer.width()) / 2,
                  frame.top() + (frame.height() - outer.height()) / 2);
        if (const QScreen *screen = window->screen()) {
            const QRect room = screen->availableGeometry();
            at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() + 1 - outer.width())));
            at.setY(qBound(room.top(), at.y(), qMax(room.top(), room.bottom() + 1 - outer.height())));
        }
        move(at);
        delete m_block;
        m_block = new cParentInputBlock(window, this);
    }
    show();
    raise();
    activateWindow();
}

void wAccountMod::Init()
{
    for (const ModeLayout &mode : kModes) {
        if (Action != QLatin1String(mode.action))
            continue;
        stAction->setText(QLatin1String(mode.heading));
        setWindowTitle(QLatin1String(mode.heading));
        efID->setEnabled(false);
        efName->setEnabled(mode.name);
        efUsername->setEnabled(mode.username);
        efPassword->setEnabled(mode.password);
        efEmailaddress->setEnabled(mode.emailaddress);
        pbSave->setText(QLatin1String(mode.save));
    }
    if (PasswordUnreadable) {
        efPassword->setPlaceholderText(QStringLiteral("(cannot be read)"));
        efPassword->setToolTip(QStringLiteral("The stored password cannot be read. Leave the field empty to keep it, "
                                              "or type a new password."));
    }
    efName->setFocus(Qt::OtherFocusReason);
    update(0, 0, width(), height());
}

bool wAccountMod::save()
{
    server::cQORDDatabase *db = server::gQORDDatabase();
    if (!db) {
        showMessage(QStringLiteral("The note database is not open: nothing was saved."));
        return false;
    }
    bool ok = true;
    if (Action == QLatin1String("insert")) {
        const server::SqlValue username(efUsername->text());
        // Two accounts of one user name would make its logins ambiguous: the
        // editor refuses the name as a client's registration does.
        if (server::store::UserNameExists(*db, username)) {
            showMessage(QStringLiteral("An account with the user name \"%1\" exists already.").arg(efUsername->text()));
            return false;
        }
        ok =
            server::store::InsertAccount(*db, {username, efPassword->text(), shell::gXmlFromDate(shell::gAppNowLocal()),
                                               efName->text(), efEmailaddress->text(), QStringLiteral("0.0.0.0")});
    } else if (Action == QLatin1String("update")) {
        // A stored password that does not decipher stays as it is unless a
        // new one is typed.
        ok = PasswordUnreadable && efPassword->text().isEmpty()
                 ? server::store::UpdateAccountContact(*db, efID->text(), efName->text(), efEmailaddress->text())
                 : server::store::UpdateAccount(*db, efID->text(), efPassword->text(), efName->text(),
                                                efEmailaddress->text());
    } else if (Action == QLatin1String("delete")) {
        // One transaction: rolled back at its first failure, which it reports.
        ok = server::store::DeleteAccount(*db, efID->text());
    }
    // A failed statement has changed nothing, so the commit that follows in
    // every case holds nothing of it.
    if (!ok) {
        showMessage(db->ErrorMessage());
        // The message box runs the event loop: the quit may have closed the
        // store meanwhile.
        db = server::gQORDDatabase();
    }
    if (db && !db->Commit() && ok)
        showMessage(db->ErrorMessage());
    return true;
}

void wAccountMod::pbSave_Action()
{
    QPointer<wAccountMod> self(this);
    const bool done = save();
    // A message box runs the event loop: the quit sequence may have taken
    // the sheet away meanwhile.
    if (!self || !done)
        return;
    end();
    if (wServer *window = wServer::existing())
        window->DoLoadList();
}

void wAccountMod::pbCancel_Action()
{
    end();
}

void wAccountMod::reject()
{
    pbCancel_Action();
}

void wAccountMod::end()
{
    if (g_sheet == this)
        g_sheet = nullptr;
    // The parent takes input again at once, not when the sheet is deleted.
    delete m_block;
    hide();
    setResult(QDialog::Rejected);
    deleteLater();
}

} // namespace console
