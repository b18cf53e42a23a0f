// SPDX-License-Identifier: MIT
#include "controls/glbox.h"

namespace controls {

QString gLBoxListFont;
std::int32_t gLBoxListFontSize = 0;

void gLBoxInit()
{
    gLBoxListFont = QStringLiteral("System");
    gLBoxListFontSize = 9;
}

}  // namespace controls
