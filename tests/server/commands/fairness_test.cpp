// SPDX-License-Identifier: MIT
// One connection's work per turn of the event loop is bounded, so another
// connection is served in between: a flood of empty frames is served a
// share at a time and not read faster than it is served, a frame of several
// megabytes is read a step at a time, and a long fetch answer goes out one
// part per turn after its first part.
#include "tests/server/commands/commands_fixture.h"

#include "server/client.h"
#include "tests/support/loopback.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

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

// A plain socket that sends as much as the kernel takes, without waiting.
class RawPeer {
public:
    ~RawPeer()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool connectTo(quint16 port)
    {
        fd = testsupport::connectRaw(port);
        return fd >= 0;
    }
    // Sends from `pending` what the kernel takes now; false once the server closed.
    bool sendSome()
    {
        while (!pending.isEmpty()) {
            const ssize_t n = ::send(fd, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL);
            if (n > 0) {
                pending.remove(0, n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }
    // The answer frames received so far.
    QList<QByteArray> frames()
    {
        char buffer[64 * 1024];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            received.append(buffer, n);
        return testsupport::takeFrames(received);
    }
    quint16 localPort() const { return testsupport::localPortOf(fd); }

    int fd = -1;
    QByteArray pending;
    QByteArray received;
};

class FairnessTest : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        AddUser("flood");
        AddUser("good");
    }

    // The raw peer logged in as "flood", and its handler.
    server::cClient *LogIn(RawPeer &peer)
    {
        EXPECT_TRUE(peer.connectTo(port()));
        peer.pending = "\x02" + LoginRequest("flood", "secret") + "\x03";
        QList<QByteArray> frames;
        EXPECT_TRUE(pumpUntil([&] {
            peer.sendSome();
            frames += peer.frames();
            return frames.size() >= 2;
        }));
        EXPECT_EQ(frames.value(1), QByteArray("login:3.1=ok"));
        for (server::cClient *h : listener->ActiveConnections())
            if (h->RemotePort() == peer.localPort())
                return h;
        ADD_FAILURE() << "no handler serves the peer";
        return nullptr;
    }

    const server::Config &config() const { return host->context.config; }
};

TEST_F(FairnessTest, AFloodOfEmptyFramesIsServedAShareAtATime)
{
    RawPeer flood;
    QPointer<server::cClient> handler = LogIn(flood);
    ASSERT_FALSE(handler.isNull());
    auto good = LoggedIn("good");

    // 100,000 empty frames in one write, then a request with an answer.
    QByteArray frames;
    for (int i = 0; i < 100000; ++i)
        frames += "\x02\x03";
    flood.pending = frames + "\x02" + LoginRequest("flood", "secret") + "\x03";
    ASSERT_TRUE(flood.sendSome());

    // The other connection is answered long before the flood is served,
    // and the flood is read no faster than it is served.
    EXPECT_EQ(good->request(LoginRequest("good", "secret")), QByteArray("login:3.1=ok"));
    ASSERT_FALSE(handler.isNull());
    EXPECT_TRUE(flood.frames().isEmpty()) << "the flood was served before the other connection";
    EXPECT_LE(handler->bufferreceived().size(), 2 * config().readStepBytes);

    // In the end every frame is served, in order.
    QList<QByteArray> answers;
    ASSERT_TRUE(pumpUntil(
        [&] {
            flood.sendSome();
            answers += flood.frames();
            return !answers.isEmpty();
        },
        30000));
    EXPECT_EQ(answers, QList<QByteArray>{"login:3.1=ok"});
    EXPECT_EQ(handler->session().State().errors, 0);
}

TEST_F(FairnessTest, AFrameOfSeveralMegabytesIsReadAStepAtATime)
{
    RawPeer big;
    QPointer<server::cClient> handler = LogIn(big);
    ASSERT_FALSE(handler.isNull());
    auto good = LoggedIn("good");

    // A note of 4 MiB to nobody; the kernel takes what it can at once.
    big.pending = "\x02" + PutnoteRequest("flood", "nobody", QByteArray(4 << 20, 'A')) + "\x03";
    ASSERT_TRUE(big.sendSome());
    EXPECT_EQ(good->request(LoginRequest("good", "secret")), QByteArray("login:3.1=ok"));
    ASSERT_FALSE(handler.isNull());
    EXPECT_LT(handler->bufferreceived().size(), 1 << 20) << "the frame was read in large steps before the other";

    QList<QByteArray> answers;
    ASSERT_TRUE(pumpUntil(
        [&] {
            big.sendSome();
            answers += big.frames();
            return !answers.isEmpty();
        },
        30000));
    EXPECT_EQ(answers, QList<QByteArray>{"error=1312"});
}

TEST_F(FairnessTest, AFetchGoesOnOnePartPerTurnAfterItsFirstPart)
{
    const qint64 flood = UserRow("flood")->value("id").toLongLong();
    // About 2 MiB of notes of 2,000 bytes: the first part is what the peer
    // may be sent before it reads, the rest a share per turn.
    ASSERT_TRUE(db().SQLExecute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 1000) "
                                "INSERT INTO qord1note (useridfrom, useridto, priority, type, loaded, creationdate, "
                                "deliverydate, localnoteid, note) SELECT ?, ?, 1, 1, 'N', '2009-03-01 10:00:00', "
                                "'0000-00-00 00:00:00', '', ? FROM n",
                                {flood, flood, QByteArray(2000, 'n')}));
    ASSERT_TRUE(db().Commit());
    const auto marked = [&] {
        return db()
            .SQLSelect("SELECT COUNT(*) FROM qord1note WHERE loaded = 'Y' AND useridto = ?", {flood})
            ->rows.at(0)
            .at(0)
            .toInteger();
    };
    auto fetcher = LoggedIn("flood");
    auto good = LoggedIn("good");
    fetcher->sendFrame("getnotes:3.1=" + Record({"flood", "A", ""}));
    EXPECT_EQ(good->request(LoginRequest("good", "secret")), QByteArray("login:3.1=ok"));

    // Each turn of the loop makes one part, of about a share of lines (each
    // line is marked as it is made), while the fetcher reads.
    const qint64 share = config().turnMaxBytes / 2000 + 2;
    qint64 before = marked();
    qint64 largest = 0;
    int turns = 0;
    while (before < 1000 && turns < 100000) {
        QCoreApplication::processEvents();
        ++turns;
        const qint64 now = marked();
        largest = std::max(largest, now - before);
        before = now;
    }
    EXPECT_EQ(before, 1000);
    EXPECT_LE(largest, share) << "a later part made " << largest << " lines in one turn";
    ASSERT_EQ(fetcher->readFrame(), QByteArray("notecount:3.1=1000"));
    for (int i = 0; i < 1000; ++i) {
        const auto line = fetcher->readFrame();
        ASSERT_TRUE(line.has_value()) << "line " << i;
        ASSERT_TRUE(line->startsWith("note:3.1=")) << line->left(40).constData();
    }
    EXPECT_TRUE(AnswersNothing(*fetcher, "hello="));
}

} // namespace
} // namespace commandstest
