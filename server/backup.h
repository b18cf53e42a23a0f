// SPDX-License-Identifier: MIT
// A copy of the note store taken while the program serves it.
#pragma once

#include <QString>

namespace server {

// Copies the store at storePath to targetPath as one consistent snapshot of
// what was committed when the copy began, and returns 0 once the copy has
// passed SQLite's integrity check and sits under its name; 1 otherwise.
// Writers go on meanwhile: the store is only read, in one read transaction,
// and the data folder's lock is not needed. The copy is written under a
// temporary name in the target's folder, synced, and renamed over the
// target, so the target is either the old file or the whole new copy.
// *report gets one sentence for the person who asked: what was copied, or
// what went wrong.
int gQORDBackup(const QString &storePath, const QString &targetPath, QString *report);

} // namespace server
