// SPDX-License-Identifier: MIT
#include "tests/reliability/harness.h"

#include "bench/proto.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sqlite3.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the server under test as a child process, talks to it over loopback TCP and reads its store
// directly through SQLite. A ServerProcess works inside one root folder and keeps its port and
// data folder across restarts, so a test can kill it, look at the store and start it again. A
// NoteClient holds one connection and a buffer of received bytes: sending wraps text in frames,
// and reads cut frames from that buffer in order of arrival. Waits on the server use deadlines on
// the steady clock, and failures come back as false, an empty optional or -1 for the test to
// judge.
extern char **environ;

namespace reliability {

namespace fs = std::filesystem;

TempRoot::TempRoot()
{
    // mkdtemp replaces the six X in place, so it needs this writable string. When it fails, m_path
    // stays empty and the destructor removes nothing.
    std::string tmpl = (fs::temp_directory_path() / "vss-reliability-XXXXXX").string();
    if (char *made = mkdtemp(tmpl.data()))
        m_path = made;
}

TempRoot::~TempRoot()
{
    // The overload with an error code does not report a failed removal by throwing, which would
    // end the program from inside a destructor. The tests create the root before the
    // ServerProcess, so the server is killed before its folder goes.
    std::error_code ec;
    if (!m_path.empty())
        fs::remove_all(m_path, ec);
}

namespace {

bool portFree(int port)
{
    // No SO_REUSEADDR is set, so a port with connections still in TIME_WAIT counts as taken too.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A port p with p and p + 1 free: the program also listens on the next port.
int freePortPair()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Binding with port 0 lets the system pick a free port, and getsockname then tells which
        // one.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        ::close(fd);
        const int p = ntohs(addr.sin_port);
        // The upper bound keeps p + 1 a valid port: 65534 can pass with 65535 as its neighbour,
        // 65535 cannot. Both probe sockets are closed by the time p is returned, because the
        // server has to bind the ports itself.
        if (p > 1024 && p < 65535 && portFree(p + 1))
            return p;
    }
    return 0;
}

bool accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// The first line the host writes once it listens: its note port. 0 when
// it ends first or says nothing within the time.
int readPortLine(int fd, int timeoutMs)
{
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // The wait is at least 1 ms because poll takes a negative time as "wait for ever". A
        // timeout or an interrupting signal goes back to the deadline check.
        if (::poll(&p, 1, int(std::max<long long>(1, left.count()))) <= 0)
            continue;
        char c = 0;
        // Reading byte by byte leaves everything after the line break in the pipe. End of file,
        // when the child has ended, gives 0 here at once instead of after the full time.
        if (::read(fd, &c, 1) != 1)
            return 0;
        // Text that is no number also becomes 0 through atoi, which start() treats as a failure.
        if (c == '\n')
            return std::atoi(line.c_str());
        line += c;
    }
    return 0;
}

void writeFile(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

bool ServerProcess::programBuilt()
{
    return std::string_view(VSS_PROGRAM_PATH).size() > 0 && access(VSS_PROGRAM_PATH, X_OK) == 0;
}

ServerProcess::Kind ServerProcess::preferred()
{
    // Where the program is not built, the tests run against the host instead.
    return programBuilt() ? Kind::Program : Kind::Host;
}

ServerProcess::ServerProcess(std::string root, Kind kind, int timeoutMs)
    : m_root(std::move(root)), m_kind(kind), m_timeoutMs(timeoutMs)
{
}

ServerProcess::~ServerProcess()
{
    if (m_pid > 0)
        kill9();
}

// Call it only while no child is running, since m_pid and m_stdout are overwritten. False does not
// mean that the child is gone: after a timeout it may still run, until kill9(), terminate() or the
// destructor ends it.
bool ServerProcess::start()
{
    // The program takes its port from its preferences: a free pair is
    // picked for it. The host binds the port it is given, 0 at the first
    // start: the system picks, and the host says which.
    if (m_kind == Kind::Program && m_port == 0)
        m_port = freePortPair();
    if (m_kind == Kind::Program && m_port == 0)
        return false;
    const fs::path root(m_root);
    fs::create_directories(root / "data");
    std::vector<std::string> args;
    std::vector<std::string> env;
    // Tells whether extraEnv sets the same variable, by comparing both texts up to and including
    // the first "=". "A=1" matches an extra "A=2", but "AB=1" does not. Each entry of extraEnv
    // needs its "=": without one the compared length is npos + 1, which is 0, and every variable
    // would match.
    const auto setHere = [this](const std::string &kv) {
        for (const std::string &extra : extraEnv)
            if (kv.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0)
                return true;
        return false;
    };
    // The inherited environment is copied without the variables that would lead the server to the
    // user's own folders, display or system bus, and without those that the test sets itself.
    for (char **e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("XDG_DATA_HOME=", 0) == 0 || kv.rfind("XDG_CONFIG_HOME=", 0) == 0 || kv.rfind("HOME=", 0) == 0 ||
            kv.rfind("QT_QPA_PLATFORM=", 0) == 0 || kv.rfind("DBUS_SYSTEM_BUS_ADDRESS=", 0) == 0 || setHere(kv))
            continue;
        env.push_back(kv);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    // No system bus: the server under test must never advertise itself on
    // the machine's real network through a running DNS-SD daemon.
    env.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (root / "no-system-bus").string());
    if (m_kind == Kind::Program) {
        // Written at every start, so a restart gets the same port and settings whatever the run
        // before left there.
        writeFile(root / "config" / "VornelSubServer" / "Preferences",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><preferences><BonjourName>reliability</BonjourName>"
                  "<RunAtStart>True</RunAtStart><BonjourPort>" +
                      std::to_string(m_port) +
                      "</BonjourPort><DebugLog>False</DebugLog><StartAtLogin>False</StartAtLogin></preferences>");
        fs::create_directories(root / "home");
        env.push_back("XDG_DATA_HOME=" + (root / "data").string());
        env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
        env.push_back("HOME=" + (root / "home").string());
        args = {VSS_PROGRAM_PATH};
    } else {
        fs::create_directories(root / "home");
        env.push_back("HOME=" + (root / "home").string());
        args = {VSS_HOST_PATH, "--data", (root / "data").string(), "--port", std::to_string(m_port)};
        if (m_timeoutMs > 0) {
            args.push_back("--timeout-ms");
            args.push_back(std::to_string(m_timeoutMs));
        }
        args.insert(args.end(), hostArgs.begin(), hostArgs.end());
    }
    const std::string errPath = (root / "server.stderr").string();

    // The pointers lead into the strings of args and env, so neither may change from here until
    // execve. Building them before the fork leaves the child only plain system calls to make,
    // which matters when other threads exist at the time of the fork.
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Both ends close on exec, while the copy that dup2 makes as descriptor 1 stays open in the
    // host. For the program no pipe is made, out[1] stays -1 and its output goes to /dev/null.
    int out[2] = {-1, -1};
    if (m_kind == Kind::Host && pipe2(out, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        // Appending keeps the messages of earlier runs, so stderrText() returns those of all
        // starts in this root.
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(devnull, 0);
        dup2(out[1] >= 0 ? out[1] : devnull, 1);
        if (err >= 0)
            dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    m_pid = pid;
    // The parent has to close its own write end, or readPortLine would see no end of file when the
    // host dies early.
    if (m_kind == Kind::Host) {
        ::close(out[1]);
        // Kept open until the child has ended: its closing line goes there.
        m_stdout = out[0];
        const int port = readPortLine(out[0], 30000);
        // At the first start any port is accepted and remembered. If the host reports 40123, the
        // next start passes 40123 and accepts only that, so clients can rely on port() after a
        // restart.
        if (port <= 0 || (m_port != 0 && port != m_port))
            return false;
        m_port = port;
        return true;
    }
    // The program is not asked for its port, so its readiness is found by trying to connect.
    // running() comes first in each turn, so that a child that has ended, for example with 127
    // after a failed execve, fails the start without waiting 30 seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (!running())
            return false;
        if (accepts(m_port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool ServerProcess::running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    // This also reaps an ended child. Its process id may then be used again by the system, so
    // ended() must forget it before anyone sends another signal.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        ended();
        return false;
    }
    return true;
}

void ServerProcess::ended()
{
    m_pid = -1;
    if (m_stdout >= 0)
        ::close(m_stdout);
    m_stdout = -1;
}

// Returns the exit code, or 128 plus the signal number when a signal ended the server: 143 for
// SIGTERM (15). It is -1 when nothing was running or when the server had to be killed after 20
// seconds.
int ServerProcess::terminate()
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            ended();
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill9();
    return -1;
}

void ServerProcess::kill9()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    // Waits without a time limit, as SIGKILL cannot be caught. Once this returns, the server no
    // longer writes, and a test can examine the store.
    waitpid(m_pid, &status, 0);
    ended();
}

// Searches the whole data folder, so callers need not know where below it the server puts the
// store. The result is empty as long as no such file exists.
std::string ServerProcess::storePath() const
{
    std::error_code ec;
    for (const auto &entry : fs::recursive_directory_iterator(fs::path(m_root) / "data", ec))
        if (entry.path().filename() == "qordnotes")
            return entry.path().string();
    return {};
}

std::string ServerProcess::stderrText() const
{
    std::ifstream in(fs::path(m_root) / "server.stderr", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- NoteClient ----

NoteClient::~NoteClient()
{
    close();
}

NoteClient::NoteClient(NoteClient &&other) noexcept
    : m_fd(other.m_fd), m_buf(std::move(other.m_buf)), m_greeted(other.m_greeted), m_errno(other.m_errno)
{
    // The source gives up the descriptor, or its destructor would close the connection that now
    // belongs to this object.
    other.m_fd = -1;
}

NoteClient &NoteClient::operator=(NoteClient &&other) noexcept
{
    // Without this check, assigning a client to itself would close its connection and clear its
    // buffer.
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_buf = std::move(other.m_buf);
        m_greeted = other.m_greeted;
        m_errno = other.m_errno;
        other.m_fd = -1;
    }
    return *this;
}

bool NoteClient::connect(int port, const char *from)
{
    close();
    // A new connection is greeted anew.
    m_greeted = false;
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Small frames go out at once instead of waiting for the acknowledgement of earlier ones.
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (from) {
        sockaddr_in me{};
        me.sin_family = AF_INET;
        inet_pton(AF_INET, from, &me.sin_addr);
        // Only loopback addresses are ever used.
        if ((ntohl(me.sin_addr.s_addr) >> 24) != 127 || bind(m_fd, reinterpret_cast<sockaddr *>(&me), sizeof me) != 0) {
            m_errno = errno;
            close();
            return false;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        // Saved before close(), which may change errno.
        m_errno = errno;
        close();
        return false;
    }
    return true;
}

void NoteClient::reset()
{
    if (m_fd >= 0) {
        // Lingering for zero seconds makes close send a reset instead of an orderly end and drops
        // data not yet sent.
        const linger now{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    close();
}

// May be called repeatedly. Frames received but not yet read are lost with the buffer, so they
// cannot be taken for answers on a later connection.
void NoteClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_buf.clear();
}

bool NoteClient::sendRaw(std::string_view bytes)
{
    size_t done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing to
        // a closed connection into an error; otherwise SIGPIPE would end the whole test process,
        // which the crash test would run into at its kills.
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_errno = errno;
            return false;
        }
        done += size_t(n);
    }
    return m_fd >= 0;
}

bool NoteClient::send(std::string_view text)
{
    return sendRaw(bench::frame(text));
}

// An empty result can mean a timeout, a closed connection or a byte out of place. The buffer is
// looked at before the socket and the clock, so a complete frame already received is returned even
// with no time left.
std::optional<std::string> NoteClient::nextFrame(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!m_buf.empty()) {
            // The wrong byte stays in the buffer, so later calls fail as well until close() or
            // connect() clears it.
            if (m_buf[0] != bench::kStx)
                return std::nullopt;
            const size_t etx = m_buf.find(bench::kEtx);
            if (etx != std::string::npos) {
                // With "abc" between the two marks, etx is 4: substr(1, 3) gives the text and
                // erase(0, 5) removes the whole frame. What follows stays for the next call, as
                // one recv may bring several frames or part of one.
                std::string text = m_buf.substr(1, etx - 1);
                m_buf.erase(0, etx + 1);
                return text;
            }
        }
        if (m_fd < 0)
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{m_fd, POLLIN, 0};
        const int r = poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return std::nullopt;
        char buf[65536];
        const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            // 0 stands for an orderly end by the server. A timeout leaves m_errno as it was.
            m_errno = n < 0 ? errno : 0;
            return std::nullopt;
        }
        m_buf.append(buf, size_t(n));
    }
}

std::optional<std::string> NoteClient::read(int timeoutMs)
{
    for (;;) {
        auto text = nextFrame(timeoutMs);
        // Skips one greeting per connection, so that request() gets the answer and not the
        // greeting. A second one would be returned like any other text. The time limit starts
        // again after the skip.
        if (text && !m_greeted && text->rfind("hello=", 0) == 0) {
            m_greeted = true;
            continue;
        }
        return text;
    }
}

// Answers are matched to requests by order alone. Read all answers to earlier requests first, or
// one of them is returned here.
std::optional<std::string> NoteClient::request(std::string_view text, int timeoutMs)
{
    if (!send(text))
        return std::nullopt;
    return read(timeoutMs);
}

std::optional<std::vector<std::string>> NoteClient::fetch(std::string_view text, int timeoutMs)
{
    auto first = request(text, timeoutMs);
    if (!first)
        return std::nullopt;
    // The count line stays in front of the notes, so a count of 3 gives 4 entries. If one of the
    // announced lines does not come, the whole fetch fails and no partial list is returned. The
    // time limit holds for each line, not for the sum.
    std::vector<std::string> out{*first};
    const long n = bench::noteCount(*first);
    for (long i = 0; i < n; ++i) {
        auto line = read(timeoutMs);
        if (!line)
            return std::nullopt;
        out.push_back(*line);
    }
    return out;
}

bool NoteClient::waitClosed(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        const int r = poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            return false;
        // Data that still arrives is thrown away, since only the end matters here. An error such
        // as a reset counts as closed too.
        char buf[65536];
        const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            m_errno = errno;
            return true;
        }
    }
    return true;
}

bool NoteClient::registerUser(const std::string &user, const std::string &password)
{
    const auto a = request(bench::registerRequest(user, password));
    // Both answers count as success. postUntilBroken registers the same names in every round, on a
    // store that kept them from the round before, and could not go on otherwise.
    return a && (*a == "register:3.1=ok" || *a == "error=1100");
}

bool NoteClient::login(const std::string &user, const std::string &password)
{
    const auto a = request(bench::loginRequest(user, password));
    return a && *a == "login:3.1=ok";
}

// ---- the store ----

std::optional<std::vector<std::vector<std::string>>> queryStore(const std::string &path, const std::string &sql,
                                                                const std::vector<std::string> &binds)
{
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing store is an error and not a new empty database. Write
    // access is needed for tests that insert rows, and for SQLite to recover the write-ahead log
    // after a kill.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // A failed open usually still leaves a handle that has to be closed; closing a null one
        // does nothing.
        sqlite3_close(db);
        return std::nullopt;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *st = nullptr;
    std::optional<std::vector<std::vector<std::string>>> out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        // SQLite counts parameters from 1, so binds[0] goes to the first.
        for (size_t i = 0; i < binds.size(); ++i)
            sqlite3_bind_text(st, int(i + 1), binds[i].data(), int(binds[i].size()), SQLITE_TRANSIENT);
        std::vector<std::vector<std::string>> rows;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // Numbers arrive as their text, 42 as "42". NULL and a value of no length both
                // give a null pointer and so an empty string.
                const auto *p = static_cast<const char *>(sqlite3_column_blob(st, c));
                row.emplace_back(p ? std::string(p, size_t(sqlite3_column_bytes(st, c))) : std::string());
            }
            rows.push_back(std::move(row));
        }
        // Only a statement that ran to its end gives a result. An INSERT gives an empty list,
        // which still counts as success, while an error after some rows discards them.
        if (rc == SQLITE_DONE)
            out = std::move(rows);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

std::string integrityCheck(const std::string &path)
{
    const auto rows = queryStore(path, "PRAGMA integrity_check");
    if (!rows || rows->empty() || rows->front().empty())
        return "(no answer)";
    // A sound store gives the single row "ok", so callers compare with exactly that. Several
    // findings are joined into one text for the failure message.
    std::string all;
    for (const auto &r : *rows)
        all += (all.empty() ? "" : "; ") + r.front();
    return all;
}

void postUntilBroken(int port, const std::string &user, int client, int round, int burst, ConfirmedNotes &confirmed,
                     std::atomic<int> &loggedIn)
{
    NoteClient c;
    if (!c.connect(port))
        return;
    if (!c.registerUser(user, "pw") || !c.login(user, "pw"))
        return;
    // Counted only after the login, because the crash test waits for all clients to get this far
    // before it kills the server.
    ++loggedIn;
    // Round, client and number together make each id unique over the whole test, such as
    // "r2c5n17". The store lives on through the rounds, so a repeated id could hide a lost note.
    const auto localId = [&](int n) {
        return "r" + std::to_string(round) + "c" + std::to_string(client) + "n" + std::to_string(n);
    };
    // With a burst of 8, the first turn sends notes 0 to 7 in one write and then reads 8 answers;
    // the next turn starts at 8.
    for (int n = 0;; n += burst) {
        std::string frames;
        for (int k = 0; k < burst; ++k)
            frames += bench::frame(bench::putnoteRequest(user, user, "", localId(n + k)));
        if (!c.sendRaw(frames))
            return;
        for (int k = 0; k < burst; ++k) {
            const auto answer = c.read(20000);
            // The usual way out, once the server is killed. Notes sent but not answered are not
            // recorded, as they may or may not be stored.
            if (!answer || *answer != "putnote:3.1=ok")
                return;
            // Held only while recording, never while waiting for an answer, so that clients do not
            // slow each other down.
            std::lock_guard<std::mutex> g(confirmed.lock);
            confirmed.ids.insert(localId(n + k));
            ++confirmed.total;
        }
    }
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so it is tried at least once, and once more after
    // the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

long residentKiB(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Empty fields are kept: n separators give n + 1 fields, and an empty record gives one empty
// field.
std::vector<std::string> splitFields(std::string_view record)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t sep = record.find(bench::kSep, start);
        out.emplace_back(record.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (sep == std::string_view::npos)
            return out;
        start = sep + 1;
    }
}

std::string fromBase64(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value(c);
        // Padding and line breaks are skipped.
        if (v < 0)
            continue;
        // Bits pushed out at the top do no harm, as at most the lowest 12 are still needed. For
        // "TWE=" the values are 19, 22 and 4: after two of them acc is 1238 with 12 bits, and 1238
        // >> 4 is 77, "M". The third makes 10 bits and gives 97, "a"; the 2 bits left over are
        // dropped.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace reliability
