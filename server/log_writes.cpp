// SPDX-License-Identifier: MIT
#include "server/log_writes.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace server {

namespace {

// Gathered bytes past this are written before the next append.
constexpr std::size_t kGatherBound = 1024 * 1024;
// SQLite's unix layer writes less than 128 KiB per call (it masks the
// length with 0x1ffff): longer runs go down in pieces of this.
constexpr std::size_t kWriteBound = 0x1ffff;
// A WAL frame's header; its second big-endian word is non-zero in the
// frame that ends a transaction.
constexpr int kFrameHeader = 24;
// A log begins with its own 32-byte header, so the first frame header lies at offset 32. A 24-byte
// write at a lower offset is not taken for one.
constexpr sqlite3_int64 kLogHeader = 32;

// These three are filled once by registerVfs and stay for the life of the process: SQLite keeps
// the pointers to g_vfs and g_methods, and each forwarded call goes through g_below.
sqlite3_vfs *g_below = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

// SQLite knows only the address of base, and logFile casts that address back, so base must stay
// the first member.
struct LogFile {
    sqlite3_file base;  // with g_methods
    sqlite3_file *real; // the file of the VFS below, right after this
    std::vector<char> gathered;
    sqlite3_int64 start = 0;  // the file offset of gathered[0]
    bool commitFrame = false; // the last write was the header of a commit frame
};

LogFile *logFile(sqlite3_file *file)
{
    return reinterpret_cast<LogFile *>(file);
}

// Writes the gathered run out in order and stops at the first failing piece. A full 1 MiB goes as
// eight pieces of 131071 bytes and a last one of 8. With nothing gathered it makes no call and
// returns SQLITE_OK.
int flush(LogFile *f)
{
    int rc = SQLITE_OK;
    for (std::size_t done = 0; done < f->gathered.size() && rc == SQLITE_OK; done += kWriteBound) {
        const std::size_t amount = std::min(kWriteBound, f->gathered.size() - done);
        rc = f->real->pMethods->xWrite(f->real, f->gathered.data() + done, int(amount), f->start + sqlite3_int64(done));
    }
    // Emptied after a failure too. The old start needs no reset: logWrite sets a new one whenever
    // the buffer is empty.
    f->gathered.clear();
    // A large transaction's room is not kept for the commits after it.
    if (f->gathered.capacity() > 2 * kGatherBound)
        std::vector<char>().swap(f->gathered);
    return rc;
}

// The gathered bytes go down while the file below is still open. SQLite owns the memory of the
// handle, so the destructor is called by hand to free the vector and nothing is deleted.
int logClose(sqlite3_file *file)
{
    LogFile *f = logFile(file);
    flush(f);
    const int rc = f->real->pMethods->xClose(f->real);
    f->~LogFile();
    return rc;
}

// The newest frames may exist only in memory, so they are written first and the read is then
// served wholly from the file below.
int logRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset)
{
    LogFile *f = logFile(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xRead(f->real, out, amount, offset);
}

int logWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    LogFile *f = logFile(file);
    const auto *bytes = static_cast<const char *>(data);
    // With a 4096-byte page, a frame header at 32 gives start 32 and 24 gathered bytes, so its
    // page at 56 follows on. That makes 4120 bytes, and the next header is expected at 4152. An
    // empty buffer never follows, which makes the branch below set start.
    const bool follows = !f->gathered.empty() && offset == f->start + sqlite3_int64(f->gathered.size());
    if (!follows || f->gathered.size() + std::size_t(amount) > kGatherBound) {
        if (const int rc = flush(f); rc != SQLITE_OK) {
            // This write is refused, so a commit header seen before it must not make a later write
            // look like that commit's page.
            f->commitFrame = false;
            return rc;
        }
        f->start = offset;
    }
    f->gathered.insert(f->gathered.end(), bytes, bytes + amount);
    // Read before commitFrame is set anew for this write: the header of a commit frame only raises
    // the flag, and the write after it, the page, sends the whole run down.
    const bool endsCommit = f->commitFrame && amount != kFrameHeader;
    f->commitFrame = amount == kFrameHeader && offset >= kLogHeader &&
                     (bytes[4] != 0 || bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0);
    // The page's own call reports a failure here, even when the bytes that failed came from
    // earlier writes that had returned SQLITE_OK.
    return endsCommit ? flush(f) : SQLITE_OK;
}

// Written before the cut: bytes still gathered would otherwise go down later and make the file
// longer again.
int logTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    LogFile *f = logFile(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xTruncate(f->real, size);
}

// A sync covers only what the file below has been given, so the gathered bytes must reach it
// first.
int logSync(sqlite3_file *file, int flags)
{
    LogFile *f = logFile(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xSync(f->real, flags);
}

// Without the write first, the size would leave out the gathered tail.
int logFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    LogFile *f = logFile(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xFileSize(f->real, size);
}

// The rest is the file of the layer below.
int logLock(sqlite3_file *file, int level)
{
    return logFile(file)->real->pMethods->xLock(logFile(file)->real, level);
}

int logUnlock(sqlite3_file *file, int level)
{
    return logFile(file)->real->pMethods->xUnlock(logFile(file)->real, level);
}

int logCheckReservedLock(sqlite3_file *file, int *out)
{
    return logFile(file)->real->pMethods->xCheckReservedLock(logFile(file)->real, out);
}

int logFileControl(sqlite3_file *file, int op, void *arg)
{
    return logFile(file)->real->pMethods->xFileControl(logFile(file)->real, op, arg);
}

int logSectorSize(sqlite3_file *file)
{
    return logFile(file)->real->pMethods->xSectorSize(logFile(file)->real);
}

int logDeviceCharacteristics(sqlite3_file *file)
{
    return logFile(file)->real->pMethods->xDeviceCharacteristics(logFile(file)->real);
}

int logShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out)
{
    return logFile(file)->real->pMethods->xShmMap(logFile(file)->real, region, size, extend, out);
}

int logShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return logFile(file)->real->pMethods->xShmLock(logFile(file)->real, offset, n, flags);
}

void logShmBarrier(sqlite3_file *file)
{
    logFile(file)->real->pMethods->xShmBarrier(logFile(file)->real);
}

int logShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return logFile(file)->real->pMethods->xShmUnmap(logFile(file)->real, deleteFlag);
}

int logFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    return logFile(file)->real->pMethods->xFetch(logFile(file)->real, offset, amount, out);
}

int logUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *p)
{
    return logFile(file)->real->pMethods->xUnfetch(logFile(file)->real, offset, p);
}

int vfsOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    if (!(flags & SQLITE_OPEN_WAL))
        return g_below->xOpen(g_below, name, file, flags, outFlags);
    // SQLite hands over raw memory of szOsFile bytes. The LogFile is built in its front part, and
    // the handle of the layer below uses the room behind it.
    auto *f = new (file) LogFile;
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    f->base.pMethods = nullptr;
    const int rc = g_below->xOpen(g_below, name, f->real, flags, outFlags);
    // g_methods announces version 3, so SQLite may call the shared-memory and fetch methods, which
    // forward unchecked. A file below with an older table is therefore closed again and refused
    // with SQLITE_CANTOPEN.
    if (rc != SQLITE_OK || !f->real->pMethods || f->real->pMethods->iVersion < 3) {
        if (rc == SQLITE_OK && f->real->pMethods)
            f->real->pMethods->xClose(f->real);
        f->~LogFile();
        // A null method table tells SQLite that there is nothing to close, so logClose never runs
        // on the destroyed LogFile.
        file->pMethods = nullptr;
        return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
    }
    f->base.pMethods = &g_methods;
    return SQLITE_OK;
}

// The VFS's own calls are those of the one below.
int vfsDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    // The layer below gets its own VFS object as first argument, not this one, since it may find
    // its own state through that pointer.
    return g_below->xDelete(g_below, name, syncDir);
}

int vfsAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return g_below->xAccess(g_below, name, flags, out);
}

int vfsFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return g_below->xFullPathname(g_below, name, size, out);
}

void *vfsDlOpen(sqlite3_vfs *, const char *name)
{
    return g_below->xDlOpen(g_below, name);
}

void vfsDlError(sqlite3_vfs *, int size, char *out)
{
    g_below->xDlError(g_below, size, out);
}

void (*vfsDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return g_below->xDlSym(g_below, handle, symbol);
}

void vfsDlClose(sqlite3_vfs *, void *handle)
{
    g_below->xDlClose(g_below, handle);
}

int vfsRandomness(sqlite3_vfs *, int size, char *out)
{
    return g_below->xRandomness(g_below, size, out);
}

int vfsSleep(sqlite3_vfs *, int microseconds)
{
    return g_below->xSleep(g_below, microseconds);
}

int vfsCurrentTime(sqlite3_vfs *, double *out)
{
    return g_below->xCurrentTime(g_below, out);
}

// The one forwarded call checked for null here; without it, 0 is returned.
int vfsGetLastError(sqlite3_vfs *, int size, char *out)
{
    return g_below->xGetLastError ? g_below->xGetLastError(g_below, size, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return g_below->xCurrentTimeInt64(g_below, out);
}

int vfsSetSystemCall(sqlite3_vfs *, const char *name, sqlite3_syscall_ptr call)
{
    return g_below->xSetSystemCall(g_below, name, call);
}

sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs *, const char *name)
{
    return g_below->xGetSystemCall(g_below, name);
}

const char *vfsNextSystemCall(sqlite3_vfs *, const char *name)
{
    return g_below->xNextSystemCall(g_below, name);
}

// Returns null at the first step that fails. The version check matters because the system-call
// forwards exist only from VFS version 3 on.
const char *registerVfs()
{
    if (sqlite3_initialize() != SQLITE_OK)
        return nullptr;
    // Looked up before g_vfs is registered, so this layer cannot find itself.
    g_below = sqlite3_vfs_find(nullptr);
    if (!g_below || g_below->iVersion < 3)
        return nullptr;

    g_methods = sqlite3_io_methods{};
    g_methods.iVersion = 3;
    g_methods.xClose = logClose;
    g_methods.xRead = logRead;
    g_methods.xWrite = logWrite;
    g_methods.xTruncate = logTruncate;
    g_methods.xSync = logSync;
    g_methods.xFileSize = logFileSize;
    g_methods.xLock = logLock;
    g_methods.xUnlock = logUnlock;
    g_methods.xCheckReservedLock = logCheckReservedLock;
    g_methods.xFileControl = logFileControl;
    g_methods.xSectorSize = logSectorSize;
    g_methods.xDeviceCharacteristics = logDeviceCharacteristics;
    g_methods.xShmMap = logShmMap;
    g_methods.xShmLock = logShmLock;
    g_methods.xShmBarrier = logShmBarrier;
    g_methods.xShmUnmap = logShmUnmap;
    g_methods.xFetch = logFetch;
    g_methods.xUnfetch = logUnfetch;

    g_vfs = sqlite3_vfs{};
    g_vfs.iVersion = 3;
    // Files other than the log are the layer below's own, opened in place.
    g_vfs.szOsFile = int(sizeof(LogFile)) + g_below->szOsFile;
    // SQLite sizes its path buffers by this value, and the layer below fills them, so the two must
    // agree.
    g_vfs.mxPathname = g_below->mxPathname;
    g_vfs.zName = "vss-log-writes";
    g_vfs.xOpen = vfsOpen;
    g_vfs.xDelete = vfsDelete;
    g_vfs.xAccess = vfsAccess;
    g_vfs.xFullPathname = vfsFullPathname;
    g_vfs.xDlOpen = vfsDlOpen;
    g_vfs.xDlError = vfsDlError;
    g_vfs.xDlSym = vfsDlSym;
    g_vfs.xDlClose = vfsDlClose;
    g_vfs.xRandomness = vfsRandomness;
    g_vfs.xSleep = vfsSleep;
    g_vfs.xCurrentTime = vfsCurrentTime;
    g_vfs.xGetLastError = vfsGetLastError;
    g_vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    g_vfs.xSetSystemCall = vfsSetSystemCall;
    g_vfs.xGetSystemCall = vfsGetSystemCall;
    g_vfs.xNextSystemCall = vfsNextSystemCall;
    // The 0 keeps the default VFS as it is: a connection gets this layer only by asking for its
    // name.
    if (sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK)
        return nullptr;
    return g_vfs.zName;
}

} // namespace

// Callers on several threads at once wait for the one registration. Its result is kept, so a null
// from the first call is returned by later calls too, without another try.
const char *LogWritesVfs()
{
    static std::once_flag once;
    static const char *name = nullptr;
    std::call_once(once, [] { name = registerVfs(); });
    return name;
}

} // namespace server
