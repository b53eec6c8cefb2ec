// Runs that stop part-way, as a user meets them: a disk that fills up (a file-size limit), a console
// closed or interrupted at an error pause. Each ends with status 1, the older game file byte for
// byte, and no partial file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/harness.h"
#include "tests/tiles_levels/level_fixture.h"

namespace {

using qxtest::Bytes;

using qxtest::noise;

// The binary run in dir by bash with a file-size limit in KB (SIGXFSZ ignored, so a write past the
// limit fails as on a full disk); returns the status, the console in output.
int runLimited(const qxtest::TempDir& dir, int limitKb, const std::string& args, std::string& output) {
    const int status = qxtest::shell("cd '" + dir.path() + "' && bash -c \"ulimit -f " + std::to_string(limitKb) +
                                     "; trap '' XFSZ; exec '" + qxtest::binaryPath() + "' " + args +
                                     "\" < /dev/null > /tmp/qorvex-console-$$ 2>&1; rc=$?; mv /tmp/qorvex-console-$$ '" +
                                     dir.at(".console") + "'; exit $rc");
    output = dir.readText(".console");
    std::remove(dir.at(".console").c_str());
    return status;
}

// The report of a write the host refused, naming the file.
std::string unknownError(const std::string& cannot) { return "Unknown error! Operation terminated.\r\n" + cannot + "\r\n? "; }
std::string tooLarge(const qxtest::TempDir& dir, const std::string& file) {
    return unknownError("Cannot write " + dir.at(file) + ": File too large");
}

TEST(FullDisk, TilesetImportKeepsTheOlderFile) {
    qxtest::TempDir dir;
    const Bytes table = qxtest::tableFor(qxtest::testVgaPalette(1));
    dir.write("BLOCKS03/BLOCKS03.BMP", qxtest::bmp8(320, 192, table, noise(320 * 192, 7)));
    for (const char* gradient : {"BLOCKS03/BACK1-03.BMP", "BLOCKS03/BACK2-03.BMP"})
        dir.write(gradient, qxtest::bmp8(32, 256, table, Bytes(32 * 256, 0)));
    const std::vector<std::string> inputs = dir.files();
    std::string output;
    // With room enough the import succeeds; its size gives a limit that only the last kilobyte of
    // the file meets, the bytes still buffered when the file is closed.
    ASSERT_EQ(runLimited(dir, 1 << 20, "BLOCKS03", output), 0);
    const int64_t rebuilt = static_cast<int64_t>(dir.read("BLOCKS.003").size());
    const Bytes older = qxtest::text("the older tileset");
    dir.write("BLOCKS.003", older);
    EXPECT_EQ(runLimited(dir, static_cast<int>((rebuilt - 1) / 1024), "BLOCKS03", output), 1);
    EXPECT_EQ(output, "Importing level tiles...\r\n" + tooLarge(dir, "BLOCKS.003"));
    EXPECT_EQ(dir.read("BLOCKS.003"), older);
    std::vector<std::string> expected = inputs;
    expected.insert(expected.begin(), "BLOCKS.003");
    EXPECT_EQ(dir.files(), expected) << "no partial file";
}

TEST(FullDisk, ACutShortExportIsAnError) {
    qxtest::TempDir dir;
    auto tile = [](int g, int t) { return noise(1024, static_cast<uint32_t>(60 * g + t)); };
    dir.write("BLOCKS.003", qxtest::tilesetFile(2, tile, {}));
    std::string output;
    EXPECT_EQ(runLimited(dir, 36, "BLOCKS.003", output), 1);
    EXPECT_EQ(output, "Creating directory BLOCKS03...\r\nExtracting 120  tiles...\r\n" + tooLarge(dir, "BLOCKS03/BLOCKS03.BMP"));
}

// A child running the binary with a pipe as its keyboard and one as its console.
class Running {
public:
    Running(const qxtest::TempDir& dir, const std::string& shellCommand) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[1]);
            close(out[0]);
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            execl("/bin/bash", "bash", "-c", shellCommand.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        keyboard_ = in[1];
        console_ = out[0];
    }
    ~Running() {
        close(keyboard_);
        close(console_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    // Reads the console until it ends with the text (or the child closes it).
    const std::string& readUntil(const std::string& end) {
        char buf[4096];
        while (output_.size() < end.size() || output_.compare(output_.size() - end.size(), end.size(), end) != 0) {
            ssize_t n = read(console_, buf, sizeof buf);
            if (n <= 0) break;
            output_.append(buf, static_cast<size_t>(n));
        }
        return output_;
    }
    // Sends the signal and waits for the end; the raw wait status.
    int stop(int sig) {
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int keyboard_ = -1, console_ = -1;
    std::string output_;
};

class StoppedAtTheErrorPause : public ::testing::TestWithParam<int> {};

TEST_P(StoppedAtTheErrorPause, LevelBuildLeavesNoPartialFile) {
    qxtest::TempDir dir;
    qxtest::level::Level level = qxtest::level::sampleLevel();
    level.map() = noise(32768, 3);
    level.seg[2] = noise(20000, 4);  // segment C: the build passes the limit while writing it
    for (int s = 0; s < qxtest::level::kSegments; ++s)
        dir.write("LEVEL000/SEG000 " + std::string(1, qxtest::level::letter(s)) + ".BIN", level.seg[static_cast<size_t>(s)]);
    const Bytes older = qxtest::text("the older level");
    dir.write("LEVEL0.000", older);
    const std::vector<std::string> before = dir.files();

    Running run(dir, "ulimit -f 36; trap '' XFSZ; exec '" + qxtest::binaryPath() + "' LEVEL000");
    EXPECT_EQ(run.readUntil("? "), "Building LEVEL0.000...\r\n" + tooLarge(dir, "LEVEL0.000"));
    EXPECT_EQ(dir.files(), before) << "nothing but the older files while the pause waits";
    const int status = run.stop(GetParam());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam());
    EXPECT_EQ(dir.read("LEVEL0.000"), older);
    EXPECT_EQ(dir.files(), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedAtTheErrorPause, ::testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGINT ? "CtrlC" : p.param == SIGHUP ? "WindowClosed" : "Terminated");
                         });

}  // namespace
