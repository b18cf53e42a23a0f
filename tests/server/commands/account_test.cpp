// SPDX-License-Identifier: MIT
// Registration, login, password change and contact change over real sockets.
#include "tests/server/commands/commands_fixture.h"

#include "platform/codec.h"
#include "platform/installation.h"
#include "server/client.h"
#include "server/gqord.h"
#include "server/qord_store.h"

#include <QDir>
#include <functional>

namespace commandstest {
namespace {

using AccountTest = CommandsTest;

// Sends the registration through a socket and then reads the row, so both the answer and what was
// stored are checked.
TEST_F(AccountTest, RegistrationStoresTheNewAccount)
{
    auto client = connectGreeted();
    ASSERT_EQ(client->request("register:3.1=" + Record({"anna", "pw1", "Anna A", "anna@example.org"})),
              QByteArray("register:3.1=ok"));

    const auto row = UserRow("anna");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("firstconnection"), "2009-03-04 05:06:07"); // the server's local time
    EXPECT_EQ(row->value("lastconnection"), "0000-00-00 00:00:00");
    EXPECT_EQ(row->value("name"), "Anna A");
    EXPECT_EQ(row->value("emailaddress"), "anna@example.org");
    EXPECT_EQ(row->value("lastipnumber"), "127.0.0.1");
    EXPECT_EQ(row->value("smsphonenumber"), "");
    EXPECT_EQ(row->value("smscredits").toDouble(), 0.0);
    // The stored password must differ from the clear one and still decipher to it.
    EXPECT_NE(row->value("password"), "pw1");
    EXPECT_EQ(server::gQORDDecrypt(row->value("password")), std::optional<QString>("pw1"));
    EXPECT_EQ(HandlerOf(*client)->State().errors, 0);
    EXPECT_FALSE(HandlerOf(*client)->State().networkidok); // registering does not log in
}

TEST_F(AccountTest, DuplicateUserNameIsRefusedButOtherCaseIsAnotherName)
{
    AddUser("anna");
    auto client = connectGreeted();
    EXPECT_EQ(client->request("register:3.1=" + Record({"anna", "other"})), QByteArray("error=1100"));
    // The refusal adds one to the session's error count.
    EXPECT_EQ(HandlerOf(*client)->State().errors, 1);
    EXPECT_EQ(client->request("register:3.1=" + Record({"Anna", "other"})), QByteArray("register:3.1=ok"));
    // The first account keeps the password AddUser gave it, so neither the refused request nor the
    // new "Anna" has overwritten it.
    EXPECT_EQ(server::gQORDDecrypt(UserRow("anna")->value("password")), std::optional<QString>("secret"));
}

TEST_F(AccountTest, RegistrationWithFewFieldsStoresEmptyTexts)
{
    auto client = connectGreeted();
    // The argument is a bare user name with no further fields. The password is missing too, and
    // its stored form must decipher to the empty text.
    ASSERT_EQ(client->request("register:3.1=bert"), QByteArray("register:3.1=ok"));
    const auto row = UserRow("bert");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("name"), "");
    EXPECT_EQ(row->value("emailaddress"), "");
    EXPECT_EQ(server::gQORDDecrypt(row->value("password")), std::optional<QString>(""));
}

TEST_F(AccountTest, RegistrationReloadsTheConsoleListOnlyOnItsUsersPage)
{
    // The same registration is made on page 0, where the list is left alone, and on page 2, where
    // it is loaded once.
    console.page = 0;
    AddUser("anna");
    EXPECT_EQ(console.loadLists, 0);
    console.page = 2;
    AddUser("bert");
    EXPECT_EQ(console.loadLists, 1);
}

TEST_F(AccountTest, FailedRegistrationCommitAnswers1101AndLogsTheCommit)
{
    // The INSERT itself succeeds here and the COMMIT fails, so the session must treat a failed
    // commit like a failed insert.
    injectCommitFault("INSERT", "qord1user");
    setDebugLog(true);
    auto client = connectGreeted();
    EXPECT_EQ(client->request("register:3.1=" + Record({"anna", "topsecret"})), QByteArray("error=1101"));
    EXPECT_EQ(HandlerOf(*client)->State().errors, 1);
    // The inserted row must not remain after the failed commit, or the name would be taken
    // although the client was told of an error.
    EXPECT_FALSE(UserRow("anna"));
    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 1);
    // The line names the connection by its id and gives COMMIT as the failed statement, not the
    // INSERT before it.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(">   #%1 cClient:M:DoCommand_register_3_1, 19, FOREIGN KEY "
                                                 "constraint failed, sql=COMMIT")
                                      .arg(HandlerOf(*client)->State().id)))
        << lines[0].toStdString();
}

TEST_F(AccountTest, FailedRegistrationInsertAnswers1101AndLogsWithoutThePassword)
{
    setDebugLog(true);
    // Here the INSERT is what fails, so the log shows its text.
    InjectFault("INSERT", "qord1user");
    auto client = connectGreeted();
    EXPECT_EQ(client->request("register:3.1=" + Record({"anna", "topsecret"})), QByteArray("error=1101"));
    EXPECT_EQ(HandlerOf(*client)->State().errors, 1);
    EXPECT_FALSE(UserRow("anna"));

    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 1);
    const QString expectedStart =
        QStringLiteral(">   #%1 cClient:M:DoCommand_register_3_1, 19, injected fault, sql=INSERT INTO qord1user")
            .arg(HandlerOf(*client)->State().id);
    // Two checks, because the column list between the start and the end of the statement is left
    // open.
    EXPECT_TRUE(lines[0].contains(expectedStart)) << lines[0].toStdString();
    // The statement is logged with its placeholders and not with the bound values, which keeps the
    // password out of the log.
    EXPECT_TRUE(lines[0].endsWith("VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains("topsecret"));
}

// One row of the version table: the version the client sends and the answer expected, with name
// and password right throughout.
struct LoginCase {
    const char *version;
    const char *answer;
};

TEST_F(AccountTest, LoginVersionTable)
{
    AddUser("anna", "pw");
    // The answers fit a comparison as text with "3076" as the lowest version accepted. "10000" is
    // refused because '1' sorts before '3', and "307" because it is a shorter prefix; "31" passes
    // at its second character and "4" at its first.
    const LoginCase cases[] = {
        {"3075", "error=1110"},   {"307", "error=1110"},        {"10000", "error=1110"}, {"", "error=1110"},
        {"3076", "login:3.1=ok"}, {"3076beta", "login:3.1=ok"}, {"31", "login:3.1=ok"},  {"4", "login:3.1=ok"},
    };
    // One connection serves the whole table, so the login state and version must follow the latest
    // request.
    auto client = connectGreeted();
    for (const auto &c : cases) {
        EXPECT_EQ(client->request(LoginRequest("anna", "pw", 0, c.version)), QByteArray(c.answer)) << c.version;
        EXPECT_EQ(HandlerOf(*client)->State().networkidok, QByteArray(c.answer) == "login:3.1=ok") << c.version;
        // The version is kept even when it is the reason for the refusal.
        EXPECT_EQ(HandlerOf(*client)->State().prgversion, QString(c.version));
    }
    // Four of the eight rows are refused, and each adds one error.
    EXPECT_EQ(HandlerOf(*client)->State().errors, 4);
}

TEST_F(AccountTest, LoginRefusals)
{
    const qint64 anna = AddUser("anna", "pw");
    auto client = connectGreeted();
    server::cSession *handler = HandlerOf(*client);

    EXPECT_EQ(client->request(LoginRequest("nobody", "pw")), QByteArray("error=1112"));
    // An unknown name leaves no account id behind, unlike the wrong password below.
    EXPECT_EQ(handler->State().networkid, 0);
    EXPECT_EQ(client->request(LoginRequest("Anna", "pw")), QByteArray("error=1112")); // names are exact
    EXPECT_EQ(client->request(LoginRequest("anna", "PW")), QByteArray("error=1113")); // passwords too
    EXPECT_EQ(handler->State().networkid, anna); // found, though the password failed
    EXPECT_FALSE(handler->State().networkidok);
    EXPECT_EQ(handler->State().errors, 3);
}

TEST_F(AccountTest, LoginStoresTheClientsFieldsEvenWhenRefused)
{
    AddUser("anna", "pw");
    auto client = connectGreeted();
    // The six fields are joined by the character 4 and then encoded as one text: name, password,
    // days, seconds from GMT, version and receive confirmation.
    const QByteArray request =
        "login:3.1=" + B64(QStringList{"anna", "wrong", "14", "-18000", "3080", "Y"}.join(QChar(0x04)));
    EXPECT_EQ(client->request(request), QByteArray("error=1113"));
    server::cSession *handler = HandlerOf(*client);
    EXPECT_EQ(handler->State().saveonserverdays, 14);
    // The client's offset is kept here first; secondsfromgmt takes it over once a login succeeds,
    // as the 7200 below shows.
    EXPECT_EQ(handler->State().cpusecondsfromgmt, -18000);
    EXPECT_EQ(handler->State().prgversion, "3080");
    EXPECT_EQ(handler->State().allowreceiveconfirmation, "Y");
    EXPECT_EQ(handler->State().secondsfromgmt, 0); // copied only by a good login

    EXPECT_EQ(client->request(LoginRequest("anna", "pw", 7200)), QByteArray("login:3.1=ok"));
    EXPECT_EQ(handler->State().secondsfromgmt, 7200);
}

TEST_F(AccountTest, AFailedLoginLogsOut)
{
    AddUser("anna", "pw");
    auto client = connectGreeted();
    ASSERT_EQ(client->request(LoginRequest("anna", "pw")), QByteArray("login:3.1=ok"));
    // Shows that the session may fetch notes, so the refusal of the same request further down
    // comes from the failed login in between.
    ASSERT_EQ(client->request("getnotes:3.1=" + Record({"", "A", ""})), QByteArray("notecount:3.1=0"));
    EXPECT_EQ(client->request(LoginRequest("anna", "bad")), QByteArray("error=1113"));
    EXPECT_EQ(client->request("getnotes:3.1=" + Record({"", "A", ""})), QByteArray("error=1300"));
}

TEST_F(AccountTest, MalformedLoginArgumentsReadAsEmptyFields)
{
    AddUser("anna", "pw");
    auto client = connectGreeted();
    // The digits are written as hex escapes because an escape takes in every hex digit after it,
    // so a plain digit behind \x04 would become part of the separator. The bytes that are not
    // UTF-8 stand in the fifth field, the version.
    const QByteArray notUtf8 = QByteArray("anna\x04pw\x04\x33\x30\x04\x30\x04\xff\xfe\x04Y").toBase64();
    for (const QByteArray &args : {QByteArray("!!not base64!!"), QByteArray("YW5u"), QByteArray("YW5uYQ"), notUtf8}) {
        // This is the answer an empty version gets in the version table. It comes instead of 1112,
        // so the version is judged before the user name.
        EXPECT_EQ(client->request("login:3.1=" + args), QByteArray("error=1110")) << args.constData();
        EXPECT_FALSE(HandlerOf(*client)->State().networkidok);
    }
}

TEST_F(AccountTest, PasswordsAreComparedWithoutSurroundingBlanks)
{
    // Blanks around the password do not count, whether stored or given. Blanks inside it do, so "p
    // w" is refused.
    AddUser("anna", "  pw  ");
    auto client = connectGreeted();
    EXPECT_EQ(client->request(LoginRequest("anna", "  pw  ")), QByteArray("login:3.1=ok"));
    EXPECT_EQ(client->request(LoginRequest("anna", "pw")), QByteArray("login:3.1=ok"));
    EXPECT_EQ(client->request(LoginRequest("anna", "p w")), QByteArray("error=1113"));
}

// Builds a password change: user, old and new password, joined by the character 4 and encoded as
// one text, as in a login.
QByteArray NewPassword(const QString &user, const QString &oldpw, const QString &newpw)
{
    return "newpassword:3.1=" + B64(QStringList{user, oldpw, newpw}.join(QChar(0x04)));
}

// Stored forms that do not decipher match no password, the empty stored
// form only the empty one; a password change asks the same of the old one.
TEST_F(AccountTest, LoginAndPasswordChangeAgainstStoredFormsAsStored)
{
    AddUser("anna", "pw");
    // bert's session sends the password changes for anna, since a change needs a login and anna's
    // own fails in several cases.
    AddUser("bert", "bpw");
    const QByteArray key = platform::installation().cipherKey.toLatin1();
    // Enciphers raw bytes without gQORDEncrypt, so that a stored form can hold bytes which are not
    // valid UTF-8.
    auto sealed = [&key](QByteArray clear) {
        // Fills up with blanks to whole blocks of 16 bytes: 3 bytes get 13 blanks, and a text of
        // exactly 16 gets 16 more. The comparison ignores blanks at the end.
        clear.append(16 - clear.size() % 16, ' ');
        return QString::fromLatin1(platform::aes128EcbEncrypt(key, clear).value().toBase64());
    };
    // A stored form, the password given, and whether the two match; that one flag decides both the
    // login and the password change.
    struct Case {
        QString stored;
        const char *given;
        bool matches;
    };
    const Case cases[] = {
        {server::gQORDEncrypt("pw"), "pw", true},
        {server::gQORDEncrypt("pw"), "", false},
        {QString(), "", true},
        {QString(), "pw", false},
        {"not base64!", "pw", false},
        {"not base64!", "", false},
        {"cXVwZXg=", "", false},                     // no whole block
        {sealed("\xC3\xA4pw"), "\xC3\xA4pw", true},  // UTF-8
        {sealed("\xE4pw"), "\xEF\xBF\xBDpw", false}, // not UTF-8: no replaced form matches
        {sealed("\xEF\xBB\xBFpw"), "pw", true},      // the mark before a text is no part of it
    };
    auto bert = LoggedIn("bert", "bpw");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString() + " / " + c.given);
        // Writes the form into the row as it is, without enciphering it. It also replaces the
        // "pw2" that a matching case left behind.
        ASSERT_TRUE(server::store::UpdatePassword(db(), "anna", c.stored));
        ASSERT_TRUE(db().Commit());
        auto client = connectGreeted();
        const QString given = QString::fromUtf8(c.given);
        // The login comes first, because the password change after it replaces the stored form
        // when it matches.
        EXPECT_EQ(client->request(LoginRequest("anna", given)), QByteArray(c.matches ? "login:3.1=ok" : "error=1113"));
        EXPECT_EQ(bert->request(NewPassword("anna", given, "pw2")),
                  QByteArray(c.matches ? "newpassword:3.1=ok" : "error=1120"));
    }
}

// A login answers from the store as it is after every way its accounts
// change, each right after logins of the same names.
TEST_F(AccountTest, LoginAnswersAsTheStoreIsAfterEveryAccountChange)
{
    // After the change, a login with this name and password must get this answer. The same
    // password is also tried before the change.
    struct Case {
        const char *what;
        std::function<void(qint64 anna)> change;
        const char *username;
        const char *password;
        const char *answer;
    };
    const Case cases[] = {
        {"the editor's password change",
         [this](qint64 anna) {
             // Made directly on the store and not through a request, so the server has to notice a
             // change that none of its sessions made.
             ASSERT_TRUE(server::store::UpdateAccount(db(), anna, "new", QByteArray("A"), QByteArray()));
             ASSERT_TRUE(db().Commit());
         },
         "anna", "pw", "error=1113"},
        {"the editor's password change, new password",
         [this](qint64 anna) {
             ASSERT_TRUE(server::store::UpdateAccount(db(), anna, "new", QByteArray("A"), QByteArray()));
             ASSERT_TRUE(db().Commit());
         },
         "anna", "new", "login:3.1=ok"},
        {"the editor's deletion", [this](qint64 anna) { ASSERT_TRUE(server::store::DeleteAccount(db(), anna)); },
         "anna", "pw", "error=1112"},
        {"a registration whose commit failed",
         [this](qint64) {
             // The insert runs and its commit fails, so carl must still be unknown afterwards,
             // even if the name was found in between.
             injectCommitFault("INSERT", "qord1user");
             EXPECT_EQ(Register("carl", "cpw"), QByteArray("error=1101"));
         },
         "carl", "cpw", "error=1112"},
        {"a registration", [this](qint64) { EXPECT_EQ(Register("carl", "cpw"), QByteArray("register:3.1=ok")); },
         "carl", "cpw", "login:3.1=ok"},
        {"a password change over the protocol",
         [this](qint64) {
             // The change comes from a second connection, while the login that is checked uses the
             // first.
             auto client = LoggedIn("anna", "pw");
             EXPECT_EQ(client->request(NewPassword("anna", "pw", "new")), QByteArray("newpassword:3.1=ok"));
         },
         "anna", "pw", "error=1113"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A store of its own.
        TearDown();
        // Every case starts from an empty store, since names and passwords changed by one would
        // alter the answers of the next.
        ASSERT_TRUE(QDir(env.path("data")).removeRecursively());
        SetUp();
        const qint64 anna = AddUser("anna", "pw");
        auto client = connectGreeted();
        // The answers are ignored. These logins have the server look up both names, the missing
        // carl too, before the change.
        for (const char *name : {"anna", "carl"})
            client->request(LoginRequest(name, c.password));
        c.change(anna);
        // A fatal failure inside the lambda ends the lambda and not the test, so it is checked
        // here.
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(client->request(LoginRequest(c.username, c.password)), QByteArray(c.answer));
    }
}

TEST_F(AccountTest, PasswordChange)
{
    AddUser("anna", "old");
    AddUser("bert", "bpw");
    auto client = LoggedIn("anna", "old");
    EXPECT_EQ(client->request(NewPassword("anna", "wrong", "new")), QByteArray("error=1120"));
    // An empty old password matches an empty stored form, so a missing account must not be treated
    // as one with an empty password.
    EXPECT_EQ(client->request(NewPassword("ghost", "", "new")), QByteArray("error=1120")); // no such account
    EXPECT_EQ(client->request("newpassword:3.1=%%%"), QByteArray("error=1120"));
    EXPECT_EQ(HandlerOf(*client)->State().errors, 3);
    EXPECT_EQ(client->request(NewPassword("anna", "old", "new")), QByteArray("newpassword:3.1=ok"));
    // The old password of another account is what allows its change.
    EXPECT_EQ(client->request(NewPassword("bert", "bpw", "b2")), QByteArray("newpassword:3.1=ok"));
    // Still the three refusals from above: the two successful changes add nothing.
    EXPECT_EQ(HandlerOf(*client)->State().errors, 3);

    // A new connection checks the passwords by logging in: the old one no longer works, for either
    // session.
    auto other = connectGreeted();
    EXPECT_EQ(other->request(LoginRequest("anna", "old")), QByteArray("error=1113"));
    EXPECT_EQ(other->request(LoginRequest("anna", "new")), QByteArray("login:3.1=ok"));
    EXPECT_EQ(other->request(LoginRequest("bert", "b2")), QByteArray("login:3.1=ok"));
}

TEST_F(AccountTest, PasswordChangeBeforeLoginAnswers1120AndChangesNothing)
{
    AddUser("anna", "old");
    auto client = connectGreeted();
    // The stored form is read first, so that the row can be compared exactly after the refusal.
    const QString stored = UserRow("anna")->value("password");
    // The old password given is right, so the missing login is what causes the refusal.
    EXPECT_EQ(client->request(NewPassword("anna", "old", "new")), QByteArray("error=1120"));
    EXPECT_EQ(HandlerOf(*client)->State().errors, 1);
    EXPECT_EQ(UserRow("anna")->value("password"), stored);
}

TEST_F(AccountTest, RefusedPasswordUpdateAnswers1121)
{
    AddUser("anna", "old");
    auto client = LoggedIn("anna", "old");
    setDebugLog(true);
    // Set after the login, so that the password change is the request that meets the fault.
    InjectFault("UPDATE", "qord1user");
    // 1121 reports a change that was allowed but could not be written; 1120 is the answer when the
    // user or the old password is not accepted.
    EXPECT_EQ(client->request(NewPassword("anna", "old", "new")), QByteArray("error=1121"));
    EXPECT_EQ(HandlerOf(*client)->State().errors, 1);
    // Removed before the next login, so that no write to the user table is refused while the old
    // password is tried.
    ClearFault("UPDATE", "qord1user");
    EXPECT_EQ(client->request(LoginRequest("anna", "old")), QByteArray("login:3.1=ok"));

    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(">   SQLUpdate_UserPassword, 19, injected fault, sql=UPDATE qord1user"));
}

TEST_F(AccountTest, ContactChange)
{
    AddUser("anna");
    AddUser("bert");
    auto before = connectGreeted();
    // Without a login, even an existing name is refused.
    EXPECT_EQ(before->request("newcontact:3.1=" + Record({"anna", "A", "a@x"})), QByteArray("error=1120"));

    auto client = LoggedIn("anna");
    // Contact data can be changed for the session's own account and not for bert's, unlike a
    // password, where the old one is enough for another account.
    EXPECT_EQ(client->request("newcontact:3.1=" + Record({"bert", "B", "b@x"})), QByteArray("error=1120"));
    EXPECT_EQ(client->request("newcontact:3.1=" + Record({"nobody", "B", "b@x"})), QByteArray("error=1120"));
    EXPECT_EQ(HandlerOf(*client)->State().errors, 2);
    // The name AddUser left empty is still empty, so the refused request wrote nothing.
    EXPECT_EQ(UserRow("bert")->value("name"), "");

    EXPECT_EQ(client->request("newcontact:3.1=" + Record({"anna", "Anna New", "new@example.org"})),
              QByteArray("newcontact:3.1=ok"));
    EXPECT_EQ(UserRow("anna")->value("name"), "Anna New");
    EXPECT_EQ(UserRow("anna")->value("emailaddress"), "new@example.org");
    EXPECT_EQ(HandlerOf(*client)->State().errors, 2);
}

TEST_F(AccountTest, RefusedContactUpdateAnswers1121)
{
    AddUser("anna");
    auto client = LoggedIn("anna");
    // The login is already done, so the fault meets the contact update and not the set-up.
    InjectFault("UPDATE", "qord1user");
    EXPECT_EQ(client->request("newcontact:3.1=" + Record({"anna", "A", "a@x"})), QByteArray("error=1121"));
    EXPECT_EQ(HandlerOf(*client)->State().errors, 1);
    // The empty name shows that nothing of the refused update was stored.
    EXPECT_EQ(UserRow("anna")->value("name"), "");
}

TEST_F(AccountTest, ContactUpdateWhoseCommitFailsAnswers1121AndIsLogged)
{
    AddUser("anna");
    auto client = LoggedIn("anna");
    // The UPDATE succeeds and its COMMIT fails, so success may be reported only after the commit.
    injectCommitFault("UPDATE", "qord1user");
    setDebugLog(true);
    EXPECT_EQ(client->request("newcontact:3.1=" + Record({"anna", "A", "a@x"})), QByteArray("error=1121"));
    // The new name was written inside the transaction and must be gone once the commit has failed.
    EXPECT_EQ(UserRow("anna")->value("name"), "");
    const QStringList lines = sqlLogLines();
    ASSERT_EQ(lines.size(), 1);
    // The log names the update function together with COMMIT, which tells this failure from a
    // refused UPDATE.
    EXPECT_TRUE(lines[0].endsWith(">   SQLUpdate_UserContact, 19, FOREIGN KEY constraint failed, sql=COMMIT"))
        << lines[0].toStdString();
}

} // namespace
} // namespace commandstest
