// SPDX-License-Identifier: MIT
// Ending the program from deep inside a routine.
#pragma once

#include <functional>

namespace platform {

// Ends the program with the exit code; never returns to the caller.
[[noreturn]] void terminate(int exitCode);

// Tests replace what terminate does. The handler must not return (throw
// instead); an empty function restores the default (flush and _exit).
void setTerminateHandler(std::function<void(int)> handler);

// What tests throw from their handler.
struct Terminated {
    int exitCode;
};

} // namespace platform
