/* SPDX-License-Identifier: MIT */
/* The side log of the power-cut shim, shared by the shim (C) that writes it
 * inside the process under test and by the cut (C++) that reads it once
 * that process is dead. One log per process, "log.<pid>" in the folder
 * named by VSS_POWERCUT_DIR; each record is this header and `length` bytes.
 * Both run on the same machine: fields are in its byte order. */
#ifndef VSS_POWERCUT_LOG_FORMAT_H
#define VSS_POWERCUT_LOG_FORMAT_H

#include <stdint.h>

enum {
    /* A file first seen: `file` is its number in this log, `offset` and
     * `inode` its device and inode, `size` its size then (what the disk
     * holds of it), `flags` its SQLite open flags; the payload is its path. */
    kPowercutOpen = 1,
    /* The first write since the file's last sync to one sector: the
     * sector's `length` bytes before it (fewer than a sector, down to none,
     * where the file ended); `offset` is the sector's start. */
    kPowercutBefore = 2,
    /* A sync of the file returned: everything written to it so far, and its
     * `size`, are on the disk. */
    kPowercutSync = 3,
    /* The file `file` was created: until its folder is synced its name may
     * be lost. The payload is its path. */
    kPowercutCreate = 4,
    /* A file is about to be removed: until its folder is synced the name
     * may come back. The payload is its path, a NUL and the path of a hard
     * link the shim made to keep its contents (empty when none could be). */
    kPowercutDelete = 5,
    /* A folder was synced: every name made or removed in it is on the disk.
     * The payload is its path. */
    kPowercutDirSync = 6,
};

/* The unit in which the disk writes: what reached it of an unsynced write is
 * whole sectors of it, in any order. */
enum { kPowercutSector = 512 };

typedef struct PowercutRecord {
    uint32_t kind;
    uint32_t file;
    uint64_t offset;
    uint64_t size;
    uint64_t inode;
    uint32_t length; /* payload bytes that follow */
    uint32_t flags;
} PowercutRecord;

#endif
