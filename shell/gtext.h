// SPDX-License-Identifier: MIT
// The one text comparison of the program's own code: names of window
// positions, registry rows, menu items, protocol words, deciphered passwords.
// It is exact (letter case counts), the same everywhere.
#pragma once

#include <QString>

namespace shell {

inline bool gTextSame(const QString &a, const QString &b)
{
    return a == b;
}

} // namespace shell
