/*
 * Gives tests a private folder, in-process runs of the program on it, and byte builders for inputs
 * and expected results. A plain run builds its platform and string streams afresh and leaves
 * behind only its console text, which the next run replaces. A test that calls converters directly
 * instead gets a run state whose streams and platform stay alive in the harness until the next
 * such request. The block and bitmap builders join their parts with cat and write header and
 * length fields with le16 and le32.
 */
#include "tests/support/harness.h"

#include <cctype>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "driver/router.h"

namespace fs = std::filesystem;

namespace qxtest {

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qorvex-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable copy ending in a null
    // byte; path_ is then read back from that copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // With an error code, a failed removal is not thrown; an exception leaving a destructor would
    // end the whole test process.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const Bytes& content) const {
    fs::path p = at(relative);
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

void TempDir::writeText(const std::string& relative, const std::string& t) const { write(relative, text(t)); }

Bytes TempDir::read(const std::string& relative) const {
    std::ifstream f(at(relative), std::ios::binary);
    // EXPECT_TRUE records the failure but does not stop the test, so the caller goes on with empty
    // bytes when the file is missing.
    EXPECT_TRUE(f.good()) << "missing file " << relative;
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string TempDir::readText(const std::string& relative) const {
    Bytes b = read(relative);
    return std::string(b.begin(), b.end());
}

bool TempDir::exists(const std::string& relative) const { return fs::exists(at(relative)); }

std::vector<std::string> TempDir::files() const {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(path_))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), path_).string());
    // Directory iteration has no fixed order; sorting lets a test compare the list with a literal
    // one.
    std::sort(out.begin(), out.end());
    return out;
}

int Harness::run(const std::string& tail, const std::string& keyboard) {
    std::istringstream in(keyboard);
    std::ostringstream out;
    qx::Platform platform{qx::HostFs(dir.path()), qx::ConsoleIo{&in, &out, false}, clock};
    int status = qx::runProgram(platform, tail);
    output_ = out.str();
    return status;
}

qx::RunState& Harness::state(const std::string& keyboard) {
    // The old run state goes first because it was built on the platform and streams replaced
    // below. A reference from an earlier call is no longer valid after this.
    state_.reset();
    stateIn_ = std::make_unique<std::istringstream>(keyboard);
    stateOut_ = std::make_unique<std::ostringstream>();
    statePlatform_ = std::make_unique<qx::Platform>(
        qx::Platform{qx::HostFs(dir.path()), qx::ConsoleIo{stateIn_.get(), stateOut_.get(), false}, clock});
    state_ = std::make_unique<qx::RunState>(*statePlatform_);
    return *state_;
}

Bytes le16(uint32_t v) { return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes le32(uint32_t v) {
    return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                 static_cast<uint8_t>(v >> 24)};
}
uint16_t readLe16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t readLe32(const Bytes& b, size_t at) { return readLe16(b, at) | static_cast<uint32_t>(readLe16(b, at + 2)) << 16; }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes literalBlock(const Bytes& decoded) {
    Bytes codes;
    // Empty content has no last byte for the final pair, so the block is just a zero length word;
    // without this return, size() - 1 would wrap around.
    if (decoded.empty()) return Bytes{0, 0};
    size_t n = decoded.size() - 1;
    // Groups cover all but the last byte: 300 bytes give groups of 127, 127 and 45, then the final
    // pair, 304 bytes of codes in all.
    for (size_t i = 0; i < n; i += 127) {
        size_t take = std::min<size_t>(127, n - i);
        codes.push_back(static_cast<uint8_t>(take));
        codes.insert(codes.end(), decoded.begin() + static_cast<std::ptrdiff_t>(i),
                     decoded.begin() + static_cast<std::ptrdiff_t>(i + take));
    }
    codes.push_back(0);
    codes.push_back(decoded.back());
    return cat({le16(static_cast<uint32_t>(codes.size())), codes});
}

Bytes bmp8(int32_t width, int32_t height, const Bytes& table, const Bytes& pixels) {
    // Rounds each row up to a multiple of 4 bytes, as BMP requires: width 5 gives 8.
    const int32_t stride = (width + 3) / 4 * 4;
    // 1078 is 14 + 40 + 1024, the two headers and the colour table, so it serves both in the file
    // size and as the offset of the pixels.
    Bytes out = cat({text("BM"), le32(static_cast<uint32_t>(1078 + stride * height)), le32(0), le32(1078), le32(40),
                     le32(static_cast<uint32_t>(width)), le32(static_cast<uint32_t>(height)), le16(1), le16(8), Bytes(24, 0)});
    Bytes t = table;
    // Pads a short table or cuts a long one, so the pixels start at offset 1078 whatever was
    // passed.
    t.resize(1024, 0);
    out.insert(out.end(), t.begin(), t.end());
    for (int32_t fileRow = 0; fileRow < height; ++fileRow) {
        int32_t y = height - 1 - fileRow;
        for (int32_t x = 0; x < stride; ++x) out.push_back(x < width ? pixels[static_cast<size_t>(y * width + x)] : 0);
    }
    return out;
}

Bytes testVgaPalette(int seed) {
    Bytes p(768);
    for (int i = 0; i < 256; ++i) {
        p[static_cast<size_t>(3 * i)] = static_cast<uint8_t>((i + seed) % 64);
        p[static_cast<size_t>(3 * i + 1)] = static_cast<uint8_t>((i / 4 + seed) % 64);
        p[static_cast<size_t>(3 * i + 2)] = static_cast<uint8_t>((255 - i + seed) % 64);
    }
    return p;
}

// Swaps red and blue, as BMP stores blue first: (63, 0, 1) becomes 4, 0, 252, 0. Values up to 63
// still fit a byte after the multiplication.
Bytes tableFor(const Bytes& vga) {
    Bytes t(1024, 0);
    for (size_t i = 0; i < 256; ++i) {
        t[4 * i] = static_cast<uint8_t>(vga[3 * i + 2] * 4);
        t[4 * i + 1] = static_cast<uint8_t>(vga[3 * i + 1] * 4);
        t[4 * i + 2] = static_cast<uint8_t>(vga[3 * i] * 4);
    }
    return t;
}

std::string withoutErrorDetail(const std::string& console) {
    const std::string first = "Unknown error! Operation terminated.\r\n";
    std::string out = console;
    for (size_t at = out.find(first); at != std::string::npos; at = out.find(first, at + 1)) {
        const size_t detail = at + first.size();
        const size_t end = out.find("\r\n", detail);
        // The erased part includes its line end; a message with no complete line after it is left
        // as it is.
        if (end != std::string::npos) out.erase(detail, end + 2 - detail);
    }
    return out;
}

std::string caseName(const std::string& text) {
    std::string name;
    for (char c : text) {
        // The cast matters because isalnum is undefined for negative char values. Leading
        // separators add nothing, while a trailing run leaves one underscore: "a.b!" gives "a_b_".
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name.empty() ? "Empty" : name;
}

std::optional<int> endStatus(const std::function<void()>& f) {
    try {
        // Exceptions other than ProgramEnd pass through to the test.
        f();
    } catch (const qx::ProgramEnd& end) {
        return end.status;
    }
    return std::nullopt;
}

std::string binaryPath() { return QORVEX_BINARY; }

int shell(const std::string& command) {
    int rc = std::system(command.c_str());
    // system returns a wait status, not an exit code; a command ended by a signal gives -1, which
    // no exit code equals.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace qxtest
