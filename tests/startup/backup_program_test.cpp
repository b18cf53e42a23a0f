// SPDX-License-Identifier: MIT
// VornelSubServer --backup while 16 clients write notes as fast as the
// server takes them: the copy finishes, passes SQLite's integrity check and
// holds every note whose "putnote:3.1=ok" had arrived before it began.
#include "bench/proto.h"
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

struct Acked {
    std::mutex lock;
    std::set<std::string> ids;
};

// Posts bursts of notes until told to stop; each confirmed note is recorded.
void write(int port, int writer, const std::atomic<bool> &stop, Acked &acked, std::atomic<int> &ready)
{
    NoteClient c;
    const std::string user = "writer" + std::to_string(writer);
    if (!c.connect(port) || !c.registerUser(user, "pw") || !c.login(user, "pw"))
        return;
    ++ready;
    for (int n = 0; !stop; n += kBurst) {
        std::string frames;
        for (int k = 0; k < kBurst; ++k)
            frames += bench::frame(
                bench::putnoteRequest(user, user, "", "w" + std::to_string(writer) + "n" + std::to_string(n + k)));
        if (!c.sendRaw(frames))
            return;
        for (int k = 0; k < kBurst; ++k) {
            const auto answer = c.read(20000);
            if (!answer || *answer != "putnote:3.1=ok")
                return;
            std::lock_guard<std::mutex> g(acked.lock);
            acked.ids.insert("w" + std::to_string(writer) + "n" + std::to_string(n + k));
        }
    }
}

size_t count(Acked &acked)
{
    std::lock_guard<std::mutex> g(acked.lock);
    return acked.ids.size();
}

TEST(Backup, ConsistentCopyWhileSixteenClientsWrite)
{
    TempRoot root;
    ServerProcess server(root.path(), ServerProcess::Kind::Program);
    ASSERT_TRUE(server.start()) << server.stderrText();

    Acked acked;
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back(write, server.port(), w, std::cref(stop), std::ref(acked), std::ref(ready));
    // A store of some size first, with every writer under way.
    for (int i = 0; i < 600 && (ready < kWriters || count(acked) < 20000); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_EQ(ready, kWriters);

    std::set<std::string> before;
    {
        std::lock_guard<std::mutex> g(acked.lock);
        before = acked.ids;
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
    const size_t during = count(acked) - before.size();
    stop = true;
    for (auto &t : writers)
        t.join();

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

    // The server served on and quits in order.
    EXPECT_EQ(server.terminate(), 0) << server.stderrText();
    EXPECT_EQ(integrityCheck(server.storePath()), "ok");
}

} // namespace
} // namespace reliability
