// SPDX-License-Identifier: MIT
// List-box painting: the font every painted list draws its cell texts in.
#pragma once

#include <QString>
#include <cstdint>

namespace controls {

// Font name and size (points) of cell texts, shared by every painted list.
// A list may set its own values when it opens; they then apply to all lists.
extern QString gLBoxListFont;
extern std::int32_t gLBoxListFontSize;

// Start-up defaults: "System" at 9 points.
void gLBoxInit();

}  // namespace controls
