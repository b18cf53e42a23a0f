// SPDX-License-Identifier: MIT
// Durability against a power cut, not only against a killed process: the
// server runs with the power-cut shim preloaded (tests/powercut), is killed,
// and then everything the disk need not have kept is taken back — all of
// it, or a random part. After each cut every note whose "putnote:3.1=ok"
// arrived is in the store and the store is sound. A server whose syncs are
// weakened loses confirmed notes under the same cut: the shim bites.
//
// VSS_POWERCUT_CYCLES sets the number of cuts (bench/powercut.sh runs many),
// VSS_POWERCUT_SEED replays a run.
#include "bench/proto.h"
#include "tests/powercut/cut.h"
#include "tests/reliability/harness.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace reliability {
namespace {

namespace fs = std::filesystem;
using powercut::Cut;

std::mt19937_64 seeded()
{
    uint64_t seed = std::random_device{}();
    if (const char *given = std::getenv("VSS_POWERCUT_SEED"))
        seed = std::strtoull(given, nullptr, 10);
    std::printf("power-cut seed %llu (VSS_POWERCUT_SEED replays it)\n", static_cast<unsigned long long>(seed));
    return std::mt19937_64(seed);
}

const char *cutName(Cut cut)
{
    return cut == Cut::All ? "all unsynced writes lost" : "a random part lost";
}

// Rows of a query on a store, read only: the recovery from the cut is left
// to the server's next start.
std::optional<std::vector<std::string>> readColumn(const std::string &path, const char *sql)
{
    sqlite3 *db = nullptr;
    std::optional<std::vector<std::string>> out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
            std::vector<std::string> rows;
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
                rows.emplace_back(text ? text : "");
            }
            if (rc == SQLITE_DONE)
                out = std::move(rows);
            else
                out = std::vector<std::string>{std::string("(failed: ") + sqlite3_errmsg(db) + ")"};
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

std::string soundness(const std::string &path)
{
    const auto rows = readColumn(path, "PRAGMA integrity_check");
    if (!rows || rows->empty())
        return "(no answer)";
    std::string all;
    for (const auto &r : *rows)
        all += (all.empty() ? "" : "; ") + r;
    return all;
}

// ---- the shim and the cut on SQLite's own shell

// Runs the sqlite3 shell through the shim on `store`, lets it run `sql` to
// the end and kills it there, with its connection still open.
void runShellAndKill(const std::string &store, const std::string &sql, const std::string &logs)
{
    const std::string marker = store + ".done";
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const std::string &kv : powercut::shimEnvironment(logs))
        env.push_back(kv);
    std::vector<char *> envp;
    for (auto &kv : env)
        envp.push_back(kv.data());
    envp.push_back(nullptr);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(input[0], 0);
        ::close(input[1]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        char shell[] = "sqlite3";
        char batch[] = "-batch";
        std::string file = store;
        char *argv[] = {shell, batch, file.data(), nullptr};
        execvpe(shell, argv, envp.data());
        _exit(127);
    }
    ::close(input[0]);
    // The shell closes the marker file only once everything before it ran.
    const std::string script = sql + "\n.output " + marker + "\nSELECT 'done';\n.output stdout\n";
    ASSERT_EQ(write(input[1], script.data(), script.size()), ssize_t(script.size()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string seen;
    while (seen.find("done") == std::string::npos && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(marker);
        std::getline(in, seen);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(input[1]);
    fs::remove(marker);
    ASSERT_NE(seen.find("done"), std::string::npos) << "the shell did not finish its statements";
}

TEST(PowerCutShim, TakesBackWhatNoSyncPutOnTheDisk)
{
    struct Case {
        const char *name;
        const char *sql;
        bool storeRemains;
        const char *rows; // after a cut of all unsynced writes
    };
    const Case cases[] = {
        {"a synced commit stays, an unsynced one goes",
         "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE t (x);"
         "INSERT INTO t VALUES ('synced'); PRAGMA synchronous=OFF; INSERT INTO t VALUES ('unsynced');",
         true, "synced"},
        {"a checkpoint without syncs leaves the store as it was",
         "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE t (x);"
         "INSERT INTO t VALUES ('synced'); PRAGMA synchronous=OFF; INSERT INTO t SELECT 'unsynced' FROM t;"
         "PRAGMA wal_checkpoint(TRUNCATE); INSERT INTO t VALUES ('after');",
         true, "synced"},
        {"a store made without any sync is not on the disk at all",
         "PRAGMA synchronous=OFF; PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES ('unsynced');",
         false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        const std::string logs = root.path() + "/logs";
        fs::create_directories(logs);
        const std::string store = root.path() + "/store.db";
        runShellAndKill(store, c.sql, logs);
        ASSERT_TRUE(fs::exists(store));
        std::mt19937_64 random(1);
        const powercut::CutReport report = powercut::applyCut(logs, Cut::All, random);
        ASSERT_EQ(report.error, "");
        EXPECT_EQ(report.logs, 1);
        EXPECT_EQ(fs::exists(store), c.storeRemains);
        if (!c.storeRemains)
            continue;
        EXPECT_EQ(soundness(store), "ok");
        const auto rows = readColumn(store, "SELECT group_concat(x) FROM t");
        ASSERT_TRUE(rows && rows->size() == 1);
        EXPECT_EQ(rows->front(), c.rows);
        EXPECT_TRUE(fs::is_empty(logs)) << "the cut leaves its logs behind";
    }
}

TEST(PowerCutShim, PartialCutsLeaveSyncedCommitsWholeAndTheStoreSound)
{
    TempRoot root;
    const std::string logs = root.path() + "/logs";
    fs::create_directories(logs);
    const std::string store = root.path() + "/store.db";
    std::mt19937_64 random = seeded();
    long lost = 0;
    long kept = 0;
    // Every round commits synced, then goes on with commits that do not wait
    // for the disk (synchronous=NORMAL: they may be lost, but the store must
    // stay sound) over a checkpoint, so that the cut falls into the log and
    // into the store file alike.
    for (int round = 0; round < 12; ++round) {
        const std::string r = std::to_string(round);
        runShellAndKill(
            store,
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS t (x, pad);"
            "INSERT INTO t SELECT 'synced" +
                r + "', randomblob(300) FROM (SELECT 1 UNION ALL SELECT 2);" +
                "PRAGMA synchronous=NORMAL; INSERT INTO t SELECT 'unsynced', randomblob(300) FROM t LIMIT 200;"
                "PRAGMA wal_checkpoint; DELETE FROM t WHERE x = 'unsynced' AND rowid % 3 = 0;",
            logs);
        const powercut::CutReport report = powercut::applyCut(logs, Cut::Partial, random);
        ASSERT_EQ(report.error, "");
        lost += report.sectorsLost;
        kept += report.sectorsKept;
        ASSERT_EQ(soundness(store), "ok") << "round " << round;
        const auto synced = readColumn(store, "SELECT count(DISTINCT x) FROM t WHERE x LIKE 'synced%'");
        ASSERT_TRUE(synced && synced->size() == 1);
        EXPECT_EQ(synced->front(), std::to_string(round + 1)) << "round " << round;
    }
    // Both ways of the cut happened.
    EXPECT_GT(lost, 0);
    EXPECT_GT(kept, 0);
}

// ---- the note server

// One run of the server with writers, ended by its kill: at its
// killAtSync-th sync when that is given (the shim kills it there), else at
// a random moment once notes flow. The number of notes confirmed in the run;
// *atSync tells whether the server died at its sync.
int runUntilKilled(ServerProcess &server, int run, long killAtSync, ConfirmedNotes &confirmed, std::mt19937_64 &random,
                   bool *atSync)
{
    constexpr int kClients = 8;
    constexpr int kBurst = 4;
    std::atomic<int> loggedIn{0};
    std::atomic<int> ended{0};
    const int before = confirmed.total;
    std::vector<std::thread> clients;
    for (int k = 0; k < kClients; ++k)
        clients.emplace_back([&, k] {
            // Half of them post one note at a time, half in bursts, so that
            // commits hold notes of one and of many connections.
            postUntilBroken(server.port(), "cut" + std::to_string(k), k, run, k % 2 ? kBurst : 1, confirmed, loggedIn);
            ++ended;
        });
    if (killAtSync > 0) {
        for (int i = 0; i < 800 && ended < kClients; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    } else {
        for (int i = 0; i < 400 && (loggedIn < kClients || confirmed.total - before < 20); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + int(random() % 750)));
    }
    // The clients see their connections go while the server is still
    // ending.
    for (int i = 0; i < 200 && killAtSync > 0 && ended == kClients && server.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    *atSync = killAtSync > 0 && !server.running();
    server.kill9();
    for (auto &t : clients)
        t.join();
    return confirmed.total - before;
}

// Confirmed notes that are not in the store.
int missingNotes(const std::string &store, ConfirmedNotes &confirmed, size_t *stored)
{
    const auto rows = readColumn(store, "SELECT localnoteid FROM qord1note");
    if (!rows)
        return -1;
    const std::set<std::string> present(rows->begin(), rows->end());
    *stored = present.size();
    std::lock_guard<std::mutex> g(confirmed.lock);
    int missing = 0;
    for (const auto &id : confirmed.ids)
        missing += present.count(id) ? 0 : 1;
    return missing;
}

int cycles()
{
    const char *given = std::getenv("VSS_POWERCUT_CYCLES");
    const int n = given ? std::atoi(given) : 0;
    return n > 0 ? n : 6;
}

TEST(PowerCut, EveryConfirmedNoteSurvivesPowerCuts)
{
    TempRoot root;
    const std::string logs = root.path() + "/powercut";
    fs::create_directories(logs);
    ServerProcess server(root.path(), ServerProcess::preferred());
    std::mt19937_64 random = seeded();
    ConfirmedNotes confirmed;
    int lostInAll = 0;
    const int total = cycles();

    int atSyncs = 0;
    for (int run = 0; run < total; ++run) {
        // Each kind of cut in turn: all unsynced writes lost or a random
        // part, at a random moment or at a sync chosen at random (past the
        // few of the start).
        const Cut cut = run % 2 ? Cut::Partial : Cut::All;
        const long killAtSync = run % 4 >= 2 ? long(40 + random() % 600) : 0;
        server.extraEnv = powercut::shimEnvironment(logs, false, killAtSync);
        // The server recovers from the last cut at its start, through the
        // shim too, and checks the store before it serves.
        ASSERT_TRUE(server.start()) << "run " << run << ": " << server.stderrText();
        bool atSync = false;
        const int inRun = runUntilKilled(server, run, killAtSync, confirmed, random, &atSync);
        atSyncs += atSync ? 1 : 0;
        EXPECT_GT(inRun, 0) << "run " << run << ": no note was confirmed";
        const powercut::CutReport report = powercut::applyCut(logs, cut, random);
        ASSERT_EQ(report.error, "") << "run " << run;
        ASSERT_EQ(report.logs, 1) << "run " << run << ": the server did not run through the shim";

        const std::string store = server.storePath();
        ASSERT_FALSE(store.empty()) << "run " << run << ": the store is gone";
        EXPECT_EQ(soundness(store), "ok") << "run " << run;
        size_t stored = 0;
        const int missing = missingNotes(store, confirmed, &stored);
        ASSERT_GE(missing, 0) << "run " << run << ": the store cannot be read";
        EXPECT_EQ(missing, 0) << "run " << run << ": " << missing << " of " << confirmed.ids.size()
                              << " confirmed notes are not in the store";
        lostInAll += missing;
        std::printf("cut %d (%s, %s): %d notes confirmed in the run, %zu in all, %zu stored; %ld unsynced "
                    "sectors lost, %ld reached the disk, %d names undone, %d indexes lost\n",
                    run, cutName(cut), atSync ? ("at sync " + std::to_string(killAtSync)).c_str() : "at a moment",
                    inRun, confirmed.ids.size(), stored, report.sectorsLost, report.sectorsKept, report.namesUndone,
                    report.indexesLost);
        std::fflush(stdout);
    }
    std::printf("power cuts: %d cycles (%d at a sync), %zu notes confirmed, %d of them lost\n", total, atSyncs,
                confirmed.ids.size(), lostInAll);

    // The store still opens and serves after the last cut, and quits cleanly.
    server.extraEnv = powercut::shimEnvironment(logs);
    ASSERT_TRUE(server.start()) << server.stderrText();
    NoteClient c;
    ASSERT_TRUE(c.connect(server.port()));
    EXPECT_TRUE(c.login("cut0", "pw"));
    c.close();
    EXPECT_EQ(server.terminate(), 0);
    EXPECT_EQ(soundness(server.storePath()), "ok");
}

TEST(PowerCut, WeakenedSyncsLoseConfirmedNotes)
{
    TempRoot root;
    const std::string logs = root.path() + "/powercut";
    fs::create_directories(logs);
    std::mt19937_64 random = seeded();
    ConfirmedNotes confirmed;
    ServerProcess server(root.path(), ServerProcess::preferred());
    // The store is made and closed with its syncs intact ...
    server.extraEnv = powercut::shimEnvironment(logs);
    ASSERT_TRUE(server.start()) << server.stderrText();
    ASSERT_EQ(server.terminate(), 0);
    ASSERT_EQ(powercut::applyCut(logs, Cut::All, random).error, "");

    // ... then served with every sync answered at once without syncing.
    server.extraEnv = powercut::shimEnvironment(logs, true);
    ASSERT_TRUE(server.start()) << server.stderrText();
    bool atSync = false;
    const int inRun = runUntilKilled(server, 0, 0, confirmed, random, &atSync);
    ASSERT_GT(inRun, 0);
    const powercut::CutReport report = powercut::applyCut(logs, Cut::All, random);
    ASSERT_EQ(report.error, "");
    const std::string store = server.storePath();
    ASSERT_FALSE(store.empty());
    size_t stored = 0;
    const int missing = missingNotes(store, confirmed, &stored);
    std::printf("weakened syncs: %d notes confirmed, %d of them lost by the cut, %zu stored\n", inRun, missing, stored);
    EXPECT_GT(missing, 0) << "the cut took nothing back: the shim does not model the lost page cache";
    // What the disk held is the store as it was before the run: sound.
    EXPECT_EQ(soundness(store), "ok");
}

} // namespace
} // namespace reliability
