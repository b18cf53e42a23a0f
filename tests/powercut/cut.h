// SPDX-License-Identifier: MIT
// The other half of the power-cut shim (shim.c): once the process that ran
// with it is dead, puts its files in a state the disk could hold had the
// power gone at the moment of the kill.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace powercut {

enum class Cut {
    // Nothing written since a file's last sync reached the disk, and no
    // name made or removed since its folder's last sync.
    All,
    // A random part reached it: each unsynced sector on its own (with a
    // loss rate drawn for the cut), each file's size as synced or as last
    // written, and the oldest of the unsynced name changes, as a file
    // system's journal commits them in order.
    Partial,
};

struct CutReport {
    int logs = 0;         // processes whose files were cut
    long sectorsLost = 0; // unsynced sectors set back to what the disk held
    long sectorsKept = 0; // unsynced sectors that reached the disk
    int namesUndone = 0;  // files made or removed whose change was lost
    int indexesLost = 0;  // shared-memory indexes removed or garbled
    std::string error;    // empty when the cut was applied
};

// Applies the cut to the files of every log in `folder` (the processes
// that wrote them must have ended), then removes the logs and the links
// kept of removed files. The shared-memory index beside each store is
// memory, not storage: All removes it, Partial removes, garbles or keeps it.
CutReport applyCut(const std::string &folder, Cut cut, std::mt19937_64 &random);

// The environment entries that run a child process through the shim, its
// log in `folder`. skipSyncs makes every sync of SQLite's return without
// syncing; killAtSync > 0 kills the process at its killAtSync-th sync.
std::vector<std::string> shimEnvironment(const std::string &folder, bool skipSyncs = false, long killAtSync = 0);

} // namespace powercut
