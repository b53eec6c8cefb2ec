// The program with two faults for the batch tests: a run whose dropped path ends with the name in
// QORVEX_TEST_CRASH_JOB aborts, one whose path ends with QORVEX_TEST_HANG_JOB never ends (but for a
// batch's planning run of it). A batch
// run of this program starts this program for its jobs, so a test sees a job crash or hang.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "driver/paths.h"
#include "driver/router.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "run/text.h"

namespace {

void failWhenNamed(const std::string& tail) {
    const std::string name = qx::upperCase(qx::lastChars(qx::normaliseTail(tail), 12));
    auto names = [&](const char* variable) {
        auto v = qx::environmentValue(variable);
        return v && !v->empty() && qx::lastChars(name, v->size()) == qx::upperCase(*v);
    };
    if (names("QORVEX_TEST_CRASH_JOB")) std::abort();
    // A batch's planning run of the job goes through; the job itself hangs.
    if (names("QORVEX_TEST_HANG_JOB") && !qx::environmentValue("QORVEX_JOB_PLAN"))
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
    qx::Platform platform = qx::processPlatform();
    const std::string tail = qx::commandTail(argc, argv);
    failWhenNamed(tail);
    int status = qx::runProgram(platform, tail);
    qx::closeConsole(platform.console);
    return status;
}
