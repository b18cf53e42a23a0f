// SPDX-License-Identifier: MIT
// A store that becomes damaged while it is served: pages of the note table
// that the running server has not read yet are overwritten behind its back.
// The first request that reads them must not be answered from the damaged
// file (the report that found this answered "notecount:3.1=0" where
// thousands of notes existed, and took new notes into the file): the
// serving ends as it does for a store found damaged at opening. The
// program names the file, SQLite's reason and the way back from a backup,
// and exits with code 1; every connection ends unanswered, and the file is
// left as it was found.
#include "bench/proto.h"
#include "tests/reliability/harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace reliability {
namespace {

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DamagedStore, WhileServingEndsTheServingUnansweredAndSaysHowToRestore)
{
    TempRoot root;
    ServerProcess server(root.path(), ServerProcess::preferred());
    ASSERT_TRUE(server.start()) << server.stderrText();
    {
        NoteClient c;
        ASSERT_TRUE(c.connect(server.port()));
        ASSERT_TRUE(c.registerUser("poster", "pw") && c.registerUser("reader", "pw") && c.login("poster", "pw"));
        ASSERT_EQ(c.request(bench::putnoteRequest("poster", "reader", "", "first")), "putnote:3.1=ok");
    }
    ASSERT_EQ(server.terminate(), 0);
    const std::string store = server.storePath();
    // Far more notes than the server's page cache holds, so that a fetch
    // reads pages from the file.
    ASSERT_TRUE(queryStore(store, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                  "INSERT INTO qord1note (useridfrom, useridto, priority, type, loaded, creationdate, "
                                  "modifieddate, loadeddate, alarmdate, deliverydate, localnoteid, category, theme, "
                                  "themeattributes, note, crc) SELECT useridfrom, useridto, priority, type, loaded, "
                                  "creationdate, modifieddate, loadeddate, alarmdate, deliverydate, 'bulk' || i, "
                                  "category, theme, themeattributes, hex(randomblob(150)), crc FROM qord1note, n"));
    ASSERT_EQ(integrityCheck(store), "ok");

    ASSERT_TRUE(server.start()) << server.stderrText();
    NoteClient bystander;
    NoteClient reader;
    ASSERT_TRUE(bystander.connect(server.port()) && bystander.login("poster", "pw"));
    ASSERT_TRUE(reader.connect(server.port()) && reader.login("reader", "pw"));

    // Every page after the first third: an impossible page type in each.
    {
        std::fstream file(store, std::ios::binary | std::ios::in | std::ios::out);
        file.seekg(0, std::ios::end);
        const std::streamoff size = file.tellg();
        constexpr std::streamoff kPage = 4096;
        const std::string garbage(kPage, '\xff');
        for (std::streamoff at = (size / kPage / 3) * kPage; at + kPage <= size; at += kPage) {
            file.seekp(at);
            file.write(garbage.data(), kPage);
        }
        ASSERT_TRUE(file.good());
    }
    const std::string damaged = readAll(store);

    EXPECT_FALSE(reader.fetch(bench::getnotesRequest(), 10000).has_value()) << "answered from a damaged store";
    EXPECT_TRUE(reader.waitClosed(10000));
    EXPECT_TRUE(bystander.waitClosed(10000));
    ASSERT_TRUE(waitUntil([&] { return !server.running(); }, 20000));
    EXPECT_EQ(server.exitCode(), 1);

    const std::string said = server.stderrText();
    EXPECT_NE(said.find("is damaged and is not served"), std::string::npos) << said;
    EXPECT_NE(said.find(store), std::string::npos) << said;
    EXPECT_NE(said.find("malformed"), std::string::npos) << "SQLite's reason: " << said;
    EXPECT_NE(said.find("--backup"), std::string::npos) << said;
    EXPECT_EQ(readAll(store), damaged) << "the damaged file was changed";
}

} // namespace
} // namespace reliability
