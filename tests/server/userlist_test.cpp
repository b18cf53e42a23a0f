// SPDX-License-Identifier: MIT
// The user-list service over real sockets.
#include "server/gqord.h"
#include "server/userlist.h"
#include "server/userlist_client.h"
#include "tests/server/server_fixture.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using server::SqlValue;
using servertest::pumpUntil;
using servertest::TestClient;

namespace {

class UserListTest : public servertest::ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        list = &host->service.UserListListener();
        ASSERT_TRUE(list->IsListening());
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
    server::cUserListServer *list = nullptr; // the service's
};

TEST_F(UserListTest, DefaultAccountAlone)
{
    // Each account is sent as name, comma, user name and carriage return; a single byte 0x01 ends
    // the list.
    EXPECT_EQ(fetch(), QByteArray("Administrator,admin\r\x01"));
    ASSERT_TRUE(pumpUntil([&] { return console.subtracts == 1; }));
    EXPECT_EQ(console.adds, 1);
    EXPECT_TRUE(list->ActiveConnections().isEmpty());
}

TEST_F(UserListTest, LinesFollowTheTableAndAreNotEscaped)
{
    // A null column becomes empty text: this row gives ",bob\r", and the one with no user name
    // gives "No user name,\r".
    exec("INSERT INTO qord1user (username, name) VALUES (?, ?)", {"bob", SqlValue()});
    // The name's own comma, quotes and carriage return go out unchanged as UTF-8, so this one
    // account looks like two lines on the wire.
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
    host->CloseStore();
    ASSERT_TRUE(list->ListenOnAnyPort());
    EXPECT_EQ(fetch(), QByteArray("\x01"));
    ASSERT_TRUE(host->OpenStore());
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
    EXPECT_EQ(server::cUserListClient::ListBytes(&db()), fetch());
}

// Peers on plain sockets that read only when asked, so that a list larger
// than the socket buffers keeps its connection busy.
class SilentPeers {
public:
    ~SilentPeers()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    // The three vectors grow together, so index i means the same peer in each. After a failure,
    // the sockets already made stay in fds for the destructor to close.
    bool connectAll(quint16 port, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = servertest::connectLoopbackSocket(port);
            if (fd < 0)
                return false;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            fds.push_back(fd);
            received.emplace_back();
            closed.push_back(false);
        }
        return true;
    }
    // Reads what peer i has; true once the server has closed it.
    bool drain(size_t i)
    {
        char buffer[65536];
        // The sockets are non-blocking, so an empty one ends the loop instead of stalling the
        // thread that pumps events. A recv result of 0 is an orderly close, and errors other than
        // "would block", such as a reset, count as closed too.
        while (fds[i] >= 0 && !closed[i]) {
            const ssize_t n = ::recv(fds[i], buffer, sizeof buffer, 0);
            if (n > 0)
                received[i].append(buffer, n);
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                closed[i] = true;
            else
                break;
        }
        return closed[i];
    }
    void closePeer(size_t i)
    {
        ::close(fds[i]);
        // Marks the descriptor as gone, so that drain and the destructor leave it alone.
        fds[i] = -1;
    }

    std::vector<int> fds;
    std::vector<QByteArray> received;
    std::vector<bool> closed;
};

TEST_F(UserListTest, ConnectionsBeyondTheLimitWaitUntilOneEnds)
{
    // A list of about 24 MiB: more than the socket buffers of a peer that
    // does not read can take, so its connection stays busy.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
         "INSERT INTO qord1user (username, name) SELECT 'u' || i, hex(zeroblob(8192)) FROM n");
    const QByteArray expected = server::cUserListClient::ListBytes(&db());
    ASSERT_GT(expected.size(), 24 * 1000 * 1000);
    list->MaximumSocketsConnected = 2;

    SilentPeers peers;
    // All of them sit in the kernel's queue before the listener sees any.
    ASSERT_TRUE(peers.connectAll(list->serverPort(), 4));
    ASSERT_TRUE(pumpUntil([&] { return list->ActiveConnections().size() == 2 && list->WaitingConnections() == 2; }));
    servertest::pumpFor(200);
    EXPECT_EQ(list->ActiveConnections().size(), 2);
    EXPECT_EQ(list->WaitingConnections(), 2);
    EXPECT_EQ(console.adds, 2);
    for (size_t i = 2; i < 4; ++i) {
        peers.drain(i);
        EXPECT_TRUE(peers.received[i].isEmpty()) << "waiting peer " << i << " was sent the list";
    }

    // One ends without reading: the first waiting one is served.
    peers.closePeer(0);
    ASSERT_TRUE(pumpUntil([&] { return console.adds == 3; }));
    EXPECT_EQ(list->WaitingConnections(), 1);
    EXPECT_EQ(list->ActiveConnections().size(), 2);

    // The others read: each gets the whole list, the last one too.
    ASSERT_TRUE(pumpUntil([&] { return peers.drain(1) && peers.drain(2) && peers.drain(3); }, 30000));
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(peers.received[i], expected) << "peer " << i;
    ASSERT_TRUE(pumpUntil([&] { return console.subtracts == 4; }));
    EXPECT_EQ(console.adds, 4);
    EXPECT_EQ(list->WaitingConnections(), 0);
    EXPECT_EQ(list->id, 4);
}

TEST_F(UserListTest, ListeningOffClosesTheWaitingConnections)
{
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
         "INSERT INTO qord1user (username, name) SELECT 'u' || i, hex(zeroblob(8192)) FROM n");
    list->MaximumSocketsConnected = 1;
    SilentPeers peers;
    ASSERT_TRUE(peers.connectAll(list->serverPort(), 3));
    ASSERT_TRUE(pumpUntil([&] { return list->WaitingConnections() == 2; }));
    list->StopListening();
    // Checked without pumping events first, so StopListening itself must have emptied both lists
    // before it returned.
    EXPECT_EQ(list->WaitingConnections(), 0);
    EXPECT_TRUE(list->ActiveConnections().isEmpty());
    for (size_t i = 1; i < 3; ++i) {
        ASSERT_TRUE(pumpUntil([&] { return peers.drain(i); })) << "waiting peer " << i << " was left open";
        EXPECT_TRUE(peers.received[i].isEmpty());
    }
    // Only the one served connection was counted; the two that waited appear in neither counter.
    ASSERT_TRUE(pumpUntil([&] { return console.subtracts == 1; }));
    EXPECT_EQ(console.adds, 1);
}

TEST_F(UserListTest, PortsOutsideTheRangeMakeListenFail)
{
    server::cUserListServer s(host->context);
    for (int p : {0, 65536, -5}) {
        s.Port = p;
        EXPECT_FALSE(s.Listen()) << p;
    }
}

} // namespace
