// SPDX-License-Identifier: MIT
// A peer that does not read its answers: the server stops serving its
// requests while a bounded amount of answers waits to be sent, goes on by
// itself as soon as the peer reads, and cuts the peer when the requests it
// leaves unserved pass the limit of unconsumed input (far lower before
// login).
#include "tests/server/commands/commands_fixture.h"

#include "server/client.h"
#include "tests/support/loopback.h"

#include <QPointer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace commandstest {
namespace {

using servertest::pumpFor;
using servertest::pumpUntil;

// A plain socket with a small receive buffer that reads only when told to.
class SlowReader {
public:
    ~SlowReader()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool connectTo(quint16 port)
    {
        fd = testsupport::connectRaw(port, 16 * 1024);
        return fd >= 0;
    }
    // Sends all of the bytes, pumping the event loop while the way is full;
    // false when the server closed the connection.
    bool send(const QByteArray &bytes)
    {
        qsizetype at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n > 0) {
                at += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            pumpFor(1);
        }
        return true;
    }
    quint16 localPort() const { return testsupport::localPortOf(fd); }
    // Reads what is there into the frames seen so far; false once closed.
    bool read()
    {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                received.append(buffer, n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    // Takes the complete frames out of what was received.
    QList<QByteArray> frames() { return testsupport::takeFrames(received); }

    int fd = -1;
    QByteArray received;
};

class BackpressureTest : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        bert = AddUser("bert");
    }

    // Connects the slow reader and logs it in as bert; its handler.
    server::cClient *LogIn(SlowReader &peer)
    {
        QPointer<server::cClient> handler;
        auto c = QObject::connect(listener, &server::cServer::clientAccepted, [&](server::cClient *h) { handler = h; });
        EXPECT_TRUE(peer.connectTo(port()));
        EXPECT_TRUE(peer.send("\x02" + LoginRequest("bert", "secret") + "\x03"));
        QList<QByteArray> frames;
        pumpUntil([&] {
            peer.read();
            frames += peer.frames();
            return frames.size() >= 2;
        });
        QObject::disconnect(c);
        EXPECT_EQ(frames.value(1), QByteArray("login:3.1=ok"));
        return handler;
    }

    // The handler of a connected peer, once the listener has served it.
    server::cClient *HandlerOf(const SlowReader &peer)
    {
        server::cClient *handler = nullptr;
        pumpUntil([&] {
            for (server::cClient *h : listener->ActiveConnections())
                if (h->RemotePort() == peer.localPort())
                    handler = h;
            return handler != nullptr;
        });
        return handler;
    }

    qint64 bert = 0;
};

TEST_F(BackpressureTest, UnreadAnswersStopTheRequestsUntilThePeerReads)
{
    constexpr int kNotes = 4;
    constexpr int kFetches = 100;
    const QString text(64 * 1024, QLatin1Char('n'));
    for (int i = 0; i < kNotes; ++i)
        InsertNote({.from = bert, .to = bert, .note = text});
    const qint64 oneAnswer = kNotes * (text.size() + 200) + 100;

    SlowReader peer;
    QPointer<server::cClient> handler = LogIn(peer);
    ASSERT_FALSE(handler.isNull());

    // All requests at once, about 25 MiB of answers; nothing is read.
    QByteArray requests;
    for (int i = 0; i < kFetches; ++i)
        requests += "\x02getnotes:3.1=" + Record({"bert", "A", ""}) + "\x03";
    ASSERT_TRUE(peer.send(requests));
    // The answers pile up to about the limit (what the kernel holds counts
    // towards it too), and no further.
    ASSERT_TRUE(pumpUntil([&] { return handler && handler->bufferreceived().size() < requests.size(); }));
    pumpFor(1000);
    ASSERT_FALSE(handler.isNull());
    EXPECT_LE(handler->bytesToWrite(), host->context.config.maxUnsentBytes + oneAnswer)
        << "the answers the peer did not read pile up";
    EXPECT_FALSE(handler->bufferreceived().isEmpty()) << "every request was served";

    // Reading is enough for the rest to be served, each answer whole and in order.
    int counts = 0;
    int lines = 0;
    bool inOrder = true;
    int expectLines = 0;
    ASSERT_TRUE(pumpUntil(
        [&] {
            peer.read();
            for (const QByteArray &f : peer.frames()) {
                if (f.startsWith("notecount:3.1=")) {
                    inOrder = inOrder && expectLines == 0 && f == "notecount:3.1=" + QByteArray::number(kNotes);
                    expectLines = kNotes;
                    ++counts;
                } else {
                    inOrder = inOrder && expectLines > 0 && f.startsWith("note:3.1=");
                    --expectLines;
                    ++lines;
                }
            }
            return counts == kFetches && lines == kFetches * kNotes;
        },
        30000))
        << counts << " answers, " << lines << " note lines";
    EXPECT_TRUE(inOrder);
    ASSERT_FALSE(handler.isNull());
    EXPECT_TRUE(handler->bufferreceived().isEmpty());
    EXPECT_EQ(handler->session().State().errors, 0);
}

TEST_F(BackpressureTest, RequestsLeftUnservedAreCutAtTheInputLimit)
{
    SlowReader peer;
    ASSERT_TRUE(peer.connectTo(port()));
    QPointer<server::cClient> handler = HandlerOf(peer);
    ASSERT_FALSE(handler.isNull());
    const int addsBefore = console.adds;
    // Fetches before login: each answered "error=1300", none read. Once a
    // megabyte of answers waits, the rest piles up as unconsumed input.
    const QByteArray fetch = "\x02getnotes:3.1=" + Record({"x", "A", ""}) + "\x03";
    QByteArray block;
    while (block.size() < 1024 * 1024)
        block += fetch;
    const qsizetype most = 2 * host->context.config.maxPendingBytes;
    qsizetype sent = 0;
    while (sent < most && peer.send(block))
        sent += block.size();
    ASSERT_TRUE(pumpUntil([&] { return handler.isNull(); })) << "the peer was not cut";
    EXPECT_LT(sent, most);
    EXPECT_EQ(console.adds, addsBefore);
    EXPECT_EQ(console.activity, 0);
}

TEST_F(BackpressureTest, InputBeforeLoginIsCutAt64KiBAndAfterLoginAt16MiB)
{
    const qsizetype before = host->context.config.maxPendingBytesBeforeLogin;
    SlowReader stranger;
    ASSERT_TRUE(stranger.connectTo(port()));
    QPointer<server::cClient> handler = HandlerOf(stranger);
    ASSERT_FALSE(handler.isNull());
    ASSERT_TRUE(stranger.send("\x02" + QByteArray(before - 1, 'a')));
    pumpUntil([&] { return handler.isNull() || handler->bufferreceived().size() == before; });
    ASSERT_FALSE(handler.isNull()) << "cut below the limit";
    EXPECT_EQ(handler->bufferreceived().size(), before);
    stranger.send(QByteArray(8, 'a'));
    EXPECT_TRUE(pumpUntil([&] { return handler.isNull(); })) << "not cut above the limit";

    // Logged in, a request may be far larger.
    SlowReader member;
    QPointer<server::cClient> logged = LogIn(member);
    ASSERT_FALSE(logged.isNull());
    ASSERT_TRUE(member.send("\x02putnote:3.1=" + QByteArray(1024 * 1024, 'a')));
    pumpUntil([&] { return logged.isNull() || logged->bufferreceived().size() > 1024 * 1024; });
    ASSERT_FALSE(logged.isNull());
    EXPECT_GT(logged->bufferreceived().size(), 1024 * 1024);
}

} // namespace
} // namespace commandstest
