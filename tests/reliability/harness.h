// SPDX-License-Identifier: MIT
// What the reliability tests share: a note server in a child process with
// its own folders, a blocking note-protocol client with time-outs, and direct
// reads of the store file.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace reliability {

// A fresh folder under the system's temporary folder, removed at the end.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// The note server under test in a child process.
//   Program: the built program with fresh XDG folders and a Preferences file
//            that switches listening on at start (the real three-minute limit).
//   Host:    the note server without its user interface, whose connection
//            time-out can be set (timeoutMs > 0).
class ServerProcess {
public:
    enum class Kind { Program, Host };

    // The program when it has been built, else the host.
    static Kind preferred();
    static bool programBuilt();

    ServerProcess(std::string root, Kind kind, int timeoutMs = 0);
    ~ServerProcess(); // kills a child that is still running
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts the child and waits until it listens: the host on a port the
    // system picks, which it tells on its standard output; the program on a
    // free port pair, until it accepts connections. A restart uses the same
    // port. False when it does not listen within 30 s.
    bool start();
    // SIGTERM, then waits up to 20 s; the exit code, or -1 when it did not end
    // (it is then killed).
    int terminate();
    // SIGKILL and wait.
    void kill9();
    bool running();

    // More arguments for the host (its limits), set before start().
    std::vector<std::string> hostArgs;
    // More environment entries ("NAME=value") for the child, set before
    // start(); each replaces an inherited one of the same name.
    std::vector<std::string> extraEnv;

    int port() const { return m_port; }
    int pid() const { return m_pid; }
    Kind kind() const { return m_kind; }
    // The store file ("qordnotes"); empty when there is none yet.
    std::string storePath() const;
    // Standard error of the child (all runs).
    std::string stderrText() const;

private:
    void ended();

    std::string m_root;
    Kind m_kind;
    int m_timeoutMs;
    int m_port = 0;
    int m_pid = -1;
    int m_stdout = -1; // the host's standard output
};

// A note-protocol client over 127.0.0.1 with blocking I/O and time-outs.
class NoteClient {
public:
    NoteClient() = default;
    ~NoteClient();
    NoteClient(NoteClient &&other) noexcept;
    NoteClient &operator=(NoteClient &&other) noexcept;
    NoteClient(const NoteClient &) = delete;
    NoteClient &operator=(const NoteClient &) = delete;

    // To 127.0.0.1; `from` is the loopback address to connect from (another
    // address of 127.0.0.0/8 makes another peer).
    bool connect(int port, const char *from = nullptr);
    void close();
    // Closes with a reset (SO_LINGER 0), as a peer that gives up does.
    void reset();
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Sends 0x02 text 0x03 / raw bytes. False when the connection is gone.
    bool send(std::string_view text);
    bool sendRaw(std::string_view bytes);

    // The text of the next frame from the server, skipping the greeting;
    // nullopt on time-out, close or an unframed byte.
    std::optional<std::string> read(int timeoutMs = 10000);
    // Sends a request and returns its first answer.
    std::optional<std::string> request(std::string_view text, int timeoutMs = 10000);
    // Sends a fetch and returns every frame of its answer: the count line and
    // the lines it announces.
    std::optional<std::vector<std::string>> fetch(std::string_view text, int timeoutMs = 10000);

    // Waits until the server ends the connection (end of stream or reset);
    // false when it is still open after timeoutMs. Answers that arrive
    // meanwhile are discarded.
    bool waitClosed(int timeoutMs);
    // The greeting was received.
    bool greeted() const { return m_greeted; }
    // The last error seen by the socket (errno value), 0 when none.
    int lastErrno() const { return m_errno; }

    // Account helpers: true on the expected answer.
    bool registerUser(const std::string &user, const std::string &password); // ok or already there
    bool login(const std::string &user, const std::string &password);

private:
    std::optional<std::string> nextFrame(int timeoutMs);

    int m_fd = -1;
    std::string m_buf;
    bool m_greeted = false;
    int m_errno = 0;
};

// The notes whose "putnote:3.1=ok" arrived, by local note id.
struct ConfirmedNotes {
    std::mutex lock;
    std::set<std::string> ids;
    std::atomic<int> total{0};
};

// Registers and logs in as `user` (counted in `loggedIn`), then posts notes
// to itself, `burst` in one write, until the connection breaks (the server
// killed, say); each confirmed note's local id ("r<round>c<client>n<n>")
// goes into `confirmed`.
void postUntilBroken(int port, const std::string &user, int client, int round, int burst, ConfirmedNotes &confirmed,
                     std::atomic<int> &loggedIn);

// Rows of a query on a store file (closed program or not), as byte texts;
// NULL gives the empty text. nullopt when the query fails.
std::optional<std::vector<std::vector<std::string>>> queryStore(const std::string &path, const std::string &sql,
                                                                const std::vector<std::string> &binds = {});
// PRAGMA integrity_check's answer ("ok" for a sound store).
std::string integrityCheck(const std::string &path);

// Resident memory says little under the address sanitizer, which keeps
// freed blocks back; the bounds are checked only without it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryBounds = false;
#else
inline constexpr bool kMemoryBounds = true;
#endif

// Tries `done` until it holds or `timeoutMs` passes; true when it held.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000);

// Resident memory of a process in KiB (/proc); -1 when it cannot be read.
long residentKiB(int pid);

// Field helpers of the protocol.
std::vector<std::string> splitFields(std::string_view record);
std::string fromBase64(std::string_view text);

} // namespace reliability
