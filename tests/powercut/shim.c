/* SPDX-License-Identifier: MIT */
/* A power cut for SQLite, preloaded into an unchanged process
 * (LD_PRELOAD=vss_powercut.so VSS_POWERCUT_DIR=<folder>).
 *
 * A power cut loses the operating system's page cache: what a file was
 * given since its last fsync may or may not be on the disk, sector by
 * sector in any order, and a name made or removed in a folder that was not
 * synced since may be undone. A SIGKILL loses none of that. So the process
 * is killed, and then the cut (cut.cpp) takes back what the disk need not
 * have kept. For that it needs to know what the disk holds; this library
 * keeps that account:
 *
 * - It becomes SQLite's default VFS, a thin layer over the one that was the
 *   default (unix). Every write goes through to the file at once, as into
 *   the page cache, so the process reads what it wrote. Before the first
 *   write since the file's last sync to a sector, the sector's old bytes
 *   are appended to the side log: what the disk still holds there.
 * - A sync that returned makes the file's sectors and size durable: a
 *   record says so, and the next write to a sector logs its bytes anew.
 * - A file that SQLite creates, or removes, is a name change of its folder
 *   (a removed file's contents are kept in a hard link beside the log). It
 *   stays undoable until the folder is synced; that is seen by wrapping
 *   fsync and fdatasync, which SQLite's unix layer calls on the folder
 *   after it made a journal or a write-ahead log.
 * - The shared-memory index (-shm) is mapped memory, not storage, and goes
 *   straight to the layer below; the cut throws it away or garbles it.
 *
 * The log is written with plain write(2) before the change it describes, so
 * a SIGKILL at any moment leaves it describing at least what happened.
 *
 * VSS_POWERCUT_SKIP_SYNC=1 makes every xSync return at once without syncing
 * (or logging): a store whose syncs are weakened, which a cut must damage.
 * VSS_POWERCUT_KILL_AT_SYNC=N kills the process (SIGKILL) when it asks for
 * its N-th sync, before that sync: the cut then falls where the most is at
 * stake, into a commit or a checkpoint whose writes are all unsynced, as
 * SQLite's own crash tests crash at a chosen sync.
 *
 * Files changed outside SQLite's VFS (the program makes its empty store file
 * with open(2)) count as on the disk when SQLite first opens them. */
#define _GNU_SOURCE
#include "tests/powercut/log_format.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

typedef struct Tracked {
    uint32_t id;
    dev_t dev;
    ino_t ino;
    int gone; /* its name was removed without a kept link: the inode number may come again */
    /* Sectors written since the last sync, as sector number + 1 in an open
     * addressing table (0: free). */
    uint64_t *dirty;
    size_t capacity;
    size_t count;
    struct Tracked *next;
} Tracked;

typedef struct ShimFile {
    sqlite3_file base;
    sqlite3_file *real; /* the layer below's file, right after this one */
    Tracked *tracked;   /* NULL for files without a name (temporary files) */
} ShimFile;

static sqlite3_vfs *g_real;
static sqlite3_vfs g_vfs;
static sqlite3_io_methods g_methods;
static int g_log = -1;
static int g_skipSync;
static long g_killAtSync;
static long g_syncs;
static char g_dir[PATH_MAX];
static unsigned g_kept;
static uint32_t g_nextId = 1;
static Tracked *g_files; /* never freed: the account lasts as long as the page cache */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

/* ---- the side log */

static void logRecord(uint32_t kind, uint32_t file, uint64_t offset, uint64_t size, uint64_t inode, uint32_t flags,
                      const void *a, size_t alen, const void *b, size_t blen)
{
    PowercutRecord r;
    memset(&r, 0, sizeof r);
    r.kind = kind;
    r.file = file;
    r.offset = offset;
    r.size = size;
    r.inode = inode;
    r.length = (uint32_t)(alen + blen);
    r.flags = flags;
    struct iovec v[3] = {{&r, sizeof r}, {(void *)a, alen}, {(void *)b, blen}};
    const ssize_t want = (ssize_t)(sizeof r + alen + blen);
    /* A record that cannot be written leaves the account wrong: better no
     * test at all than one that passes on a false account. */
    if (writev(g_log, v, 3) != want) {
        fprintf(stderr, "vss_powercut: cannot write the side log: %s\n", strerror(errno));
        abort();
    }
}

/* ---- sectors written since the last sync */

static size_t slotOf(uint64_t key, size_t capacity)
{
    return (size_t)((key * 0x9E3779B97F4A7C15ull) >> 17) & (capacity - 1);
}

static int dirtyHas(const Tracked *t, uint64_t sector)
{
    if (t->capacity == 0)
        return 0;
    const uint64_t key = sector + 1;
    for (size_t i = slotOf(key, t->capacity); t->dirty[i]; i = (i + 1) & (t->capacity - 1))
        if (t->dirty[i] == key)
            return 1;
    return 0;
}

static void dirtyPut(Tracked *t, uint64_t key)
{
    size_t i = slotOf(key, t->capacity);
    while (t->dirty[i])
        i = (i + 1) & (t->capacity - 1);
    t->dirty[i] = key;
}

static void dirtyAdd(Tracked *t, uint64_t sector)
{
    if ((t->count + 1) * 2 > t->capacity) {
        const size_t oldCapacity = t->capacity;
        uint64_t *old = t->dirty;
        t->capacity = oldCapacity ? oldCapacity * 2 : 64;
        t->dirty = calloc(t->capacity, sizeof *t->dirty);
        if (!t->dirty)
            abort();
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i])
                dirtyPut(t, old[i]);
        free(old);
    }
    dirtyPut(t, sector + 1);
    ++t->count;
}

static void dirtyClear(Tracked *t)
{
    /* A checkpoint dirties thousands of sectors; the table of a file that
     * is written a little at a time need not stay that big. */
    if (t->capacity > 1024) {
        free(t->dirty);
        t->dirty = NULL;
        t->capacity = 0;
    } else if (t->capacity) {
        memset(t->dirty, 0, t->capacity * sizeof *t->dirty);
    }
    t->count = 0;
}

/* Logs the old bytes of every sector of [start, end) not yet written since
 * the last sync. Called with g_lock held, before the change. */
static int noteBefore(ShimFile *f, sqlite3_int64 start, sqlite3_int64 end)
{
    Tracked *t = f->tracked;
    sqlite3_int64 size = 0;
    int rc = f->real->pMethods->xFileSize(f->real, &size);
    if (rc != SQLITE_OK)
        return rc;
    unsigned char old[kPowercutSector];
    for (uint64_t s = (uint64_t)start / kPowercutSector; (sqlite3_int64)(s * kPowercutSector) < end; ++s) {
        if (dirtyHas(t, s))
            continue;
        const sqlite3_int64 at = (sqlite3_int64)(s * kPowercutSector);
        int present = 0;
        if (size > at)
            present = size - at < kPowercutSector ? (int)(size - at) : kPowercutSector;
        if (present > 0) {
            rc = f->real->pMethods->xRead(f->real, old, present, at);
            if (rc != SQLITE_OK)
                return rc;
        }
        logRecord(kPowercutBefore, t->id, (uint64_t)at, 0, 0, 0, old, (size_t)present, NULL, 0);
        dirtyAdd(t, s);
    }
    return SQLITE_OK;
}

/* The account of a file just opened; created: it did not exist before. */
static Tracked *track(const char *path, const struct stat *st, int flags, int created)
{
    for (Tracked *t = g_files; t; t = t->next) {
        if (t->gone || t->dev != st->st_dev || t->ino != st->st_ino)
            continue;
        if (!created)
            return t;
        t->gone = 1; /* a new file under an old file's inode number */
    }
    Tracked *t = calloc(1, sizeof *t);
    if (!t)
        abort();
    t->id = g_nextId++;
    t->dev = st->st_dev;
    t->ino = st->st_ino;
    t->next = g_files;
    g_files = t;
    logRecord(kPowercutOpen, t->id, (uint64_t)st->st_dev, (uint64_t)st->st_size, (uint64_t)st->st_ino, (uint32_t)flags,
              path, strlen(path), NULL, 0);
    if (created)
        logRecord(kPowercutCreate, t->id, 0, 0, 0, 0, path, strlen(path), NULL, 0);
    return t;
}

/* ---- the file methods */

static int shimClose(sqlite3_file *file)
{
    ShimFile *f = (ShimFile *)file;
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    f->base.pMethods = NULL;
    return rc;
}

static int shimRead(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    ShimFile *f = (ShimFile *)file;
    return f->real->pMethods->xRead(f->real, data, amount, offset);
}

static int shimWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    ShimFile *f = (ShimFile *)file;
    if (!f->tracked || amount <= 0)
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    pthread_mutex_lock(&g_lock);
    int rc = noteBefore(f, offset, offset + amount);
    if (rc == SQLITE_OK)
        rc = f->real->pMethods->xWrite(f->real, data, amount, offset);
    pthread_mutex_unlock(&g_lock);
    return rc;
}

static int shimTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    ShimFile *f = (ShimFile *)file;
    if (!f->tracked)
        return f->real->pMethods->xTruncate(f->real, size);
    pthread_mutex_lock(&g_lock);
    sqlite3_int64 now = 0;
    int rc = f->real->pMethods->xFileSize(f->real, &now);
    /* The bytes cut off are still on the disk until the next sync. */
    if (rc == SQLITE_OK && now > size)
        rc = noteBefore(f, size, now);
    if (rc == SQLITE_OK)
        rc = f->real->pMethods->xTruncate(f->real, size);
    pthread_mutex_unlock(&g_lock);
    return rc;
}

static int shimSync(sqlite3_file *file, int flags)
{
    ShimFile *f = (ShimFile *)file;
    if (g_skipSync)
        return SQLITE_OK;
    if (g_killAtSync > 0 && __atomic_add_fetch(&g_syncs, 1, __ATOMIC_RELAXED) == g_killAtSync)
        raise(SIGKILL);
    /* Not under the lock: the layer below may sync the folder, which the
     * fsync wrapper logs. */
    const int rc = f->real->pMethods->xSync(f->real, flags);
    if (rc != SQLITE_OK || !f->tracked)
        return rc;
    pthread_mutex_lock(&g_lock);
    sqlite3_int64 size = 0;
    f->real->pMethods->xFileSize(f->real, &size);
    dirtyClear(f->tracked);
    logRecord(kPowercutSync, f->tracked->id, 0, (uint64_t)size, 0, 0, NULL, 0, NULL, 0);
    pthread_mutex_unlock(&g_lock);
    return rc;
}

static int shimFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    ShimFile *f = (ShimFile *)file;
    return f->real->pMethods->xFileSize(f->real, size);
}

static int shimLock(sqlite3_file *file, int level)
{
    ShimFile *f = (ShimFile *)file;
    return f->real->pMethods->xLock(f->real, level);
}

static int shimUnlock(sqlite3_file *file, int level)
{
    ShimFile *f = (ShimFile *)file;
    return f->real->pMethods->xUnlock(f->real, level);
}

static int shimCheckReservedLock(sqlite3_file *file, int *out)
{
    ShimFile *f = (ShimFile *)file;
    return f->real->pMethods->xCheckReservedLock(f->real, out);
}

/* Passed down as they are. The unix layer's size hint would write past
 * this layer only with a chunk size set (SQLITE_FCNTL_CHUNK_SIZE), which
 * the program never sets. */
static int shimFileControl(sqlite3_file *file, int op, void *arg)
{
    ShimFile *f = (ShimFile *)file;
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

static int shimSectorSize(sqlite3_file *file)
{
    ShimFile *f = (ShimFile *)file;
    return f->real->pMethods->xSectorSize(f->real);
}

static int shimDeviceCharacteristics(sqlite3_file *file)
{
    ShimFile *f = (ShimFile *)file;
    return f->real->pMethods->xDeviceCharacteristics(f->real);
}

static int shimShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out)
{
    ShimFile *f = (ShimFile *)file;
    if (f->real->pMethods->iVersion < 2)
        return SQLITE_IOERR;
    return f->real->pMethods->xShmMap(f->real, region, size, extend, out);
}

static int shimShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    ShimFile *f = (ShimFile *)file;
    if (f->real->pMethods->iVersion < 2)
        return SQLITE_IOERR;
    return f->real->pMethods->xShmLock(f->real, offset, n, flags);
}

static void shimShmBarrier(sqlite3_file *file)
{
    ShimFile *f = (ShimFile *)file;
    if (f->real->pMethods->iVersion >= 2)
        f->real->pMethods->xShmBarrier(f->real);
}

static int shimShmUnmap(sqlite3_file *file, int deleteFlag)
{
    ShimFile *f = (ShimFile *)file;
    if (f->real->pMethods->iVersion < 2)
        return SQLITE_OK;
    return f->real->pMethods->xShmUnmap(f->real, deleteFlag);
}

/* Memory-mapped reads of the store; SQLite never writes through a mapping. */
static int shimFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    ShimFile *f = (ShimFile *)file;
    if (f->real->pMethods->iVersion < 3) {
        *out = NULL;
        return SQLITE_OK;
    }
    return f->real->pMethods->xFetch(f->real, offset, amount, out);
}

static int shimUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *p)
{
    ShimFile *f = (ShimFile *)file;
    if (f->real->pMethods->iVersion < 3)
        return SQLITE_OK;
    return f->real->pMethods->xUnfetch(f->real, offset, p);
}

/* ---- the VFS methods */

static int shimOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    (void)vfs;
    ShimFile *f = (ShimFile *)file;
    f->real = (sqlite3_file *)(f + 1);
    f->tracked = NULL;
    struct stat st;
    const int existed = name && stat(name, &st) == 0;
    const int rc = g_real->xOpen(g_real, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        f->base.pMethods = NULL;
        return rc;
    }
    f->base.pMethods = &g_methods;
    if (name && !(flags & SQLITE_OPEN_DELETEONCLOSE) && stat(name, &st) == 0) {
        pthread_mutex_lock(&g_lock);
        f->tracked = track(name, &st, flags, !existed);
        pthread_mutex_unlock(&g_lock);
    }
    return SQLITE_OK;
}

static int shimDelete(sqlite3_vfs *vfs, const char *name, int syncDir)
{
    (void)vfs;
    struct stat st;
    if (stat(name, &st) == 0) {
        pthread_mutex_lock(&g_lock);
        char kept[PATH_MAX + 64];
        snprintf(kept, sizeof kept, "%s/deleted.%d.%u", g_dir, (int)getpid(), ++g_kept);
        if (link(name, kept) != 0)
            kept[0] = '\0';
        uint32_t id = 0;
        for (Tracked *t = g_files; t; t = t->next) {
            if (!t->gone && t->dev == st.st_dev && t->ino == st.st_ino) {
                id = t->id;
                /* Without a kept link the inode number is free again. */
                if (!kept[0])
                    t->gone = 1;
            }
        }
        logRecord(kPowercutDelete, id, 0, 0, 0, 0, name, strlen(name) + 1, kept, strlen(kept));
        pthread_mutex_unlock(&g_lock);
    }
    /* Its folder sync, when asked for, is seen by the fsync wrapper. */
    return g_real->xDelete(g_real, name, syncDir);
}

static int shimAccess(sqlite3_vfs *vfs, const char *name, int flags, int *out)
{
    (void)vfs;
    return g_real->xAccess(g_real, name, flags, out);
}

static int shimFullPathname(sqlite3_vfs *vfs, const char *name, int n, char *out)
{
    (void)vfs;
    return g_real->xFullPathname(g_real, name, n, out);
}

static void *shimDlOpen(sqlite3_vfs *vfs, const char *name)
{
    (void)vfs;
    return g_real->xDlOpen(g_real, name);
}

static void shimDlError(sqlite3_vfs *vfs, int n, char *out)
{
    (void)vfs;
    g_real->xDlError(g_real, n, out);
}

static void (*shimDlSym(sqlite3_vfs *vfs, void *handle, const char *symbol))(void)
{
    (void)vfs;
    return g_real->xDlSym(g_real, handle, symbol);
}

static void shimDlClose(sqlite3_vfs *vfs, void *handle)
{
    (void)vfs;
    g_real->xDlClose(g_real, handle);
}

static int shimRandomness(sqlite3_vfs *vfs, int n, char *out)
{
    (void)vfs;
    return g_real->xRandomness(g_real, n, out);
}

static int shimSleep(sqlite3_vfs *vfs, int microseconds)
{
    (void)vfs;
    return g_real->xSleep(g_real, microseconds);
}

static int shimCurrentTime(sqlite3_vfs *vfs, double *out)
{
    (void)vfs;
    return g_real->xCurrentTime(g_real, out);
}

static int shimGetLastError(sqlite3_vfs *vfs, int n, char *out)
{
    (void)vfs;
    return g_real->xGetLastError ? g_real->xGetLastError(g_real, n, out) : 0;
}

static int shimCurrentTimeInt64(sqlite3_vfs *vfs, sqlite3_int64 *out)
{
    (void)vfs;
    return g_real->xCurrentTimeInt64(g_real, out);
}

static int shimSetSystemCall(sqlite3_vfs *vfs, const char *name, sqlite3_syscall_ptr call)
{
    (void)vfs;
    return g_real->xSetSystemCall(g_real, name, call);
}

static sqlite3_syscall_ptr shimGetSystemCall(sqlite3_vfs *vfs, const char *name)
{
    (void)vfs;
    return g_real->xGetSystemCall(g_real, name);
}

static const char *shimNextSystemCall(sqlite3_vfs *vfs, const char *name)
{
    (void)vfs;
    return g_real->xNextSystemCall(g_real, name);
}

/* ---- folder syncs */

static void noteFolderSync(int fd)
{
    struct stat st;
    if (g_log < 0 || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path);
    if (n <= 0 || n >= (ssize_t)sizeof path)
        return;
    pthread_mutex_lock(&g_lock);
    logRecord(kPowercutDirSync, 0, 0, 0, 0, 0, path, (size_t)n, NULL, 0);
    pthread_mutex_unlock(&g_lock);
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    const int rc = real(fd);
    if (rc == 0)
        noteFolderSync(fd);
    return rc;
}

int fdatasync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    const int rc = real(fd);
    if (rc == 0)
        noteFolderSync(fd);
    return rc;
}

/* ---- installation, before main() */

__attribute__((constructor)) static void powercutInstall(void)
{
    const char *dir = getenv("VSS_POWERCUT_DIR");
    if (!dir || !*dir)
        return;
    snprintf(g_dir, sizeof g_dir, "%s", dir);
    const char *skip = getenv("VSS_POWERCUT_SKIP_SYNC");
    g_skipSync = skip && strcmp(skip, "1") == 0;
    const char *killAt = getenv("VSS_POWERCUT_KILL_AT_SYNC");
    g_killAtSync = killAt ? atol(killAt) : 0;
    char path[PATH_MAX + 32];
    snprintf(path, sizeof path, "%s/log.%d", dir, (int)getpid());
    g_log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    g_real = sqlite3_vfs_find(NULL);
    if (g_log < 0 || !g_real || g_real->iVersion < 3) {
        fprintf(stderr, "vss_powercut: cannot start the power-cut layer in %s\n", dir);
        abort();
    }

    g_methods.iVersion = 3;
    g_methods.xClose = shimClose;
    g_methods.xRead = shimRead;
    g_methods.xWrite = shimWrite;
    g_methods.xTruncate = shimTruncate;
    g_methods.xSync = shimSync;
    g_methods.xFileSize = shimFileSize;
    g_methods.xLock = shimLock;
    g_methods.xUnlock = shimUnlock;
    g_methods.xCheckReservedLock = shimCheckReservedLock;
    g_methods.xFileControl = shimFileControl;
    g_methods.xSectorSize = shimSectorSize;
    g_methods.xDeviceCharacteristics = shimDeviceCharacteristics;
    g_methods.xShmMap = shimShmMap;
    g_methods.xShmLock = shimShmLock;
    g_methods.xShmBarrier = shimShmBarrier;
    g_methods.xShmUnmap = shimShmUnmap;
    g_methods.xFetch = shimFetch;
    g_methods.xUnfetch = shimUnfetch;

    g_vfs.iVersion = 3;
    /* The layer below's file follows ours; ours is a multiple of 8 bytes. */
    g_vfs.szOsFile = (int)sizeof(ShimFile) + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = "vss-powercut";
    g_vfs.xOpen = shimOpen;
    g_vfs.xDelete = shimDelete;
    g_vfs.xAccess = shimAccess;
    g_vfs.xFullPathname = shimFullPathname;
    g_vfs.xDlOpen = shimDlOpen;
    g_vfs.xDlError = shimDlError;
    g_vfs.xDlSym = shimDlSym;
    g_vfs.xDlClose = shimDlClose;
    g_vfs.xRandomness = shimRandomness;
    g_vfs.xSleep = shimSleep;
    g_vfs.xCurrentTime = shimCurrentTime;
    g_vfs.xGetLastError = shimGetLastError;
    g_vfs.xCurrentTimeInt64 = shimCurrentTimeInt64;
    g_vfs.xSetSystemCall = shimSetSystemCall;
    g_vfs.xGetSystemCall = shimGetSystemCall;
    g_vfs.xNextSystemCall = shimNextSystemCall;
    if (sqlite3_vfs_register(&g_vfs, 1) != SQLITE_OK) {
        fprintf(stderr, "vss_powercut: cannot register the power-cut layer\n");
        abort();
    }
}
