// SPDX-License-Identifier: MIT
// The verbs of the note protocol, compared exactly and in this order. A new
// command only adds its row here.
#include "server/client.h"

namespace server {

const QList<cClient::Command> &cClient::Commands()
{
    static const QList<Command> table = {
        {"hello", nullptr},
        {"register:3.1", &cClient::DoCommand_register_3_1},
        {"login:3.1", &cClient::DoCommand_login_3_1},
        {"newpassword:3.1", &cClient::DoCommand_newpassword_3_1},
        {"newcontact:3.1", &cClient::DoCommand_newcontact_3_1},
        {"getnotes:3.1", &cClient::DoCommand_getnotes_3_1},
        {"synchronize:3.1", &cClient::DoCommand_synchronize_3_1},
        {"putnote:3.1", &cClient::DoCommand_putnote_3_1},
        {"changenote:3.1", &cClient::DoCommand_changenote_3_1},
        {"changethemegroup:3.1", &cClient::DoCommand_changethemegroup_3_1},
        {"refreshnote:3.1", &cClient::DoCommand_refreshnote_3_1},
        {"deletenote:3.1", &cClient::DoCommand_deletenote_3_1},
        {"deleteallnotes:3.1", &cClient::DoCommand_deleteallnotes_3_1},
        {"deleteallloadednotes:3.1", &cClient::DoCommand_deleteallloadednotes_3_1},
    };
    return table;
}

}  // namespace server
