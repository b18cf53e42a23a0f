// SPDX-License-Identifier: MIT
// The note service on its own, without the program around it (no window,
// no preferences, no DNS-SD): for the benchmarks, for profiling and for the
// tests that run a server in a child process. It serves the store in a
// given data folder, holding that folder's lock as the program does, with
// the program's configuration on 127.0.0.1, changed only by the options:
//
//   --data DIR [--port P] [--timeout-ms MS] [--idle-ms MS] [--budget-mb MB]
//   [--login-failures N] [--login-window-ms MS] [--login-interval-ms MS]
//   [--address-space-mb MB] [--commit group|request] [--marks group|own]
//   [--checkpoint-pages N]
//
// The limits' options shorten the limits for tests; --address-space-mb caps
// the process's address space, so that allocations can fail. --commit
// request measures the design before group commit: every request commits on
// its own; --marks own gives each fetch's marks a transaction of their own
// whenever no durable change is open; --checkpoint-pages sets the log's length that makes a checkpoint after a
// pass (0: SQLite's own, inside a commit).
//
// It prints the note port on standard output once both listeners listen;
// SIGTERM or SIGINT ends it the way the program quits (connections ended,
// store closed), after one line "group_commits=N grouped_requests=M"
// (passes committed with changes and the requests they answered).
#pragma once

namespace server {

// The whole run: the process's exit code (64 for wrong options, 1 when the
// store does not open, the folder is taken or a port cannot be had).
int RunStandalone(int argc, char **argv, const char *name);

} // namespace server
