// SPDX-License-Identifier: MIT
// The account commands: registration, login, password change, contact change.
#include "server/client.h"
#include "server/commands/command_support.h"
#include "server/console.h"
#include "server/gqord.h"
#include "server/gsql.h"

namespace server {

namespace {
const QString kRegisterTag = QStringLiteral(" cClient:M:DoCommand_register_3_1");

const QString kSelectUserByName = QStringLiteral("SELECT id FROM qord1user WHERE username = ?");
const QString kInsertUser = QStringLiteral(
    "INSERT INTO qord1user (username, password, firstconnection, lastconnection, name, emailaddress, "
    "lastipnumber, smsphonenumber, smscredits) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");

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
bool PasswordMatches(const QByteArray &username, const QByteArray &given)
{
    if (gSql::SQLSelect_UserID(username) == 0)
        return false;
    const auto clear = gQORDDecrypt(gSql::SQLSelect_Password(username));
    return clear && *clear == GivenPassword(given);
}
}  // namespace

void cClient::DoCommand_register_3_1(const QByteArray &arguments)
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
    if (gSql::RecordsInSet(db->SQLSelect(kSelectUserByName, {username})) > 0) {
        SendAnswer("error=1100");
        ++errors;
        return;
    }
    const SqlValues row{username, gQORDEncrypt(password), firstconnection, commands::kNoDate,
                        name,     emailaddress,           RemoteAddress(), QString(),
                        0.0};
    if (!commands::ExecuteAndCommit(*db, kInsertUser, row)) {
        SendAnswer("error=1101");
        LogCommandFailure(kRegisterTag, *db);
        ++errors;
        return;
    }
    SendAnswer("register:3.1=ok");
    if (Console *c = console(); c && c->PageShown() == 2)
        c->DoLoadList();
}

void cClient::DoCommand_login_3_1(const QByteArray &arguments)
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
        SendAnswer("error=1110");
        ++errors;
        return;
    }
    networkid = gSql::SQLSelect_UserID(username);
    if (networkid == 0) {
        SendAnswer("error=1112");
        ++errors;
        return;
    }
    const auto stored = gQORDDecrypt(gSql::SQLSelect_Password(username));
    if (!stored || *stored != GivenPassword(password)) {
        SendAnswer("error=1113");
        ++errors;
        return;
    }
    networkidok = true;
    secondsfromgmt = cpusecondsfromgmt;
    SendAnswer("login:3.1=ok");
}

void cClient::DoCommand_newpassword_3_1(const QByteArray &arguments)
{
    const auto record = commands::DecodeBase64Utf8(arguments);
    const QByteArray username = gSql::RecordFieldString(record.value_or(QByteArray()), 1);
    const QByteArray oldpassword = gSql::RecordFieldString(record.value_or(QByteArray()), 2);
    const QString newpassword = QString::fromUtf8(gSql::RecordFieldString(record.value_or(QByteArray()), 3));

    // Before login, with arguments that do not decode, and with an old
    // password that does not match its account, the answer is the same.
    if (!networkidok || !record || !PasswordMatches(username, oldpassword)) {
        SendAnswer("error=1120");
        ++errors;
        return;
    }
    if (!gSql::SQLUpdate_UserPassword(username, gQORDEncrypt(newpassword))) {
        SendAnswer("error=1121");
        ++errors;
        return;
    }
    SendAnswer("newpassword:3.1=ok");
}

void cClient::DoCommand_newcontact_3_1(const QByteArray &arguments)
{
    const QByteArray username = gSql::RecordFieldString(arguments, 1);
    const QByteArray name = gSql::RecordFieldString(arguments, 2);
    const QByteArray emailaddress = gSql::RecordFieldString(arguments, 3);

    if (!networkidok || gSql::SQLSelect_UserID(username) != networkid) {
        SendAnswer("error=1120");
        ++errors;
        return;
    }
    if (!gSql::SQLUpdate_UserContact(username, name, emailaddress)) {
        SendAnswer("error=1121");
        ++errors;
        return;
    }
    SendAnswer("newcontact:3.1=ok");
}

}  // namespace server
