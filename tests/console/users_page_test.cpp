// SPDX-License-Identifier: MIT
// The Users page: the account list from the note store, its counter, the
// remove button's states and the ways into the account editor.
#include "tests/console/window_fixture.h"

#include "console/waccountmod.h"
#include "controls/bevel_button.h"
#include "controls/citems.h"
#include "server/gqord.h"
#include "server/qord_store.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTest>

using namespace consoletest;
using console::wAccountMod;

namespace {

// Clicks go through real mouse events on the table and buttons, so selection, button states and
// the opening of the editor are tested together. The store is changed directly where a test needs
// the list and the store to disagree.
class UsersPageTest : public WindowTest {
protected:
    // The button has Qt's enabled state and one of its own; it counts as on only when both agree.
    bool removeOn() const { return window->abbRemove->isEnabled() && window->abbRemove->IsEnabled(); }
    // visualItemRect gives viewport coordinates, which is why the mouse events are sent to
    // viewport() and not to the table.
    QPoint cellCentre(int row) const { return window->lbList->visualItemRect(window->lbList->item(row, 1)).center(); }
    void clickRow(int row) { QTest::mouseClick(window->lbList->viewport(), Qt::LeftButton, {}, cellCentre(row)); }
    // A person's double-click: press and release, then the second press
    // as the double-click, and its release.
    void doubleClickRow(int row)
    {
        clickRow(row);
        QTest::mouseDClick(window->lbList->viewport(), Qt::LeftButton, {}, cellCentre(row));
        QTest::mouseRelease(window->lbList->viewport(), Qt::LeftButton, {}, cellCentre(row));
    }
    // A real click in the middle, unlike Press(), which calls the button from code.
    void press(controls::cAquaBevelButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
    }
    // Passing through Run makes the Users page be shown anew, which reloads the list and drops the
    // selection.
    void showUsers()
    {
        window->DoToolbarButton("Run");
        window->DoToolbarButton("Users");
    }
};

TEST_F(UsersPageTest, AnEmptyTableListsNothing)
{
    openEmptyStore();
    openWindow();
    EXPECT_EQ(window->lbList->rowCount(), 0);
    EXPECT_EQ(window->stItems->text(), "No accounts");
    EXPECT_FALSE(removeOn());
}

TEST_F(UsersPageTest, IdsAreOrderedAsTexts)
{
    openEmptyStore();
    // The default account held id 1: the next ones are 2 to 10.
    for (int i = 2; i <= 10; ++i)
        ASSERT_EQ(addAccount(QStringLiteral("user%1").arg(i)), i);
    // Removes 3 to 8, which leaves 2, 9 and 10: enough to tell text order from number order. As
    // texts "10" comes before "2" because '1' sorts before '2'; as numbers it would be last.
    for (int i = 3; i <= 8; ++i)
        ASSERT_TRUE(server::store::DeleteAccount(db(), i));
    openWindow();
    EXPECT_EQ(listColumn(0), (QStringList{"10", "2", "9"}));
    EXPECT_EQ(listColumn(1), (QStringList{"user10", "user2", "user9"}));
    EXPECT_EQ(window->stItems->text(), "3 accounts");
    EXPECT_TRUE(window->lbList->isEnabled());
}

TEST_F(UsersPageTest, TheRemoveButtonFollowsClickReloadAndDoubleClick)
{
    openEmptyStore();
    addAccount("anna", "secret", "Anna A", "anna@example.org");
    addAccount("bert");
    openWindow();
    showUsers();
    EXPECT_EQ(window->stItems->text(), "2 accounts");
    EXPECT_FALSE(removeOn());

    clickRow(1);
    EXPECT_EQ(window->ListIndex(), 1);
    EXPECT_TRUE(removeOn());

    // Showing the page again reloads: no selection, the button off.
    showUsers();
    // -1 stands for no selection.
    EXPECT_EQ(window->ListIndex(), -1);
    EXPECT_FALSE(removeOn());

    // The first click of the pair selects the row and would turn the button on; the double-click
    // has to turn it off again while the editor opens.
    doubleClickRow(0);
    wAccountMod *editor = wAccountMod::existing();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Action, "update");
    EXPECT_EQ(editor->efID->text(), listColumn(0).at(0));
    EXPECT_EQ(editor->efUsername->text(), "anna");
    // The editor gets the readable password, not the stored form.
    EXPECT_EQ(editor->efPassword->text(), "secret");
    EXPECT_EQ(editor->efName->text(), "Anna A");
    EXPECT_EQ(editor->efEmailaddress->text(), "anna@example.org");
    EXPECT_FALSE(removeOn());
    // Cancel only closes: the row stays selected, the button off.
    editor->pbCancel->click();
    EXPECT_EQ(wAccountMod::existing(), nullptr);
    EXPECT_EQ(window->ListIndex(), 0);
    EXPECT_FALSE(removeOn());

    // Row 0 is still selected, but only a new click turns the button back on.
    clickRow(0);
    press(window->abbRemove);
    editor = wAccountMod::existing();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Action, "delete");
    EXPECT_EQ(editor->efUsername->text(), "anna");
    EXPECT_EQ(editor->efPassword->text(), "secret");
    // Opening by the remove button leaves the button on, in contrast to the double-click, and
    // Cancel keeps both it and the selection.
    EXPECT_TRUE(removeOn());
    editor->pbCancel->click();
    EXPECT_TRUE(removeOn());
    EXPECT_EQ(window->ListIndex(), 0);
}

TEST_F(UsersPageTest, NothingOpensWithoutASelectedAccount)
{
    openEmptyStore();
    const qint64 id = addAccount("anna");
    openWindow();
    showUsers();
    // Below the last row: no row, no selection.
    QTest::mouseDClick(window->lbList->viewport(), Qt::LeftButton, {}, QPoint(40, 200));
    EXPECT_EQ(wAccountMod::existing(), nullptr);
    // Press() reaches the handler without the mouse, so the handler has to cope with a missing
    // selection itself.
    window->abbRemove->Press();
    EXPECT_EQ(wAccountMod::existing(), nullptr);

    // A selected row whose account has gone opens nothing either.
    clickRow(0);
    // Deleted behind the list's back: the row is still shown and can be selected, but its account
    // is no longer in the store.
    ASSERT_TRUE(server::store::DeleteAccount(db(), id));
    window->abbRemove->Press();
    doubleClickRow(0);
    EXPECT_EQ(wAccountMod::existing(), nullptr);
}

TEST_F(UsersPageTest, AddOpensAnEmptyEditorAlsoWithoutAStore)
{
    openWindow();
    ASSERT_EQ(server::gQORDDatabase(), nullptr);
    showUsers();
    EXPECT_EQ(window->lbList->rowCount(), 0);
    press(window->abbAdd);
    wAccountMod *editor = wAccountMod::existing();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Action, "insert");
    for (QLineEdit *field :
         {editor->efID, editor->efName, editor->efUsername, editor->efPassword, editor->efEmailaddress})
        EXPECT_TRUE(field->text().isEmpty()) << field->objectName().toStdString();
    EXPECT_EQ(editor->parentWidget(), window);
    // Modal to the server window alone, by keeping its input away: the
    // window's close box and the quit command still come through.
    EXPECT_EQ(editor->windowModality(), Qt::NonModal);
    EXPECT_TRUE(editor->isWindow());
}

// A client's registration while the Users page shows reaches the list at
// once, sorted among the others.
TEST_F(UsersPageTest, ARegistrationAppearsInTheShownList)
{
    openEmptyStore();
    addAccount("anna");
    const quint16 port = openListening();
    ASSERT_TRUE(window->serverLamp());
    showUsers();
    // Checked before the client connects, so that the later change can come only from the
    // registration.
    ASSERT_EQ(listColumn(1), QStringList{"anna"});

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(pumpUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("\x02register:3.1=carl\x04pw\x03");
    QByteArray received;
    ASSERT_TRUE(pumpUntil([&] {
        // Gathers the reply over several calls, since it may come in parts.
        received += client.readAll();
        return received.contains("register:3.1=ok");
    }));
    // No page switch lies between the reply and this check, so the list was refreshed by the
    // registration itself. The order is that of the ids: carl's is the newer one.
    EXPECT_EQ(listColumn(1), (QStringList{"anna", "carl"}));
    EXPECT_EQ(window->stItems->text(), "2 accounts");
    client.abort();
    // Stops the server after the client has dropped its connection, so the port is not held beyond
    // the test.
    window->SwitchListen(false);
}

} // namespace
