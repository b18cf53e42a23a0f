// SPDX-License-Identifier: MIT
// Preloaded into the server under test (LD_PRELOAD) to count how often it
// prepares an SQL statement. sqlite3_exec counts too: it prepares its
// statements anew at every call (inside the library, where no interposer sees it). The count lives in a shared mapping
// of the file named by VSS_PREPARE_COUNT_FILE, which the load generator reads at the edges of its measuring window: a
// server that keeps its prepared statements prepares nothing per request.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static volatile uint64_t *counter;

__attribute__((constructor)) static void mapCounter(void)
{
    const char *path = getenv("VSS_PREPARE_COUNT_FILE");
    if (!path)
        return;
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (ftruncate(fd, sizeof(uint64_t)) == 0) {
        void *p = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED)
            counter = (volatile uint64_t *)p;
    }
    close(fd);
}

static void count(void)
{
    if (counter)
        __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
}

typedef int (*prepare_v2_fn)(sqlite3 *, const char *, int, sqlite3_stmt **, const char **);
typedef int (*prepare_v3_fn)(sqlite3 *, const char *, int, unsigned int, sqlite3_stmt **, const char **);

int sqlite3_prepare_v2(sqlite3 *db, const char *sql, int n, sqlite3_stmt **st, const char **tail)
{
    static prepare_v2_fn real;
    if (!real)
        real = (prepare_v2_fn)dlsym(RTLD_NEXT, "sqlite3_prepare_v2");
    count();
    return real(db, sql, n, st, tail);
}

int sqlite3_prepare_v3(sqlite3 *db, const char *sql, int n, unsigned int flags, sqlite3_stmt **st, const char **tail)
{
    static prepare_v3_fn real;
    if (!real)
        real = (prepare_v3_fn)dlsym(RTLD_NEXT, "sqlite3_prepare_v3");
    count();
    return real(db, sql, n, flags, st, tail);
}

int sqlite3_prepare(sqlite3 *db, const char *sql, int n, sqlite3_stmt **st, const char **tail)
{
    static prepare_v2_fn real;
    if (!real)
        real = (prepare_v2_fn)dlsym(RTLD_NEXT, "sqlite3_prepare");
    count();
    return real(db, sql, n, st, tail);
}

typedef int (*exec_fn)(sqlite3 *, const char *, int (*)(void *, int, char **, char **), void *, char **);

int sqlite3_exec(sqlite3 *db, const char *sql, int (*cb)(void *, int, char **, char **), void *arg, char **err)
{
    static exec_fn real;
    if (!real)
        real = (exec_fn)dlsym(RTLD_NEXT, "sqlite3_exec");
    count();
    return real(db, sql, cb, arg, err);
}
