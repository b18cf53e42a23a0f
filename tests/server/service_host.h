// SPDX-License-Identifier: MIT
// The note service as the tests run it: the program's configuration on
// 127.0.0.1 (a test changes only the fields it is about), a context, the
// service made on it, and the store of the data folder opened for it. The
// end undoes all of it in the program's order: connections, then the store.
#pragma once

#include "server/context.h"
#include "server/service.h"

namespace server {
class Console;
}

namespace servertest {

// The program's values, listening on 127.0.0.1 only.
server::Config LoopbackConfig();

class ServiceHost {
public:
    explicit ServiceHost(const server::Config &config = LoopbackConfig(), server::Console *console = nullptr);
    ~ServiceHost();
    ServiceHost(const ServiceHost &) = delete;
    ServiceHost &operator=(const ServiceHost &) = delete;

    // Opens the store of the data folder (gQORDSetDataFolder; made on first
    // use) for the service; false when it does not open.
    bool OpenStore();
    // Every connection ends, then the store closes.
    void CloseStore();

    server::cQORDDatabase &db() const { return *context.db; }

    server::ServerContext context;
    server::cNoteService service;
};

} // namespace servertest
