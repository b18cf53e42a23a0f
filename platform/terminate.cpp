// SPDX-License-Identifier: MIT
#include "platform/terminate.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace platform {

namespace {
std::function<void(int)> &handler()
{
    // Built on first use, so a handler can be set even during static initialisation.
    static std::function<void(int)> h;
    return h;
}
} // namespace

void terminate(int exitCode)
{
    if (handler())
        handler()(exitCode);
    // _exit skips the usual flushing of stdio, so buffered output is written out here first.
    std::fflush(nullptr);
    ::_exit(exitCode);
}

void setTerminateHandler(std::function<void(int)> h)
{
    handler() = std::move(h);
}

} // namespace platform
