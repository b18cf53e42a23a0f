// SPDX-License-Identifier: MIT
// The field numbers of a note row as the store's note queries select it:
// every column in the table's own order, so field n is column n.
#pragma once

namespace server::commands {

// Field numbers of a selected note row.
enum NoteField : int {
    kFieldId = 1,
    kFieldUserIdFrom = 2,
    kFieldUserIdTo = 3,
    kFieldPriority = 4,
    kFieldType = 5,
    kFieldLoaded = 6,
    kFieldCreationDate = 7,
    kFieldModifiedDate = 8,
    kFieldLoadedDate = 9,
    kFieldAlarmDate = 10,
    kFieldDeliveryDate = 11,
    kFieldLocalNoteId = 12,
    kFieldCategory = 13,
    kFieldTheme = 14,
    kFieldThemeAttributes = 15,
    kFieldNote = 16,
    kFieldCrc = 17,
};

} // namespace server::commands
