// SPDX-License-Identifier: MIT
// VornelSubServer --backup while 16 clients write notes as fast as the
// server takes them: the copy finishes, passes SQLite's integrity check and
// holds every note whose "putnote:3.1=ok" had arrived before it began.
#include "tests/reliability/harness.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

namespace reliability {
namespace {

constexpr int kWriters = 16;
constexpr int kBurst = 8;

size_t count(ConfirmedNotes &confirmed)
{
    std::lock_guard<std::mutex> g(confirmed.lock);
    return confirmed.ids.size();
}

TEST(Backup, ConsistentCopyWhileSixteenClientsWrite)
{
    TempRoot root;
    ServerProcess server(root.path(), ServerProcess::Kind::Program);
    ASSERT_TRUE(server.start()) << server.stderrText();

    // Each writer posts bursts of notes until the server quits; each
    // confirmed note is recorded.
    ConfirmedNotes confirmed;
    std::atomic<int> loggedIn{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            postUntilBroken(server.port(), "writer" + std::to_string(w), w, 0, kBurst, confirmed, loggedIn);
        });
    const auto endWriters = [&] {
        const int code = server.terminate();
        for (auto &t : writers)
            t.join();
        return code;
    };
    // A store of some size first, with every writer under way.
    for (int i = 0; i < 600 && (loggedIn < kWriters || count(confirmed) < 20000); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (loggedIn != kWriters)
        endWriters();
    ASSERT_EQ(loggedIn, kWriters);

    std::set<std::string> before;
    {
        std::lock_guard<std::mutex> g(confirmed.lock);
        before = confirmed.ids;
    }
    const std::string copy = root.path() + "/copy.db";
    QProcess backup;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(root.path() + "/data"));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(root.path() + "/config"));
    env.insert("HOME", QString::fromStdString(root.path() + "/home"));
    backup.setProcessEnvironment(env);
    QElapsedTimer took;
    took.start();
    backup.start(QStringLiteral(VSS_PROGRAM_PATH), {QStringLiteral("--backup"), QString::fromStdString(copy)});
    ASSERT_TRUE(backup.waitForStarted());
    const bool finished = backup.waitForFinished(180000);
    const qint64 ms = took.elapsed();
    const size_t during = count(confirmed) - before.size();
    // The server served on and quits in order, the writers with it.
    const int quitCode = endWriters();

    ASSERT_TRUE(finished) << "the copy did not finish under writers";
    EXPECT_EQ(backup.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().constData();
    EXPECT_GT(during, 0u) << "nobody wrote while the copy was made";
    std::printf("copy of a store of %zu notes under %d writers: %lld ms, %zu notes confirmed meanwhile\n",
                before.size(), kWriters, static_cast<long long>(ms), during);

    EXPECT_EQ(integrityCheck(copy), "ok");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(copy + "-wal")));
    const auto rows = queryStore(copy, "SELECT localnoteid FROM qord1note");
    ASSERT_TRUE(rows.has_value());
    std::set<std::string> copied;
    for (const auto &r : *rows)
        copied.insert(r.at(0));
    size_t missing = 0;
    for (const auto &id : before)
        missing += copied.count(id) ? 0 : 1;
    EXPECT_EQ(missing, 0u) << missing << " of " << before.size() << " notes confirmed before the copy are not in it";

    EXPECT_EQ(quitCode, 0) << server.stderrText();
    EXPECT_EQ(integrityCheck(server.storePath()), "ok");
}

} // namespace
} // namespace reliability
