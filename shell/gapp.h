// SPDX-License-Identifier: MIT
// Program-wide helpers of the shell: the server's offset from UTC, the screen
// font name, localised texts and the debug log.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

namespace shell {

// The server's offset from UTC in seconds, east positive. 0 until start-up
// sets it (and when the system gives no time zone). Taken once per run.
extern qint32 gAppServerSecondsFromGMT;
// Font name of the bevel button captions; start-up sets it to "System".
extern QString gAppScreenFont;

// Now as zone-free wall-clock values (see shell/gxml.h): the server's local
// time from platform::clock(), and UTC taken as that local time minus
// gAppServerSecondsFromGMT, the way every note date is stamped.
QDateTime gAppNowLocal();
QDateTime gAppNowUTC();

// Prepares the localised texts once at start-up: loads the "localizable"
// tables for the user's language, then runs the menu-translation hook (may
// be empty) and lets the event loop run its pending events once.
void gAppLocalize(const std::function<void()> &localizeMenu = {});

// The localised text of the key from the table (the system always passes
// "localizable"). The tables are UTF-8 strings files in the Resources folder,
// <language>.lproj/<table>.strings over Base.lproj/<table>.strings, with
// lines `"key" = "value";`. A key the table lacks gives the key and logs
// nothing; a key whose value is empty gives the key and writes
// "No translation found: " + key to the debug log. In the result every
// backslash-n becomes a carriage return (13), then every backslash-b the
// character 20. Loads the tables on first use when gAppLocalize has not run.
QString gAppLocalizeGet(const QString &key, const QString &table);

// Appends "<date-time> <ticks, 10 digits>>   <message>" to
// "VornelSubServer DebugLog <yyyy-MM-dd>.txt" in platform::folder(Folder::Log),
// only while the DebugLog preference is on. A folder or file that cannot be
// made or opened loses the line; nothing reaches the caller.
void gAppDebugLog(const QString &message);

// Forgets the loaded tables so the next look-up reads the files again (tests
// that point the Resources folder elsewhere).
void gAppLocalizeReset();

} // namespace shell
