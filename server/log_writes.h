// SPDX-License-Identifier: MIT
// The store's log (its WAL file) written in one call per commit.
//
// SQLite appends a commit's pages to the log one system call per frame
// header and one per page: a pass of many notes made about a hundred and
// fifty small writes before its sync. This VFS, a layer over SQLite's
// default one, gathers the log's appends in memory and hands them to the
// file in one write at the first of:
// - the page of a commit frame (the log's format marks the frame that ends
//   a transaction), so a commit's frames are in the file when its write
//   returns, before it is synced or made visible to any reader, and a
//   failed write fails that commit as a direct one would;
// - the log's sync, and any read, size, truncation or close of the log;
// - a write that does not follow on from the gathered bytes, and gathered
//   bytes past a bound (a large transaction's frames before its commit).
// The store file and every other file go straight through. A gathered
// write that fails fails the call that made it, and its bytes are dropped,
// as those of a failed direct write: they are frames of the transaction
// that call belongs to, which SQLite then abandons.
#pragma once

namespace server {

// The name of the VFS, registered (not as the default) at the first call.
// Null when SQLite has no default VFS to build on.
const char *LogWritesVfs();

} // namespace server
