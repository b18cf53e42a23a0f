// SPDX-License-Identifier: MIT
// Bad input across every command: SQL metacharacters, NUL bytes, invalid
// Base64 and UTF-8, 1 MiB fields and empty fields. Values are stored and come
// back byte for byte or get the answer of their command; nothing crashes the
// server or harms the store.
//
// The running server holds its store alone, so the store is read with the
// server stopped; it is started again on the same folders afterwards.
#include "bench/proto.h"
#include "tests/reliability/harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reliability {
namespace {

using namespace std::string_literals;
using bench::base64;
using bench::record;

const std::string kSqlMeta = "x'); DROP TABLE qord1note; -- \" ` ; \\ % _ * 1 OR 1=1";
const std::string kNul = "a\0b\0\0c"s;
const std::string kMiB(1024 * 1024, 'M');

class BadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<ServerProcess>(root.path(), ServerProcess::preferred());
        ASSERT_TRUE(server->start()) << server->stderrText();
        ASSERT_TRUE(client.connect(server->port()));
    }
    void TearDown() override
    {
        client.close();
        ASSERT_TRUE(server->running()) << "the server died: " << server->stderrText();
        EXPECT_EQ(server->terminate(), 0);
        const std::string store = server->storePath();
        EXPECT_EQ(integrityCheck(store), "ok");
        const auto admin = queryStore(store, "SELECT COUNT(*) FROM qord1user WHERE username = 'admin'");
        ASSERT_TRUE(admin.has_value()) << "the user table is gone";
        EXPECT_EQ(admin->at(0).at(0), "1");
        EXPECT_TRUE(queryStore(store, "SELECT COUNT(*) FROM qord1note").has_value()) << "the note table is gone";
    }

    // Rows of a query on the store: stops the server, reads the store and
    // starts the server again on the same folders and port. The client is
    // connected anew and is not logged in.
    std::optional<std::vector<std::vector<std::string>>> queryStopped(const std::string &sql,
                                                                      const std::vector<std::string> &binds = {})
    {
        client.close();
        EXPECT_EQ(server->terminate(), 0);
        auto rows = queryStore(server->storePath(), sql, binds);
        EXPECT_TRUE(server->start()) << server->stderrText();
        EXPECT_TRUE(client.connect(server->port()));
        return rows;
    }

    // Registers and logs in; the account exists afterwards.
    void loginAs(const std::string &user, const std::string &password)
    {
        ASSERT_TRUE(client.registerUser(user, password));
        ASSERT_TRUE(client.login(user, password));
    }

    // Posts a note to oneself with the given fields and fetches it back.
    std::vector<std::string> postAndFetch(const std::string &user, const std::string &note, const std::string &theme,
                                          const std::string &category, const std::string &attributes)
    {
        const auto put = client.request("putnote:3.1=" + record({user, user, note, theme, category, "crc", attributes,
                                                                 "0000-00-00 00:00:00", "", "L1"}));
        EXPECT_EQ(put.value_or("(none)"), "putnote:3.1=ok");
        const auto lines = client.fetch(bench::getnotesRequest());
        EXPECT_TRUE(lines.has_value());
        if (!lines || lines->size() < 2)
            return {};
        const std::string &last = lines->back();
        EXPECT_EQ(last.rfind("note:3.1=", 0), 0u);
        return splitFields(std::string_view(last).substr(9));
    }

    TempRoot root;
    std::unique_ptr<ServerProcess> server;
    NoteClient client;
};

TEST_F(BadInput, SqlMetacharactersAndNulBytesRoundTrip)
{
    const std::string user = "u" + kSqlMeta + kNul;
    const std::string password = "p" + kSqlMeta;
    loginAs(user, password);
    const auto fields = postAndFetch(user, base64("text"), kSqlMeta, kNul, "\x02" + kSqlMeta + kNul);
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[1], user);
    EXPECT_EQ(fields[2], user);
    EXPECT_EQ(fields[6], kSqlMeta);
    EXPECT_EQ(fields[7], kNul);
    EXPECT_EQ(fields[8], "\x02" + kSqlMeta + kNul);

    // The user name and the note's texts are stored as sent.
    const auto users = queryStopped("SELECT COUNT(*) FROM qord1user WHERE username = ?", {user});
    ASSERT_TRUE(users.has_value());
    EXPECT_EQ(users->at(0).at(0), "1");
    const auto notes = queryStopped("SELECT theme, category, themeattributes FROM qord1note");
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_EQ(notes->at(0), (std::vector<std::string>{kSqlMeta, kNul, "\x02" + kSqlMeta + kNul}));
    EXPECT_TRUE(client.login(user, password)) << "the account no longer logs in";
}

TEST_F(BadInput, ANoteTextThatIsNoBase64IsStoredAndSentBackAsItCame)
{
    loginAs("quotes", "pw");
    // Quotes, stars, NUL bytes, bytes that are no text: no Base64 of UTF-8,
    // stored all the same, each quote as its escape, and sent back with the
    // escapes restored.
    struct Case {
        std::string note;
        std::string stored;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"ab\"cd'ef", "ab%34%cd%39%ef", "ab\"cd'ef"},
        {"*** not base64 ***", "*** not base64 ***", "*** not base64 ***"},
        {"QQ" + kNul, "QQ" + kNul, "QQ" + kNul},
        {"\xff\xfe\xc3\x28 no text", "\xff\xfe\xc3\x28 no text", "\xff\xfe\xc3\x28 no text"},
        {"%34%", "%34%", "\""}, // a reader restores the escape it finds
    };
    for (const Case &c : cases) {
        const auto put = client.request(
            "putnote:3.1=" + record({"quotes", "quotes", c.note, "t", "c", "1", "a", "0000-00-00 00:00:00", "", "L1"}));
        EXPECT_EQ(put.value_or("(none)"), "putnote:3.1=ok") << c.note;
    }
    // A text that a lenient reader takes for a system note is refused.
    for (const std::string &note : {"Q A=="s, "*QA"s, base64("@\xff\xfe")}) {
        const auto put = client.request(
            "putnote:3.1=" + record({"quotes", "quotes", note, "t", "c", "1", "a", "0000-00-00 00:00:00", "", "L1"}));
        EXPECT_EQ(put.value_or("(none)"), "error=1314") << note;
    }
    const auto lines = client.fetch(bench::getnotesRequest());
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto fields = splitFields(std::string_view(lines->at(i + 1)).substr(9));
        ASSERT_EQ(fields.size(), 10u);
        EXPECT_EQ(fields[5], cases[i].sent) << cases[i].note;
    }
    const auto stored = queryStopped("SELECT note FROM qord1note ORDER BY id");
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(stored->at(i).at(0), cases[i].stored) << cases[i].note;
}

TEST_F(BadInput, InvalidBase64GetsAClearAnswer)
{
    // A login whose argument is no Base64 is refused, never crashes.
    for (const std::string args : {"!!!*** not base64 ***", "=====", "QQ", "\xff\xfe", ""}) {
        const auto answer = client.request("login:3.1=" + args);
        ASSERT_TRUE(answer.has_value()) << "no answer to a login of " << args;
        EXPECT_EQ(answer->rfind("error=11", 0), 0u) << *answer;
    }
    loginAs("b64", "pw");
    // A password change of that kind is refused too.
    const auto change = client.request("newpassword:3.1=*** not base64 ***");
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->rfind("error=11", 0), 0u) << *change;
    EXPECT_TRUE(client.login("b64", "pw")) << "the password changed";
}

TEST_F(BadInput, InvalidUtf8IsHandledAsText)
{
    const std::string bad = "\xff\xfe\xc3\x28\xed\xa0\x80z";
    // A user name or password that is no UTF-8 registers as sent; a login,
    // whose fields must be UTF-8, gets an answer all the same.
    const auto reg = client.request(bench::registerRequest("v" + bad, "pw" + bad));
    ASSERT_TRUE(reg.has_value());
    EXPECT_EQ(*reg, "register:3.1=ok");
    const auto login = client.request(bench::loginRequest("v" + bad, "pw" + bad));
    ASSERT_TRUE(login.has_value());
    EXPECT_TRUE(*login == "login:3.1=ok" || login->rfind("error=11", 0) == 0) << *login;
    // A note text whose Base64 holds no UTF-8, and plain text fields that
    // are no UTF-8, are stored and come back byte for byte.
    loginAs("utf8", "pw");
    const auto fields = postAndFetch("utf8", base64(bad), bad, "c", bad);
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[5], base64(bad));
    EXPECT_EQ(fields[6], bad);
    EXPECT_EQ(fields[7], "c");
    EXPECT_EQ(fields[8], bad);
    const auto stored = queryStopped("SELECT note, theme, themeattributes FROM qord1note");
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->at(0), (std::vector<std::string>{base64(bad), bad, bad}));
    // The user name that is no UTF-8 is stored as it was sent.
    const auto users = queryStopped("SELECT COUNT(*) FROM qord1user WHERE username = ?", {"v" + bad});
    ASSERT_TRUE(users.has_value());
    EXPECT_EQ(users->at(0).at(0), "1");
}

TEST_F(BadInput, MegabyteFieldsRoundTrip)
{
    const std::string user = "big" + kMiB.substr(0, 4096);
    loginAs(user, "pw");
    const std::string note = base64(kMiB);
    const auto fields = postAndFetch(user, note, kMiB, "c", kMiB);
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[5], note);
    EXPECT_EQ(fields[6], kMiB);
    EXPECT_EQ(fields[8], kMiB);
    // Before login a request may take 64 KiB: a long user name registers
    // and logs in like any other (its login is Base64, a third longer), a
    // megabyte registration ends the connection and stores nothing.
    const std::string longName(40000, 'L');
    NoteClient other;
    ASSERT_TRUE(other.connect(server->port()));
    EXPECT_TRUE(other.registerUser(longName, "pw"));
    EXPECT_TRUE(other.login(longName, "pw"));
    NoteClient flooder;
    ASSERT_TRUE(flooder.connect(server->port()));
    flooder.send(bench::registerRequest(kMiB, "pw"));
    EXPECT_TRUE(flooder.waitClosed(10000));
    const auto users = queryStopped("SELECT COUNT(*) FROM qord1user WHERE username = ?", {kMiB});
    ASSERT_TRUE(users.has_value());
    EXPECT_EQ(users->at(0).at(0), "0");
}

TEST_F(BadInput, EmptyFieldsGetTheirAnswers)
{
    EXPECT_EQ(client.request("putnote:3.1=").value_or(""), "error=1310");
    EXPECT_EQ(client.request("getnotes:3.1=").value_or(""), "error=1300");
    EXPECT_EQ(client.request("deletenote:3.1=").value_or(""), "error=1320");
    EXPECT_EQ(client.request("login:3.1=").value_or(""), "error=1110");
    loginAs("empty", "pw");
    EXPECT_EQ(client.request("putnote:3.1=").value_or(""), "error=1310");
    EXPECT_EQ(client.request("putnote:3.1=" + record({"empty", ""})).value_or(""), "error=1312");
    // Only sender and recipient: every other column is stored empty.
    EXPECT_EQ(client.request("putnote:3.1=" + record({"empty", "empty"})).value_or(""), "putnote:3.1=ok");
    const auto lines = client.fetch("getnotes:3.1=");
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 2u);
    const auto fields = splitFields(std::string_view(lines->at(1)).substr(9));
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[5], "");
    EXPECT_EQ(fields[9], "0000-00-00 00:00:00");
}

// Every verb with every kind of bad argument text, before and after a login.
// After each request a sentinel request with a known answer shows that the
// connection is still served and that the request got a fitting number of
// answers; a bystander's notes stay as they were.
TEST_F(BadInput, EveryCommandSurvivesEveryKindOfGarbage)
{
    NoteClient bystander;
    ASSERT_TRUE(bystander.connect(server->port()));
    ASSERT_TRUE(bystander.registerUser("bystander", "pw"));
    ASSERT_TRUE(bystander.login("bystander", "pw"));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(bystander.request(bench::putnoteRequest("bystander", "bystander", "", "B" + std::to_string(i)))
                      .value_or(""),
                  "putnote:3.1=ok");
    bystander.close();
    const auto before = queryStopped("SELECT id, note, theme, localnoteid FROM qord1note ORDER BY id");
    ASSERT_TRUE(before.has_value());

    struct Verb {
        std::string name;
        int least;
        int most; // -1: any number
    };
    const std::vector<Verb> verbs = {
        {"hello", 0, 0},
        {"register:3.1", 1, 1},
        {"login:3.1", 1, 1},
        {"newpassword:3.1", 1, 1},
        {"newcontact:3.1", 1, 1},
        {"getnotes:3.1", 1, -1},
        {"synchronize:3.1", 1, -1},
        {"putnote:3.1", 1, 1},
        {"changenote:3.1", 0, 1},
        {"changethemegroup:3.1", 0, 1},
        {"refreshnote:3.1", 0, -1},
        {"deletenote:3.1", 1, 1},
        {"deleteallnotes:3.1", 1, 1},
        {"deleteallloadednotes:3.1", 1, 1},
        {"nosuchverb:3.1", 0, 0},
        {"login:3.2", 0, 0},
    };
    const std::vector<std::string> garbage = {
        "",
        kSqlMeta,
        std::string(11, '\x04'),
        kNul + "\x04" + kNul + "\x04" + kNul,
        "\xff\xfe\xc3\x28\x04\xed\xa0\x80\x04\xc0\xaf",
        "!!!*** not base64 ***",
        "=====",
        "%34%%39%\"'\\\x04%34%",
        "1 OR 1=1\x04"
        "1 OR 1=1\x04"
        "1 OR 1=1",
        "99999999999999999999999\x04-1\x04"
        "5.7.\x04N\x04\x02\x02",
        kMiB,
        base64(record({"bystander", "nope", "30", "0", "3076", "Y"})) + kSqlMeta,
    };
    // The sentinel: a login of an unknown user ("error=1112", which also logs
    // out) and then a fetch ("error=1300"). No single request answers with
    // that pair, so whatever comes before it belongs to the request.
    const std::string sentinel1 = bench::loginRequest("sentinel-nobody", "x");
    const std::string sentinel2 = bench::getnotesRequest();

    for (const bool loggedIn : {false, true}) {
        for (const Verb &verb : verbs) {
            for (size_t g = 0; g < garbage.size(); ++g) {
                SCOPED_TRACE(verb.name + (loggedIn ? " logged in" : " not logged in") + ", garbage " +
                             std::to_string(g));
                if (loggedIn) {
                    ASSERT_TRUE(client.registerUser("garbler", "pw") && client.login("garbler", "pw"));
                }
                const std::string request = verb.name + "=" + garbage[g];
                if (!loggedIn && request.size() > 64 * 1024) {
                    // Too long for a request before login: the connection ends.
                    client.send(request);
                    EXPECT_TRUE(client.waitClosed(10000));
                    ASSERT_TRUE(client.connect(server->port()));
                    continue;
                }
                ASSERT_TRUE(client.send(request));
                ASSERT_TRUE(client.send(sentinel1));
                ASSERT_TRUE(client.send(sentinel2));
                std::vector<std::string> frames;
                while (frames.size() < 2 || frames[frames.size() - 2] != "error=1112" ||
                       frames.back() != "error=1300") {
                    const auto frame = client.read(20000);
                    ASSERT_TRUE(frame.has_value()) << "no answer: the connection hangs or is gone";
                    frames.push_back(*frame);
                }
                frames.resize(frames.size() - 2);
                for (const std::string &f : frames) {
                    const bool fits = f.rfind(verb.name + "=", 0) == 0 || f.rfind("error=1", 0) == 0 ||
                                      f.rfind("notecount:3.1=", 0) == 0 || f.rfind("note:3.1=", 0) == 0 ||
                                      f.rfind("syncnote:3.1=", 0) == 0 || f.rfind("syncnotecount:3.1=", 0) == 0;
                    EXPECT_TRUE(fits) << "unexpected answer " << f.substr(0, 80);
                }
                const int answers = int(frames.size());
                EXPECT_GE(answers, verb.least);
                if (verb.most >= 0) {
                    EXPECT_LE(answers, verb.most);
                }
            }
        }
    }
    // The bystander's notes are untouched (the garbage logins that named it
    // failed on the password, and deletions act on the logged-in account only).
    const auto after = queryStopped("SELECT id, note, theme, localnoteid FROM qord1note WHERE "
                                    "useridto = (SELECT id FROM qord1user WHERE username = 'bystander') ORDER BY id");
    ASSERT_TRUE(after.has_value());
    ASSERT_EQ(after->size(), 3u);
    EXPECT_EQ(*after, std::vector<std::vector<std::string>>(before->begin(), before->begin() + 3));
}

} // namespace
} // namespace reliability
