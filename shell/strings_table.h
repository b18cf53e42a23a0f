// SPDX-License-Identifier: MIT
// Reader of the localisation tables: UTF-8 text of `"key" = "value";`
// entries with /* */ and // comments between them.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace shell {

// Inside the quotes, \" stands for a quote and \\ for a backslash; every
// other backslash is kept as it stands, so that the look-up can turn \n and
// \b into their control characters. An entry that does not follow the form
// is skipped up to the end of the line it starts on; a quoted text ends on
// its line. A later entry of the same key wins.
QHash<QString, QString> parseStringsTable(const QByteArray &utf8);

} // namespace shell
