// SPDX-License-Identifier: MIT
// The store's limits, measured with SQLite alone on the same file system:
//   commit: one-row insert-and-commit transactions per second into a note
//           table, with the journal mode and synchronous setting given;
//   read:   the cost of reading one account's 10 due notes among N notes of
//           other accounts, with and without an index on (useridto, id).
//
//   vss_sqlite_commit --dir D [--journal wal|delete] [--sync full|normal|off] [--seconds S]
//   vss_sqlite_commit --dir D --read --others N [--index] [--seconds S]
// Prints one line of key=value pairs; any failed SQLite call ends it with
// exit status 1 and no figure.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

// Times SQLite on a scratch database that main() creates, hands to one of two measurements and
// deletes afterwards. commitRate() repeats a begin, insert, commit cycle until the time is up;
// readCost() first fills the table, then repeats one select. Both use the same table and insert
// statement, filled in by bindNote(), and both create the table without IF NOT EXISTS, so they
// need a fresh file. Failures are reported where they happen and passed up as false, which ends
// the run before a figure is printed.
constexpr const char *kNoteTable =
    "CREATE TABLE qord1note ( id INTEGER PRIMARY KEY AUTOINCREMENT, useridfrom INTEGER, useridto INTEGER, "
    "priority INTEGER, type INTEGER, loaded VARCHAR(1), creationdate VARCHAR(19), modifieddate VARCHAR(19), "
    "loadeddate VARCHAR(19), alarmdate VARCHAR(19), deliverydate VARCHAR(19), localnoteid VARCHAR(30), "
    "category TEXT, theme TEXT, themeattributes TEXT, note TEXT, crc VARCHAR(15) )";

// The six placeholders are, in order, sender, recipient, creation date, delivery date, local note
// id and text. bindNote() binds by these positions, so the two must change together.
constexpr const char *kInsert =
    "INSERT INTO qord1note (useridfrom, useridto, priority, type, loaded, creationdate, modifieddate, loadeddate, "
    "alarmdate, deliverydate, localnoteid, category, theme, themeattributes, note, crc) "
    "VALUES (?, ?, 1, 1, 'N', ?, '0000-00-00 00:00:00', '0000-00-00 00:00:00', '0000-00-00 00:00:00', ?, ?, "
    "'Bench', 'Yellow', 'attr=1', ?, '000000123456789')";

// Dates are compared as text, which works because year-first, zero-padded strings sort in time
// order. An empty delivery date sorts before any other, so such a note is always due.
constexpr const char *kSelect =
    "SELECT id, useridfrom, useridto, priority, type, loaded, creationdate, modifieddate, loadeddate, alarmdate, "
    "deliverydate, localnoteid, category, theme, themeattributes, note, crc FROM qord1note "
    "WHERE useridto = ? AND deliverydate <= ? ORDER BY id";

// Seconds on the monotonic clock, so setting the system time during a run does not distort it.
// Only differences between two calls mean anything.
double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool exec(sqlite3 *db, const std::string &sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite_commit: %s: %s\n", sql.c_str(), err ? err : "?");
        // SQLite allocated the message, so it must be released with sqlite3_free; a null pointer
        // is accepted.
        sqlite3_free(err);
        return false;
    }
    return true;
}

// On failure SQLite sets *st to null, so callers can pass it to sqlite3_finalize either way.
bool prepare(sqlite3 *db, const char *sql, sqlite3_stmt **st)
{
    if (sqlite3_prepare_v2(db, sql, -1, st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite_commit: prepare %s: %s\n", sql, sqlite3_errmsg(db));
        return false;
    }
    return true;
}

// Steps a statement that gives no rows and resets it.
bool run(sqlite3 *db, sqlite3_stmt *st, const char *what)
{
    const int rc = sqlite3_step(st);
    // Reset comes before the check so that the statement can be run again whatever the outcome. It
    // keeps the bindings, and after a failed step it leaves that step's error for sqlite3_errmsg
    // below.
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite_commit: %s: %s\n", what, sqlite3_errmsg(db));
        return false;
    }
    return true;
}

const char *kText = "QSBub3RlIGZyb20gdGhlIGxvYWQgZ2VuZXJhdG9yLCBhYm91dCBzaXh0eSBieXRlcyBsb25nLg==";

// SQLITE_STATIC makes SQLite keep the pointers without copying, so `delivery` must outlive the
// step that follows. The callers pass string literals.
void bindNote(sqlite3_stmt *st, int from, int to, const char *delivery)
{
    sqlite3_bind_int(st, 1, from);
    sqlite3_bind_int(st, 2, to);
    sqlite3_bind_text(st, 3, "2024-01-01 00:00:00", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, delivery, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 5, "", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 6, kText, -1, SQLITE_STATIC);
}

int commitRate(sqlite3 *db, const std::string &journal, const std::string &sync, double seconds)
{
    if (!exec(db, "PRAGMA journal_mode=" + journal) || !exec(db, "PRAGMA synchronous=" + sync) || !exec(db, kNoteTable))
        return 1;
    sqlite3_stmt *ins = nullptr;
    sqlite3_stmt *begin = nullptr;
    sqlite3_stmt *commit = nullptr;
    // Preparing once keeps SQL parsing out of the loop. If one prepare fails, the later pointers
    // stay null, which sqlite3_finalize ignores.
    bool ok = prepare(db, kInsert, &ins) && prepare(db, "BEGIN", &begin) && prepare(db, "COMMIT", &commit);
    long n = 0;
    const double start = now();
    double t = start;
    while (ok && t - start < seconds) {
        bindNote(ins, 2, 2, "2099-12-31 00:00:00");
        // A commit counts only when all three steps succeed, and the first failure ends the loop.
        ok = run(db, begin, "begin") && run(db, ins, "insert") && run(db, commit, "commit");
        if (ok)
            ++n;
        t = now();
    }
    sqlite3_finalize(ins);
    sqlite3_finalize(begin);
    sqlite3_finalize(commit);
    if (!ok)
        return 1;
    // Divides by the time really elapsed, since the last commit may end after the limit: 3000
    // commits in 2.004 s give 1497.0, not 1500.
    std::printf("figure=commit journal=%s sync=%s commits=%ld seconds=%.3f rate=%.1f\n", journal.c_str(), sync.c_str(),
                n, t - start, double(n) / (t - start));
    return 0;
}

int readCost(sqlite3 *db, long others, bool index, double seconds)
{
    if (!exec(db, "PRAGMA journal_mode=wal") || !exec(db, kNoteTable))
        return 1;
    sqlite3_stmt *ins = nullptr;
    // One transaction around the whole fill, so that loading many rows does not pay for a commit
    // each.
    bool ok = prepare(db, kInsert, &ins) && exec(db, "BEGIN");
    for (long i = 0; ok && i < others + 10; ++i) {
        // The other accounts' notes, then the ten of account 2 that are read.
        bindNote(ins, 2, i < others ? int(3 + i % 1000) : 2, "");
        ok = run(db, ins, "insert");
    }
    sqlite3_finalize(ins);
    if (!ok || !exec(db, "COMMIT"))
        return 1;
    // Built after the fill and before the clock starts. With it SQLite can go straight to one
    // recipient's rows, already in id order; without it each read has to scan the table.
    if (index && !exec(db, "CREATE INDEX IF NOT EXISTS qord1note_useridto ON qord1note (useridto, id)"))
        return 1;
    sqlite3_stmt *sel = nullptr;
    if (!prepare(db, kSelect, &sel))
        return 1;
    long reads = 0;
    long rows = 0;
    const double start = now();
    double t = start;
    while (t - start < seconds) {
        sqlite3_bind_int(sel, 1, 2);
        sqlite3_bind_text(sel, 2, "2030-01-01 00:00:00", -1, SQLITE_STATIC);
        // An error ends this loop just as the last row does; the row total checked at the end
        // exposes it.
        while (sqlite3_step(sel) == SQLITE_ROW) {
            // Fetching each column makes SQLite decode the value, so the figure covers reading the
            // notes and not just finding them.
            for (int c = 0; c < sqlite3_column_count(sel); ++c)
                (void)sqlite3_column_text(sel, c);
            ++rows;
        }
        sqlite3_reset(sel);
        ++reads;
        t = now();
    }
    std::printf("figure=read others=%ld index=%d reads=%ld rows_per_read=%.1f us_per_read=%.2f\n", others,
                index ? 1 : 0, reads, double(rows) / double(reads), (t - start) * 1e6 / double(reads));
    sqlite3_finalize(sel);
    // Each read must return exactly the ten notes of account 2, so 500 reads need 5000 rows. Any
    // other total makes the exit status 1, although the line has been printed.
    return rows == reads * 10 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir = ".";
    std::string journal = "wal";
    std::string sync = "full";
    double seconds = 2.0;
    bool read = false;
    bool index = false;
    long others = 100000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that takes a value skips it with ++i; --read and --index stand alone.
        const char *v = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--dir")
            dir = v, ++i;
        else if (a == "--journal")
            journal = v, ++i;
        else if (a == "--sync")
            sync = v, ++i;
        else if (a == "--seconds")
            seconds = std::atof(v), ++i;
        else if (a == "--others")
            others = std::atol(v), ++i;
        else if (a == "--read")
            read = true;
        else if (a == "--index")
            index = true;
        else {
            std::fprintf(stderr, "sqlite_commit: unknown option %s\n", a.c_str());
            return 64;
        }
    }
    // The process id in the name keeps runs at the same time in one directory apart.
    const std::string path = dir + "/bench-" + std::to_string(getpid()) + ".sqlite";
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite_commit: cannot open %s\n", path.c_str());
        return 1;
    }
    const int rc = read ? readCost(db, others, index, seconds) : commitRate(db, journal, sync, seconds);
    // Closing must come before the unlinks, as SQLite may still use its side files until then. The
    // empty suffix stands for the database itself, and an unlink of a file that does not exist is
    // ignored.
    sqlite3_close(db);
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        unlink((path + suffix).c_str());
    return rc;
}
