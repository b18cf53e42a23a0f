// SPDX-License-Identifier: MIT
// The account commands: registration, login, password change, contact change.
#include "server/commands/command_support.h"
#include "server/console.h"
#include "server/gqord.h"
#include "server/gsql.h"
#include "server/qord_store.h"
#include "server/session.h"

namespace server {

namespace {
const QString kRegisterTag = QStringLiteral(" cClient:M:DoCommand_register_3_1");

// The lowest client version that may log in; versions compare as texts.
const QString kLowestVersion = QStringLiteral("3076");

// A password as given by a client, trimmed of white space at both ends the
// way deciphering trims the stored one, so both sides compare alike. The
// password fields of login and password change are well-formed UTF-8.
QString GivenPassword(const QByteArray &field)
{
    return QString::fromUtf8(field.trimmed());
}

// True when the account of the user name exists and its stored password
// deciphers to the given one. A stored form that does not decipher matches
// nothing.
bool PasswordMatches(const std::optional<store::AccountLogin> &account, const QByteArray &given)
{
    if (!account || account->id == 0)
        return false;
    const auto clear = gQORDDecrypt(account->storedPassword);
    return clear && *clear == GivenPassword(given);
}
} // namespace

void cSession::DoCommand_register_3_1(const QByteArray &arguments)
{
    const QString firstconnection = commands::NowLocalText();
    const QByteArray username = gSql::RecordFieldString(arguments, 1);
    // The password cipher works on text: a password that is no UTF-8 is
    // enciphered with each malformed sequence replaced by U+FFFD. A login,
    // whose fields must be UTF-8, can only ever give that replaced form.
    const QString password = QString::fromUtf8(gSql::RecordFieldString(arguments, 2));
    const QByteArray name = gSql::RecordFieldString(arguments, 3);
    const QByteArray emailaddress = gSql::RecordFieldString(arguments, 4);

    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return;
    if (store::UserNameExists(*db, username)) {
        Refuse("error=1100");
        return;
    }
    if (!(store::InsertAccount(*db, {username, password, firstconnection, name, emailaddress, ipaddress}) &&
          db->Commit())) {
        Failed("error=1101", kRegisterTag, *db);
        return;
    }
    SendAnswer("register:3.1=ok");
    if (Console *c = console(); c && c->PageShown() == 2)
        c->DoLoadList();
}

void cSession::DoCommand_login_3_1(const QByteArray &arguments)
{
    // Arguments that are not Base64 of UTF-8 read as an empty record: every
    // field empty, so the empty version refuses the login.
    const QByteArray record = commands::DecodeBase64Utf8(arguments).value_or(QByteArray());
    const QByteArray username = gSql::RecordFieldString(record, 1);
    const QByteArray password = gSql::RecordFieldString(record, 2);

    saveonserverdays = gSql::RecordFieldInteger(record, 3);
    cpusecondsfromgmt = gSql::RecordFieldInteger(record, 4);
    prgversion = QString::fromUtf8(gSql::RecordFieldString(record, 5));
    allowreceiveconfirmation = QString::fromUtf8(gSql::RecordFieldString(record, 6));

    networkidok = false;

    if (QString::compare(prgversion, kLowestVersion, Qt::CaseSensitive) < 0) {
        Refuse("error=1110");
        return;
    }
    // The id and the stored password come from one read of the row.
    cQORDDatabase *db = gQORDDatabase();
    const auto account = db ? store::FindAccount(*db, username) : std::nullopt;
    networkid = account ? account->id : 0;
    if (networkid == 0) {
        Refuse("error=1112");
        return;
    }
    // A wrong password for an existing account is what a guess looks like
    // (the user list names every account anyway).
    lastPasswordCheck = PasswordCheck::Failed;
    if (!PasswordMatches(account, password)) {
        Refuse("error=1113");
        return;
    }
    lastPasswordCheck = PasswordCheck::Passed;
    networkidok = true;
    secondsfromgmt = cpusecondsfromgmt;
    SendAnswer("login:3.1=ok");
}

void cSession::DoCommand_newpassword_3_1(const QByteArray &arguments)
{
    const auto record = commands::DecodeBase64Utf8(arguments);
    const QByteArray username = gSql::RecordFieldString(record.value_or(QByteArray()), 1);
    const QByteArray oldpassword = gSql::RecordFieldString(record.value_or(QByteArray()), 2);
    const QString newpassword = QString::fromUtf8(gSql::RecordFieldString(record.value_or(QByteArray()), 3));

    // With arguments that do not decode and with an old password that does
    // not match its account, the answer is the one given before login.
    cQORDDatabase *db = gQORDDatabase();
    const auto account = db && record ? store::FindAccount(*db, username) : std::nullopt;
    if (!PasswordMatches(account, oldpassword)) {
        // It tells whether an account's password is right, as a login does.
        if (account && account->id != 0)
            lastPasswordCheck = PasswordCheck::Failed;
        Refuse("error=1120");
        return;
    }
    lastPasswordCheck = PasswordCheck::Passed;
    if (!gSql::SQLUpdate_UserPassword(username, gQORDEncrypt(newpassword))) {
        Refuse("error=1121");
        return;
    }
    SendAnswer("newpassword:3.1=ok");
}

void cSession::DoCommand_newcontact_3_1(const QByteArray &arguments)
{
    const QByteArray username = gSql::RecordFieldString(arguments, 1);
    const QByteArray name = gSql::RecordFieldString(arguments, 2);
    const QByteArray emailaddress = gSql::RecordFieldString(arguments, 3);

    if (gSql::SQLSelect_UserID(username) != networkid) {
        Refuse("error=1120");
        return;
    }
    if (!gSql::SQLUpdate_UserContact(username, name, emailaddress)) {
        Refuse("error=1121");
        return;
    }
    SendAnswer("newcontact:3.1=ok");
}

} // namespace server
