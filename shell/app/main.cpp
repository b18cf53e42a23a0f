// SPDX-License-Identifier: MIT
// The program: the application, the application object, the event loop.
#include "shell/app/app.h"

#include <QApplication>
#include <malloc.h>

int main(int argc, char **argv)
{
    // A connection may hold up to 16 MiB of unconsumed input. glibc raises
    // its mmap threshold to the size of the largest block freed so far, so
    // after one such connection every later large buffer would come from the
    // heap and stay with the process. A fixed threshold keeps large buffers
    // in their own mappings, which go back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);

    QApplication application(argc, argv);
    shell::app::App app;
    app.Start();
    return application.exec();
}
