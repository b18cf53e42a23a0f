// SPDX-License-Identifier: MIT
// The server window's surroundings for a test: the hooks it is given, and
// the note service on 127.0.0.1 that its windows drive. The end takes the
// window, the hooks and the service down, in this order; the store of the
// data folder is opened through `host` when the test wants one.
#pragma once

#include "console/wserver.h"
#include "tests/server/service_host.h"

namespace consoletest {

class WindowHost {
public:
    explicit WindowHost(const console::wServer::Hooks &hooks);
    ~WindowHost();
    WindowHost(const WindowHost &) = delete;
    WindowHost &operator=(const WindowHost &) = delete;

    // The one window, made on the first call, and the service's console.
    console::wServer &window();

    servertest::ServiceHost host;
};

} // namespace consoletest
