// SPDX-License-Identifier: MIT
// One conversation of two clients from registration to deletion, over real
// sockets against the in-process server and its real store.
#include "tests/server/commands/commands_fixture.h"

namespace commandstest {
namespace {

using ScenarioTest = CommandsTest;

TEST_F(ScenarioTest, TwoUsersExchangeANote)
{
    auto anna = connectGreeted();
    auto bert = connectGreeted();
    ASSERT_EQ(anna->request("register:3.1=" + Record({"anna", "pa", "Anna", "a@x"})), QByteArray("register:3.1=ok"));
    ASSERT_EQ(bert->request("register:3.1=" + Record({"bert", "pb", "Bert", "b@x"})), QByteArray("register:3.1=ok"));
    ASSERT_EQ(bert->request("register:3.1=" + Record({"bert", "again"})), QByteArray("error=1100"));

    // Anna is one hour east of UTC, Bert five hours west.
    ASSERT_EQ(anna->request(LoginRequest("anna", "pa", 3600)), QByteArray("login:3.1=ok"));
    ASSERT_EQ(bert->request(LoginRequest("bert", "pb", -18000, "3100", "Y")), QByteArray("login:3.1=ok"));

    // Due at 05:00 Anna's time, 04:00 UTC: already due (now is 04:06:07 UTC).
    ASSERT_EQ(anna->request(PutnoteRequest("anna", "bert", B64("Hello \"Bert\""), "2009-03-05 00:30:00",
                                           "2009-03-04 05:00:00", "A-1")),
              QByteArray("putnote:3.1=ok"));

    ASSERT_EQ(bert->request("getnotes:3.1=" + Record({"", "A", ""})), QByteArray("notecount:3.1=1"));
    const QStringList line = Fields(bert->readFrame().value_or(""));
    ASSERT_EQ(line.size(), 10);
    const QString id15 = line[0].mid(9);
    EXPECT_EQ(line[1], "anna");
    EXPECT_EQ(line[3], "2009-03-03 23:06:07"); // created 04:06:07 UTC, in Bert's time
    EXPECT_EQ(QByteArray::fromBase64(line[5].toLatin1()), "Hello \"Bert\"");
    EXPECT_EQ(line[9], "2009-03-04 18:30:00"); // 23:30 UTC, in Bert's time

    // Bert holds it now; mode "N" with its id sends nothing more.
    ASSERT_EQ(bert->request("getnotes:3.1=" + Record({"", "N", QString::number(id15.toLongLong())})),
              QByteArray("notecount:3.1=0"));

    // Anna sees the delivery and gets the report.
    ASSERT_EQ(anna->request("synchronize:3.1=anna"), QByteArray("syncnotecount:3.1=1"));
    const QStringList sync = Fields(anna->readFrame().value_or(""));
    EXPECT_EQ(sync.mid(1), (QStringList{"2009-03-04 04:06:07", "2009-03-04 04:00:00", "."}));
    ASSERT_EQ(anna->request("getnotes:3.1=" + Record({"", "A", ""})), QByteArray("notecount:3.1=1"));
    const QStringList report = Fields(anna->readFrame().value_or(""));
    EXPECT_EQ(report[1], "admin");
    EXPECT_EQ(QByteArray::fromBase64(report[5].toLatin1()), "@DELIVERYREPORTOFLOCALNOTEID@A-1@");

    // Bert re-themes, changes and refreshes the note, then deletes it.
    EXPECT_EQ(bert->request("changethemegroup:3.1=" + Record({id15, "Blue", "Home"})),
              QByteArray("changethemegroup:3.1=ok"));
    EXPECT_EQ(bert->request("changenote:3.1=" + Record({id15, B64("Bye").constData(), "Blue", "Home", "1", ""})),
              QByteArray("changenote:3.1=ok"));
    const QStringList refreshed = Fields(bert->request("refreshnote:3.1=" + id15.toLatin1()).value_or(""));
    ASSERT_EQ(refreshed.size(), 7);
    EXPECT_EQ(refreshed[0], "refreshnote:3.1=0" + id15.right(12));
    EXPECT_EQ(QByteArray::fromBase64(refreshed[3].toLatin1()), "Bye");
    EXPECT_EQ(refreshed[2], "2009-03-04 04:06:07"); // modified, UTC
    EXPECT_EQ(refreshed[6], "0000-00-00 00:00:00"); // alarm cleared

    // Anna cannot delete Bert's note; Bert can.
    EXPECT_EQ(anna->request("deletenote:3.1=" + Record({"", id15})), QByteArray("deletenote:3.1=ok"));
    EXPECT_EQ(CountNotes(), 2);
    EXPECT_EQ(bert->request("deletenote:3.1=" + Record({"", id15})), QByteArray("deletenote:3.1=ok"));
    EXPECT_EQ(CountNotes(), 1);
    EXPECT_EQ(anna->request("deleteallloadednotes:3.1=anna"), QByteArray("deleteallloadednotes:3.1=ok"));
    EXPECT_EQ(CountNotes(), 0);
}

} // namespace
} // namespace commandstest
