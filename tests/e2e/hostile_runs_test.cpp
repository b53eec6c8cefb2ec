// The real binary where the host works against it: exports cut short by a size limit or a full
// disk at every point, an export stopped by a signal while it writes, a staged name taken by a planted link, and
// HISCORES under a size limit. After each, every output file is whole or absent, nothing staged is
// left, and a folder the run made and left empty is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/screens_fonts/fullscreen_fixtures.h"
#include "tests/sound_music/sound_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"
#include "tests/tiles_levels/level_fixture.h"

namespace {

namespace fs = std::filesystem;
using qxtest::Bytes;
using qxtest::cat;

using qxtest::noise;

// Runs the binary in dir through bash: before it, the shell commands in setup (with the binary's
// process number as $$); the keyboard from a file, the console through a pipe (so that a size limit
// in setup does not reach it). Returns the status, the console in output.
int runBinary(const qxtest::TempDir& dir, const std::string& setup, const std::string& args, const std::string& keyboard,
              std::string& output) {
    const std::string keys = dir.path() + ".keys", console = dir.path() + ".console", rc = dir.path() + ".rc",
                      script = dir.path() + ".sh";
    std::ofstream(keys, std::ios::binary) << keyboard;
    std::ofstream(script, std::ios::binary) << "cd '" << dir.path() << "'\n{ bash -c '" << setup << " exec \"$0\" \"$@\"' '"
                                            << qxtest::binaryPath() << "' " << args << " < '" << keys << "' 2>&1; echo $? > '"
                                            << rc << "'; } | cat > '" << console << "'\n";
    qxtest::shell("bash '" + script + "'");
    std::ifstream in(console, std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    int status = -1;
    std::ifstream(rc) >> status;
    for (const std::string& f : {keys, console, rc, script}) fs::remove(f);
    return status;
}

// Every file below a folder with its bytes, and what a run must not leave there: a staged file, an
// empty folder.
std::map<std::string, Bytes> contents(const std::string& root) {
    std::map<std::string, Bytes> m;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            m[fs::relative(e.path(), root).generic_string()] = Bytes(std::istreambuf_iterator<char>(in), {});
        }
    return m;
}
std::vector<std::string> leftovers(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("~qx", 0) == 0) found.push_back("staged " + name);
        if (e.is_directory() && fs::is_empty(e.path())) found.push_back("empty folder " + name);
    }
    return found;
}
std::vector<std::string> leftovers(const qxtest::TempDir& dir) { return leftovers(dir.path()); }

// ---- Size limits on exports -------------------------------------------------------------------------

struct ExportCase {
    const char* name;
    std::map<std::string, Bytes> inputs;
    std::string args, keyboard;
};

Bytes tilesetFile() {
    Bytes f;
    for (int p = 0; p < 3; ++p) f = cat({f, qxtest::literalBlock(qxtest::testVgaPalette(p))});
    for (int g = 0; g < 2; ++g) {
        f = cat({f, qxtest::text("ok")});
        for (int t = 0; t < 60; ++t)
            f = cat({f, qxtest::literalBlock(noise(1024, 60u * static_cast<uint32_t>(g) + static_cast<uint32_t>(t)))});
    }
    return f;
}

Bytes soundBank() {
    const Bytes a = noise(3000, 1), b = noise(9000, 2), c = noise(20000, 3);
    return qxtest::sound::bank("SFX", cat({a, b, c}), {{"A", 4, 3000}, {"B", 3004, 9000}, {"NONE", -1, 5}, {"C", 12004, 20000}});
}

Bytes movieFile() {
    return qxtest::fullscreen::movieFile(
        {noise(5000, 4), noise(30000, 5)},
        {qxtest::literalBlock(qxtest::fullscreen::palette(1)), qxtest::fullscreen::imageObject(64, 50, noise(64 * 50, 6)),
         qxtest::fullscreen::imageObject(100, 80, noise(100 * 80, 7))});
}

Bytes levelFile() {
    qxtest::level::Level level = qxtest::level::sampleLevel();
    level.map() = noise(32768, 8);
    return level.file();
}

// How a run is cut short: by a file-size limit, or by a full disk (a tmpfs of that size, mounted in
// a namespace of the run's own; the files are copied out of it when the run has ended).
enum class Cut { SizeLimit, FullDisk };

struct Outcome {
    int status = -1;
    std::string output;
    std::map<std::string, Bytes> files;
    std::vector<std::string> leftovers;
};

Outcome runCut(const ExportCase& c, Cut cut, size_t kb) {
    qxtest::TempDir dir;
    Outcome o;
    if (cut == Cut::SizeLimit) {
        for (const auto& [name, bytes] : c.inputs) dir.write(name, bytes);
        o.status = runBinary(dir, "ulimit -f " + std::to_string(kb) + "; trap \"\" XFSZ;", c.args, c.keyboard, o.output);
        o.files = contents(dir.path());
        o.leftovers = leftovers(dir);
        return o;
    }
    for (const auto& [name, bytes] : c.inputs) dir.write("in/" + name, bytes);
    fs::create_directory(dir.at("disk"));
    fs::create_directory(dir.at("out"));
    dir.writeText("keys", c.keyboard);
    dir.writeText("run.sh", "mount -t tmpfs -o size=" + std::to_string(kb) + "k none disk && cp -r in/. disk/ && cd disk && { '" +
                                qxtest::binaryPath() + "' " + c.args +
                                " < ../keys > ../console 2>&1; echo $? > ../rc; }; cd .. && cp -a disk/. out/\n");
    qxtest::shell("cd '" + dir.path() + "' && unshare -rm sh run.sh");
    o.output = dir.exists("console") ? dir.readText("console") : std::string();
    if (dir.exists("rc")) o.status = std::stoi(dir.readText("rc"));
    o.files = contents(dir.at("out"));
    o.leftovers = leftovers(dir.at("out"));
    return o;
}

struct CutCase {
    ExportCase run;
    Cut cut;
};

class ExportCutShort : public testing::TestWithParam<CutCase> {};

// From too little room to more than the export needs: the run ends 0 with every file, or 1 with
// some of the files, each whole, and a report naming what it could not write; never a cut-short
// file, a staged file or an empty folder it made.
TEST_P(ExportCutShort, LeavesOnlyWholeFiles) {
    const ExportCase& c = GetParam().run;
    const Cut cut = GetParam().cut;
    qxtest::TempDir ref;
    for (const auto& [name, bytes] : c.inputs) ref.write(name, bytes);
    std::string output;
    ASSERT_EQ(runBinary(ref, "", c.args, c.keyboard, output), 0) << output;
    const std::map<std::string, Bytes> whole = contents(ref.path());
    size_t largest = 0, all = 0, inputs = 0;
    for (const auto& [name, bytes] : whole) {
        largest = std::max(largest, bytes.size());
        all += bytes.size() / 4096 * 4 + 4;  // in KB of whole pages
    }
    for (const auto& [name, bytes] : c.inputs) inputs += bytes.size() / 4096 * 4 + 4;
    // A size limit counts per file; a full disk counts the input, the folder and every output.
    const size_t from = cut == Cut::SizeLimit ? 0 : inputs + 4, to = cut == Cut::SizeLimit ? largest / 1024 + 1 : all + 16;

    bool cutSomewhere = false, completed = false;
    std::vector<size_t> sizes;  // every KB at first, then about 40 steps, then the most
    for (size_t kb = from; kb < to; kb += kb - from < 4 ? 1 : 4 + (to - from) / 40) sizes.push_back(kb);
    sizes.push_back(to);
    for (size_t kb : sizes) {
        const Outcome o = runCut(c, cut, kb);
        const std::string at = std::to_string(kb) + " KB";
        ASSERT_TRUE(o.status == 0 || o.status == 1) << at << ": status " << o.status << " " << o.output;
        EXPECT_EQ(o.leftovers, std::vector<std::string>{}) << at;
        for (const auto& [name, bytes] : o.files) {
            ASSERT_TRUE(whole.count(name)) << name << " at " << at;
            EXPECT_EQ(bytes, whole.at(name)) << name << " is cut short at " << at;
        }
        if (o.status == 0) {
            completed = true;
            EXPECT_EQ(o.files.size(), whole.size()) << at;
        } else {
            cutSomewhere = true;
            EXPECT_NE(o.output.find("Unknown error! Operation terminated.\r\nCannot "), std::string::npos) << at << o.output;
            const std::string reason = cut == Cut::SizeLimit ? ": File too large\r\n? " : ": No space left on device\r\n? ";
            EXPECT_NE(o.output.find(reason), std::string::npos) << at << o.output;
        }
    }
    EXPECT_TRUE(cutSomewhere);
    EXPECT_TRUE(completed);
}

const ExportCase kExports[] = {
    {"Tileset", {{"BLOCKS.003", tilesetFile()}}, "BLOCKS.003", "\n"},
    {"SoundBank", {{"SOUNDS.001", soundBank()}}, "SOUNDS.001", ""},
    {"Movie", {{"INTRO.0SC", movieFile()}}, "INTRO.0SC", "\n"},
    {"LevelSegments", {{"LEVEL0.000", levelFile()}}, "LEVEL0.000", "3\n"},
};

std::vector<CutCase> cutCases() {
    std::vector<CutCase> cases;
    for (Cut cut : {Cut::SizeLimit, Cut::FullDisk})
        for (const ExportCase& c : kExports) cases.push_back({c, cut});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Exports, ExportCutShort, testing::ValuesIn(cutCases()), [](const testing::TestParamInfo<CutCase>& p) {
    return std::string(p.param.run.name) + (p.param.cut == Cut::SizeLimit ? "UnderASizeLimit" : "OnAFullDisk");
});

// ---- HISCORES ----------------------------------------------------------------------------------------

// An edit that cannot be written (here a size limit, as a quota) leaves the older table whole.
TEST(HighScoresUnderASizeLimit, KeepTheOlderFile) {
    qxtest::TempDir dir;
    Bytes older(120, 0);
    older[12] = 2;  // episode 1: "AL", 77
    older[13] = 'A';
    older[14] = 'L';
    older[20] = 77;
    dir.write("HISCORES", older);
    std::string output;
    EXPECT_EQ(runBinary(dir, "ulimit -f 0; trap \"\" XFSZ;", "HISCORES", "3\nBOB\n500\n", output), 1);
    const std::string end =
        "Unknown error! Operation terminated.\r\nCannot write " + dir.at("HISCORES") + ": File too large\r\n? ";
    EXPECT_TRUE(output.size() >= end.size() && output.compare(output.size() - end.size(), end.size(), end) == 0) << output;
    EXPECT_EQ(dir.read("HISCORES"), older);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"HISCORES"});
}

// ---- A staged name taken by a link -----------------------------------------------------------------

// Links planted at the first names the import would stage under, pointing at a file outside: each
// name is passed over, the link and its target stay, the game file is written whole in its place.
TEST(PlantedLinks, AStagedNameTakenByALinkIsPassedOver) {
    qxtest::TempDir dir;
    const Bytes table = qxtest::tableFor(qxtest::testVgaPalette(1));
    dir.write("BLOCKS03/BLOCKS03.BMP", qxtest::bmp8(320, 192, table, noise(320 * 192, 7)));
    dir.writeText("OUTSIDE.TXT", "outside");
    std::string output;
    ASSERT_EQ(runBinary(dir, "", "BLOCKS03", "", output), 0) << output;
    const Bytes expected = dir.read("BLOCKS.003");
    fs::remove(dir.at("BLOCKS.003"));

    const std::string plant = "for i in 0 1 2 3 4 5 6 7; do ln -s OUTSIDE.TXT \"~qx$(printf %x $$)-$(printf %x $i).tmp\"; done;";
    ASSERT_EQ(runBinary(dir, plant, "BLOCKS03", "", output), 0) << output;
    EXPECT_EQ(dir.readText("OUTSIDE.TXT"), "outside");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.at("BLOCKS.003"))));
    EXPECT_EQ(dir.read("BLOCKS.003"), expected);
    int links = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (fs::is_symlink(e.symlink_status())) ++links;
    EXPECT_EQ(links, 8) << "the planted links are not the run's to remove";
}

// ---- A signal while an export writes ---------------------------------------------------------------

class StoppedWhileWriting : public testing::TestWithParam<int> {};

// Whether the process has a file open in the folder: a staged file, or one with no name yet.
bool writesIn(pid_t pid, const std::string& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (!ec && target.rfind(folder + "/", 0) == 0) return true;
    }
    return false;
}

// A movie whose second page is large: the signal comes while that page is being written (a staged
// file stands). The first page stays whole; the second is neither there nor staged.
TEST_P(StoppedWhileWriting, RemovesTheFileBeingWrittenAndKeepsTheFinishedOnes) {
    const Bytes first = noise(4000, 1);
    const Bytes movie = qxtest::fullscreen::movieFile({first, Bytes(size_t{48} << 20, 0x55)},
                                                      {qxtest::literalBlock(qxtest::fullscreen::palette(1))});
    for (int attempt = 0; attempt < 20; ++attempt) {
        qxtest::TempDir dir;
        dir.write("INTRO.0SC", movie);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            const int devnull = ::open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(qxtest::binaryPath().c_str(), "qorvex", "INTRO.0SC", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait for the second page's file to be open (staged or unnamed), then stop the run there.
        bool writing = false, ended = false;
        int status = 0;
        while (!writing && !ended) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            std::error_code ec;
            const bool firstDone = fs::exists(dir.at("INTRO/PAGE000.BIN"), ec);
            if (firstDone && writesIn(pid, dir.at("INTRO"))) {
                kill(pid, SIGSTOP);
                // still writing once it is stopped?
                writing = writesIn(pid, dir.at("INTRO")) && !fs::exists(dir.at("INTRO/PAGE001.BIN"), ec);
                if (!writing) break;
            }
        }
        if (ended) continue;  // the run ended before it was caught writing: try again
        kill(pid, GetParam());
        kill(pid, SIGCONT);
        waitpid(pid, &status, 0);
        if (!writing) continue;  // the page was done before the stop: try again
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"INTRO.0SC", "INTRO/PAGE000.BIN"}));
        EXPECT_EQ(dir.read("INTRO/PAGE000.BIN"), first);
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
        return;
    }
    FAIL() << "the run was never stopped while it wrote the second page";
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedWhileWriting, testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGINT ? "CtrlC" : p.param == SIGHUP ? "WindowClosed" : "Terminated");
                         });

// A movie export stopped before it wrote anything leaves no folder behind: made by the run, empty.
TEST(StoppedWhileWriting, AFolderTheRunMadeAndLeftEmptyIsRemoved) {
    qxtest::TempDir dir;
    dir.write("INTRO.0SC", qxtest::fullscreen::movieFile({Bytes(size_t{1} << 20, 0x55)}, {}));
    std::string output;
    // A limit too small for the first page: the error end, with nothing finished in the folder.
    EXPECT_EQ(runBinary(dir, "ulimit -f 16; trap \"\" XFSZ;", "INTRO.0SC", "\n", output), 1);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"INTRO.0SC"});
    EXPECT_FALSE(fs::exists(dir.at("INTRO"))) << output;
}

}  // namespace
