// SPDX-License-Identifier: MIT
#include "server/statement_cache.h"

#include <sqlite3.h>

namespace server {

// Looks the text up first, so db is used only for a new text. A failed text is not cached and is
// tried again at the next call.
sqlite3_stmt *StatementCache::Prepared(sqlite3 *db, const SqlText &sql, int *rc)
{
    if (sqlite3_stmt *stmt = Find(sql)) {
        *rc = SQLITE_OK;
        return stmt;
    }
    sqlite3_stmt *stmt = nullptr;
    *rc = sqlite3_prepare_v3(db, sql.utf8().constData(), int(sql.utf8().size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                             nullptr);
    if (*rc != SQLITE_OK || !stmt) {
        if (*rc == SQLITE_OK)
            *rc = kNoStatement; // only a comment or white space
        // Finalizing a null statement does nothing, so both failures can share this line.
        sqlite3_finalize(stmt);
        return nullptr;
    }
    m_statements.insert(sql, stmt);
    return stmt;
}

// Also run by the destructor; pointers handed out by Prepared() dangle afterwards.
void StatementCache::Clear()
{
    for (sqlite3_stmt *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    m_statements.clear();
}

} // namespace server
