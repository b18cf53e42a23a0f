// SPDX-License-Identifier: MIT
#include "server/console.h"

namespace server {

namespace {
Console *g_console = nullptr;
}

Console *console()
{
    return g_console;
}

// Stores only the pointer; a console set before is not deleted.
void setConsole(Console *c)
{
    g_console = c;
}

} // namespace server
