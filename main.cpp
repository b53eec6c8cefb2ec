#include "driver/router.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    qx::Platform platform = qx::processPlatform();
    int status = qx::runProgram(platform, qx::commandTail(argc, argv));
    qx::closeConsole(platform.console);
    return status;
}
