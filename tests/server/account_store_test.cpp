// SPDX-License-Identifier: MIT
// The account operations of the store that the console's account list and
// editor use, on a real store.
#include "server/gqord.h"
#include "server/qord_store.h"
#include "tests/server/server_fixture.h"

namespace {

using server::SqlValue;
namespace store = server::store;

class AccountStoreTest : public servertest::ServerFixture {
protected:
    qint64 add(const QString &username)
    {
        EXPECT_TRUE(store::InsertAccount(db(), {username, QStringLiteral("pw"), QStringLiteral("2009-03-04 05:06:07"),
                                                username.toUpper(), QString(), QStringLiteral("0.0.0.0")}));
        EXPECT_TRUE(db().Commit());
        return db().LastRowID();
    }
    qint64 count(const char *sql)
    {
        const auto r = db().SQLSelect(QString::fromLatin1(sql));
        return r ? r->rows[0][0].toInteger() : -1;
    }
};

TEST_F(AccountStoreTest, ListIsOrderedByTheTextOfTheId)
{
    for (int i = 2; i <= 10; ++i)
        add(QStringLiteral("u%1").arg(i));
    const auto list = store::AccountList(db());
    ASSERT_TRUE(list);
    QStringList ids;
    for (const store::AccountRow &row : *list)
        ids << row.id.toText();
    EXPECT_EQ(ids, (QStringList{"1", "10", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST_F(AccountStoreTest, RowIsFoundByTheIdOrItsText)
{
    const qint64 id = add("anna");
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
    ASSERT_TRUE(db().SQLExecute("CREATE TRIGGER refuse BEFORE DELETE ON qord1user "
                                "BEGIN SELECT RAISE(ABORT, 'account kept'); END"));
    ASSERT_TRUE(db().Commit());

    EXPECT_FALSE(store::DeleteAccount(db(), anna));
    EXPECT_EQ(db().ErrorMessage(), "account kept");
    EXPECT_EQ(db().LastStatementSQL(), "DELETE FROM qord1user WHERE id = ?");
    EXPECT_FALSE(db().InTransaction());
    EXPECT_TRUE(store::FindAccountRow(db(), anna));
    EXPECT_EQ(count("SELECT count(*) FROM qord1note"), 1); // the notes came back
}

} // namespace
