// SPDX-License-Identifier: MIT
// The user-list service over real sockets.
#include "server/gqord.h"
#include "server/userlist.h"
#include "server/userlist_client.h"
#include "tests/server/server_fixture.h"

#include <QHostAddress>

using server::SqlValue;
using servertest::pumpUntil;
using servertest::TestClient;

namespace {

class UserListTest : public servertest::ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        list = std::make_unique<server::cUserListServer>();
        list->Address = QHostAddress::LocalHost;
        ASSERT_TRUE(list->ListenOnAnyPort());
    }
    void TearDown() override
    {
        list.reset();
        ServerFixture::TearDown();
    }
    // Connects, optionally sends something, and returns all bytes until the close.
    QByteArray fetch(const QByteArray &send = {})
    {
        TestClient c;
        EXPECT_TRUE(c.connectTo(list->serverPort()));
        if (!send.isEmpty())
            c.send(send);
        EXPECT_TRUE(c.waitForClose());
        return c.received();
    }
    void exec(const QString &sql, const server::SqlValues &values = {})
    {
        ASSERT_TRUE(db().SQLExecute(sql, values));
        ASSERT_TRUE(db().Commit());
    }
    std::unique_ptr<server::cUserListServer> list;
};

TEST_F(UserListTest, DefaultAccountAlone)
{
    EXPECT_EQ(fetch(), QByteArray("Administrator,admin\r\x01"));
    ASSERT_TRUE(pumpUntil([&] { return console.subtracts == 1; }));
    EXPECT_EQ(console.adds, 1);
    EXPECT_TRUE(list->ActiveConnections().isEmpty());
}

TEST_F(UserListTest, LinesFollowTheTableAndAreNotEscaped)
{
    exec("INSERT INTO qord1user (username, name) VALUES (?, ?)", {"bob", SqlValue()});
    exec("INSERT INTO qord1user (username, name) VALUES (?, ?)", {"cy", QString::fromUtf8("Zoë, \"Z\"\r")});
    exec("INSERT INTO qord1user (username, name) VALUES (?, ?)", {SqlValue(), "No user name"});
    EXPECT_EQ(fetch(), QByteArray("Administrator,admin\r,bob\r") + QString::fromUtf8("Zoë, \"Z\"\r").toUtf8() +
                           ",cy\rNo user name,\r\x01");
}

TEST_F(UserListTest, NoAccountsGiveOnlyTheEndByte)
{
    exec("DELETE FROM qord1user");
    EXPECT_EQ(fetch(), QByteArray("\x01"));
}

TEST_F(UserListTest, ClosedStoreGivesOnlyTheEndByte)
{
    // Closing the store stops the listeners; start this one again on a closed store.
    server::gQORDDatabaseClose();
    ASSERT_TRUE(list->ListenOnAnyPort());
    EXPECT_EQ(fetch(), QByteArray("\x01"));
    server::gQORDDatabaseOpen();
}

TEST_F(UserListTest, WhatTheClientSendsChangesNothing)
{
    const QByteArray plain = fetch();
    EXPECT_EQ(fetch("\x02login:3.1=abc\x03"), plain);
    EXPECT_EQ(fetch(QByteArray(100000, 'z')), plain);
}

TEST_F(UserListTest, TwoClientsAtOnceEachGetTheListAndAreCountedApart)
{
    TestClient a, b;
    ASSERT_TRUE(a.connectTo(list->serverPort()));
    ASSERT_TRUE(b.connectTo(list->serverPort()));
    EXPECT_TRUE(a.waitForClose());
    EXPECT_TRUE(b.waitForClose());
    EXPECT_EQ(a.received(), QByteArray("Administrator,admin\r\x01"));
    EXPECT_EQ(b.received(), a.received());
    ASSERT_TRUE(pumpUntil([&] { return console.subtracts == 2; }));
    EXPECT_EQ(console.adds, 2);
    EXPECT_EQ(list->id, 2);
}

TEST_F(UserListTest, ListBytesMatchesTheWire)
{
    EXPECT_EQ(server::cUserListClient::ListBytes(), fetch());
}

TEST_F(UserListTest, PortsOutsideTheRangeMakeListenFail)
{
    server::cUserListServer s;
    for (int p : {0, 65536, -5}) {
        s.Port = p;
        EXPECT_FALSE(s.Listen()) << p;
    }
}

}  // namespace
