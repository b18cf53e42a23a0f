// SPDX-License-Identifier: MIT
// Note changes: a note's text and look, or only its theme and category, of a
// note addressed to the logged-in account. Refusals and failures get no answer.
#include "server/commands/command_support.h"
#include "server/commands/handlers.h"
#include "server/gsql.h"
#include "server/qord_store.h"
#include "server/session.h"

namespace server::commands {

void DoCommand_changenote_3_1(CommandCall &call, const QByteArray &arguments)
{
    const QByteArrayList fields = gSql::RecordFieldStrings(arguments, 6);
    // The note text is stored as it comes, without the quote escapes of a
    // posted note.
    const store::NoteChange change{
        .id = NoteIdValue(fields.at(0)),
        .useridto = call.state().networkid,
        .note = fields.at(1),
        .modifieddate = NowUTCText(),
        .theme = fields.at(2),
        .category = fields.at(3),
        .crc = fields.at(4),
        .alarmdate = ClientDateToUTC(DateField(fields.at(5)), call.state().cpusecondsfromgmt),
    };
    if (!store::UpdateNote(call.db(), change)) {
        call.Failed();
        return;
    }
    call.Answer("changenote:3.1=ok");
}

void DoCommand_changethemegroup_3_1(CommandCall &call, const QByteArray &arguments)
{
    if (!store::UpdateNoteLook(call.db(), NoteIdValue(gSql::RecordFieldString(arguments, 1)), call.state().networkid,
                               gSql::RecordFieldString(arguments, 2), gSql::RecordFieldString(arguments, 3))) {
        call.Failed();
        return;
    }
    call.Answer("changethemegroup:3.1=ok");
}

} // namespace server::commands
