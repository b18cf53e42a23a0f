// SPDX-License-Identifier: MIT
// StatementCache: the prepared statements of one SQLite connection, kept
// by their text. The program's statements are a fixed set of constant
// texts, each prepared once and reused at every call; a text made at run
// time is prepared once too and found again by its text. The cache is
// bounded: when it is full it is emptied before the next new text, at a
// moment when no statement of it is stepping.
#pragma once

#include "server/sql_value.h"

#include <QHash>

struct sqlite3;
struct sqlite3_stmt;

namespace server {

class StatementCache {
public:
    static constexpr qsizetype kCapacity = 256;
    static constexpr int kNoStatement = -1;

    StatementCache() = default;
    ~StatementCache() { Clear(); }
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    // The cached statement of the text, nullptr when it is not there.
    sqlite3_stmt *Find(const SqlText &sql) const { return m_statements.value(sql, nullptr); }
    // The statement of the text, prepared on `db` when it is not cached;
    // nullptr when it cannot be prepared, with SQLite's result code (or
    // kNoStatement for a text that holds no statement) in `rc`.
    sqlite3_stmt *Prepared(sqlite3 *db, const SqlText &sql, int *rc);
    // True when a further text would empty the cache first.
    bool Full() const { return m_statements.size() >= kCapacity; }
    // Finalizes every statement.
    void Clear();
    qsizetype size() const { return m_statements.size(); }

private:
    QHash<SqlText, sqlite3_stmt *> m_statements;
};

} // namespace server
