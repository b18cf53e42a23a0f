// SPDX-License-Identifier: MIT
// The note server without its user interface, for benchmarks and profiling
// (options: server/standalone.h).
#include "server/standalone.h"

int main(int argc, char **argv)
{
    return server::RunStandalone(argc, argv, "vss_bench_server");
}
