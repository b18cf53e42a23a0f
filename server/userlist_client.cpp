// SPDX-License-Identifier: MIT
#include "server/userlist_client.h"

#include "server/context.h"
#include "server/qord_store.h"

namespace server {

cUserListClient::cUserListClient(ServerContext &context, qint32 number, QObject *parent)
    : cConnection(context, nullptr, parent), ID(number)
{
}

// With accounts Ann/ann and Bob/bob the bytes are "Ann,ann", CR, "Bob,bob", CR, 0x01. A null db or
// a list that cannot be read gives the end byte alone, just as an empty table does.
QByteArray cUserListClient::ListBytes(cQORDDatabase *db)
{
    QByteArray bytes;
    if (db) {
        if (const auto accounts = store::UserList(*db)) {
            for (const store::ListedAccount &account : *accounts) {
                bytes += account.name;
                bytes += ',';
                bytes += account.username;
                bytes += '\r';
            }
        }
    }
    bytes += '\x01';
    return bytes;
}

void cUserListClient::Connected()
{
    Write(ListBytes(context().db));
    Ready = true;
    // Asked for after the write, so the queued list goes out first.
    CloseAfterSend();
}

} // namespace server
