#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "driver/router.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // A run is short: large buffers stay in the heap for the next one instead of going back to the
    // system, whose fresh pages would each be faulted in and cleared again.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
    qx::Platform platform = qx::processPlatform();
    int status = qx::runProgram(platform, qx::commandArgs(argc, argv));
    qx::closeConsole(platform.console);
    return status;
}
