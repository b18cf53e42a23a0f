// SPDX-License-Identifier: MIT
// The account commands: registration, login, password change, contact change.
#include "server/commands/command_support.h"
#include "server/commands/handlers.h"
#include "server/gqord.h"
#include "server/gsql.h"
#include "server/qord_store.h"
#include "server/session.h"

namespace server::commands {

namespace {
// The lowest client version that may log in; versions compare as texts.
const QString kLowestVersion = QStringLiteral("3076");

// True when the account of the user name exists and its stored password
// deciphers to the given one, both trimmed of white space at both ends. A
// stored form that does not decipher matches nothing. The password fields
// of login and password change are well-formed UTF-8 (their records are),
// so their bytes compare as their texts would.
bool PasswordMatches(const std::optional<store::AccountLogin> &account, QByteArrayView given)
{
    return account && account->id != 0 && gQORDPasswordMatches(account->storedPassword, given);
}
} // namespace

void DoCommand_register_3_1(CommandCall &call, const QByteArray &arguments)
{
    const QString firstconnection = NowLocalText();
    const QByteArray username = gSql::RecordFieldString(arguments, 1);
    // The password cipher works on text: a password that is no UTF-8 is
    // enciphered with each malformed sequence replaced by U+FFFD. A login,
    // whose fields must be UTF-8, can only ever give that replaced form.
    const QString password = QString::fromUtf8(gSql::RecordFieldString(arguments, 2));
    const QByteArray name = gSql::RecordFieldString(arguments, 3);
    const QByteArray emailaddress = gSql::RecordFieldString(arguments, 4);

    if (store::UserNameExists(call.db(), username)) {
        call.Refuse("error=1100");
        return;
    }
    if (!store::InsertAccount(call.db(),
                              {username, password, firstconnection, name, emailaddress, call.state().ipaddress})) {
        call.Failed();
        return;
    }
    call.Answer("register:3.1=ok");
}

void DoCommand_login_3_1(CommandCall &call, const QByteArray &arguments)
{
    SessionState &s = call.state();
    // Arguments that are not Base64 of UTF-8 read as an empty record: every
    // field empty, so the empty version refuses the login.
    const QByteArray record = DecodeBase64Utf8(arguments).value_or(QByteArray());
    // The fields as views into the record: only the user name is copied.
    QByteArrayView fields[6];
    gSql::RecordFieldViews(record, fields, 6);
    const QByteArray username = fields[0].toByteArray();
    const QByteArrayView password = fields[1];

    s.saveonserverdays = gSql::FieldInteger(fields[2]);
    s.cpusecondsfromgmt = gSql::FieldInteger(fields[3]);
    s.prgversion = QString::fromUtf8(fields[4]);
    s.allowreceiveconfirmation = QString::fromUtf8(fields[5]);

    s.networkidok = false;

    if (QString::compare(s.prgversion, kLowestVersion, Qt::CaseSensitive) < 0) {
        call.Refuse("error=1110");
        return;
    }
    // The id and the stored password come from one read of the row.
    const auto account = store::FindAccount(call.db(), username);
    s.networkid = account ? account->id : 0;
    if (s.networkid == 0) {
        call.Refuse("error=1112");
        return;
    }
    // A wrong password for an existing account is what a guess looks like
    // (the user list names every account anyway).
    const bool matches = PasswordMatches(account, password);
    call.PasswordChecked(matches);
    if (!matches) {
        call.Refuse("error=1113");
        return;
    }
    s.networkidok = true;
    s.secondsfromgmt = s.cpusecondsfromgmt;
    call.Answer("login:3.1=ok");
}

void DoCommand_newpassword_3_1(CommandCall &call, const QByteArray &arguments)
{
    const std::optional<QByteArray> decoded = DecodeBase64Utf8(arguments);
    const QByteArray record = decoded.value_or(QByteArray());
    const QByteArray username = gSql::RecordFieldString(record, 1);
    const QByteArray oldpassword = gSql::RecordFieldString(record, 2);
    const QString newpassword = QString::fromUtf8(gSql::RecordFieldString(record, 3));

    // With arguments that do not decode and with an old password that does
    // not match its account, the answer is the one given before login.
    const auto account = decoded ? store::FindAccount(call.db(), username) : std::nullopt;
    if (!PasswordMatches(account, oldpassword)) {
        // It tells whether an account's password is right, as a login does.
        if (account && account->id != 0)
            call.PasswordChecked(false);
        call.Refuse("error=1120");
        return;
    }
    call.PasswordChecked(true);
    if (!store::UpdatePassword(call.db(), username, gQORDEncrypt(newpassword))) {
        call.Failed();
        return;
    }
    call.Answer("newpassword:3.1=ok");
}

void DoCommand_newcontact_3_1(CommandCall &call, const QByteArray &arguments)
{
    const QByteArray username = gSql::RecordFieldString(arguments, 1);
    const QByteArray name = gSql::RecordFieldString(arguments, 2);
    const QByteArray emailaddress = gSql::RecordFieldString(arguments, 3);

    if (store::AccountId(call.db(), username) != call.state().networkid) {
        call.Refuse("error=1120");
        return;
    }
    if (!store::UpdateContact(call.db(), username, name, emailaddress)) {
        call.Failed();
        return;
    }
    call.Answer("newcontact:3.1=ok");
}

} // namespace server::commands
