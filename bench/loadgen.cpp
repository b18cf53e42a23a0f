// SPDX-License-Identifier: MIT
// Load generator for the note protocol over 127.0.0.1.
//
// N connections, each registering and logging in once (plus ten due notes to
// itself for getnotes and mix), then repeating one operation and waiting for
// its whole answer before sending the next. Several threads with one epoll
// loop each, so the generator is never the bottleneck of a one-thread server.
//
// Every answer is checked: login and putnote against their one right answer,
// getnotes line by line against the ten notes the connection posted (ids,
// sender, recipient, text, theme, category, in the order posted), the echo
// server against the request itself. A wrong answer is an error and its
// request is not counted in the rate; any error makes the run invalid
// (valid=0, exit status 1).
//
// --redis speaks RESP to a Redis server instead, the peer of the note
// server's operations, every answer compared byte for byte with the one
// right answer:
//   set      SET of a new key (one per request) to a value as long as a
//            putnote's record (the putnote beside it)
//   get      GET of the connection's key, set once before measuring, whose
//            value is that record (the login beside it)
//   lrange   LRANGE 0 99 of the connection's list of 100 three-byte
//            elements, pushed once before measuring (redis-benchmark's
//            LRANGE_100; the getnotes beside it)
//
// --hostile H adds H hostile connections (bench/hostile.h: multi-megabyte
// frames, overlong fields, floods of empty frames, a third of each) that
// attack from the start of the warm-up to the end of the measuring window:
// the figure is then what the connections measured get while they attack
// (the fairness figure, beside the same run without them); --hostile-kinds
// names the kinds they take in turn (default big,fields,empty).
//
//   vss_loadgen --port P --conns N --op login|putnote|getnotes|mix
//               [--seconds S] [--warmup W] [--threads T] [--tag TAG]
//               [--echo] [--notes K] [--prepare-counter FILE] [--hostile H]
//               [--hostile-kinds big,fields,empty]
//   vss_loadgen --redis --port P --conns N --op set|get|lrange [...]
//
// Prints one line of key=value pairs: rate (requests/s), median_us, p99_us,
// errors, valid, answered (every measured request answered rightly, the
// warm-up and the tail after the window included: the profiler divides by it).
#include "bench/hostile.h"
#include "bench/proto.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace bench;

enum class Op { Login, Putnote, Getnotes, Mix, Set, Get, Lrange };

struct Options {
    int port = 0;
    int conns = 1;
    Op op = Op::Login;
    std::string opName = "login";
    double seconds = 3.0;
    double warmup = 0.5;
    int threads = 0;
    std::string tag;
    bool echo = false;
    bool redis = false;
    long notes = 10;
    std::string prepareCounter;
    int hostile = 0;
    std::vector<std::string> hostileKinds = HostilePeers::Kinds();
};

// The far future: notes posted while measuring never become due, so the
// accounts keep exactly their ten due notes.
constexpr const char *kFuture = "2099-12-31 00:00:00";

// One request with the rule for judging its answer. notes decides first: at 0 or more the answer
// is a count frame followed by that many note lines, and expect and alsoOk are not looked at.
struct Request {
    std::string bytes;     // framed
    std::string expect;    // the single answer expected; empty: any
    std::string alsoOk;    // a second acceptable answer
    long notes = -1;       // >= 0: a note count answer with this many lines
    bool learnIds = false; // the note lines give the ids later fetches must repeat
};

// A due note a connection posted to itself, as every fetch must return it.
struct PostedNote {
    std::string text; // Base64, as posted
    std::string id;   // the server's id, learnt at the set-up fetch
};

struct Conn {
    int fd = -1;
    int index = 0;
    std::string user;
    std::string password;
    FrameReader reader;
    std::string out;
    size_t outPos = 0;
    bool connected = false;
    bool sawHello = false;
    bool dead = false;
    std::vector<Request> setup;
    size_t setupStep = 0;
    bool measuring = false;
    bool idle = false;
    Request current;
    bool awaitingFirst = false;
    long remainingLines = 0;
    uint64_t sentAt = 0;
    bool wrong = false; // the current request got a wrong answer
    unsigned mixStep = 0;
    std::vector<PostedNote> posted;
    size_t rawPos = 0;   // RESP: bytes of the expected answer matched so far
    uint64_t keySeq = 0; // RESP set: the next new key
};

// State seen by all threads. t0 stays 0 until the barrier completes, which main uses as its sign
// to wait; errorPrints is guarded by printLock.
struct Shared {
    Options opt;
    std::atomic<uint64_t> t0{0};
    std::atomic<bool> failed{false};
    std::mutex printLock;
    int errorPrints = 0;
    // Mapped from a file that another process may change, so volatile makes each read go to
    // memory.
    volatile uint64_t *prepareCounter = nullptr;
    uint64_t preparesAtWarm = 0;
    uint64_t preparesAtEnd = 0;
};

// Runs once, after the last thread has arrived and before any is released, so all workers derive
// their window from the same t0. std::barrier requires it not to throw.
struct OnReady {
    Shared *sh;
    void operator()() noexcept { sh->t0 = nowNs(); }
};
using Barrier = std::barrier<OnReady>;

// Filled by one worker and read by main after the join. latencies holds nanoseconds, and only for
// requests that lie wholly inside the measuring window.
struct ThreadResult {
    std::vector<uint64_t> latencies;
    uint64_t errors = 0;
    uint64_t completed = 0;
};

// Prints the first ten messages of the whole run, over all threads together; errors beyond that
// are still counted by the callers.
void complain(Shared &sh, const Conn &c, const std::string &what)
{
    std::lock_guard<std::mutex> lock(sh.printLock);
    if (sh.errorPrints++ < 10)
        std::fprintf(stderr, "loadgen: connection %d (%s): %s\n", c.index, c.user.c_str(), what.c_str());
}

// Cuts the text to 120 bytes and shows control bytes as numbers, so 0x03 becomes <3>. The cast
// keeps bytes above 127 from counting as negative and thus as control bytes.
std::string printable(const std::string &s)
{
    std::string out;
    for (char ch : s.substr(0, 120)) {
        if (uint8_t(ch) < 32) {
            out += '<';
            out += std::to_string(int(uint8_t(ch)));
            out += '>';
        } else {
            out += ch;
        }
    }
    return out;
}

// ---- RESP, for the Redis peer ----

// One RESP header line: the type byte, the number, CR LF.
void header(std::string &out, char type, size_t n)
{
    out.push_back(type);
    out.append(std::to_string(n));
    out.append("\r\n");
}

std::string bulk(std::string_view s)
{
    std::string out;
    header(out, '$', s.size());
    out.append(s);
    out.append("\r\n");
    return out;
}

std::string resp(std::initializer_list<std::string_view> args)
{
    std::string out;
    header(out, '*', args.size());
    for (std::string_view a : args)
        out.append(bulk(a));
    return out;
}

// The value SET and GET carry: a putnote's record, so the bytes made durable
// per request are those the note server takes.
const std::string &redisValue()
{
    static const std::string value = putnoteRequest("bench", "bench", kFuture).substr(12);
    return value;
}

constexpr int kListLength = 100;

std::string listElement(int i)
{
    char e[8];
    std::snprintf(e, sizeof e, "%03d", i);
    return e;
}

// LRANGE's one right answer: the 100 elements in the order pushed.
const std::string &lrangeAnswer()
{
    static const std::string answer = [] {
        std::string a;
        header(a, '*', kListLength);
        for (int i = 0; i < kListLength; ++i)
            a += bulk(listElement(i));
        return a;
    }();
    return answer;
}

std::string connKey(const Conn &c, const char *kind)
{
    return c.user + ":" + kind;
}

Request redisRequest(const Options &opt, Conn &c)
{
    Request r;
    switch (opt.op) {
    case Op::Set:
        r.bytes = resp({"SET", connKey(c, "note") + ":" + std::to_string(c.keySeq++), redisValue()});
        r.expect = "+OK\r\n";
        break;
    case Op::Get:
        r.bytes = resp({"GET", connKey(c, "value")});
        r.expect = bulk(redisValue());
        break;
    default:
        r.bytes = resp({"LRANGE", connKey(c, "list"), "0", std::to_string(kListLength - 1)});
        r.expect = lrangeAnswer();
        break;
    }
    return r;
}

void buildRedisSetup(const Options &opt, Conn &c)
{
    Request r;
    if (opt.op == Op::Get) {
        r.bytes = resp({"SET", connKey(c, "value"), redisValue()});
        r.expect = "+OK\r\n";
    } else if (opt.op == Op::Lrange) {
        header(r.bytes, '*', kListLength + 2);
        r.bytes += bulk("RPUSH");
        r.bytes += bulk(connKey(c, "list"));
        for (int i = 0; i < kListLength; ++i)
            r.bytes += bulk(listElement(i));
        header(r.expect, ':', kListLength);
    } else {
        return;
    }
    c.setup.push_back(r);
}

Request measuredRequest(const Options &opt, Conn &c)
{
    Op op = opt.op;
    if (op == Op::Mix) {
        static constexpr Op cycle[3] = {Op::Login, Op::Putnote, Op::Getnotes};
        op = cycle[(c.index + c.mixStep++) % 3];
    }
    Request r;
    switch (op) {
    case Op::Login:
        r.bytes = frame(loginRequest(c.user, c.password));
        r.expect = "login:3.1=ok";
        break;
    case Op::Putnote:
        r.bytes = frame(putnoteRequest(c.user, c.user, kFuture));
        r.expect = "putnote:3.1=ok";
        break;
    case Op::Getnotes:
    case Op::Mix:
        r.bytes = frame(getnotesRequest());
        r.notes = opt.notes;
        break;
    case Op::Set:
    case Op::Get:
    case Op::Lrange:
        return redisRequest(opt, c);
    }
    if (opt.echo) {
        // The echo server sends each request text back as its answer.
        r.expect = r.bytes.substr(1, r.bytes.size() - 2);
        r.notes = -1;
    }
    return r;
}

void buildSetup(const Options &opt, Conn &c)
{
    if (opt.redis) {
        buildRedisSetup(opt, c);
        return;
    }
    if (opt.echo)
        return;
    Request reg;
    reg.bytes = frame(registerRequest(c.user, c.password));
    reg.expect = "register:3.1=ok";
    reg.alsoOk = "error=1100";
    c.setup.push_back(reg);
    Request login;
    login.bytes = frame(loginRequest(c.user, c.password));
    login.expect = "login:3.1=ok";
    c.setup.push_back(login);
    if (opt.op == Op::Getnotes || opt.op == Op::Mix) {
        for (long i = 0; i < opt.notes; ++i) {
            // A text of its own for every note, so a note of another
            // account or a mixed-up line shows.
            PostedNote note;
            note.text = base64("Note " + std::to_string(i) + " of " + c.user + " from the load generator.");
            Request put;
            put.bytes = frame(putnoteRequest(c.user, c.user, "", {}, note.text));
            put.expect = "putnote:3.1=ok";
            c.setup.push_back(put);
            c.posted.push_back(std::move(note));
        }
        Request fetch;
        fetch.bytes = frame(getnotesRequest());
        fetch.notes = opt.notes;
        fetch.learnIds = true;
        c.setup.push_back(fetch);
    }
}

class Worker {
public:
    Worker(Shared &sh, Barrier &ready, int threadIndex, std::vector<int> indices)
        : m_sh(sh), m_ready(ready), m_thread(threadIndex), m_indices(std::move(indices))
    {
    }

    ThreadResult run();

private:
    bool openAll();
    void send(Conn &c, Request r);
    bool flush(Conn &c);
    void onReadable(Conn &c);
    void onRawBytes(Conn &c, const char *data, size_t n);
    void onFrame(Conn &c, const std::string &text);
    void onRequestDone(Conn &c);
    void wrongAnswer(Conn &c, const std::string &what);
    std::string checkNoteLine(Conn &c, const std::string &text);
    void nextRequest(Conn &c);
    void kill(Conn &c, const std::string &why);
    void loop(uint64_t untilNs, bool setupPhase);
    size_t liveBusy() const;

    Shared &m_sh;
    Barrier &m_ready;
    int m_thread;
    std::vector<int> m_indices;
    std::vector<Conn> m_conns;
    int m_ep = -1;
    ThreadResult m_res;
    uint64_t m_warm = 0;
    uint64_t m_end = 0;
    // Connections that have not finished set-up. Each is taken off once, on finishing or in kill,
    // and the set-up loop ends at zero.
    size_t m_setupLeft = 0;
};

// Starts all connects without waiting for them; loop learns each outcome from the first EPOLLOUT
// or error event. False leaves some connections unopened, and run then marks the whole run as
// failed.
bool Worker::openAll()
{
    m_ep = epoll_create1(0);
    m_conns.resize(m_indices.size());
    for (size_t i = 0; i < m_indices.size(); ++i) {
        Conn &c = m_conns[i];
        c.index = m_indices[i];
        c.user = m_sh.opt.tag + "u" + std::to_string(c.index);
        c.password = "pw" + std::to_string(c.index);
        buildSetup(m_sh.opt, c);
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(m_sh.opt.port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(c.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 && errno != EINPROGRESS) {
            std::perror("loadgen: connect");
            return false;
        }
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.u64 = i;
        epoll_ctl(m_ep, EPOLL_CTL_ADD, c.fd, &ev);
    }
    m_setupLeft = m_conns.size();
    return true;
}

// Ends a connection and counts one error; a second call does nothing. If set-up was still under
// way the whole run fails, and the connection leaves m_setupLeft so that the loop doesn't wait for
// it. An idle connection was already taken off, so it is not subtracted twice.
void Worker::kill(Conn &c, const std::string &why)
{
    if (c.dead)
        return;
    complain(m_sh, c, why);
    c.dead = true;
    ++m_res.errors;
    epoll_ctl(m_ep, EPOLL_CTL_DEL, c.fd, nullptr);
    close(c.fd);
    if (!c.measuring && !c.idle) {
        m_sh.failed = true;
        if (m_setupLeft)
            --m_setupLeft;
    }
}

void Worker::send(Conn &c, Request r)
{
    c.current = std::move(r);
    c.out = c.current.bytes;
    c.outPos = 0;
    c.awaitingFirst = true;
    c.remainingLines = 0;
    c.rawPos = 0;
    c.wrong = false;
    c.sentAt = nowNs();
    flush(c);
}

// A wrong answer while measuring is an error and takes its request out of the
// rate; during set-up it ends the run.
void Worker::wrongAnswer(Conn &c, const std::string &what)
{
    if (!c.measuring) {
        kill(c, "set-up: " + what);
        return;
    }
    // A getnotes answer can be wrong in its count and in several lines; the flag makes that one
    // error for the request.
    if (!c.wrong) {
        c.wrong = true;
        complain(m_sh, c, what);
        ++m_res.errors;
    }
}

// Empty when the line is the next of the connection's own notes.
std::string Worker::checkNoteLine(Conn &c, const std::string &text)
{
    NoteLine line;
    if (!parseNoteLine(text, line))
        return "expected a note line, got " + printable(text);
    const size_t k = size_t(c.current.notes - c.remainingLines);
    if (k >= c.posted.size())
        return "note line " + std::to_string(k) + " beyond the posted notes";
    PostedNote &want = c.posted[k];
    if (line.text != want.text || line.sender != c.user || line.recipient != c.user || line.theme != "Yellow" ||
        line.category != "Bench")
        return "note line " + std::to_string(k) + " is not the note posted: " + printable(text);
    // The first fetch has no ids to compare with, so it requires each id to sort after the one
    // before and stores it. Later fetches must return exactly the stored ids.
    if (c.current.learnIds) {
        if (k > 0 && line.id <= c.posted[k - 1].id)
            return "note ids not in the order posted: " + printable(text);
        want.id = line.id;
    } else if (line.id != want.id) {
        return "note line " + std::to_string(k) + " has id " + line.id + ", earlier " + want.id;
    }
    return {};
}

// Writes as much as the socket takes. False means the connection was killed; true may still leave
// bytes, which go out on the next EPOLLOUT.
bool Worker::flush(Conn &c)
{
    while (c.outPos < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            kill(c, std::string("send: ") + std::strerror(errno));
            return false;
        }
        c.outPos += size_t(n);
    }
    epoll_event ev{};
    // Set anew on each call, so EPOLLOUT is dropped once all is sent and doesn't wake the loop for
    // nothing.
    ev.events = EPOLLIN | (c.outPos < c.out.size() ? EPOLLOUT : 0u);
    ev.data.u64 = size_t(&c - m_conns.data());
    epoll_ctl(m_ep, EPOLL_CTL_MOD, c.fd, &ev);
    return true;
}

void Worker::onReadable(Conn &c)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n > 0 && m_sh.opt.redis) {
            onRawBytes(c, buf, size_t(n));
            if (c.dead)
                return;
            if (size_t(n) < sizeof buf)
                break;
            continue;
        }
        if (n > 0) {
            c.reader.append(buf, size_t(n));
            if (size_t(n) < sizeof buf)
                break;
            continue;
        }
        if (n == 0) {
            kill(c, "closed by the server");
            return;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        kill(c, std::string("recv: ") + std::strerror(errno));
        return;
    }
    std::string text;
    for (;;) {
        const int got = c.reader.next(text);
        if (got == 0)
            break;
        if (got < 0) {
            kill(c, "answer not framed");
            return;
        }
        onFrame(c, text);
        if (c.dead)
            return;
    }
}

// RESP: the bytes must be the expected answer exactly. A stream that differs
// cannot be followed any further, so the connection ends with its error.
void Worker::onRawBytes(Conn &c, const char *data, size_t n)
{
    while (n > 0) {
        if (!c.awaitingFirst) {
            kill(c, "unasked answer: " + printable(std::string(data, n)));
            return;
        }
        const std::string &want = c.current.expect;
        const size_t take = std::min(n, want.size() - c.rawPos);
        if (std::memcmp(data, want.data() + c.rawPos, take) != 0) {
            kill(c, "answer " + printable(std::string(data, std::min<size_t>(n, 60))) + " at byte " +
                        std::to_string(c.rawPos) + ", expected " +
                        printable(want.substr(c.rawPos, std::min<size_t>(60, want.size() - c.rawPos))));
            return;
        }
        c.rawPos += take;
        data += take;
        n -= take;
        if (c.rawPos == want.size()) {
            c.awaitingFirst = false;
            onRequestDone(c);
            if (c.dead)
                return;
        }
    }
}

// Sorts a frame by the connection's state: greeting, first frame of an answer, or note line. A
// fetch of ten notes takes eleven frames, the count and ten lines, and is done when remainingLines
// reaches 0. A single answer leaves it at 0 and is done at once. Wrong content lets measuring go
// on, but a frame of the wrong kind kills the connection, since its place in the stream is lost.
void Worker::onFrame(Conn &c, const std::string &text)
{
    if (!c.sawHello && text.rfind("hello=", 0) == 0) {
        c.sawHello = true;
        return;
    }
    // A greeting is accepted only as the very first frame; a later one is judged as an answer.
    c.sawHello = true;
    if (!c.awaitingFirst && c.remainingLines == 0) {
        kill(c, "unasked answer: " + printable(text));
        return;
    }
    if (c.awaitingFirst) {
        c.awaitingFirst = false;
        const Request &r = c.current;
        if (r.notes >= 0) {
            const long n = noteCount(text);
            if (n < 0) {
                kill(c, "expected a note count, got " + printable(text));
                return;
            }
            if (n != r.notes) {
                // The lines are still read, to stay in step with the stream.
                wrongAnswer(c, "note count " + std::to_string(n) + ", expected " + std::to_string(r.notes));
                if (c.dead)
                    return;
            }
            c.remainingLines = n;
        } else if (!r.expect.empty() && text != r.expect && (r.alsoOk.empty() || text != r.alsoOk)) {
            wrongAnswer(c, "answer " + printable(text) + ", expected " + printable(r.expect));
            if (c.dead)
                return;
        }
    } else {
        if (text.rfind("note:3.1=", 0) != 0) {
            kill(c, "expected a note line, got " + printable(text));
            return;
        }
        // After the first fault the lines are only counted down, not compared.
        if (!c.wrong) {
            const std::string fault = checkNoteLine(c, text);
            if (!fault.empty()) {
                wrongAnswer(c, fault);
                if (c.dead)
                    return;
            }
        }
        --c.remainingLines;
    }
    if (c.remainingLines == 0)
        onRequestDone(c);
}

// During set-up this sends the next queued request or marks the connection ready. While measuring
// it records the latency and keeps the connection busy until the window ends.
void Worker::onRequestDone(Conn &c)
{
    const uint64_t now = nowNs();
    if (!c.measuring) {
        ++c.setupStep;
        if (c.setupStep < c.setup.size()) {
            send(c, c.setup[c.setupStep]);
        } else {
            c.idle = true;
            --m_setupLeft;
        }
        return;
    }
    if (!c.wrong) {
        ++m_res.completed;
        // A request must start and end inside the window. With 0.5 s warm-up and 3 s of measuring,
        // one sent at 0.499 s and answered at 0.501 s is left out, and so is one sent at 3.499 s
        // and answered at 3.501 s.
        if (c.sentAt >= m_warm && now <= m_end)
            m_res.latencies.push_back(now - c.sentAt);
    }
    // Past the end no new request starts, so liveBusy falls to 0 and the loop can return.
    if (now >= m_end) {
        c.idle = true;
        return;
    }
    nextRequest(c);
}

void Worker::nextRequest(Conn &c)
{
    send(c, measuredRequest(m_sh.opt, c));
}

// Dead connections are left out, as no answer will come for them and the loop would otherwise run
// to its deadline.
size_t Worker::liveBusy() const
{
    size_t n = 0;
    for (const Conn &c : m_conns)
        if (!c.dead && !c.idle)
            ++n;
    return n;
}

// Returns when the phase has no work left or at untilNs, whichever comes first; the caller finds
// out which from m_setupLeft or liveBusy.
void Worker::loop(uint64_t untilNs, bool setupPhase)
{
    epoll_event events[256];
    for (;;) {
        if (setupPhase ? m_setupLeft == 0 : liveBusy() == 0)
            return;
        const uint64_t now = nowNs();
        if (now >= untilNs)
            return;
        // The added millisecond keeps a remainder such as 0.25 ms from becoming a zero timeout and
        // a busy loop.
        const int timeoutMs = int(std::min<uint64_t>((untilNs - now) / 1000000 + 1, 100));
        const int n = epoll_wait(m_ep, events, 256, timeoutMs);
        for (int i = 0; i < n; ++i) {
            Conn &c = m_conns[events[i].data.u64];
            if (c.dead)
                continue;
            if (!c.connected && (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
                int err = 0;
                socklen_t len = sizeof err;
                // A non-blocking connect reports its end as writability, whether it succeeded or
                // not; SO_ERROR tells which.
                getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err) {
                    kill(c, std::string("connect: ") + std::strerror(err));
                    continue;
                }
                c.connected = true;
                if (!c.setup.empty())
                    send(c, c.setup[0]);
                else {
                    c.idle = true;
                    --m_setupLeft;
                    flush(c); // drops EPOLLOUT
                }
                continue;
            }
            if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP))
                onReadable(c);
            // onReadable may have closed the descriptor, so dead is tested again.
            if (!c.dead && (events[i].events & EPOLLOUT))
                flush(c);
        }
    }
}

// Set-up gets at most 120 s. A thread that fails still goes to the barrier, since the others would
// wait there forever without it; failed is set before arriving, so all of them then skip the
// measuring.
ThreadResult Worker::run()
{
    if (!openAll())
        m_sh.failed = true;
    else
        loop(nowNs() + 120ull * 1000000000ull, true);
    if (m_setupLeft != 0) {
        std::fprintf(stderr, "loadgen: set-up did not finish in thread %d\n", m_thread);
        m_sh.failed = true;
    }
    m_ready.arrive_and_wait(); // every connection is set up; t0 is set
    if (!m_sh.failed) {
        const uint64_t t0 = m_sh.t0.load();
        m_warm = t0 + uint64_t(m_sh.opt.warmup * 1e9);
        m_end = m_warm + uint64_t(m_sh.opt.seconds * 1e9);
        for (Conn &c : m_conns) {
            if (c.dead)
                continue;
            c.measuring = true;
            c.idle = false;
            nextRequest(c);
        }
        // Requests in flight at the end get 5 s more for their answers. Those still open after
        // that count as errors and make the run invalid.
        loop(m_end + 5ull * 1000000000ull, false);
        if (liveBusy() != 0) {
            std::fprintf(stderr, "loadgen: %zu requests unanswered 5 s after the end\n", liveBusy());
            m_res.errors += liveBusy();
        }
    }
    for (Conn &c : m_conns)
        if (!c.dead)
            close(c.fd);
    close(m_ep);
    return m_res;
}

bool parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "loadgen: %s needs a value\n", a.c_str());
                std::exit(64);
            }
            return argv[++i];
        };
        if (a == "--port")
            o.port = std::atoi(value().c_str());
        else if (a == "--conns")
            o.conns = std::atoi(value().c_str());
        else if (a == "--op")
            o.opName = value();
        else if (a == "--seconds")
            o.seconds = std::atof(value().c_str());
        else if (a == "--warmup")
            o.warmup = std::atof(value().c_str());
        else if (a == "--threads")
            o.threads = std::atoi(value().c_str());
        else if (a == "--tag")
            o.tag = value();
        else if (a == "--echo")
            o.echo = true;
        else if (a == "--redis")
            o.redis = true;
        else if (a == "--notes")
            o.notes = std::atol(value().c_str());
        else if (a == "--prepare-counter")
            o.prepareCounter = value();
        else if (a == "--hostile")
            o.hostile = std::atoi(value().c_str());
        else if (a == "--hostile-kinds") {
            o.hostileKinds.clear();
            std::string list = value();
            for (size_t at = 0; at <= list.size();) {
                const size_t end = std::min(list.find(',', at), list.size());
                const std::string kind = list.substr(at, end - at);
                const auto &known = HostilePeers::Kinds();
                if (std::find(known.begin(), known.end(), kind) == known.end()) {
                    std::fprintf(stderr, "loadgen: unknown hostile kind %s\n", kind.c_str());
                    return false;
                }
                o.hostileKinds.push_back(kind);
                at = end + 1;
            }
        } else {
            std::fprintf(stderr, "loadgen: unknown option %s\n", a.c_str());
            return false;
        }
    }
    if (o.opName == "login")
        o.op = Op::Login;
    else if (o.opName == "putnote")
        o.op = Op::Putnote;
    else if (o.opName == "getnotes")
        o.op = Op::Getnotes;
    else if (o.opName == "mix")
        o.op = Op::Mix;
    else if (o.opName == "set")
        o.op = Op::Set;
    else if (o.opName == "get")
        o.op = Op::Get;
    else if (o.opName == "lrange")
        o.op = Op::Lrange;
    else {
        std::fprintf(stderr, "loadgen: unknown op %s\n", o.opName.c_str());
        return false;
    }
    if (o.redis != (o.op == Op::Set || o.op == Op::Get || o.op == Op::Lrange)) {
        std::fprintf(stderr, "loadgen: set, get and lrange go with --redis, and only they\n");
        return false;
    }
    if (o.redis && o.echo) {
        std::fprintf(stderr, "loadgen: --redis and --echo exclude each other\n");
        return false;
    }
    if (o.port <= 0 || o.port > 65535 || o.conns < 1 || o.seconds <= 0) {
        std::fprintf(stderr, "loadgen: needs --port and a positive --conns and --seconds\n");
        return false;
    }
    if (o.threads <= 0)
        o.threads = std::min(o.conns, 4);
    o.threads = std::min(o.threads, o.conns);
    if (o.tag.empty()) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "b%dx", int(getpid()));
        o.tag = tag;
    }
    return true;
}

// Takes nanoseconds and gives microseconds, or 0 for no samples. The index is q times the size,
// rounded down and held to the last element: 10 samples at 0.99 give index 9, the largest.
// nth_element reorders v but keeps its contents, so calls can follow one another on the same
// vector.
double percentile(std::vector<uint64_t> &v, double q)
{
    if (v.empty())
        return 0;
    const size_t k = std::min(v.size() - 1, size_t(q * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return double(v[k]) / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    Shared sh;
    if (!parse(argc, argv, sh.opt))
        return 64;
    const Options &o = sh.opt;

    if (!o.prepareCounter.empty()) {
        const int fd = open(o.prepareCounter.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            void *p = mmap(nullptr, sizeof(uint64_t), PROT_READ, MAP_SHARED, fd, 0);
            close(fd);
            if (p != MAP_FAILED)
                sh.prepareCounter = static_cast<volatile uint64_t *>(p);
        }
        if (!sh.prepareCounter)
            std::fprintf(stderr, "loadgen: cannot map the prepare counter %s\n", o.prepareCounter.c_str());
    }

    Barrier ready(o.threads, OnReady{&sh});
    std::vector<std::vector<int>> split(size_t(o.threads));
    for (int i = 0; i < o.conns; ++i)
        split[size_t(i % o.threads)].push_back(i);

    std::vector<ThreadResult> results(size_t(o.threads));
    std::vector<std::thread> threads;
    for (int t = 0; t < o.threads; ++t)
        threads.emplace_back([&, t]() {
            Worker w(sh, ready, t, split[size_t(t)]);
            results[size_t(t)] = w.run();
        });

    // The attackers begin with the warm-up, once every measured connection
    // is set up, and stop at the end of the measuring window.
    HostilePeers hostile(o.port, o.hostile, o.tag, o.hostileKinds);
    std::thread attack;
    if (o.hostile > 0)
        attack = std::thread([&] {
            while (sh.t0.load() == 0 && !sh.failed)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (sh.failed)
                return;
            hostile.start();
            const uint64_t end = sh.t0.load() + uint64_t((o.warmup + o.seconds) * 1e9);
            while (nowNs() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            hostile.stop();
        });

    // The counter is read at the edges of the measuring window.
    if (sh.prepareCounter) {
        while (sh.t0.load() == 0 && !sh.failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const uint64_t warm = sh.t0.load() + uint64_t(o.warmup * 1e9);
        const uint64_t end = warm + uint64_t(o.seconds * 1e9);
        while (nowNs() < warm)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        sh.preparesAtWarm = *sh.prepareCounter;
        while (nowNs() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        sh.preparesAtEnd = *sh.prepareCounter;
    }
    for (auto &th : threads)
        th.join();
    if (attack.joinable())
        attack.join();
    if (sh.failed) {
        std::fprintf(stderr, "loadgen: set-up failed\n");
        return 2;
    }

    std::vector<uint64_t> all;
    uint64_t errors = 0;
    uint64_t answered = 0;
    for (auto &r : results) {
        all.insert(all.end(), r.latencies.begin(), r.latencies.end());
        errors += r.errors;
        answered += r.completed;
    }
    const double rate = double(all.size()) / o.seconds;
    const size_t counted = all.size();
    const double median = percentile(all, 0.5);
    const double p99 = percentile(all, 0.99);
    std::printf("op=%s conns=%d threads=%d echo=%d redis=%d requests=%zu seconds=%.3f rate=%.1f median_us=%.1f "
                "p99_us=%.1f errors=%llu valid=%d answered=%llu",
                o.opName.c_str(), o.conns, o.threads, o.echo ? 1 : 0, o.redis ? 1 : 0, counted, o.seconds, rate, median,
                p99, static_cast<unsigned long long>(errors), errors ? 0 : 1,
                static_cast<unsigned long long>(answered));
    if (o.redis)
        std::printf(" value_bytes=%zu", redisValue().size());
    if (sh.prepareCounter)
        std::printf(" prepares_per_request=%.4f",
                    counted ? double(sh.preparesAtEnd - sh.preparesAtWarm) / double(counted) : 0.0);
    if (o.hostile > 0)
        std::printf(" hostile=%d hostile_mib=%.1f hostile_connects=%llu hostile_cuts=%llu", o.hostile,
                    double(hostile.bytesSent()) / (1 << 20), static_cast<unsigned long long>(hostile.connects()),
                    static_cast<unsigned long long>(hostile.cuts()));
    std::printf("\n");
    return errors ? 1 : 0;
}
