// Child processes: their input, folder, environment and output, how they ended, and the time limit.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/process.h"
#include "tests/support/harness.h"

namespace {

#ifndef _WIN32

using How = qx::ChildEnd::How;

// Runs the script through /bin/sh -c in the given folder, with QX_CHILD_TEST set so that a script
// can show the environment reached it. The limit is in seconds; the default of 20 only ends a
// child that hangs.
qx::ChildEnd shell(const std::string& script, const std::string& dir, double limit = 20, const std::string& input = "") {
    return qx::runChild({"/bin/sh", {"-c", script}, dir, {{"QX_CHILD_TEST", "set"}}, input, limit});
}

TEST(ChildProcess, EndsAsItsProgramEnds) {
    qxtest::TempDir dir;
    struct Case {
        const char* script;
        How how;
        int status;
    };
    // $$ is the shell's own process id, so the shell itself dies by the signal and the status is
    // the signal's number: 11 for SEGV, 6 for ABRT.
    for (Case c : {Case{"exit 0", How::Exited, 0}, Case{"exit 3", How::Exited, 3}, Case{"kill -SEGV $$", How::Crashed, 11},
                   Case{"kill -ABRT $$", How::Crashed, 6}}) {
        const qx::ChildEnd end = shell(c.script, dir.path());
        EXPECT_EQ(end.how, c.how) << c.script;
        EXPECT_EQ(end.status, c.status) << c.script;
    }
    EXPECT_EQ(qx::runChild({dir.at("missing-program"), {}, dir.path(), {}, "", 5}).status, 127);
}

TEST(ChildProcess, GetsItsInputFolderAndEnvironmentAndGivesBothStreams) {
    qxtest::TempDir dir;
    // Printing the second line first shows that both input lines arrived, and in order.
    const qx::ChildEnd end =
        shell("read a; read b; echo \"$b $a\"; pwd; echo \"$QX_CHILD_TEST\" >&2; head -c 70000 /dev/zero | tr '\\0' x",
              dir.path(), 20, "one\ntwo\n");
    EXPECT_EQ(end.how, How::Exited);
    EXPECT_EQ(end.out.substr(0, 8), "two one\n");
    EXPECT_NE(end.out.find(dir.path() + "\n"), std::string::npos) << end.out.substr(0, 200);
    // The 8 bytes of "two one\n", the folder with its newline, then the x's. The parent has to
    // read while the child runs, or the child would block on a full pipe.
    EXPECT_EQ(end.out.size(), 8 + dir.path().size() + 1 + 70000u);  // more than a pipe holds at once
    EXPECT_EQ(end.err, "set\n");
}

TEST(ChildProcess, IsStoppedAtItsTimeLimitEvenWhenItIgnoresTheRequest) {
    qxtest::TempDir dir;
    // The second script ignores SIGTERM, so only a signal that cannot be ignored ends it.
    for (const char* script : {"sleep 30", "trap '' TERM; while :; do sleep 1; done"}) {
        const auto start = std::chrono::steady_clock::now();
        const qx::ChildEnd end = shell(script, dir.path(), 0.5);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(end.how, How::TimedOut) << script;
        EXPECT_LT(took, 5.0) << script;
    }
}

#endif

}  // namespace
