// SPDX-License-Identifier: MIT
// With DebugLog off, a failing statement leaves no trace in Log/ while the
// client still gets the answer its failure is owed.
#include "server/gqord.h"
#include "tests/server/commands/commands_fixture.h"

#include <QDir>

namespace commandstest {
namespace {

class DebugLogOffTest : public CommandsTest {
protected:
    bool logFolderIsEmpty() const { return QDir(env.path("Log")).entryList(QDir::Files).isEmpty(); }
};

struct FailureCase {
    const char *what;
    const char *op; // the statement the store refuses
    const char *table;
    QByteArray request; // "%1" stands for the id of a note addressed to the client
    const char *answer; // nullptr: the failure gets no answer
};

TEST_F(DebugLogOffTest, AFailedStatementLeavesNoLogAndStillAnswers)
{
    const FailureCase cases[] = {
        {"registration", "INSERT", "qord1user", "register:3.1=" + Record({"carl", "pw"}), "error=1101"},
        {"contact change", "UPDATE", "qord1user", "newcontact:3.1=" + Record({"bert", "Bert", "b@example.org"}),
         "error=1121"},
        {"deletion of all notes", "DELETE", "qord1note", "deleteallnotes:3.1=bert", "error=1331"},
        {"note change", "UPDATE", "qord1note",
         "changenote:3.1=" + Record({"%1", "bmV3", "Blue", "Home", "000000000000099", "2009-03-04 12:00:00"}), nullptr},
    };
    const qint64 anna = AddUser("anna");
    const qint64 bert = AddUser("bert");
    const qint64 note = InsertNote({.from = anna, .to = bert, .alarmdate = "2009-05-05 05:05:05", .note = "b2xk"});
    for (const FailureCase &c : cases) {
        auto client = LoggedIn("bert");
        const QByteArray request = QByteArray(c.request).replace("%1", QByteArray::number(note));
        InjectFault(c.op, c.table);
        if (c.answer)
            EXPECT_EQ(client->request(request), QByteArray(c.answer)) << c.what;
        else
            EXPECT_TRUE(AnswersNothing(*client, request)) << c.what;
        ClearFault(c.op, c.table);
        EXPECT_TRUE(sqlLogLines().isEmpty()) << c.what;
        EXPECT_TRUE(logFolderIsEmpty()) << c.what;
    }
}

TEST_F(DebugLogOffTest, AStoreThatCannotOpenLeavesNoLog)
{
    host->CloseStore();
    server::gQORDSetDataFolder(env.path("no/such/folder"));
    EXPECT_FALSE(host->OpenStore());
    host->CloseStore();
    server::gQORDQuit(host->context);
    EXPECT_TRUE(logFolderIsEmpty());
}

} // namespace
} // namespace commandstest
