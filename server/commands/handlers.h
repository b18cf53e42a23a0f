// SPDX-License-Identifier: MIT
// The command handlers of the note protocol, one per verb, named after the
// verb and its version. Each is given its request's call (the store in the
// request's scope, the connection's state, the answers) and the request's
// arguments; the session's dispatch table ties them to their verbs.
#pragma once

#include <QByteArray>

namespace server {
class CommandCall;
}

namespace server::commands {

// account.cpp
void DoCommand_register_3_1(CommandCall &call, const QByteArray &arguments);
void DoCommand_login_3_1(CommandCall &call, const QByteArray &arguments);
void DoCommand_newpassword_3_1(CommandCall &call, const QByteArray &arguments);
void DoCommand_newcontact_3_1(CommandCall &call, const QByteArray &arguments);
// putnote.cpp
void DoCommand_putnote_3_1(CommandCall &call, const QByteArray &arguments);
// getnotes.cpp
void DoCommand_getnotes_3_1(CommandCall &call, const QByteArray &arguments);
// sync_refresh.cpp
void DoCommand_synchronize_3_1(CommandCall &call, const QByteArray &arguments);
void DoCommand_refreshnote_3_1(CommandCall &call, const QByteArray &arguments);
// changenote.cpp
void DoCommand_changenote_3_1(CommandCall &call, const QByteArray &arguments);
void DoCommand_changethemegroup_3_1(CommandCall &call, const QByteArray &arguments);
// delete.cpp
void DoCommand_deletenote_3_1(CommandCall &call, const QByteArray &arguments);
void DoCommand_deleteallnotes_3_1(CommandCall &call, const QByteArray &arguments);
void DoCommand_deleteallloadednotes_3_1(CommandCall &call, const QByteArray &arguments);

} // namespace server::commands
