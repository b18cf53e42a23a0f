// SPDX-License-Identifier: MIT
// The account operations of the store that the console's account list and
// editor use, on a real store.
#include "server/gqord.h"
#include "server/qord_store.h"
#include "tests/server/server_fixture.h"

#include <QDir>
#include <functional>

namespace {

using server::SqlValue;
namespace store = server::store;

// Gives the tests a stored account in one call and one number read by plain SQL, so that a test
// can check the tables without the store function it is testing.
class AccountStoreTest : public servertest::ServerFixture {
protected:
    // Returns the id of the new row. It checks with EXPECT because the ASSERT macros return
    // without a value and do not compile in a function that returns one.
    qint64 add(const QString &username)
    {
        // The password goes in as clear text; the row holds an enciphered form, which the tests
        // read back with gQORDDecrypt.
        EXPECT_TRUE(store::InsertAccount(db(), {username, QStringLiteral("pw"), QStringLiteral("2009-03-04 05:06:07"),
                                                username.toUpper(), QString(), QStringLiteral("0.0.0.0")}));
        // Committed here, so that a test which rolls back later does not lose the account it set
        // up.
        EXPECT_TRUE(db().Commit());
        return db().LastRowID();
    }
    qint64 count(const char *sql)
    {
        // A failed statement gives -1, which no count can be, so it is not mistaken for an empty
        // table. The query must yield at least one row, as count(*) does.
        const auto r = db().SQLSelect(QString::fromLatin1(sql));
        return r ? r->rows[0][0].toInteger() : -1;
    }
};

TEST_F(AccountStoreTest, ListIsOrderedByTheTextOfTheId)
{
    // Nine accounts are added but ten ids are expected below: the store must already hold an
    // account with id 1, and the new ones take 2 to 10.
    for (int i = 2; i <= 10; ++i)
        add(QStringLiteral("u%1").arg(i));
    const auto list = store::AccountList(db());
    ASSERT_TRUE(list);
    QStringList ids;
    for (const store::AccountRow &row : *list)
        ids << row.id.toText();
    // Compared as text, "10" comes before "2" because '1' sorts before '2'; by number it would be
    // last. Ids below 10 alone would not show the difference.
    EXPECT_EQ(ids, (QStringList{"1", "10", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST_F(AccountStoreTest, RowIsFoundByTheIdOrItsText)
{
    const qint64 id = add("anna");
    // The same id is tried as an integer and as text, and both must lead to the same row.
    for (const SqlValue &key : {SqlValue(id), SqlValue(QString::number(id))}) {
        const auto row = store::FindAccountRow(db(), key);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->username.toText(), "anna");
        EXPECT_EQ(server::gQORDDecrypt(row->password.toText()), QStringLiteral("pw"));
        EXPECT_EQ(row->lastconnection.toText(), "0000-00-00 00:00:00");
        EXPECT_EQ(row->lastipnumber.toText(), "0.0.0.0");
        EXPECT_EQ(row->smscredits.toReal(), 0.0);
    }
    EXPECT_FALSE(store::FindAccountRow(db(), SqlValue(999)));
}

TEST_F(AccountStoreTest, UserNamesCompareAsTheRegistrationCompares)
{
    // The name is stored with a capital, so a comparison that ignored case or trailing blanks
    // would find the other two spellings as well.
    add("Anna");
    EXPECT_TRUE(store::UserNameExists(db(), QByteArray("Anna")));
    EXPECT_FALSE(store::UserNameExists(db(), QByteArray("anna")));
    EXPECT_FALSE(store::UserNameExists(db(), QByteArray("Anna ")));
}

TEST_F(AccountStoreTest, UpdateChangesPasswordNameAndAddressOnly)
{
    const qint64 id = add("anna");
    ASSERT_TRUE(store::UpdateAccount(db(), QString::number(id), QStringLiteral("new"), QStringLiteral("Anna B"),
                                     QStringLiteral("a@b.test")));
    // The test commits the update itself, whereas after DeleteAccount the deletion test finds no
    // transaction left open.
    ASSERT_TRUE(db().Commit());
    const auto row = store::FindAccountRow(db(), id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->username.toText(), "anna");
    EXPECT_EQ(server::gQORDDecrypt(row->password.toText()), QStringLiteral("new"));
    EXPECT_EQ(row->name.toText(), "Anna B");
    EXPECT_EQ(row->emailaddress.toText(), "a@b.test");
}

TEST_F(AccountStoreTest, DeleteTakesTheAccountWithTheNotesAddressedToIt)
{
    const qint64 anna = add("anna");
    const qint64 bert = add("bert");
    // Two notes go to anna and one comes from her. The first element names the pair type, so the
    // plain braces after it can be converted to it.
    for (const auto &[from, to] : {std::pair{bert, anna}, {bert, anna}, {anna, bert}})
        ASSERT_TRUE(db().SQLExecute("INSERT INTO qord1note (useridfrom, useridto) VALUES (?, ?)", {from, to}));
    ASSERT_TRUE(db().Commit());

    ASSERT_TRUE(store::DeleteAccount(db(), QString::number(anna)));
    EXPECT_FALSE(db().InTransaction());
    EXPECT_FALSE(store::FindAccountRow(db(), anna));
    EXPECT_EQ(count("SELECT count(*) FROM qord1note"), 1); // the one anna sent stays
}

TEST_F(AccountStoreTest, FailedDeleteUndoesBothStepsAndReportsTheFirstFailure)
{
    const qint64 anna = add("anna");
    ASSERT_TRUE(db().SQLExecute("INSERT INTO qord1note (useridfrom, useridto) VALUES (1, ?)", {anna}));
    // The trigger refuses to delete an account but does not touch notes. RAISE(ABORT) undoes just
    // the failing statement and leaves the transaction open, so notes already deleted come back
    // only through a rollback.
    ASSERT_TRUE(db().SQLExecute("CREATE TRIGGER refuse BEFORE DELETE ON qord1user "
                                "BEGIN SELECT RAISE(ABORT, 'account kept'); END"));
    // The set-up is committed so that the rollback of the failed deletion cannot take the account,
    // the note or the trigger with it.
    ASSERT_TRUE(db().Commit());

    EXPECT_FALSE(store::DeleteAccount(db(), anna));
    EXPECT_EQ(db().ErrorMessage(), "account kept");
    // Message and statement must still be those of the refused deletion, not those of the rollback
    // after it.
    EXPECT_EQ(db().LastStatementSQL(), "DELETE FROM qord1user WHERE id = ?");
    EXPECT_FALSE(db().InTransaction());
    EXPECT_TRUE(store::FindAccountRow(db(), anna));
    EXPECT_EQ(count("SELECT count(*) FROM qord1note"), 1); // the notes came back
}

// The account of a user name as the statement reads it now: the truth that
// the kept answers of FindAccount are held to.
std::optional<store::AccountLogin> readAccount(server::cQORDDatabase &db, const QByteArray &username)
{
    // Reads by plain SQL, past any kept answer. A failed statement and a missing name both give no
    // value, and the password is returned in its stored form.
    const auto r = db.SQLSelect("SELECT id, password FROM qord1user WHERE username = ?", {username});
    if (!r || r->rows.isEmpty())
        return std::nullopt;
    return store::AccountLogin{qint32(r->rows[0][0].toInteger()), r->rows[0][1].toUtf8()};
}

// Every way the user table changes, with user names looked up before and
// in between (found, missing, another case, a trailing blank): each look-up
// after it answers as the statement does, and none repeats an answer that
// the change made wrong.
TEST_F(AccountStoreTest, KeptLoginsAnswerAsTheStoreAfterEveryChange)
{
    using Change = std::function<void(server::cQORDDatabase & db, qint64 anna)>;
    // At the first look-ups just "anna" and "bert" exist. "carl" is missing until a case registers
    // it, which makes a kept "no such account" wrong.
    const QByteArray names[] = {"anna", "Anna", "anna ", "carl", "bert"};
    struct Case {
        const char *what;
        Change change;
    };
    const Case cases[] = {
        {"a registration",
         [](auto &db, qint64) {
             ASSERT_TRUE(store::InsertAccount(
                 db, {QByteArray("carl"), "pw", "2009-03-04 05:06:07", QByteArray(), QByteArray(), "0.0.0.0"}));
         }},
        {"a password change",
         [](auto &db, qint64) { ASSERT_TRUE(store::UpdatePassword(db, "anna", server::gQORDEncrypt("new"))); }},
        {"a stored form that does not decipher",
         [](auto &db, qint64) { ASSERT_TRUE(store::UpdatePassword(db, "anna", "not base64!")); }},
        {"the editor's change",
         [](auto &db, qint64 anna) {
             ASSERT_TRUE(store::UpdateAccount(db, QString::number(anna), "new", QByteArray("A"), QByteArray()));
         }},
        {"the editor's deletion", [](auto &db, qint64 anna) { ASSERT_TRUE(store::DeleteAccount(db, anna)); }},
        {"a contact change",
         [](auto &db, qint64) { ASSERT_TRUE(store::UpdateContact(db, "anna", "Anna B", "a@b.test")); }},
        {"a registration rolled back",
         [](auto &db, qint64) {
             ASSERT_TRUE(db.Begin());
             ASSERT_TRUE(store::InsertAccount(
                 db, {QByteArray("carl"), "pw", "2009-03-04 05:06:07", QByteArray(), QByteArray(), "0.0.0.0"}));
             // This look-up finds carl inside the transaction. The rollback removes the row, so
             // the answer must not outlive it.
             ASSERT_TRUE(store::FindAccount(db, "carl")); // read inside, as a login in the same pass would
             ASSERT_TRUE(db.Rollback());
         }},
        {"a password change rolled back to its savepoint",
         [](auto &db, qint64) {
             ASSERT_TRUE(db.Begin());
             ASSERT_TRUE(db.Savepoint("change"));
             ASSERT_TRUE(store::UpdatePassword(db, "anna", server::gQORDEncrypt("new")));
             ASSERT_TRUE(store::FindAccount(db, "anna"));
             // Returning to the savepoint undoes the update but keeps the transaction open. The
             // commit that follows must not make the password read in between valid again.
             ASSERT_TRUE(db.RollbackToSavepoint("change"));
             ASSERT_TRUE(db.Commit());
         }},
        {"a deletion whose commit failed",
         [](auto &db, qint64 anna) {
             ASSERT_TRUE(db.SQLExecute("PRAGMA foreign_keys=ON"));
             // A deferred reference is checked at COMMIT, so the DELETE itself succeeds and the
             // commit fails, leaving anna in place.
             ASSERT_TRUE(db.SQLExecute("CREATE TABLE child (parent INTEGER REFERENCES qord1user (id) DEFERRABLE "
                                       "INITIALLY DEFERRED)"));
             ASSERT_TRUE(db.SQLExecute("INSERT INTO child VALUES (?)", {anna}));
             ASSERT_TRUE(db.Commit());
             EXPECT_FALSE(store::DeleteAccount(db, anna));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A store of its own.
        TearDown();
        // The files are removed between TearDown and SetUp, while the fixture is down. The
        // framework's own TearDown then matches the last SetUp.
        ASSERT_TRUE(QDir(env.path("data")).removeRecursively());
        SetUp();
        const qint64 anna = add("anna");
        add("bert");
        // These look-ups give the store answers to keep; without them no later answer could be out
        // of date.
        for (const QByteArray &name : names)
            store::FindAccount(db(), name);
        c.change(db(), anna);
        // An ASSERT that fails inside the lambda leaves just the lambda, so the test has to stop
        // here.
        ASSERT_FALSE(HasFatalFailure());
        for (const QByteArray &name : names) {
            const auto expected = readAccount(db(), name);
            EXPECT_EQ(store::FindAccount(db(), name), expected) << name.constData();
            // AccountId reports a missing account as 0.
            EXPECT_EQ(store::AccountId(db(), name), expected ? expected->id : 0) << name.constData();
        }
        ASSERT_TRUE(db().Commit());
    }
}

// The kept answers stay within their bound, and a new count of changes
// makes every one of them unknown.
TEST(AccountLogins, BoundedAndGoneWithTheCount)
{
    store::AccountLogins logins;
    // Ten names more than fit, so the bound has to act before the loop ends.
    const qsizetype names = store::AccountLogins::kCapacity + 10;
    for (qsizetype i = 0; i < names; ++i) {
        logins.Keep(QByteArray::number(i), 7, store::AccountLogin{qint32(i), "x"});
        ASSERT_LE(logins.size(), store::AccountLogins::kCapacity);
    }
    const QByteArray last = QByteArray::number(names - 1);
    ASSERT_NE(logins.Find(last, 7), nullptr);
    // Find returns a pointer to an optional: null means unknown, an empty optional means known to
    // be missing. Hence the two dereferences.
    EXPECT_EQ(**logins.Find(last, 7), (store::AccountLogin{qint32(names - 1), "x"}));
    EXPECT_EQ(logins.Find(last, 8), nullptr);
    logins.Keep("none", 8, std::nullopt);
    // Keeping an answer under count 8 drops those of count 7, so one remains.
    EXPECT_EQ(logins.size(), 1);
    ASSERT_NE(logins.Find("none", 8), nullptr);
    EXPECT_FALSE(logins.Find("none", 8)->has_value());
    EXPECT_EQ(logins.Find(last, 8), nullptr);
}

// An answer read from memory leaves the connection as the statement does:
// no error, the statement the last one.
TEST_F(AccountStoreTest, KeptLoginLeavesTheConnectionAsTheStatementDoes)
{
    add("anna");
    ASSERT_TRUE(store::FindAccount(db(), "anna"));
    // Fails on purpose, to leave an error that the next look-up has to clear.
    EXPECT_FALSE(db().SQLExecute("SELECT nosuch FROM qord1user"));
    ASSERT_NE(db().ErrorCode(), 0);
    ASSERT_TRUE(store::FindAccount(db(), "anna"));
    EXPECT_EQ(db().ErrorCode(), 0);
    EXPECT_EQ(db().ErrorMessage(), "");
    EXPECT_EQ(db().LastStatementSQL(), "SELECT id, password FROM qord1user WHERE username = ?");
}

// A look-up that fails is not kept: the next one reads the store again.
TEST_F(AccountStoreTest, FailedLookUpIsNotKept)
{
    add("anna");
    // The variable has the name of the namespace alias, but before :: a variable is not
    // considered, so store::FindAccount still means the function.
    server::cQORDDatabase &store = db();
    ASSERT_TRUE(store.SQLExecute("ALTER TABLE qord1user RENAME TO hidden"));
    EXPECT_FALSE(store::FindAccount(store, "anna"));
    // The empty result alone would also fit a missing account; the error code shows that the
    // look-up failed.
    EXPECT_NE(store.ErrorCode(), 0);
    ASSERT_TRUE(store.SQLExecute("ALTER TABLE hidden RENAME TO qord1user"));
    EXPECT_TRUE(store::FindAccount(store, "anna"));
    ASSERT_TRUE(store.Commit());
}

} // namespace
