// SPDX-License-Identifier: MIT
// The server window's controls as one table: a row per control, in the order
// the controls are made, so that a later row lies above an earlier one where
// they overlap. The window builds itself from these rows and the tests walk
// the same rows.
#pragma once

#include <QRect>
#include <QRgb>
#include <QString>
#include <Qt>
#include <span>

namespace console {

enum class ControlKind {
    NoteListener,     // cServer
    RefreshTimer,     // QTimer
    UserListListener, // cUserListServer
    Toolbar,          // QToolBar
    PagePanel,        // QStackedWidget
    SlideWell,
    SlideSwitch,
    SliderOverlay,
    Label,         // QLabel
    PictureCanvas, // cBundleResourceCanvas
    Lamp,          // cLamp
    List,          // QTableWidget
    ItemCounter,   // cItems
    BevelButton,   // cAquaBevelButton
    CheckBox,      // QCheckBox
    EditField,     // QLineEdit
    ActivityBar,   // cActivityBar
};

// Pages of the page panel; kNoPage: the control sits on the window itself.
inline constexpr int kNoPage = -1;
inline constexpr int kRunPage = 0;
inline constexpr int kPrefsPage = 1;
inline constexpr int kUsersPage = 2;

struct ControlRow {
    const char *name;
    int index; // member of the "st" label array, else -1
    ControlKind kind;
    int page;
    QRect rect; // in the content area; empty for the controls nobody sees
    const char *text;
    int pixelSize; // 0: no font of its own
    bool bold;
    QRgb colour;
    Qt::Alignment alignment;
    bool wordWrap;
};

// Every control in the order of its making.
std::span<const ControlRow> wServerControls();

// The content area below the menu bar and the toolbar.
inline constexpr int kServerWidth = 297;
inline constexpr int kServerHeight = 390;
inline constexpr QRgb kServerBackColour = 0xFFE6E6E6;

} // namespace console
