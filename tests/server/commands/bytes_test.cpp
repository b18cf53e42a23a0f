// SPDX-License-Identifier: MIT
// Text fields are bytes: a client's text in another encoding than UTF-8
// (here Latin-1 bytes and bytes that are no text at all) is stored byte for
// byte and sent back byte for byte by every command that carries it.
#include "tests/server/commands/commands_fixture.h"

#include "server/client.h"
#include "server/userlist_client.h"

namespace commandstest {
namespace {

// Bytes that UTF-8 reading would replace: every one of them must survive.
const QByteArray kTheme("Th\xE9me \xFF");
const QByteArray kCategory("Cat\xE9gorie\x80");
const QByteArray kAttributes("a=\xE9\xC3");
const QByteArray kCrc("\xFE"
                      "42");
const QByteArray kLocalId("L\xE9");

class BytesTest : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        anna = AddUser("anna");
        bert = AddUser("bert");
    }

    // A column of the table as stored, in id order.
    QByteArrayList Column(const QString &column, const QString &table)
    {
        QByteArrayList values;
        const auto r = db().SQLSelect(QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(column, table));
        EXPECT_TRUE(r.has_value());
        for (const auto &row : r ? r->rows : QList<server::SqlRow>())
            values.append(row[0].toUtf8());
        return values;
    }

    qint64 anna = 0;
    qint64 bert = 0;
};

TEST_F(BytesTest, AccountNamesAreStoredAndComparedByteForByte)
{
    // Two Latin-1 user names that UTF-8 reading would make one and the same.
    auto client = connectGreeted();
    EXPECT_EQ(
        client->request("register:3.1=" + RawRecord({"j\xF6rg", "pw", "J\xF6rg M\xFCller", "j\xF6rg@example.org"})),
        QByteArray("register:3.1=ok"));
    EXPECT_EQ(client->request("register:3.1=" + RawRecord({"j\xFCrg", "pw", "J\xFCrg"})),
              QByteArray("register:3.1=ok"));
    EXPECT_EQ(client->request("register:3.1=" + RawRecord({"j\xF6rg", "pw"})), QByteArray("error=1100"));

    EXPECT_EQ(Column("username", "qord1user").mid(3), (QByteArrayList{"j\xF6rg", "j\xFCrg"}));
    EXPECT_EQ(Column("name", "qord1user").mid(3), (QByteArrayList{"J\xF6rg M\xFCller", "J\xFCrg"}));
    EXPECT_EQ(Column("emailaddress", "qord1user").value(3), QByteArray("j\xF6rg@example.org"));

    // The user list carries the stored bytes.
    EXPECT_TRUE(server::cUserListClient::ListBytes(&db()).contains("\rJ\xF6rg M\xFCller,j\xF6rg\rJ\xFCrg,j\xFCrg\r"))
        << server::cUserListClient::ListBytes(&db()).toHex().constData();
}

TEST_F(BytesTest, ContactChangeStoresItsFieldsAsSent)
{
    auto client = LoggedIn("anna");
    EXPECT_EQ(client->request("newcontact:3.1=" + RawRecord({"anna", "Ann\xE9 \xFF", "ann\xE9@example.org"})),
              QByteArray("newcontact:3.1=ok"));
    EXPECT_EQ(Column("name", "qord1user").value(1), QByteArray("Ann\xE9 \xFF"));
    EXPECT_EQ(Column("emailaddress", "qord1user").value(1), QByteArray("ann\xE9@example.org"));
    // A user name that is not the account's, byte for byte, changes nothing.
    EXPECT_EQ(client->request("newcontact:3.1=" + RawRecord({"ann\xE1", "x", "y"})), QByteArray("error=1120"));
}

TEST_F(BytesTest, PostedFieldsGoToTheStoreAndBackUnchanged)
{
    // A recipient with a Latin-1 name is found by exactly its bytes.
    {
        auto c = connectGreeted();
        ASSERT_EQ(c->request("register:3.1=" + RawRecord({"j\xF6rg", "pw"})), QByteArray("register:3.1=ok"));
        ASSERT_EQ(c->request("register:3.1=" + RawRecord({"j\xFCrg", "pw"})), QByteArray("register:3.1=ok"));
    }
    const auto joerg = db().SQLSelect("SELECT id FROM qord1user WHERE username = ?", {QByteArray("j\xFCrg")});
    ASSERT_TRUE(joerg && joerg->rowCount() == 1);
    const qint64 joergUe = joerg->rows[0][0].toInteger();
    const QByteArray note = QByteArray("caf\xE9 \"x\"").toBase64(); // Base64 of Latin-1 text
    auto sender = LoggedIn("anna");
    for (const QByteArray &to : {QByteArray("bert"), QByteArray("j\xFCrg")})
        ASSERT_EQ(sender->request("putnote:3.1=" + RawRecord({"anna", to, note, kTheme, kCategory, kCrc, kAttributes,
                                                              "", "", kLocalId})),
                  QByteArray("putnote:3.1=ok"));
    EXPECT_EQ(sender->request("putnote:3.1=" + RawRecord({"anna", "j\xE9rg", note})), QByteArray("error=1312"));

    EXPECT_EQ(Column("useridto", "qord1note"), (QByteArrayList{QByteArray::number(bert), QByteArray::number(joergUe)}));
    for (const auto &[column, value] :
         {std::pair{"theme", kTheme}, std::pair{"category", kCategory}, std::pair{"crc", kCrc},
          std::pair{"themeattributes", kAttributes}, std::pair{"localnoteid", kLocalId}, std::pair{"note", note}})
        EXPECT_EQ(Column(column, "qord1note").value(0), value) << column;

    // The recipient fetches them as they were sent; the delivery report
    // names the sender's local id by its bytes.
    auto recipient = LoggedIn("bert", "secret", 0, "Y");
    EXPECT_EQ(recipient->request("getnotes:3.1="), QByteArray("notecount:3.1=1"));
    const QByteArrayList f = recipient->readFrame().value_or("").split('\x04');
    ASSERT_EQ(f.size(), 10);
    EXPECT_EQ(f[5], note);
    EXPECT_EQ(f[6], kTheme);
    EXPECT_EQ(f[7], kCategory);
    EXPECT_EQ(f[8], kAttributes);
    const QByteArrayList reports = Column("note", "qord1note").mid(2);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray(reports[0]).replace("\r\n", "")),
              "@DELIVERYREPORTOFLOCALNOTEID@" + kLocalId + "@");

    // The sender's synchronisation shows its local id as it gave it.
    EXPECT_EQ(sender->request("synchronize:3.1=anna"), QByteArray("syncnotecount:3.1=2"));
    EXPECT_EQ(sender->readFrame().value_or("").split('\x04').value(3), QByteArray(".")); // reported
    EXPECT_EQ(sender->readFrame().value_or("").split('\x04').value(3), kLocalId);
}

TEST_F(BytesTest, ChangedFieldsGoToTheStoreAndBackUnchanged)
{
    const qint64 id = InsertNote({.from = anna, .to = bert, .localnoteid = "L1"});
    auto client = LoggedIn("bert");
    const QByteArray text("\xFFnot Base64 \xE9");
    ASSERT_EQ(
        client->request("changenote:3.1=" + RawRecord({QByteArray::number(id), text, kTheme, kCategory, kCrc, ""})),
        QByteArray("changenote:3.1=ok"));
    EXPECT_EQ(Column("note", "qord1note").value(0), text);
    EXPECT_EQ(Column("theme", "qord1note").value(0), kTheme);
    EXPECT_EQ(Column("category", "qord1note").value(0), kCategory);
    EXPECT_EQ(Column("crc", "qord1note").value(0), kCrc);

    const QByteArrayList f = client->request("refreshnote:3.1=" + QByteArray::number(id)).value_or("").split('\x04');
    ASSERT_EQ(f.size(), 7);
    EXPECT_EQ(f[3], text);

    ASSERT_EQ(client->request("changethemegroup:3.1=" + RawRecord({QByteArray::number(id), "\xE9t\xE9", "\x81"})),
              QByteArray("changethemegroup:3.1=ok"));
    EXPECT_EQ(Column("theme", "qord1note").value(0), QByteArray("\xE9t\xE9"));
    EXPECT_EQ(Column("category", "qord1note").value(0), QByteArray("\x81"));
}

} // namespace
} // namespace commandstest
