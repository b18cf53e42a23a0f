// SPDX-License-Identifier: MIT
#include "console/wserver_layout.h"

#include <array>

namespace console {

namespace {

using K = ControlKind;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kEngraved = 0xFF595959;
constexpr QRgb kNote = 0xFF666666;
constexpr QRgb kFailure = 0xFFA31515;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignTop;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignTop;
constexpr Qt::Alignment kCentre = Qt::AlignHCenter | Qt::AlignTop;
// Beside a field: on the line of its text.
constexpr Qt::Alignment kFieldLabel = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kFieldLabelLeft = Qt::AlignLeft | Qt::AlignVCenter;
// The lamps' labels: centred on their line, as the lamps beside them are.
constexpr Qt::Alignment kLampLabel = Qt::AlignLeft | Qt::AlignVCenter;

// The labels of the Run page come in pairs: a white copy one pixel right and
// below, made first, so the dark label above it shows a light edge.
const std::array kControls{
    ControlRow{"ssServer", -1, K::NoteListener, kNoPage, {}, "", 0, false, kBlack, kLeft, false},
    ControlRow{"tmRefresh", -1, K::RefreshTimer, kNoPage, {}, "", 0, false, kBlack, kLeft, false},
    ControlRow{"ssUserList", -1, K::UserListListener, kNoPage, {}, "", 0, false, kBlack, kLeft, false},
    ControlRow{"tb", -1, K::Toolbar, kNoPage, {}, "", 0, false, kBlack, kLeft, false},
    ControlRow{"pp", -1, K::PagePanel, kNoPage, {0, 0, 297, 390}, "", 0, false, kBlack, kLeft, false},
    ControlRow{"swListen", -1, K::SlideWell, kRunPage, {101, 191, 93, 27}, "", 0, false, kBlack, kLeft, false},
    ControlRow{"swListenSwitch", -1, K::SlideSwitch, kRunPage, {107, 202, 22, 22}, "", 0, false, kBlack, kLeft, false},
    ControlRow{
        "swListenOverlay", -1, K::SliderOverlay, kRunPage, {131, 202, 22, 22}, "", 0, false, kBlack, kLeft, false},
    ControlRow{"StaticText1", -1, K::Label, kRunPage, {207, 194, 55, 25}, "ON", 16, true, kWhite, kLeft, false},
    ControlRow{"StaticText2", -1, K::Label, kRunPage, {35, 194, 55, 25}, "OFF", 16, true, kWhite, kRight, false},
    ControlRow{"StaticText3", -1, K::Label, kRunPage, {34, 193, 55, 25}, "OFF", 16, true, kEngraved, kRight, false},
    ControlRow{"StaticText4", -1, K::Label, kRunPage, {206, 193, 55, 25}, "ON", 16, true, kEngraved, kLeft, false},
    ControlRow{"cBundleResourceCanvas1",
               -1,
               K::PictureCanvas,
               kRunPage,
               {84, 20, 128, 128},
               "appicon",
               0,
               false,
               kBlack,
               kLeft,
               false},
    ControlRow{"st", 6, K::Label, kRunPage, {35, 151, 227, 35}, "VornelSubServer", 24, true, kBlack, kCentre, false},
    ControlRow{"st", 3, K::Label, kRunPage, {129, 265, 100, 20}, "Database", 13, false, kWhite, kLampLabel, false},
    ControlRow{"st", 2, K::Label, kRunPage, {129, 286, 100, 20}, "Server", 13, false, kWhite, kLampLabel, false},
    ControlRow{"cvServer", -1, K::Lamp, kRunPage, {105, 287, 16, 16}, "", 0, false, kBlack, kLeft, false},
    ControlRow{"st", 0, K::Label, kRunPage, {128, 285, 90, 20}, "Server", 13, false, kBlack, kLampLabel, false},
    ControlRow{"cvDatabase", -1, K::Lamp, kRunPage, {105, 266, 16, 16}, "", 0, false, kBlack, kLeft, false},
    ControlRow{"st", 1, K::Label, kRunPage, {128, 264, 90, 20}, "Database", 13, false, kBlack, kLampLabel, false},
    ControlRow{"st", 4, K::Label, kRunPage, {129, 307, 100, 20}, "Activity", 13, false, kWhite, kLampLabel, false},
    ControlRow{"cvConnection", -1, K::Lamp, kRunPage, {105, 308, 16, 16}, "", 0, false, kBlack, kLeft, false},
    ControlRow{"st", 5, K::Label, kRunPage, {128, 306, 90, 20}, "Activity", 13, false, kBlack, kLampLabel, false},
    // Under the lamps: why the last switch-on listens nowhere.
    ControlRow{"stListenFailure", -1, K::Label, kRunPage, {20, 332, 257, 50}, "", 12, false, kFailure, kCentre, true},
    ControlRow{"lbList", -1, K::List, kUsersPage, {20, 17, 257, 323}, "", 11, false, kBlack, kLeft, false},
    ControlRow{
        "stItems", -1, K::ItemCounter, kUsersPage, {177, 344, 100, 11}, "^0 items", 9, false, kBlack, kRight, false},
    ControlRow{"abbAdd", -1, K::BevelButton, kUsersPage, {20, 352, 23, 22}, "", 0, false, kBlack, kLeft, false},
    ControlRow{"abbRemove", -1, K::BevelButton, kUsersPage, {43, 352, 22, 22}, "", 0, false, kBlack, kLeft, false},
    ControlRow{"cbRunAtStart",
               -1,
               K::CheckBox,
               kPrefsPage,
               {20, 29, 243, 20},
               "Listen when program is launched",
               13,
               false,
               kBlack,
               kLeft,
               false},
    ControlRow{"st",
               9,
               K::Label,
               kPrefsPage,
               {96, 160, 174, 104},
               "A new name is advertised from the next switch-on or the next start of the program; a new port is "
               "used from the next switch-on.",
               13,
               false,
               kNote,
               kLeft,
               true},
    // Under the port field while its value is below 1024.
    ControlRow{"stPortNote",
               -1,
               K::Label,
               kPrefsPage,
               {96, 124, 181, 32},
               "Ports below 1024 are kept for the system: 12330 is used.",
               11,
               false,
               kFailure,
               kLeft,
               true},
    ControlRow{"stNextBonjourPort",
               -1,
               K::Label,
               kPrefsPage,
               {161, 99, 86, 22},
               "00000",
               13,
               false,
               kBlack,
               kFieldLabelLeft,
               false},
    ControlRow{"st", 8, K::Label, kPrefsPage, {12, 71, 72, 20}, "Name", 13, false, kBlack, kFieldLabel, false},
    ControlRow{"st", 7, K::Label, kPrefsPage, {12, 100, 72, 20}, "Port", 13, false, kBlack, kFieldLabel, false},
    ControlRow{"efBonjourPort", -1, K::EditField, kPrefsPage, {96, 99, 58, 22}, "", 13, false, kBlack, kLeft, false},
    ControlRow{"efBonjourName", -1, K::EditField, kPrefsPage, {96, 70, 156, 22}, "", 13, false, kBlack, kLeft, false},
    // Right of the content and above it: never seen, never clicked.
    ControlRow{"cvActivity", -1, K::ActivityBar, kNoPage, {435, 44, 297, 36}, "", 0, false, kBlack, kLeft, false},
    ControlRow{
        "cbDebugLog", -1, K::CheckBox, kNoPage, {646, -24, 120, 20}, "Write debuglog", 11, false, kBlack, kLeft, false},
};

} // namespace

// Hands out a view of the table, not a copy; the array has static storage, so callers may keep the
// span while the program runs. swListen comes before swListenSwitch, which overlaps it, so
// swapping them would put the well on top. The "st" rows are not in index order (6, 3, 2, 0 and so
// on): read the index field, don't count rows.
std::span<const ControlRow> wServerControls()
{
    // The array's size is deduced from its rows, so a new row needs no count changed. The
    // deduction wants one element type, which is why each row spells out ControlRow.
    return kControls;
}

} // namespace console
