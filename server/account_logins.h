// SPDX-License-Identifier: MIT
// The accounts of user names as a login reads them, kept by the store's
// connection between account changes: a login, a password change and every
// id look-up by user name find the answer of the last statement asked for
// that name without asking again.
//
// Each entry is the answer for exactly the bytes it was asked for, an
// account or none, so the user name column's comparison (BINARY) is never
// reproduced here. The stored password is kept as stored, still
// enciphered. Every entry goes at once when the connection's count of
// account changes (cQORDDatabase::AccountsChanged) is no longer the one it
// was filled at, and the whole table goes when it holds kCapacity names.
#pragma once

#include <QByteArray>
#include <QHash>
#include <optional>

namespace server::store {

// The account of a user name as a login reads it.
struct AccountLogin {
    qint32 id = 0;
    QByteArray storedPassword; // the cipher's stored form (Base64), as stored

    friend bool operator==(const AccountLogin &, const AccountLogin &) = default;
};

class AccountLogins {
public:
    static constexpr qsizetype kCapacity = 4096;

    // The answer kept for exactly this user name while the count of account
    // changes is `changes`; nullptr when there is none.
    const std::optional<AccountLogin> *Find(const QByteArray &username, quint64 changes) const
    {
        if (changes != m_changes)
            return nullptr;
        const auto it = m_known.constFind(username);
        return it == m_known.constEnd() ? nullptr : &it.value();
    }
    // The answer of a look-up that succeeded, made at `changes`.
    void Keep(const QByteArray &username, quint64 changes, const std::optional<AccountLogin> &found)
    {
        if (changes != m_changes || m_known.size() >= kCapacity) {
            m_known.clear();
            m_changes = changes;
        }
        m_known.insert(username, found);
    }
    void Clear() { m_known.clear(); }
    qsizetype size() const { return m_known.size(); }

private:
    QHash<QByteArray, std::optional<AccountLogin>> m_known;
    quint64 m_changes = 0;
};

} // namespace server::store
