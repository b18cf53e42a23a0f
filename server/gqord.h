// SPDX-License-Identifier: MIT
// Module gQORD: the one note store of the program, its creation with the two
// tables and the default account, the SQL error log and the stored-password
// cipher.
#pragma once

#include "server/qord_database.h"
#include "server/qord_store.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>

namespace server {

// The open store; nullptr before it is opened, when opening failed and after
// it was closed. Nothing may use the store while this is nullptr.
cQORDDatabase *gQORDDatabase();

class ServerContext;

// The folder that holds "qordnotes". Defaults to the user's application
// support folder + "/VornelSubServer"; start-up records it, tests point it
// at a temporary folder. An empty path restores the default.
void gQORDSetDataFolder(const QString &path);
QString gQORDDataFolder();
// The data folder's "qordnotes".
QString gQORDDatabasePath();

// Start routine, last step of start-up: opens the store (creating it on
// first run) for the service's context, shows the context's console and,
// with RunAtStart on, switches listening on.
void gQORDInit(ServerContext &context);
// Quit: takes the store from the context, closes it and gives the data
// folder free. Every connection has ended before
// (cNoteService::EndConnections).
void gQORDQuit(ServerContext &context);

// A store that is damaged is not served: names the file, SQLite's reason
// and how to put a backup in its place (a box with a window, standard error
// without one), gives the data folder free and ends the program with exit
// code 1. For the check at opening and for damage found while serving
// (gQORDEndServingDamaged).
[[noreturn]] void gQORDRefuseDamagedStore(const QString &path, const QString &reason);
// Damage found while serving: the context's store is taken away and closed
// without another write (its pending work rolled back, no checkpoint), then
// the program ends as gQORDRefuseDamagedStore says. Every connection has
// ended before.
[[noreturn]] void gQORDEndServingDamaged(ServerContext &context);

// Opens the store, creating it first when "qordnotes" is missing (or
// empty). A store that is no database or fails its check is not served:
// the message names the file, the reason and how to restore a backup, and
// the program ends with exit code 1, the file unchanged.
void gQORDDatabaseOpen();
// Makes "qordnotes" with both tables and the default account, then closes
// it. Every step is checked: on the first failure its message is shown, the
// half-made file is removed and false is returned.
bool gQORDDatabaseCreate();
// Closes the store; a failure of the final commit is logged. Nothing may
// use the store any more: every connection has ended before.
void gQORDDatabaseClose();

// Holds the data folder's lock file for the rest of the run, so a second
// program never serves the same store. False, with a sentence for the user,
// when another running program holds it; a lock left by a program that
// died is taken over. A folder where no lock file can be made is left to
// the store's own opening, which then fails.
bool gQORDClaimDataFolder(QString *error);
void gQORDReleaseDataFolder();

// Appends one line to the day's SQL error log in the Log folder. Writes
// whenever it is called: the DebugLog test is the caller's.
void gQORDLogSql(const QString &message);
// The one form of a failed statement's line, written only while DebugLog is
// on: "<who>, <code>, <message>" and ", sql=<statement as prepared>" (never
// the bound values).
enum class LogStatement { No, Yes };
void gQORDLogSqlFailure(const QString &who, const cQORDDatabase &db, LogStatement statement = LogStatement::Yes);
// The day's SQL error log file for a local date-time (in the Log folder).
QString gQORDLogSqlPath(const QDateTime &localNow);

// The stored form of a password (the installation's password cipher).
QString gQORDEncrypt(const QString &clear);
// The password of a stored form; nullopt when the text is not a valid stored
// form. Every comparison treats nullopt as a mismatch.
std::optional<QString> gQORDDecrypt(const QString &stored);
// True when a stored form deciphers to the given password, well-formed
// UTF-8 as the protocol's password fields are: the same answer as comparing
// gQORDDecrypt's text with the given bytes trimmed and read as UTF-8, with
// the password never made into a text.
bool gQORDPasswordMatches(QByteArrayView stored, QByteArrayView given);

} // namespace server
