// SPDX-License-Identifier: MIT
// The note table's columns as the read commands select them: every column in
// the table's own order, so field n of a row's Field record is column n.
#pragma once

namespace server::commands {

inline constexpr const char *kNoteColumns =
    "id, useridfrom, useridto, priority, type, loaded, creationdate, modifieddate, loadeddate, alarmdate, "
    "deliverydate, localnoteid, category, theme, themeattributes, note, crc";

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

}  // namespace server::commands
