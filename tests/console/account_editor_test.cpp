// SPDX-License-Identifier: MIT
// The account editor end to end: each mode's layout and its row in the
// store afterwards, a user name in use, Save without a store, statement
// failures (rolled back, the first message shown), and clients served while
// the sheet is open.
#include "tests/console/window_fixture.h"

#include "console/waccountmod.h"
#include "controls/bevel_button.h"
#include "server/gqord.h"
#include "server/qord_store.h"

#include "shell/window/menumain.h"
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTest>

using namespace consoletest;
using console::wAccountMod;

namespace {

// Lies after the date addNote gives its notes, so notesTo finds them due whatever the clock says.
constexpr const char *kFarFuture = "2100-01-01 00:00:00";

class AccountEditorTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        openEmptyStore();
    }
    // The editor as the list page opens it: for the row of that user name
    // (double-click: "update", remove button: "delete"), or empty ("insert").
    wAccountMod &openEditor(const QString &mode, const QString &username = QString())
    {
        window->DoToolbarButton("Users");
        if (mode == "insert") {
            window->abbAdd->Press();
        } else {
            const int row = int(listColumn(1).indexOf(username));
            EXPECT_GE(row, 0);
            window->lbList->selectRow(row);
            if (mode == "update")
                emit window->lbList->cellDoubleClicked(row, 0);
            else
                window->abbRemove->Press();
        }
        EXPECT_NE(wAccountMod::existing(), nullptr);
        return *wAccountMod::existing();
    }
    void addNote(qint64 from, qint64 to)
    {
        server::store::NewNote note;
        note.useridfrom = from;
        note.useridto = to;
        note.deliverydate = "2000-01-01 00:00:00";
        note.note = "hello";
        ASSERT_TRUE(server::store::InsertNote(db(), note));
        ASSERT_TRUE(db().Commit());
    }
    int notesTo(qint64 id)
    {
        int count = 0;
        server::store::VisitDueNotes(db(), qint32(id), kFarFuture,
                                     [&count](const server::store::DueNote &) { ++count; });
        return count;
    }
    int notesFrom(qint64 id) { return int(server::store::SentNotes(db(), qint32(id))->size()); }
    QStringList messages() const
    {
        QStringList out;
        for (const platform::ModalBox &box : env.presenter.shown)
            out << box.message;
        return out;
    }
    QString decrypted(const QString &stored) { return server::gQORDDecrypt(stored).value_or("<invalid>"); }
};

// The three modes run one after another in the same window on the same account. In the "insert"
// case openEditor ignores the name "anna" and presses the add button.
TEST_F(AccountEditorTest, EachModeLaysTheSheetOut)
{
    addAccount("anna", "pw");
    openWindow();
    struct Case {
        // The four flags say whether each field can be edited. For "update" they are true, false,
        // true, true: everything but the user name can change.
        const char *mode, *heading, *save;
        bool name, username, password, email;
    } cases[] = {
        {"insert", "New account", "Insert", true, true, true, true},
        {"update", "Update account", "Update", true, false, true, true},
        {"delete", "Delete account", "Delete", false, false, false, false},
    };
    for (const Case &c : cases) {
        wAccountMod &sheet = openEditor(c.mode, "anna");
        EXPECT_EQ(sheet.size(), QSize(480, 317));
        EXPECT_EQ(sheet.stAction->text(), c.heading);
        EXPECT_EQ(sheet.pbSave->text(), c.save);
        EXPECT_FALSE(sheet.efID->isEnabled());
        EXPECT_TRUE(sheet.efID->isReadOnly());
        EXPECT_EQ(sheet.efName->isEnabled(), c.name) << c.mode;
        EXPECT_EQ(sheet.efUsername->isEnabled(), c.username) << c.mode;
        EXPECT_EQ(sheet.efPassword->isEnabled(), c.password) << c.mode;
        EXPECT_EQ(sheet.efEmailaddress->isEnabled(), c.email) << c.mode;
        EXPECT_EQ(sheet.efPassword->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(sheet.pbSave->isDefault());
        // The labels sit beside their fields, in the sheet's coordinates.
        const QPoint groupOrigin = sheet.gb->geometry().topLeft();
        EXPECT_EQ(sheet.st(2)->text(), "Password");
        // The label's geometry is relative to the group box, so the box's origin is added to get
        // sheet coordinates. Label and field then share the top edge 165.
        EXPECT_EQ(sheet.st(2)->geometry().translated(groupOrigin).top(), 165);
        EXPECT_EQ(sheet.efPassword->geometry().translated(groupOrigin), QRect(161, 165, 136, 22));
        // Cancel must remove the sheet at once, with no event loop turn, or the next round would
        // meet the old instance.
        sheet.pbCancel->click();
        EXPECT_EQ(wAccountMod::existing(), nullptr);
    }
    // Cancel wrote nothing.
    EXPECT_EQ(accounts().size(), 1);
}

// No field is required: a sheet saved untouched still makes a row, with a default in each column
// the sheet does not offer.
TEST_F(AccountEditorTest, InsertWithEmptyFieldsAddsAStoredRow)
{
    openWindow();
    wAccountMod &sheet = openEditor("insert");
    sheet.pbSave->click();
    EXPECT_EQ(wAccountMod::existing(), nullptr);
    const QList<QStringList> rows = accounts();
    ASSERT_EQ(rows.size(), 1);
    const QStringList &row = rows.first();
    EXPECT_EQ(row.at(1), "");
    // The empty password goes through the same encryption as any other, so it must decrypt to ""
    // and not to "<invalid>".
    EXPECT_EQ(decrypted(row.at(2)), "");
    EXPECT_EQ(row.at(3), "2009-03-04 05:06:07"); // the test clock at Save
    EXPECT_EQ(row.at(4), "0000-00-00 00:00:00");
    EXPECT_EQ(row.at(5), "");
    EXPECT_EQ(row.at(6), "");
    EXPECT_EQ(row.at(7), "0.0.0.0");
    EXPECT_EQ(row.at(8), "");
    EXPECT_EQ(row.at(9), "0");
    // The id assigned by the store appears in the list, which shows that Save also reloaded the
    // page.
    EXPECT_EQ(listColumn(0), QStringList{row.at(0)});
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(AccountEditorTest, InsertThenLogInThroughTheStore)
{
    openWindow();
    wAccountMod &sheet = openEditor("insert");
    QTest::keyClicks(sheet.efName, "Dora D");
    QTest::keyClicks(sheet.efUsername, "dora");
    QTest::keyClicks(sheet.efPassword, "s3cret");
    QTest::keyClicks(sheet.efEmailaddress, "dora@example.org");
    EXPECT_NE(sheet.efPassword->displayText(), "s3cret");
    QTest::keyClick(sheet.efEmailaddress, Qt::Key_Return); // Save is the default button
    EXPECT_EQ(wAccountMod::existing(), nullptr);
    const auto login = server::store::FindAccount(db(), "dora");
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(decrypted(QString::fromLatin1(login->storedPassword)), "s3cret");
    EXPECT_EQ(accounts().first().mid(5, 2), (QStringList{"Dora D", "dora@example.org"}));
    EXPECT_EQ(listColumn(1), QStringList{"dora"});
}

// A user name is in use when it is the same text exactly, as the protocol's
// registration compares it.
TEST_F(AccountEditorTest, AUserNameInUseIsRefused)
{
    addAccount("anna", "pw");
    openWindow();
    wAccountMod &sheet = openEditor("insert");
    sheet.efUsername->setText("anna");
    sheet.pbSave->click();
    // The size is asserted first because first() on an empty list is not allowed.
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().contains("anna"));
    EXPECT_EQ(wAccountMod::existing(), &sheet); // left open to change the name
    EXPECT_EQ(accounts().size(), 1);

    // "Anna" differs from "anna" only in case, so it counts as free. The sheet that was refused is
    // used again, which shows that a refusal leaves it working.
    sheet.efUsername->setText("Anna");
    sheet.pbSave->click();
    EXPECT_EQ(wAccountMod::existing(), nullptr);
    EXPECT_EQ(listColumn(1), (QStringList{"anna", "Anna"}));
}

TEST_F(AccountEditorTest, UpdateKeepsIdAndUserNameAndStoresThePasswordAgain)
{
    const qint64 id = addAccount("anna", "old", "Anna A", "a@example.org");
    // The row as it was before the edit, to compare the columns an update must not touch.
    const QStringList before = accounts().first();
    openWindow();
    wAccountMod &sheet = openEditor("update", "anna");
    // The sheet shows the decrypted password, not the stored text. An update therefore writes the
    // whole password back even when only the name was changed.
    EXPECT_EQ(sheet.efPassword->text(), "old");
    // A change of the disabled user name field cannot reach the store.
    sheet.efUsername->setText("mallory");
    // setText also works on a disabled field, so the user name field now really reads "mallory"
    // when Save runs. The row must keep "anna" regardless.
    sheet.efPassword->setText("new");
    sheet.efName->setText("Anna B");
    sheet.efEmailaddress->setText("");
    sheet.pbSave->click();
    EXPECT_EQ(wAccountMod::existing(), nullptr);
    const QStringList after = accounts().first();
    EXPECT_EQ(after.at(0), QString::number(id));
    EXPECT_EQ(after.at(1), "anna");
    EXPECT_EQ(decrypted(after.at(2)), "new");
    // Columns 3 and 4 are the two dates; an update leaves both alone, including the creation time
    // that an insert takes from the clock.
    EXPECT_EQ(after.mid(3, 2), before.mid(3, 2));
    EXPECT_EQ(after.mid(5, 2), (QStringList{"Anna B", ""}));
    // Everything from column 7 on is outside the sheet and must survive unchanged.
    EXPECT_EQ(after.mid(7), before.mid(7));
}

TEST_F(AccountEditorTest, DeleteTakesTheNotesAddressedToTheAccount)
{
    const qint64 anna = addAccount("anna");
    const qint64 bert = addAccount("bert");
    // Two notes go to anna and one comes from her. After the delete the counts must be 0 and 1,
    // which tells a delete by addressee from one by either end.
    addNote(bert, anna);
    addNote(bert, anna);
    addNote(anna, bert);
    openWindow();
    wAccountMod &sheet = openEditor("delete", "anna");
    sheet.pbSave->click();
    EXPECT_EQ(wAccountMod::existing(), nullptr);
    EXPECT_EQ(listColumn(1), QStringList{"bert"});
    EXPECT_EQ(notesTo(anna), 0);
    EXPECT_EQ(notesFrom(anna), 1); // the notes it sent stay
    EXPECT_TRUE(messages().isEmpty());
}

// The notes go first; when the account's own delete fails, both are undone
// and the message is that failure's.
TEST_F(AccountEditorTest, AFailedDeleteIsRolledBackAndReportsItsFirstFailure)
{
    const qint64 anna = addAccount("anna");
    const qint64 bert = addAccount("bert");
    addNote(bert, anna);
    // In SQLite, RAISE(ABORT) undoes only the statement that fired the trigger and leaves the
    // transaction open. The earlier delete of the notes would therefore stand if the editor did
    // not roll back itself.
    ASSERT_TRUE(db().SQLExecute("CREATE TRIGGER keep_accounts BEFORE DELETE ON qord1user "
                                "BEGIN SELECT RAISE(ABORT, 'accounts are kept'); END"));
    // Committed so that the rollback under test does not remove the trigger along with the
    // editor's changes.
    ASSERT_TRUE(db().Commit());
    openWindow();
    wAccountMod &sheet = openEditor("delete", "anna");
    sheet.pbSave->click();
    EXPECT_EQ(messages(), QStringList{"accounts are kept"});
    // The sheet closes and the list reloads all the same.
    EXPECT_EQ(wAccountMod::existing(), nullptr);
    EXPECT_EQ(listColumn(1), (QStringList{"anna", "bert"}));
    // The note is back, so the first statement was undone together with the failed one.
    EXPECT_EQ(notesTo(anna), 1);
    // An open transaction left behind would make later, unrelated writes part of it.
    EXPECT_FALSE(db().InTransaction());
}

TEST_F(AccountEditorTest, AFailedUpdateShowsTheMessageAndCommitsNothing)
{
    addAccount("anna", "old");
    // Unlike the delete, this save fails at the update of the account row itself.
    ASSERT_TRUE(db().SQLExecute("CREATE TRIGGER frozen BEFORE UPDATE ON qord1user "
                                "BEGIN SELECT RAISE(ABORT, 'frozen account'); END"));
    ASSERT_TRUE(db().Commit());
    openWindow();
    wAccountMod &sheet = openEditor("update", "anna");
    sheet.efPassword->setText("new");
    sheet.pbSave->click();
    EXPECT_EQ(messages(), QStringList{"frozen account"});
    EXPECT_EQ(wAccountMod::existing(), nullptr);
    // The old password still decrypts from the row, so nothing of the edit was kept.
    EXPECT_EQ(decrypted(accounts().first().at(2)), "old");
    EXPECT_FALSE(db().InTransaction());
}

TEST_F(AccountEditorTest, SaveWithoutAStoreWritesNothingAndStaysOpen)
{
    openWindow();
    wAccountMod &sheet = openEditor("insert");
    sheet.efUsername->setText("dora");
    host->CloseStore();
    sheet.pbSave->click();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().contains("not open"));
    EXPECT_EQ(wAccountMod::existing(), &sheet);
    EXPECT_TRUE(sheet.isVisible());
    sheet.pbCancel->click();
    EXPECT_EQ(wAccountMod::existing(), nullptr);
}

// The sheet does not hold up the event loop: a client registers while it
// is open, and a new sheet after it starts empty.
TEST_F(AccountEditorTest, ClientsAreServedWhileTheSheetIsOpen)
{
    // openListening also opens the window, so there is no openWindow call here.
    const quint16 port = openListening();
    ASSERT_TRUE(window->serverLamp());
    wAccountMod &sheet = openEditor("insert");
    sheet.efUsername->setText("typed");
    ASSERT_TRUE(sheet.isVisible());

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QByteArray received;
    // Written before the connection is up; Qt buffers the bytes until then. A hex escape in C++
    // takes in all hex digits that follow, so the character after \x04 must not be one: "\x04ab"
    // would be a single escape, while "\x04pw" is the byte and two letters.
    client.write("\x02register:3.1=carl\x04pw\x03");
    ASSERT_TRUE(pumpUntil([&] {
        // The reply may arrive in pieces, so the bytes are gathered over the calls before the
        // search.
        received += client.readAll();
        return received.contains("register:3.1=ok");
    }));
    // The list behind the sheet has already taken in the new account, and the sheet is still the
    // same one.
    EXPECT_EQ(listColumn(1), QStringList{"carl"});
    EXPECT_EQ(wAccountMod::existing(), &sheet);
    sheet.pbCancel->click();
    // The text "typed" belonged to the cancelled sheet and must not reappear in the new one.
    EXPECT_TRUE(openEditor("insert").efUsername->text().isEmpty());
    client.abort();
    window->SwitchListen(false);
}

// A quit while the sheet is open closes it as Cancel would (nothing
// written) and goes on; the server window's close box and the sheet's own
// Ctrl+Q reach the quit while the sheet keeps the window's other input away.
TEST_F(AccountEditorTest, AQuitWhileTheSheetIsOpenClosesItAsCancel)
{
    console::wServer::Hooks hooks = console::wServer::realHooks();
    hooks.bonjourRegister = {};
    hooks.bonjourUnregister = {};
    hooks.prefSave = [this] { calls << "prefSave"; };
    hooks.quitRequest = [this] { calls << "quitRequest"; };
    console::wServer::setHooks(hooks);
    openWindow();
    window->Show();
    wAccountMod &sheet = openEditor("insert");
    sheet.efUsername->setText("half typed");

    // The window takes no clicks meanwhile, its close box still asks to quit.
    window->DoSetRemoveButton(false);
    QTest::mouseClick(window->abbAdd, Qt::LeftButton);
    EXPECT_EQ(wAccountMod::existing(), &sheet);
    EXPECT_FALSE(window->close());
    EXPECT_EQ(calls, QStringList{"quitRequest"});

    QSignalSpy quit(shell::MenuMain::instance().item("FileQuit"), &QAction::triggered);
    QAction *own = sheet.findChild<QAction *>("quitShortcut");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->shortcut(), QKeySequence("Ctrl+Q"));
    own->trigger();
    EXPECT_EQ(quit.count(), 1);

    window->Close();
    EXPECT_EQ(wAccountMod::existing(), nullptr);
    EXPECT_TRUE(accounts().isEmpty());
    EXPECT_EQ(calls.last(), "prefSave");
}

// The sheet: a dialog with a title and no minimise or maximise box, centred
// on the server window and kept inside the screen.
TEST_F(AccountEditorTest, TheSheetStandsCentredOnItsWindowInsideTheScreen)
{
    openWindow();
    window->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect room = window->screen()->availableGeometry();
    for (const QPoint at : {QPoint(300, 150), QPoint(room.left(), room.top()), QPoint(room.right() - 100, 150)}) {
        window->move(at);
        wAccountMod &sheet = openEditor("insert");
        const Qt::WindowFlags flags = sheet.windowFlags();
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(sheet.windowTitle(), "New account");
        const QRect g = sheet.frameGeometry();
        EXPECT_TRUE(room.contains(g)) << at.x() << "," << at.y();
        const int centre = window->frameGeometry().center().x();
        if (g.left() > room.left() && g.right() < room.right()) {
            EXPECT_LE(std::abs(g.center().x() - centre), 2) << at.x();
        }
        sheet.pbCancel->click();
    }
}

// A field that cannot be edited looks so and the keyboard passes it over.
TEST_F(AccountEditorTest, DisabledFieldsLookDisabledAndTabSkipsThem)
{
    addAccount("anna", "pw", "Anna");
    openWindow();
    window->Show();
    wAccountMod &sheet = openEditor("update", "anna");
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    auto inside = [](QLineEdit *field) {
        return field->grab().toImage().pixel(field->width() - 4, field->height() / 2);
    };
    EXPECT_EQ(inside(sheet.efName), qRgb(255, 255, 255));
    EXPECT_NE(inside(sheet.efUsername), qRgb(255, 255, 255));
    EXPECT_NE(inside(sheet.efID), qRgb(255, 255, 255));
    EXPECT_EQ(QApplication::focusWidget(), sheet.efName);
    QTest::keyClick(sheet.efName, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sheet.efPassword);
    QTest::keyClicks(QApplication::focusWidget(), "x");
    EXPECT_EQ(sheet.efUsername->text(), "anna");
}

// A stored password that does not decipher: the field shows none and says
// so; an update that leaves it empty keeps the stored form and changes name
// and address; a typed one replaces it.
TEST_F(AccountEditorTest, AnUnreadablePasswordIsKeptUnlessANewOneIsTyped)
{
    addAccount("anna", "pw", "Anna", "old@example.org");
    ASSERT_TRUE(server::store::UpdatePassword(db(), "anna", "not a stored form"));
    ASSERT_TRUE(db().Commit());
    openWindow();
    wAccountMod &sheet = openEditor("update", "anna");
    EXPECT_TRUE(sheet.efPassword->text().isEmpty());
    EXPECT_FALSE(sheet.efPassword->placeholderText().isEmpty());
    sheet.efName->setText("Anna B");
    sheet.efEmailaddress->setText("new@example.org");
    sheet.pbSave->click();
    EXPECT_EQ(wAccountMod::existing(), nullptr);
    QStringList row = accounts().front();
    EXPECT_EQ(row[2], "not a stored form");
    EXPECT_EQ(row[5], "Anna B");
    EXPECT_EQ(row[6], "new@example.org");

    wAccountMod &again = openEditor("update", "anna");
    again.efPassword->setText("fresh");
    again.pbSave->click();
    row = accounts().front();
    EXPECT_EQ(decrypted(row[2]), "fresh");
}

} // namespace
