// SPDX-License-Identifier: MIT
// ServerContext: what every part of the note service is handed when it is
// made: the open store, the group commit of the event loop's passes, the
// console it reports to and the configuration. Nothing of the service looks
// these up anywhere else.
//
// Its owner (the program, a test, the bench server) sets the store once it
// is open and takes it away before it closes, after every connection has
// ended (cNoteService::EndConnections).
#pragma once

#include "server/config.h"
#include "server/group_commit.h"

namespace server {

class Console;
class cQORDDatabase;

class ServerContext {
public:
    explicit ServerContext(Config config = {});
    ServerContext(const ServerContext &) = delete;
    ServerContext &operator=(const ServerContext &) = delete;

    const Config config;
    // The open store; nullptr while none is open.
    cQORDDatabase *db = nullptr;
    // Lamps and activity count; nullptr: nobody watches.
    Console *console = nullptr;
    // The one group of the event loop's passes.
    cGroupCommit group;
};

} // namespace server
