// SPDX-License-Identifier: MIT
// The note server without its user interface, as the reliability tests run
// it in a child process (options: server/standalone.h).
#include "server/standalone.h"

int main(int argc, char **argv)
{
    return server::RunStandalone(argc, argv, "vss_reliability_host");
}
