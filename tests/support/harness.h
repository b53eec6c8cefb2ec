#pragma once
// Test support: a temporary folder as the program's current directory, a string as the keyboard,
// captured console bytes, and fixture builders that do not use the code under test.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "run/state.h"
#include "platform/platform.h"

namespace qxtest {

using qx::Bytes;

// A fresh folder under the system's temporary folder, removed at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string at(const std::string& relative) const { return path_ + "/" + relative; }
    void write(const std::string& relative, const Bytes& content) const;  // creates parent folders
    void writeText(const std::string& relative, const std::string& text) const;
    Bytes read(const std::string& relative) const;  // fails the test when missing
    std::string readText(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    // Every file below the folder, as relative paths, sorted.
    std::vector<std::string> files() const;

private:
    std::string path_;
};

// One in-process run of the program: its current directory is the temporary folder.
class Harness {
public:
    TempDir dir;
    qx::Clock clock;  // the runs' clock: the system date unless a date is fixed here

    // Runs the program with this command tail and keyboard input; returns the exit status.
    int run(const std::string& tail, const std::string& keyboard = "");
    const std::string& output() const { return output_; }

    // A run state on this folder for calling converters and codec operations directly.
    qx::RunState& state(const std::string& keyboard = "");
    // What that run state's console has shown so far (its gathered output written first).
    std::string stateOutput() const {
        if (state_) state_->con.flush();
        return stateOut_ ? stateOut_->str() : std::string();
    }

private:
    std::string output_;
    std::unique_ptr<std::istringstream> stateIn_;
    std::unique_ptr<std::ostringstream> stateOut_;
    std::unique_ptr<qx::Platform> statePlatform_;
    std::unique_ptr<qx::RunState> state_;
};

// Fixture builders, independent of the encoder and the writer.
Bytes le16(uint32_t v);
Bytes le32(uint32_t v);
// The little-endian field at `at` of bytes a test reads back.
uint16_t readLe16(const Bytes& b, size_t at);
uint32_t readLe32(const Bytes& b, size_t at);
Bytes cat(std::initializer_list<Bytes> parts);
Bytes text(const std::string& s);
// An RLE block made of literal groups only (at most 127 bytes each) and the final pair.
Bytes literalBlock(const Bytes& decoded);
// An 8-bit BMP in the writer's layout: 40-byte header, 256-entry table, bottom-up padded rows.
// table: 1024 bytes (blue, green, red, 0); pixels: width * height, top row first.
Bytes bmp8(int32_t width, int32_t height, const Bytes& table, const Bytes& pixels);
// A 768-byte game palette with entry i = (i % 64, (i / 4) % 64, (255 - i) % 64).
Bytes testVgaPalette(int seed = 0);
// The BMP colour table for a game palette (each value times 4).
Bytes tableFor(const Bytes& vgaPalette);

// A CTest-friendly case name made of a text: letters and digits kept, every other run of characters
// one underscore ("C:\\GAME\\BLOCKS.003" gives "C_GAME_BLOCKS_003").
std::string caseName(const std::string& text);

// The console text without the line that follows each "Unknown error! Operation terminated." (what
// failed, on which file, and why), for tests about the rest of the text.
std::string withoutErrorDetail(const std::string& console);

// Runs f, which is expected to end the program; the status it ended with, or nothing when it returned.
std::optional<int> endStatus(const std::function<void()>& f);

// Where the real binary is, for end-to-end runs.
std::string binaryPath();
// Runs a shell command, returns its exit status.
int shell(const std::string& command);

}  // namespace qxtest
