// SPDX-License-Identifier: MIT
// Framing, greeting, dispatch and the browser page over real sockets.
#include "server/client.h"
#include "server/server.h"
#include "server/session.h"
#include "tests/server/server_fixture.h"

#include <QHostAddress>

using servertest::ServerFixture;
using servertest::TestClient;

namespace {

// The greeting at the fixed clock of the test environment, 2009-03-04 05:06:07.
const QByteArray kGreeting = "hello=5062680";
// A login without fields: the empty version is below the minimum.
const QByteArray kProbe = "\x02login:3.1=\x03";
// The probe needs neither an account nor a login to be answered, which makes it a simple sign that
// a connection still reads frames.
const QByteArray kProbeAnswer = "error=1110";

// One conversation: pieces sent one after another, and what must come back. Answers and commands
// differ on purpose, since a frame with an unknown verb is served and counted but gets no answer.
struct WireCase {
    const char *name;
    QList<QByteArray> arrivals;
    QList<QByteArray> answers; // frames expected, greeting included
    int commands;              // frames served (the console is refreshed once per frame)
    bool usableAfter;          // a later request is still answered
};

class FramingTest : public ServerFixture, public ::testing::WithParamInterface<WireCase> {};

TEST_P(FramingTest, AnswersFramesAsTheyArrive)
{
    const WireCase &c = GetParam();
    auto client = connectClient();
    // Waits until the server has taken the connection, so that the count of updates starts from a
    // settled state.
    ASSERT_TRUE(servertest::pumpUntil([&] { return console.adds == 1; }));
    const int updatesBefore = console.updates;
    for (const QByteArray &bytes : c.arrivals) {
        client->send(bytes);
        servertest::pumpFor(40); // each piece is its own arrival
    }
    for (const QByteArray &expected : c.answers) {
        const auto frame = client->readFrame();
        ASSERT_TRUE(frame.has_value()) << "missing " << expected.constData();
        EXPECT_EQ(*frame, expected);
    }
    // Nothing may follow the expected frames; a surplus answer would otherwise be taken for the
    // answer to the probe below.
    EXPECT_TRUE(client->quietFor(100)) << "unexpected bytes: " << client->received().toHex().constData();
    EXPECT_EQ(console.updates - updatesBefore, c.commands);

    // The probe tells a connection that still reads frames from one that is stuck. In both cases
    // it must stay open, as the last check shows.
    client->send(kProbe);
    if (c.usableAfter) {
        const auto frame = client->readFrame();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(*frame, kProbeAnswer);
    } else {
        EXPECT_TRUE(client->quietFor(150));
    }
    EXPECT_FALSE(client->closedByPeer());
}

// One stray byte after a frame is passed over, and none is needed: "x" between two probes and two
// probes back to back both give two answers. Two or more, as in "\r\n" or "junk", leave a byte in
// front that starts no frame, and the next probe stays unanswered. The greeting comes even when
// the first frame has no answer of its own.
const WireCase kWireCases[] = {
    {"one_frame", {kProbe}, {kGreeting, kProbeAnswer}, 1, true},
    {"split_across_arrivals", {"\x02log", "in:3.1", "=\x03"}, {kGreeting, kProbeAnswer}, 1, true},
    {"several_frames_one_write",
     {kProbe + "\x02hello=\x03" + kProbe + kProbe},
     {kGreeting, kProbeAnswer, kProbeAnswer, kProbeAnswer},
     4,
     true},
    {"byte_between_frames", {kProbe + "x" + kProbe}, {kGreeting, kProbeAnswer, kProbeAnswer}, 2, true},
    {"back_to_back", {kProbe + kProbe}, {kGreeting, kProbeAnswer, kProbeAnswer}, 2, true},
    {"trailer_byte_alone", {kProbe, "x"}, {kGreeting, kProbeAnswer}, 1, true},
    {"start_byte_inside_frame", {"\x02hel\x02lo=\x03"}, {kGreeting}, 1, true},
    {"empty_frame", {QByteArray("\x02\x03", 2)}, {kGreeting}, 1, true},
    {"no_equals_sign", {"\x02register:3.1\x03"}, {kGreeting}, 1, true},
    {"other_version", {"\x02login:3.2=\x03"}, {kGreeting}, 1, true},
    {"no_version", {"\x02login=\x03"}, {kGreeting}, 1, true},
    {"verb_case_counts", {"\x02LOGIN:3.1=\x03"}, {kGreeting}, 1, true},
    {"hello_only", {"\x02hello=\x03"}, {kGreeting}, 1, true},
    {"frame_then_crlf", {kProbe + "\r\n"}, {kGreeting, kProbeAnswer}, 1, false},
    {"garbage_after_frame", {"\x02hello=\x03", "junk"}, {kGreeting}, 1, false},
};

// The name of each case becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FramingTest, ::testing::ValuesIn(kWireCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- greeting

struct GreetingCase {
    QDateTime local;
    QByteArray text;
};

TEST_F(ServerFixture, GreetingIsTheWrappedProductOfTheClockFields)
{
    // Year, month, day, hour, minute and second are multiplied: 2009 * 3 * 4 * 5 * 6 * 7 =
    // 5062680. The result wraps to 32 signed bits: the end of 2008 gives 59805139488, which leaves
    // 3970564640 after thirteen times 2^32 and reads as -324402656. A zero in one field makes the
    // whole greeting zero.
    const GreetingCase cases[] = {
        {QDateTime(QDate(2007, 3, 5), QTime(10, 20, 30)), "hello=180630000"},
        {QDateTime(QDate(2008, 12, 31), QTime(23, 59, 59)), "hello=-324402656"},
        {QDateTime(QDate(2009, 3, 4), QTime(5, 6, 7)), "hello=5062680"},
        {QDateTime(QDate(2009, 3, 4), QTime(0, 6, 7)), "hello=0"},
        {QDateTime(QDate(2009, 3, 4), QTime(5, 6, 0)), "hello=0"},
    };
    for (const GreetingCase &c : cases) {
        // The clock is set before connecting, and each case has its own connection because a
        // connection is greeted only once.
        env.clock.setLocal(c.local);
        auto client = connectClient();
        client->sendFrame("hello=");
        const auto frame = client->readFrame();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(*frame, c.text) << c.local.toString().toStdString();
        EXPECT_TRUE(client->quietFor(50));
    }
}

TEST_F(ServerFixture, GreetingGoesOutOnceBeforeTheFirstAnswer)
{
    auto client = connectClient();
    client->send(kProbe);
    EXPECT_EQ(client->readFrame(), kGreeting);
    EXPECT_EQ(client->readFrame(), kProbeAnswer);
    // The second request gets its answer directly, without another greeting before it.
    EXPECT_EQ(client->request("login:3.1="), kProbeAnswer);
    EXPECT_TRUE(client->quietFor(50));
}

TEST_F(ServerFixture, NothingIsSentBeforeTheClientSends)
{
    auto client = connectClient();
    // The server cannot greet on accepting, because only the first byte tells a client from a
    // browser.
    EXPECT_TRUE(client->quietFor(150));
    EXPECT_TRUE(client->received().isEmpty());
}

// ---- browser

QByteArray expectedPage(const QString &site)
{
    // The header ends at the first empty line, so the third line break already belongs to the
    // body. No length is announced; the closing of the connection marks the end of the page.
    return "HTTP/1.1 200 OK\r\n\r\n\r\n<html><head><title>VornelServer</title>"
           "<meta http-equiv=\"refresh\" content=\"1;url=" +
           site.toUtf8() + "\"></head><body></body></html>";
}

TEST_F(ServerFixture, BrowserGetsThePageAndTheConnectionCloses)
{
    // The first byte alone decides: anything but the start byte 0x02 gets the page. The third text
    // holds a complete frame, but begins with 0x03 and is not served as a client.
    const QByteArray firsts[] = {"GET / HTTP/1.1\r\nHost: server\r\n\r\n", "x", "\x03\x02hello=\x03",
                                 "HEAD /favicon.ico HTTP/1.0\r\n\r\n"};
    for (const QByteArray &first : firsts) {
        auto client = connectClient();
        client->send(first);
        ASSERT_TRUE(client->waitForClose()) << first.constData();
        EXPECT_EQ(client->received(), expectedPage(env.settings.productSiteAddress)) << first.constData();
    }
    // One connection for each of the four texts; all must have been taken off the console and the
    // listener's list.
    ASSERT_TRUE(servertest::pumpUntil([&] { return console.subtracts == 4; }));
    EXPECT_EQ(console.adds, 4);
    EXPECT_TRUE(listener->ActiveConnections().isEmpty());
}

TEST_F(ServerFixture, BrowserDataAfterTheFirstIsIgnored)
{
    auto client = connectClient();
    QList<server::cClient *> live;
    ASSERT_TRUE(servertest::pumpUntil([&] { return !(live = listener->ActiveConnections()).isEmpty(); }));
    // Together or apart, the second piece changes nothing: only the page comes back.
    client->send("GET / HTTP/1.1\r\n");
    // A valid frame that would be answered on a client's connection. Here it must bring neither a
    // greeting nor an answer, so the received bytes are compared as a whole.
    client->send(kProbe);
    ASSERT_TRUE(client->waitForClose());
    EXPECT_EQ(client->received(), expectedPage(env.settings.productSiteAddress));
}

// ---- limits and addresses

TEST_F(ServerFixture, UnconsumedBytesBeyondTheLimitCloseTheConnection)
{
    auto client = connectClient();
    client->send("\x02hello=\x03");
    // The complete first frame settles that this is a client; without it the server would close
    // for another reason, after sending the page.
    ASSERT_EQ(client->readFrame(), kGreeting);
    // An unfinished frame that never ends.
    QByteArray chunk(1024 * 1024, 'a');
    client->send("\x02");
    // Up to 17 MiB without an end byte, so the frame can never be consumed and the bytes pile up.
    // The loop stops as soon as the server closes, and the short pumping lets it read between the
    // pieces.
    for (int i = 0; i < 17 && !client->closedByPeer(); ++i) {
        client->send(chunk);
        servertest::pumpFor(10);
    }
    EXPECT_TRUE(client->waitForClose(10000));
    ASSERT_TRUE(servertest::pumpUntil([&] { return console.subtracts == 1; }));
}

TEST_F(ServerFixture, ManyPipelinedFramesInOneWriteAreAllAnswered)
{
    auto client = connectClient();
    QByteArray burst;
    // 2000 probes of 12 bytes are 24000 bytes, which may reach the server in several reads that
    // cut frames in two. There is one greeting and then one answer for each probe.
    const int n = 2000;
    for (int i = 0; i < n; ++i)
        burst += kProbe;
    client->send(burst);
    ASSERT_EQ(client->readFrame(), kGreeting);
    for (int i = 0; i < n; ++i) {
        const auto frame = client->readFrame();
        ASSERT_TRUE(frame.has_value()) << "frame " << i;
        ASSERT_EQ(*frame, kProbeAnswer);
    }
}

TEST_F(ServerFixture, PeerAddressIsPlainIPv4)
{
    server::cServer dual(host->context); // every address, IPv4 clients arrive as mapped addresses
    dual.Address = QHostAddress::Any;
    ASSERT_TRUE(dual.ListenOnAnyPort());
    server::cClient *accepted = nullptr;
    QObject::connect(&dual, &server::cServer::clientAccepted, [&](server::cClient *c) { accepted = c; });
    TestClient client;
    ASSERT_TRUE(client.connectTo(dual.serverPort()));
    ASSERT_TRUE(servertest::pumpUntil([&] { return accepted != nullptr; }));
    EXPECT_EQ(accepted->session().State().ipaddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(accepted->RemoteAddress(), QStringLiteral("127.0.0.1"));
}

TEST_F(ServerFixture, SendAnswerWithEmptyTextSendsNothing)
{
    server::cClient *accepted = nullptr;
    // Connected before the client is created, so that the signal of its acceptance cannot be
    // missed.
    QObject::connect(listener, &server::cServer::clientAccepted, [&](server::cClient *c) { accepted = c; });
    auto client = connectClient();
    ASSERT_TRUE(servertest::pumpUntil([&] { return accepted != nullptr; }));
    // An empty text must not become an empty frame, 0x02 0x03, on the wire.
    accepted->session().SendAnswer(QByteArray());
    EXPECT_TRUE(client->quietFor(100));
    accepted->session().SendAnswer("x=ok");
    // This is the first frame the client sees: SendAnswer does not bring the greeting along, which
    // waits for the client's first data.
    EXPECT_EQ(client->readFrame(), QByteArray("x=ok"));
}

} // namespace

namespace {

TEST_F(ServerFixture, CommandFailureLineCarriesTheTagAndThePreparedStatementOnly)
{
    // The trigger makes every insert of a user fail with a known text; SQLite reports RAISE(ABORT)
    // as constraint error 19.
    ASSERT_TRUE(db().SQLExecute("CREATE TRIGGER refuse BEFORE INSERT ON qord1user "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    ASSERT_TRUE(db().Commit());
    // A session without a socket is enough here; its number 42 appears in the line as "#42".
    server::cSession handler(host->context, 42);
    ASSERT_FALSE(
        db().SQLExecute("INSERT INTO qord1user (username, password) VALUES (?, ?)", {"mallory", "hunter2-secret"}));
    // The same failure is logged twice, first with the debug log off. The single line found later
    // therefore comes from the second call.
    handler.LogCommandFailure(" cClient:M:DoCommand_register_3_1", db());
    EXPECT_TRUE(sqlLogLines().isEmpty()) << "written with DebugLog off";

    setDebugLog(true);
    handler.LogCommandFailure(" cClient:M:DoCommand_register_3_1", db());
    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 1);
    // The statement is logged as prepared, with its question marks. The bound values, among them
    // the password, stay out of the log.
    EXPECT_EQ(lines[0], "2009-03-04 05:06:07>   #42 cClient:M:DoCommand_register_3_1, 19, refused, "
                        "sql=INSERT INTO qord1user (username, password) VALUES (?, ?)");
    EXPECT_FALSE(lines[0].contains("hunter2"));
    EXPECT_EQ(handler.State().errors, 0) << "counting is the command's";
}

TEST_F(ServerFixture, EveryFrameCommitsAndRefreshesTheConsole)
{
    auto client = connectGreeted();
    // Work left pending by someone else is committed by the next frame.
    ASSERT_TRUE(db().SQLExecute("INSERT INTO qord1user (username) VALUES ('pending')"));
    // Makes sure that a transaction is really open, as the check after the frame would prove
    // nothing otherwise.
    ASSERT_TRUE(db().InTransaction());
    const int before = console.updates;
    // This frame has no command to run, so the commit can only come from the handling that every
    // frame gets.
    client->sendFrame("no verb");
    // The update of the console is the sign that the frame has been served; only then is the
    // transaction looked at.
    ASSERT_TRUE(servertest::pumpUntil([&] { return console.updates == before + 1; }));
    EXPECT_FALSE(db().InTransaction());
}

} // namespace
