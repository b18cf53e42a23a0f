// SPDX-License-Identifier: MIT
// A full disk under the store: the server's data folder is a small tmpfs of
// its own (a private mount namespace, so nothing outside this test sees it),
// filled up to the last byte while the server serves, then given room again.
// While it is full, every put is answered, as stored or as failed (never a
// reset or silence), fetches still deliver their notes (their marks may be
// lost: the notes stay due), and one line says that the disk is full; once
// there is room, changes are stored again and one line says so. Every note
// confirmed before, during and after is in the store, which is sound.
//
// It needs the right to make mount namespaces (root, as CI runs); without
// it, it is skipped and says why.
#include "bench/proto.h"
#include "tests/reliability/harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <unistd.h>

namespace reliability {
namespace {

namespace fs = std::filesystem;

int count(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Writes zeros into `path` until the file system has no byte left.
bool fillUp(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const std::string chunk(4096, '\0');
    for (;;) {
        const ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n > 0)
            continue;
        const int error = errno;
        ::close(fd);
        return n < 0 && error == ENOSPC;
    }
}

class DiskFull : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::unshare(CLONE_NEWNS) != 0)
            GTEST_SKIP() << "no mount namespace can be made here: " << std::strerror(errno);
        // The mount stays in this process's namespace and its children's.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "the mounts cannot be made private: " << std::strerror(errno);
        data = fs::path(root.path()) / "data";
        fs::create_directories(data);
        if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0)
            GTEST_SKIP() << "no tmpfs can be mounted: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(data.c_str(), MNT_DETACH);
    }

    TempRoot root;
    fs::path data;
    bool mounted = false;
};

TEST_F(DiskFull, PutsAreAnsweredFetchesDeliverAndTheStateIsToldWhenItStartsAndEnds)
{
    ServerProcess server(root.path(), ServerProcess::preferred());
    ASSERT_TRUE(server.start()) << server.stderrText();
    NoteClient poster;
    NoteClient reader;
    ASSERT_TRUE(poster.connect(server.port()));
    ASSERT_TRUE(poster.registerUser("poster", "pw") && poster.login("poster", "pw"));
    ASSERT_TRUE(reader.connect(server.port()));
    ASSERT_TRUE(reader.registerUser("reader", "pw") && reader.login("reader", "pw"));

    std::set<std::string> confirmed;
    int serial = 0;
    // One put and its answer; "" when none came.
    const auto put = [&](NoteClient &c) {
        const std::string id = "n" + std::to_string(serial++);
        const std::string answer = c.request(bench::putnoteRequest("poster", "reader", "", id)).value_or(std::string());
        if (answer == "putnote:3.1=ok")
            confirmed.insert(id);
        return answer;
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(put(poster), "putnote:3.1=ok");

    const std::string filler = (data / "filler").string();
    ASSERT_TRUE(fillUp(filler));
    // The log's last pages may still have room: the first puts can be
    // stored, but not many.
    std::string answer;
    for (int i = 0; i < 200 && answer != "error=1313"; ++i) {
        answer = put(poster);
        ASSERT_TRUE(answer == "putnote:3.1=ok" || answer == "error=1313") << "answer: " << answer;
    }
    ASSERT_EQ(answer, "error=1313") << "the disk never showed full";
    const size_t storedBeforeFull = confirmed.size();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(put(poster), "error=1313");
    ASSERT_TRUE(waitUntil([&] { return count(server.stderrText(), "is full") == 1; }, 5000)) << server.stderrText();

    // The recipient reads its notes while the disk is full, twice: marks
    // that are lost leave the notes due.
    for (int round = 0; round < 2; ++round) {
        const auto lines = reader.fetch(bench::getnotesRequest());
        ASSERT_TRUE(lines.has_value()) << "round " << round;
        ASSERT_EQ(lines->front(), "notecount:3.1=" + std::to_string(storedBeforeFull));
        EXPECT_EQ(lines->size(), storedBeforeFull + 1);
    }
    EXPECT_EQ(count(server.stderrText(), "is full"), 1) << server.stderrText();
    EXPECT_TRUE(poster.isOpen() && reader.isOpen());

    // Room again: changes are stored, and that is told once.
    fs::remove(filler);
    EXPECT_EQ(put(poster), "putnote:3.1=ok");
    ASSERT_TRUE(waitUntil([&] { return count(server.stderrText(), "stores changes again") == 1; }, 5000))
        << server.stderrText();
    const auto lines = reader.fetch(bench::getnotesRequest());
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->front(), "notecount:3.1=" + std::to_string(confirmed.size()));

    EXPECT_EQ(server.terminate(), 0);
    const std::string store = server.storePath();
    const auto rows = queryStore(store, "SELECT localnoteid FROM qord1note WHERE useridto = "
                                        "(SELECT id FROM qord1user WHERE username = 'reader')");
    ASSERT_TRUE(rows.has_value());
    std::set<std::string> stored;
    for (const auto &row : *rows)
        stored.insert(row.at(0));
    for (const std::string &id : confirmed)
        EXPECT_TRUE(stored.count(id)) << "confirmed note " << id << " is missing";
    EXPECT_EQ(stored.size(), confirmed.size()) << "a note answered as failed was stored";
    EXPECT_EQ(integrityCheck(store), "ok");
}

} // namespace
} // namespace reliability
