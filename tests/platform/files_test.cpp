// Host names seen the DOS way, and game files that are replaced only at a normal end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>

#include "platform/failure.h"
#include "platform/interrupt.h"
#include "tests/support/harness.h"

namespace {

using qxtest::Bytes;
using qxtest::Harness;

TEST(HostFs, ResolvesNamesIgnoringCaseAndSpellsNewOnesAsGiven) {
    qxtest::TempDir dir;
    dir.write("Game/Blocks.003", Bytes(3, 1));
    qx::HostFs fs(dir.path());
    EXPECT_EQ(fs.resolve("GAME\\BLOCKS.003"), dir.at("Game/Blocks.003"));
    EXPECT_EQ(fs.resolve("game/blocks.003"), dir.at("Game/Blocks.003"));
    EXPECT_EQ(fs.resolve("GAME\\NEW\\FILE.BMP"), dir.at("Game/NEW/FILE.BMP"));
    EXPECT_EQ(fs.fileLength("GAME\\BLOCKS.003"), 3);
    EXPECT_FALSE(fs.fileLength("GAME").has_value()) << "a folder is no file";
    EXPECT_FALSE(fs.fileLength("GAME\\MISSING.000").has_value());
    EXPECT_FALSE(dir.exists("Game/MISSING.000")) << "testing for a file never creates it";
    EXPECT_TRUE(fs.changeDirectory("game"));
    EXPECT_EQ(fs.resolve("BLOCKS.003"), dir.at("Game/Blocks.003"));
    EXPECT_FALSE(fs.changeDirectory("NOPE"));
}

TEST(HostFs, FindsNamesWithLettersBeyondAscii) {
    // The program upper-cases ASCII letters only: JOSé still names the folder José.
    qxtest::TempDir dir;
    dir.write("Game Files/José Ω/blocks.003", Bytes(12, 1));
    qx::HostFs fs(dir.path());
    EXPECT_EQ(fs.resolve("GAME FILES\\JOSé Ω\\BLOCKS.003"), dir.at("Game Files/José Ω/blocks.003"));
    EXPECT_EQ(fs.fileLength("GAME FILES\\JOSé Ω\\BLOCKS.003"), 12);
    EXPECT_TRUE(fs.changeDirectory("game files/josé Ω"));
    EXPECT_EQ(fs.resolve("NEW.BMP"), dir.at("Game Files/José Ω/NEW.BMP"));
    EXPECT_EQ(fs.resolve("..\\.\\JOSé Ω\\BLOCKS.003"), dir.at("Game Files/José Ω/blocks.003"));
    EXPECT_EQ(fs.resolve("\\..\\..\\NO SUCH NAME"), "/NO SUCH NAME") << "never above the root";
}

// A folder is listed once and kept: what the run itself makes, removes or renames is seen at once,
// and a change made from outside is seen as soon as the folder's time moves.
TEST(HostFs, KeptListingsFollowEveryChangeToTheFolder) {
    Harness h;
    h.dir.write("OUT/Old.bmp", Bytes(2, 1));
    qx::RunState& st = h.state();
    EXPECT_EQ(st.fs.resolve("OUT\\OLD.BMP"), h.dir.at("OUT/Old.bmp")) << "the first look lists the folder";

    st.createAndOpen("out\\New.Bmp", qx::kOutSlot).append(Bytes(3, 1));
    st.close(qx::kOutSlot);
    EXPECT_EQ(st.fs.resolve("OUT\\NEW.BMP"), h.dir.at("OUT/New.Bmp")) << "a file the run made";
    EXPECT_EQ(st.existingLength("OUT\\NEW.BMP"), 3);

    st.removeFile("OUT\\OLD.BMP");
    EXPECT_FALSE(st.exists("OUT\\OLD.BMP"));
    st.createAndOpen("OUT\\OLD.BMP", qx::kOutSlot);
    st.close(qx::kOutSlot);
    EXPECT_EQ(st.fs.resolve("out\\old.bmp"), h.dir.at("OUT/OLD.BMP")) << "made again as the program spells it";

    st.createGameOutput("OUT\\GAME.000", qx::kOutSlot).append(Bytes(4, 1));
    st.finish(true);
    EXPECT_EQ(st.existingLength("out\\game.000"), 4) << "a rebuilt game file renamed into place";

    // From outside: the folder's time set apart from any the run has seen.
    h.dir.write("OUT/Outside.txt", Bytes(5, 1));
    std::filesystem::last_write_time(h.dir.at("OUT"), std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_EQ(st.fs.resolve("OUT\\OUTSIDE.TXT"), h.dir.at("OUT/Outside.txt"));

    // From outside after a change of the run's own, at the folder's own later time: seen too.
    st.createAndOpen("OUT\\LATE.BMP", qx::kOutSlot);
    st.close(qx::kOutSlot);
    h.dir.write("OUT/Later.txt", Bytes(6, 1));
    // The folder's time set just after the run's change, whatever the step of the file system's clock.
    std::filesystem::last_write_time(h.dir.at("OUT"), std::filesystem::file_time_type::clock::now() + std::chrono::seconds(1));
    EXPECT_EQ(st.fs.resolve("OUT\\LATER.TXT"), h.dir.at("OUT/Later.txt"));
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"OUT/GAME.000", "OUT/LATE.BMP", "OUT/Later.txt", "OUT/New.Bmp",
                                                       "OUT/OLD.BMP", "OUT/Outside.txt"}));
}

// A name taken from outside while an export's file is written (a file, a link) is replaced when the
// file is complete, as an older file would be: the link is not followed, and no staged name is left.
TEST(ExportOutput, ANameTakenWhileTheFileIsWrittenIsReplaced) {
    Harness h;
    h.dir.write("OUT/KEPT.TXT", qxtest::text("the link's target"));
    qx::RunState& st = h.state();
    st.createAndOpen("OUT\\A.BMP", qx::kOutSlot).append(Bytes(3, 1));
    h.dir.write("OUT/A.BMP", Bytes(9, 2));
    st.close(qx::kOutSlot);
    st.createAndOpen("OUT\\B.BMP", qx::kOutSlot).append(Bytes(4, 3));
    std::filesystem::create_symlink(h.dir.at("OUT/KEPT.TXT"), h.dir.at("OUT/B.BMP"));
    st.close(qx::kOutSlot);
    EXPECT_EQ(h.dir.read("OUT/A.BMP"), Bytes(3, 1));
    EXPECT_FALSE(std::filesystem::is_symlink(h.dir.at("OUT/B.BMP")));
    EXPECT_EQ(h.dir.read("OUT/B.BMP"), Bytes(4, 3));
    EXPECT_EQ(h.dir.readText("OUT/KEPT.TXT"), "the link's target");
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"OUT/A.BMP", "OUT/B.BMP", "OUT/KEPT.TXT"}));
}

TEST(GameOutput, ReplacesTheOlderFileOnlyAtANormalEnd) {
    for (bool normalEnd : {false, true}) {
        Harness h;
        h.dir.write("BLOCKS.001", Bytes(30, 7));
        qx::RunState& st = h.state();
        st.createGameOutput("BLOCKS.001", qx::kOutSlot).append(Bytes(5, 9));
        st.close(qx::kOutSlot);
        st.reopenGameOutput("BLOCKS.001", qx::kOutSlot).write(0, Bytes{1});
        EXPECT_EQ(h.dir.read("BLOCKS.001"), Bytes(30, 7)) << "the older file is kept while the run goes on";
        st.finish(normalEnd);
        EXPECT_EQ(h.dir.read("BLOCKS.001"), normalEnd ? (Bytes{1, 9, 9, 9, 9}) : Bytes(30, 7));
        EXPECT_EQ(h.dir.files(), std::vector<std::string>{"BLOCKS.001"}) << "no temporary file is left";
    }
}

// A rebuilt file that cannot take the older one's place is reported with the pause of every error
// report, and its staged copy is removed.
TEST(GameOutput, AFailedReplacementIsAnErrorWithItsPause) {
    Harness h;
    h.dir.write("BLOCKS03/BLOCKS03.BMP", qxtest::bmp8(320, 192, Bytes(1024, 4), Bytes(320 * 192, 1)));
    h.dir.write("BLOCKS.003/KEPT.TXT", qxtest::text("a folder in the way"));
    EXPECT_EQ(h.run("BLOCKS03/BLOCKS03.BMP", "\n"), 1);
    EXPECT_EQ(h.output(),
              "Importing level tiles...\r\n"
              "Couldn't find BLOCKS03\\BACK1-03.BMP using default palette...\r\n"
              "Couldn't find BLOCKS03\\BACK2-03.BMP using default palette...\r\n"
              "Unknown error! Operation terminated.\r\n"
              "Cannot replace " +
                  h.dir.at("BLOCKS.003") + " by the new file: Is a directory\r\n? ");
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"BLOCKS.003/KEPT.TXT", "BLOCKS03/BLOCKS03.BMP"}));
}

// A process stopped by a signal while a game file is staged removes the staged file and ends with
// that signal; the older file stays.
class StoppedBySignal : public ::testing::TestWithParam<int> {};

TEST_P(StoppedBySignal, RemovesTheStagedFile) {
    qxtest::TempDir dir;
    dir.write("BLOCKS.001", Bytes(30, 7));
    const pid_t child = fork();
    if (child == 0) {
        qx::installInterruptCleanup();
        std::istringstream in;
        std::ostringstream out;
        qx::Platform platform{qx::HostFs(dir.path()), qx::ConsoleIo{&in, &out, false}};
        qx::RunState st(platform);
        st.createGameOutput("BLOCKS.001", qx::kOutSlot).append(Bytes(5000, 9));
        st.close(qx::kOutSlot);
        std::raise(GetParam());
        _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam());
    EXPECT_EQ(dir.read("BLOCKS.001"), Bytes(30, 7));
    EXPECT_EQ(dir.files(), std::vector<std::string>{"BLOCKS.001"});
}

// A signal that comes while a staged file is being made and listed waits until it is listed, then
// removes it and ends the process with that signal.
TEST_P(StoppedBySignal, ASignalWhileAFileIsListedWaitsForTheListing) {
    qxtest::TempDir dir;
    const pid_t child = fork();
    if (child == 0) {
        qx::installInterruptCleanup();
        qx::withInterruptsHeld([&] {
            std::raise(GetParam());
            std::FILE* marker = std::fopen(dir.at("went-on").c_str(), "w");  // the hold went on
            std::FILE* staged = std::fopen(dir.at("~staged.tmp").c_str(), "w");
            if (marker) std::fclose(marker);
            if (staged) std::fclose(staged);
            qx::removeOnInterrupt(dir.at("~staged.tmp"));
        });
        _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << "status " << status;
    EXPECT_EQ(dir.files(), std::vector<std::string>{"went-on"});
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedBySignal, ::testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGINT ? "CtrlC" : p.param == SIGHUP ? "WindowClosed" : "Terminated");
                         });

TEST(ByteFile, ReadsPastTheEndAsZerosAndRefusesReadsBeforeTheStart) {
    auto f = qx::ByteFile::memory(Bytes{1, 2, 3});
    EXPECT_EQ(f->read(1, 5), (Bytes{2, 3, 0, 0, 0}));
    EXPECT_EQ(f->u16At(2), 3);
    EXPECT_THROW(f->read(-1, 2), qx::RunError);
    f->write(6, Bytes{5});
    EXPECT_EQ(f->read(0, 7), (Bytes{1, 2, 3, 0, 0, 0, 5}));
}

}  // namespace

namespace {

TEST(HostFile, SmallReadsSeeWritesAndTheFileEnd) {
    qxtest::TempDir dir;
    dir.write("F.BIN", Bytes{1, 2, 3, 4, 5});
    qx::HostFile f(dir.at("F.BIN"), qx::HostFile::Mode::ReadWrite);
    uint8_t b[4];
    EXPECT_EQ(f.read(1, b, 2), 2);
    EXPECT_EQ(Bytes(b, b + 2), (Bytes{2, 3}));
    f.write(2, Bytes{9, 9, 9, 9}.data(), 4);  // overwrites inside the read window and extends the file
    EXPECT_EQ(f.read(1, b, 4), 4);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{2, 9, 9, 9}));
    EXPECT_EQ(f.read(5, b, 4), 1);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{9, 0, 0, 0}));
    EXPECT_EQ(f.length(), 6);
}

// Reads and writes of every size in any order, on a new file and on one that exists, give what a plain
// array of bytes would, and the file holds those bytes once closed: the stream's buffer and the read
// window never hide a write or serve stale bytes.
TEST(HostFile, MixedReadsAndWritesAgreeWithTheBytesWritten) {
    std::mt19937 rng(5);
    for (const qx::HostFile::Mode mode : {qx::HostFile::Mode::Create, qx::HostFile::Mode::ReadWrite}) {
        qxtest::TempDir dir;
        Bytes model(mode == qx::HostFile::Mode::Create ? 0 : 70000);
        for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<uint8_t>(i * 13);
        dir.write("F.BIN", model);
        {
            qx::HostFile f(dir.at("F.BIN"), mode);
            for (int step = 0; step < 3000; ++step) {
                const int64_t at = static_cast<int64_t>(rng() % 150000);
                const int64_t n = rng() % 8 == 0 ? static_cast<int64_t>(rng() % 100000) : static_cast<int64_t>(rng() % 600);
                if (rng() % 2) {
                    Bytes data(static_cast<size_t>(n));
                    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
                    f.write(at, data.data(), n);
                    if (model.size() < static_cast<size_t>(at + n)) model.resize(static_cast<size_t>(at + n), 0);
                    std::copy(data.begin(), data.end(), model.begin() + at);
                } else {
                    Bytes got(static_cast<size_t>(n), 0xEE);
                    f.read(at, got.data(), n);
                    for (int64_t k = 0; k < n; ++k) {
                        const size_t i = static_cast<size_t>(at + k);
                        ASSERT_EQ(got[static_cast<size_t>(k)], i < model.size() ? model[i] : 0)
                            << "step " << step << ", byte " << i;
                    }
                }
                ASSERT_EQ(f.length(), static_cast<int64_t>(model.size()));
            }
            f.close();
        }
        EXPECT_EQ(dir.read("F.BIN"), model);
    }
}

// Small reads in every order give the file's bytes, whichever way the window was last placed: from the
// end backwards in bands and rows (as bitmaps are read), forwards, and jumping about.
TEST(HostFile, SmallReadsInAnyOrderGiveTheFilesBytes) {
    Bytes content(300000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7 + i / 251);
    qxtest::TempDir dir;
    dir.write("SHEET.BMP", content);
    qx::HostFile f(dir.at("SHEET.BMP"), qx::HostFile::Mode::Read);
    auto expectAt = [&](int64_t offset, int64_t n) {
        Bytes got(static_cast<size_t>(n), 0xEE);
        f.read(offset, got.data(), n);
        for (int64_t k = 0; k < n; ++k) {
            const int64_t at = offset + k;
            const uint8_t want = at < static_cast<int64_t>(content.size()) ? content[static_cast<size_t>(at)] : 0;
            ASSERT_EQ(got[static_cast<size_t>(k)], want) << "byte " << at << " of a read of " << n << " at " << offset;
        }
    };
    const int64_t length = static_cast<int64_t>(content.size());
    for (int64_t n : {int64_t{10240}, int64_t{320}, int64_t{1}}) {
        for (int64_t at = length - n; at > -n; at -= n) expectAt(std::max<int64_t>(at, 0), n);  // backwards
        for (int64_t at = 0; at < length + n; at += n) expectAt(at, n);                         // forwards
    }
    for (int64_t at : {int64_t{150000}, int64_t{5}, int64_t{299990}, int64_t{70000}, int64_t{69999}, int64_t{0}})
        expectAt(at, 16);
}

}  // namespace
