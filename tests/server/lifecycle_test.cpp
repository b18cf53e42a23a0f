// SPDX-License-Identifier: MIT
// Connection lifecycle: the time-out, the once-per-ending lost step, the
// handler numbers, the connection limit and listening on and off.
#include "server/client.h"
#include "server/client_timeout.h"
#include "server/gqord.h"
#include "server/server.h"
#include "tests/server/server_fixture.h"

#include <QHostAddress>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using servertest::pumpFor;
using servertest::pumpUntil;
using servertest::ServerFixture;
using servertest::TestClient;

namespace {

// Drives real loopback connections against the fixture's note listener and follows each one from
// being accepted to being given up. The fixture's console counts connections added and subtracted,
// while the listener tells which are active and which wait for a place. Server and clients share
// one event loop, so tests wait by pumping it until these figures are reached; a blocking wait
// would stop both sides. Where something must not happen, the loop is pumped for a fixed time
// before the figures are read.
TEST_F(ServerFixture, TimeOutClosesTheConnectionWhateverHappensOnIt)
{
    // Set before connecting, because a connection keeps the period that held when it began.
    listener->ClientTimeoutMs = 300;
    auto client = connectClient();
    // Traffic does not reset the timer.
    for (int i = 0; i < 3 && !client->closedByPeer(); ++i) {
        client->sendFrame("hello=");
        pumpFor(50);
    }
    EXPECT_TRUE(client->waitForClose(5000));
    // The client can notice the close before the server has counted it off, so the count is waited
    // for.
    ASSERT_TRUE(pumpUntil([&] { return console.subtracts == 1; }));
    EXPECT_EQ(console.adds, 1);
    EXPECT_TRUE(listener->ActiveConnections().isEmpty());
}

TEST_F(ServerFixture, TimeOutIsFixedAtConnect)
{
    // A later change of the period applies to later connections only.
    listener->ClientTimeoutMs = 200;
    auto first = connectClient();
    listener->ClientTimeoutMs = 60000;
    auto second = connectClient();
    // This takes about 200 ms, a small part of the second connection's 60000, so that one must
    // still be open afterwards.
    EXPECT_TRUE(first->waitForClose(5000));
    EXPECT_FALSE(second->closedByPeer());
}

TEST_F(ServerFixture, TimerIsSingleShotWithTheDefaultPeriod)
{
    // A QPointer becomes null by itself when the handler is deleted, so it also serves to see that
    // a handler is gone.
    QPointer<server::cClient> handler;
    QObject::connect(listener, &server::cServer::clientAccepted, [&](server::cClient *c) { handler = c; });
    auto client = connectClient();
    // The client's connect can finish before the listener has accepted, so the handler may not
    // exist yet.
    ASSERT_TRUE(pumpUntil([&] { return !handler.isNull(); }));
    ASSERT_NE(handler->timeout, nullptr);
    EXPECT_TRUE(handler->timeout->isSingleShot());
    EXPECT_TRUE(handler->timeout->isActive());
    // 180000 ms are three minutes, the period when no test sets another.
    EXPECT_EQ(handler->timeout->interval(), 180000);
    // A coarse Qt timer may be off by five percent, which would be nine seconds here.
    EXPECT_EQ(handler->timeout->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(handler->timeout->ParentSocket(), handler.data());
}

// One way for a connection to end: its name in the test list, the period to connect with and the
// steps that bring the end about. The steps get the host as well, since some endings start on the
// server's side.
struct Ending {
    const char *name;
    // 60000 keeps the timer out of the way; the time_out case uses 200 so that the timer is what
    // ends the connection.
    int timeoutMs;
    std::function<void(servertest::ServiceHost &, TestClient &)> end;
};

class EndingTest : public ServerFixture, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, PassesTheLostStepExactlyOnce)
{
    const Ending &e = GetParam();
    listener->ClientTimeoutMs = e.timeoutMs;
    QPointer<server::cClient> handler;
    QObject::connect(listener, &server::cServer::clientAccepted, [&](server::cClient *c) { handler = c; });
    auto client = connectClient();
    ASSERT_TRUE(pumpUntil([&] { return !handler.isNull(); }));
    ASSERT_NE(handler->timeout, nullptr);
    // Fetched before the ending, as the handler and its timeout member are gone afterwards.
    QPointer<QTimer> timer = handler->timeout;

    e.end(*host, *client);

    // Waits for one or more subtracts, so a double count is reported by the exact check below and
    // not as a wait that timed out.
    ASSERT_TRUE(pumpUntil([&] { return console.subtracts >= 1 && handler.isNull(); }))
        << "subtracts " << console.subtracts;
    // Leaves time for a second lost step to arrive; read at once, the count could still be 1.
    pumpFor(100);
    EXPECT_EQ(console.adds, 1);
    EXPECT_EQ(console.subtracts, 1);
    EXPECT_EQ(console.activity, 0);
    EXPECT_TRUE(timer.isNull()) << "the timer was not released";
    EXPECT_TRUE(listener->ActiveConnections().isEmpty());
}

// Exchanges a frame, so that the ending meets a connection that has carried data both ways. A
// missing greeting is reported, but the steps go on.
void greet(TestClient &c)
{
    c.sendFrame("hello=");
    EXPECT_TRUE(c.readGreeting().has_value());
}

// The peer closes and the reset return at once and leave the waiting to the test; the other
// endings wait for the client to see the close.
const Ending kEndings[] = {
    {"peer_close", 60000,
     [](servertest::ServiceHost &, TestClient &c) {
         greet(c);
         c.close();
     }},
    {"peer_close_before_data", 60000, [](servertest::ServiceHost &, TestClient &c) { c.close(); }},
    {"peer_reset", 60000,
     [](servertest::ServiceHost &, TestClient &c) {
         greet(c);
         // Unlike close, abort drops the connection without first writing out pending data.
         c.socket().abort();
     }},
    {"time_out", 200,
     [](servertest::ServiceHost &, TestClient &c) {
         greet(c);
         EXPECT_TRUE(c.waitForClose());
     }},
    {"page_sent", 60000,
     [](servertest::ServiceHost &, TestClient &c) {
         // A web request in place of a frame, after which the server closes by itself.
         c.send("GET / HTTP/1.0\r\n\r\n");
         EXPECT_TRUE(c.waitForClose());
     }},
    {"listening_stopped", 60000,
     [](servertest::ServiceHost &h, TestClient &c) {
         greet(c);
         h.service.ListenOff();
         EXPECT_TRUE(c.waitForClose());
     }},
    {"server_disconnect", 60000,
     [](servertest::ServiceHost &h, TestClient &c) {
         greet(c);
         // There is a single client, so the first active connection is the one under test.
         h.service.NoteListener().ActiveConnections().first()->Disconnect();
         EXPECT_TRUE(c.waitForClose());
     }},
    {"store_closed", 60000,
     [](servertest::ServiceHost &h, TestClient &c) {
         greet(c);
         h.CloseStore();
         EXPECT_TRUE(c.waitForClose());
         EXPECT_FALSE(h.service.NoteListener().IsListening());
         // Leaves the host with an open store again, as SetUp made it, for the checks and the
         // teardown that follow.
         EXPECT_TRUE(h.OpenStore());
     }},
};

// The names become part of the test names, so GoogleTest needs them unique, not empty and free of
// blanks and hyphens.
INSTANTIATE_TEST_SUITE_P(Endings, EndingTest, ::testing::ValuesIn(kEndings),
                         [](const auto &info) { return std::string(info.param.name); });

// Collects the numbers of the handlers accepted while work runs, in order. work has to pump until
// its clients are accepted, or their numbers are missed.
QList<qint32> acceptedIds(server::cServer &s, std::function<void()> work)
{
    QList<qint32> ids;
    auto c = QObject::connect(&s, &server::cServer::clientAccepted,
                              [&](server::cClient *h) { ids.append(h->session().State().id); });
    work();
    // The lambda refers to the local list, so a later accept would write to a dead object if it
    // stayed connected.
    QObject::disconnect(c);
    return ids;
}

TEST_F(ServerFixture, HandlerNumbersStartAtOneAndSurviveListeningOffAndOn)
{
    std::vector<std::unique_ptr<TestClient>> clients;
    const quint16 firstPort = port();
    auto ids = acceptedIds(*listener, [&] {
        clients.push_back(connectClient());
        clients.push_back(connectClient());
        pumpUntil([&] { return listener->ActiveConnections().size() == 2; });
    });
    EXPECT_EQ(ids, (QList<qint32>{1, 2}));

    listener->StopListening();
    EXPECT_FALSE(listener->IsListening());
    for (auto &c : clients)
        EXPECT_TRUE(c->waitForClose());
    // The new port may differ from the first; connectClient asks the listener for the current one.
    ASSERT_TRUE(listener->ListenOnAnyPort());
    (void)firstPort;

    ids = acceptedIds(*listener, [&] {
        clients.push_back(connectClient());
        pumpUntil([&] { return listener->ActiveConnections().size() == 1; });
    });
    EXPECT_EQ(ids, (QList<qint32>{3}));
    // id holds the number given last, not the next one to give.
    EXPECT_EQ(listener->id, 3);
}

TEST_F(ServerFixture, ConnectionBeyondTheLimitWaitsUntilOneEnds)
{
    // The figures below are written for 100; a changed limit stops the test here.
    ASSERT_EQ(listener->MaximumSocketsConnected, 100);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 100; ++i)
        clients.push_back(connectClient());
    ASSERT_TRUE(pumpUntil([&] { return listener->ActiveConnections().size() == 100; }));

    // The kernel completes the handshake of the 101st, but the listener does
    // not take it yet, so it is not greeted.
    auto waiting = std::make_unique<TestClient>();
    ASSERT_TRUE(waiting->connectTo(port()));
    // The kernel takes the bytes although the listener has not taken the connection. They are read
    // once it does, so no second hello is needed for the greeting below.
    waiting->sendFrame("hello=");
    EXPECT_TRUE(waiting->quietFor(300));
    EXPECT_EQ(listener->ActiveConnections().size(), 100);
    EXPECT_EQ(console.adds, 100);

    clients.front()->close();
    const auto greeting = waiting->readGreeting();
    EXPECT_TRUE(greeting.has_value()) << "the waiting client was not served";
    // Counts connections taken over the whole test, hence 101 with 100 places.
    EXPECT_EQ(console.adds, 101);
    EXPECT_FALSE(waiting->closedByPeer());
}

// Plain sockets, so that a whole crowd can connect before the event loop runs.
class RawPeers {
public:
    // Slots set to -1 by closePeer are skipped. Closing such a number again could hit a descriptor
    // opened since.
    ~RawPeers()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    // Connects and greets with blocking calls, then makes each socket non-blocking so that take
    // can look without waiting. Peer i is the connection made as number i, which the arrival-order
    // checks rely on.
    bool connectAll(quint16 port, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = servertest::connectLoopbackSocket(port);
            if (fd < 0)
                return false;
            // Stored before the send, so the destructor closes it even when the send fails.
            fds.push_back(fd);
            const char hello[] = "\x02hello=\x03";
            // sizeof counts the literal's final NUL, so 8 bytes go out and not 9. MSG_NOSIGNAL
            // makes a broken connection an error result instead of a signal that ends the test
            // run.
            if (::send(fd, hello, sizeof hello - 1, MSG_NOSIGNAL) != ssize_t(sizeof hello - 1))
                return false;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        return true;
    }
    // What arrived on peer i so far; closed is set when the server closed it.
    QByteArray take(size_t i, bool *closed = nullptr)
    {
        QByteArray got;
        char buffer[256];
        for (;;) {
            // Reads until nothing is left: a positive n is data, 0 an orderly close, and -1 with
            // EAGAIN a peer that is open but quiet. Other errors, such as a reset, count as
            // closed.
            const ssize_t n = ::recv(fds[i], buffer, sizeof buffer, 0);
            if (n > 0) {
                got.append(buffer, n);
                continue;
            }
            if (closed)
                *closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            return got;
        }
    }
    // take empties the socket, so a second call on a greeted peer gives false and the caller must
    // remember the first answer.
    bool greeted(size_t i) { return take(i).startsWith("\x02hello="); }
    void closePeer(size_t i)
    {
        ::close(fds[i]);
        // The slot stays, since erasing it would shift the indexes that stand for arrival order.
        fds[i] = -1;
    }

    std::vector<int> fds;
};

TEST_F(ServerFixture, CrowdBeyondTheLimitWaitsAndIsServedInArrivalOrder)
{
    constexpr int kLimit = 100;
    // 130 against 100 places leaves 30 waiting; after ten endings, peers 100 to 109 are in and 20
    // still wait.
    constexpr int kCrowd = 130;
    ASSERT_EQ(listener->MaximumSocketsConnected, kLimit);
    RawPeers peers;
    // All of them sit in the kernel's queue before the listener sees any.
    ASSERT_TRUE(peers.connectAll(port(), kCrowd));
    ASSERT_TRUE(pumpUntil([&] { return listener->ActiveConnections().size() == kLimit; }));
    // Just a wait; the count is judged after the further 200 ms, in which a listener taking too
    // many would show it.
    pumpUntil([&] { return listener->WaitingConnections() == kCrowd - kLimit; });
    pumpFor(200);
    EXPECT_EQ(listener->ActiveConnections().size(), kLimit);
    EXPECT_EQ(listener->WaitingConnections(), kCrowd - kLimit);
    EXPECT_EQ(console.adds, kLimit);

    // Served are the first ones; the others are not even greeted.
    std::vector<bool> greeted(kCrowd, false);
    // The flags outlive the call because reading a greeting removes it. A peer already marked is
    // not read again, and the result covers from up to but not including to.
    auto allGreeted = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            greeted[i] = greeted[i] || peers.greeted(i);
        return std::all_of(greeted.begin() + long(from), greeted.begin() + long(to), [](bool g) { return g; });
    };
    ASSERT_TRUE(pumpUntil([&] { return allGreeted(0, kLimit); }));
    for (size_t i = kLimit; i < kCrowd; ++i)
        EXPECT_TRUE(peers.take(i).isEmpty()) << "waiting peer " << i << " was answered";

    // Ten end: the next ten in arrival order are served, no others.
    for (size_t i = 0; i < 10; ++i)
        peers.closePeer(i);
    ASSERT_TRUE(pumpUntil([&] { return listener->WaitingConnections() == kCrowd - kLimit - 10; }));
    ASSERT_TRUE(pumpUntil([&] { return listener->ActiveConnections().size() == kLimit; }));
    ASSERT_TRUE(pumpUntil([&] { return allGreeted(kLimit, kLimit + 10); })) << "the next waiting peers were not served";
    pumpFor(100);
    for (size_t i = kLimit + 10; i < kCrowd; ++i)
        EXPECT_TRUE(peers.take(i).isEmpty()) << "peer " << i << " was served out of turn";
    EXPECT_EQ(console.adds, kLimit + 10);

    // Listening off closes the waiting ones as well.
    listener->StopListening();
    EXPECT_EQ(listener->WaitingConnections(), 0);
    for (size_t i = kLimit + 10; i < kCrowd; ++i) {
        bool closed = false;
        ASSERT_TRUE(pumpUntil([&] {
            // closed is set anew by each call, so the wait ends with the first one that finds the
            // connection gone.
            peers.take(i, &closed);
            return closed;
        })) << "waiting peer "
            << i << " was left open";
    }
    EXPECT_EQ(console.adds, kLimit + 10) << "a waiting connection was served after listening stopped";
}

TEST(ServerPorts, PortsOutsideTheRangeMakeListenFail)
{
    server::ServerContext context(servertest::LoopbackConfig());
    // 65536 + 12330 cut to 16 bits would be the valid port 12330, so it shows that the range is
    // checked on the full number. 0 is refused too, though the system would take it as a request
    // for a free port; ListenOnAnyPort serves that purpose.
    for (int p : {0, -1, 65536, 65536 + 12330, 1 << 20}) {
        server::cServer s(context);
        s.Address = QHostAddress::LocalHost;
        s.Port = p;
        EXPECT_FALSE(s.Listen()) << p;
        EXPECT_FALSE(s.IsListening()) << p;
    }
}

TEST(ServerPorts, ListenOnTheConfiguredPort)
{
    server::ServerContext context(servertest::LoopbackConfig());
    server::cServer probe(context);
    probe.Address = QHostAddress::LocalHost;
    ASSERT_TRUE(probe.ListenOnAnyPort());
    const int free = probe.serverPort();
    // The probe must let go of the port first, or Listen below would fail as it does for the
    // second listener.
    probe.StopListening();

    server::cServer s(context);
    s.Address = QHostAddress::LocalHost;
    s.Port = free;
    ASSERT_TRUE(s.Listen());
    EXPECT_EQ(s.serverPort(), free);
    // A second listener on a taken port fails.
    server::cServer other(context);
    other.Address = QHostAddress::LocalHost;
    other.Port = free;
    EXPECT_FALSE(other.Listen());
}

} // namespace
