#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run/console.h"
#include "run/le.h"
#include "run/state.h"
#include "sound_music/psm.h"
#include "sound_music/psm_commands.h"

namespace qx {

namespace {

constexpr uint8_t kNoteFlag = 0x80, kInstrumentFlag = 0x40, kVolumeFlag = 0x20, kCommandFlag = 0x10;
constexpr int kMaxS3mChannels = 32, kMaxS3mOrders = 256, kMaxS3mPattern = 253, kMaxS3mInstrument = 254;
constexpr uint8_t kOrderMarker = 254, kOrderEnd = 255;

struct Entry {
    uint8_t flags = 0, channel = 0, note = 0, instrument = 0, volume = 0, command = 0, param = 0;
    std::array<uint8_t, 2> extra{};
};

struct Pattern {
    std::vector<std::vector<Entry>> rows;
};

struct Sample {
    uint8_t flags = 0;
    Bytes fileName, name;  // 8 and 33 bytes
    uint32_t length = 0, loopStart = 0, loopEnd = 0, c5 = 0;
    uint8_t volume = 0;
    int64_t data = 0;  // offset of the delta-coded bytes
};

struct Channel {
    int pan = 128;  // 0 left to 255 right
    bool surround = false;
    int volume = 64;
};

// What the reader found in the file, and what of it an S3M cannot take.
struct Psm {
    Bytes title;
    int channels = 0;
    uint8_t speed = 6, tempo = 125;
    std::vector<int> orders;  // pattern numbers; 254 a marker
    std::map<int, Pattern> patterns;
    std::map<int, Sample> samples;
    std::array<Channel, kMaxS3mChannels> channel{};
    std::map<std::string, int> lost;  // what, how many
    std::string warning;              // an unknown song entry, where the song list ended
};

// Reads inside [from, to) of the file, or of bytes in memory (a chunk read whole, for the readers
// that go a byte at a time); false when the bytes are not all there. Past the end reads as zero.
class Span {
public:
    Span(ByteFile& f, int64_t from, int64_t to) : f_(&f), pos_(from), end_(to) {}
    explicit Span(const Bytes& b) : mem_(b.data()), memSize_(static_cast<int64_t>(b.size())), pos_(0), end_(memSize_) {}
    bool has(int64_t n) const { return n >= 0 && pos_ + n <= end_; }
    int64_t pos() const { return pos_; }
    int64_t end() const { return end_; }
    uint8_t u8() {
        if (!f_) return pos_ >= 0 && pos_ < memSize_ ? mem_[pos_++] : (++pos_, 0);
        return f_->byteAt(pos_++);
    }
    uint16_t u16() {
        uint8_t b[2];
        read(b, 2);
        return getU16(b);
    }
    uint32_t u32() {
        uint8_t b[4];
        read(b, 4);
        return getU32(b);
    }
    std::string text(int64_t n) {
        const Bytes b = bytes(n);
        return std::string(b.begin(), b.end());
    }
    Bytes bytes(int64_t n) {
        Bytes b(static_cast<size_t>(std::max<int64_t>(n, 0)));
        read(b.data(), n);
        return b;
    }
    void skip(int64_t n) { pos_ += n; }
    // The next n bytes as a span of their own, skipped here.
    Span take(int64_t n) {
        Span part = *this;
        part.end_ = pos_ + n;
        pos_ += n;
        return part;
    }

private:
    void read(uint8_t* out, int64_t n) {
        if (f_) {
            f_->read(pos_, out, n);
        } else {
            for (int64_t k = 0; k < n; ++k) out[k] = pos_ + k >= 0 && pos_ + k < memSize_ ? mem_[pos_ + k] : 0;
        }
        pos_ += n;
    }
    ByteFile* f_ = nullptr;
    const uint8_t* mem_ = nullptr;
    int64_t memSize_ = 0;
    int64_t pos_, end_;
};

// The number of a pattern id: "P" and up to three digits, blank-padded; -1 for anything else.
int patternNumber(const std::string& id) {
    if (id.size() != 4 || id[0] != 'P') return -1;
    int n = 0, digits = 0;
    size_t k = 1;
    for (; k < 4 && id[k] >= '0' && id[k] <= '9'; ++k, ++digits) n = n * 10 + (id[k] - '0');
    for (; k < 4; ++k)
        if (id[k] != ' ' && id[k] != '\0') return -1;
    return digits == 0 ? -1 : n;
}

bool readPattern(Span c, Psm& psm) {
    if (!c.has(10) || c.u32() != static_cast<uint32_t>(c.end() - c.pos() + 4)) return false;  // the size stands twice
    const int number = patternNumber(c.text(4));
    if (number < 0 || number > kMaxS3mPattern) return false;
    const int rowCount = c.u16();
    Pattern pattern;
    for (int r = 0; r < rowCount; ++r) {
        if (!c.has(2)) return false;
        const int rowSize = c.u16();
        if (rowSize < 2 || !c.has(rowSize - 2)) return false;  // a row past its pattern's chunk
        Span row = c.take(rowSize - 2);
        std::vector<Entry> entries;
        entries.reserve(static_cast<size_t>(rowSize - 2) / 3);  // every entry takes three bytes or more
        // As the player reads a row: entries while three bytes are left.
        while (row.has(3)) {
            Entry e;
            e.flags = row.u8(), e.channel = row.u8();
            const int extra = e.flags & kCommandFlag ? 2 : 0;
            const int need =
                (e.flags & kNoteFlag ? 1 : 0) + (e.flags & kInstrumentFlag ? 1 : 0) + (e.flags & kVolumeFlag ? 1 : 0);
            if (!row.has(need + extra)) return false;  // an entry past its row
            if (e.flags & kNoteFlag) e.note = row.u8();
            if (e.flags & kInstrumentFlag) e.instrument = row.u8();
            if (e.flags & kVolumeFlag) e.volume = row.u8();
            if (e.flags & kCommandFlag) {
                e.command = row.u8(), e.param = row.u8();
                const int more = psmCommandExtraBytes(e.command);
                if (!row.has(more)) return false;
                for (int k = 0; k < more; ++k) e.extra[static_cast<size_t>(k)] = row.u8();
            }
            entries.push_back(e);
        }
        if (r < kS3mRows)
            pattern.rows.push_back(std::move(entries));
        else
            psm.lost["rows past 64"] += 1;
    }
    if (psm.patterns.count(number)) psm.lost["patterns given twice"] += 1;
    psm.patterns[number] = std::move(pattern);
    return true;
}

// The song list: panning, volumes, speed, tempo and the orders. An entry the format does not have
// ends it, keeping what came before.
void readSongList(Span c, Psm& psm) {
    c.skip(2);
    auto stop = [&psm](int op) { psm.warning = "Unknown song entry " + std::to_string(op) + ": the song list ends there."; };
    while (c.has(1)) {
        const int op = c.u8();
        static const std::map<int, int> sizes = {{1, 4}, {2, 4}, {3, 3},  {4, 2},  {5, 2}, {6, 1},
                                                 {7, 1}, {8, 1}, {12, 6}, {13, 3}, {14, 2}};
        if (op == 0) return;
        const auto size = sizes.find(op);
        if (size == sizes.end() || !c.has(size->second)) return stop(op);
        const int64_t next = c.pos() + size->second;
        switch (op) {
        case 1: {
            const int n = patternNumber(c.text(4));
            if (n < 0)
                psm.lost["orders without a pattern"] += 1;
            else if (psm.orders.size() >= kMaxS3mOrders - 1)
                psm.lost["orders past 255"] += 1;
            else
                psm.orders.push_back(n);
            break;
        }
        case 5: {  // a channel's type without its panning
            const int ch = c.u8(), type = c.u8();
            if (ch < kMaxS3mChannels) psm.channel[static_cast<size_t>(ch)].surround = type == 2;
            if (ch < kMaxS3mChannels && type == 4) psm.channel[static_cast<size_t>(ch)].pan = 128;
            break;
        }
        case 7: psm.speed = c.u8(); break;
        case 8: psm.tempo = c.u8(); break;
        case 13: {
            const int ch = c.u8(), pan = c.u8(), type = c.u8();
            if (ch >= kMaxS3mChannels) break;
            Channel& x = psm.channel[static_cast<size_t>(ch)];
            x.surround = type == 2;
            if (type == 0) x.pan = pan ^ 128;
            if (type == 2 || type == 4) x.pan = 128;
            break;
        }
        case 14: {
            const int ch = c.u8(), volume = c.u8();
            if (ch < kMaxS3mChannels) psm.channel[static_cast<size_t>(ch)].volume = volume / 4 + 1;
            break;
        }
        default: break;  // the sample map, play ranges, jumps, transposes: nothing an S3M plays
        }
        c.skip(next - c.pos());
    }
}

bool readSong(Span c, Psm& psm) {
    if (!c.has(11)) return false;
    c.skip(9);
    if (c.u8() != 1) return false;  // packed songs
    psm.channels = c.u8();
    if (psm.channels == 0 || psm.channels > kMaxS3mChannels) return false;
    while (c.pos() < c.end()) {
        if (!c.has(8)) return false;
        const std::string id = c.text(4);
        const uint32_t size = c.u32();
        if (!c.has(size)) return false;
        Span sub = c.take(size);
        if (id == "OPLH") readSongList(sub, psm);
    }
    return true;
}

bool readSample(Span c, Psm& psm) {
    if (!c.has(96)) return false;
    Sample s;
    const int64_t head = c.pos();
    s.flags = c.u8();
    s.fileName = c.bytes(8);
    c.skip(4);
    s.name = c.bytes(33);
    c.skip(6);
    const int number = c.u16();
    s.length = c.u32(), s.loopStart = c.u32(), s.loopEnd = c.u32();
    c.skip(2);
    s.volume = c.u8();
    c.skip(4);
    s.c5 = c.u32();
    s.data = head + 96;
    if (number > kMaxS3mInstrument || s.length > static_cast<uint64_t>(c.end() - s.data)) return false;
    if (psm.samples.count(number)) psm.lost["samples given twice"] += 1;
    psm.samples[number] = s;
    return true;
}

bool readPsm(ByteFile& in, Psm& psm) {
    Span file(in, 0, in.length());
    if (!file.has(12) || file.text(4) != "PSM ") return false;
    const uint32_t size = file.u32();
    if (file.text(4) != "FILE" || size > static_cast<uint64_t>(in.length() - 12)) return false;
    bool format = false, song = false;
    Span c(in, 12, 12 + int64_t{size});
    while (c.pos() < c.end()) {
        if (!c.has(8)) return false;
        const std::string id = c.text(4);
        const uint32_t chunkSize = c.u32();
        if (!c.has(chunkSize)) return false;  // a chunk past the end
        Span body = c.take(chunkSize);
        if (id == "SDFT") {
            if (chunkSize != 8 || body.text(8) != "MAINSONG") return false;
            format = true;
        } else if (id == "TITL") {
            psm.title = body.bytes(std::min<int64_t>(chunkSize, 28));
        } else if (id == "PBOD") {
            // A pattern is read a byte at a time: from its chunk in memory, read in one piece.
            const Bytes chunk = body.bytes(chunkSize);
            if (!readPattern(Span(chunk), psm)) return false;
        } else if (id == "SONG") {
            if (song)
                psm.lost["songs after the first"] += 1;
            else if (!readSong(body, psm))
                return false;
            song = true;
        } else if (id == "DSMP") {
            if (!readSample(body, psm)) return false;
        }
    }
    return format && song;
}

// One S3M entry: channel byte flags, note and instrument, volume, command and parameter.
void appendEntry(Bytes& out, int channel, int note, int instrument, int volume, int command, int param) {
    uint8_t b = static_cast<uint8_t>(channel);
    if (note >= 0) b |= 32;
    if (volume >= 0) b |= 64;
    if (command >= 0) b |= 128;
    out.push_back(b);
    if (note >= 0) out.insert(out.end(), {static_cast<uint8_t>(note), static_cast<uint8_t>(instrument)});
    if (volume >= 0) out.push_back(static_cast<uint8_t>(volume));
    if (command >= 0) out.insert(out.end(), {static_cast<uint8_t>(command), static_cast<uint8_t>(param)});
}

// A pattern packed as S3M rows, with its length word. A pattern shorter than 64 rows ends with a
// pattern break on its last row, so it plays as long as before.
Bytes packPattern(const Pattern& p, int channels, std::map<std::string, int>& lost) {
    size_t entries = 0;
    for (const std::vector<Entry>& row : p.rows) entries += row.size();
    // The length word first, set at the end; an entry takes 6 bytes at most.
    Bytes rows(2);
    rows.reserve(2 + 6 * (entries + p.rows.size()) + kS3mRows);
    for (size_t r = 0; r < kS3mRows; ++r) {
        if (r < p.rows.size()) {
            std::array<bool, kMaxS3mChannels> hasCommand{};
            bool jumps = false;
            for (const Entry& e : p.rows[r]) {
                int channel = e.channel;
                if (channel >= channels) {
                    lost["entries past the last channel, moved to it"] += 1;
                    channel = channels - 1;
                }
                int note = -1, instrument = 0, volume = -1, command = -1, param = 0;
                if (e.flags & (kNoteFlag | kInstrumentFlag)) {
                    note = 255;
                    if (e.flags & kNoteFlag) {
                        // A note byte as it stands (octave and semitone, both formats); 255, which
                        // the player takes for a cut, becomes the S3M's cut.
                        note = e.note == 255 ? 254 : e.note;
                    }
                    if (e.flags & kInstrumentFlag) instrument = (e.instrument + 1) & 0xFF;
                }
                if (e.flags & kVolumeFlag) volume = (std::min<int>(e.volume, 127) + 1) / 2;
                if (e.flags & kCommandFlag) {
                    if (e.command == 0) {  // no effect; its parameter as the conversion to PSM had it
                        command = 0, param = e.param % 2 == 0 ? e.param / 2 : e.param;
                    } else if (auto s = s3mCommandFor(e.command, e.param, e.extra)) {
                        command = s->command, param = s->param;
                        hasCommand[static_cast<size_t>(channel)] = true;
                        jumps = jumps || e.command == kPsmPatternBreak || e.command == kPsmPositionJump;
                    } else {
                        lost["commands an S3M does not have"] += 1;
                    }
                }
                if (note < 0 && volume < 0 && command < 0) continue;
                appendEntry(rows, channel, note, instrument, volume, command, param);
            }
            if (r + 1 == p.rows.size() && r + 1 < kS3mRows && !jumps) {
                const auto free = std::find(hasCommand.begin(), hasCommand.begin() + channels, false);
                if (free == hasCommand.begin() + channels)
                    lost["short patterns played to 64 rows"] += 1;
                else
                    appendEntry(rows, static_cast<int>(free - hasCommand.begin()), -1, 0, -1, 3, 0);
            }
        }
        rows.push_back(0);
    }
    putU16(rows.data(), static_cast<uint32_t>(rows.size()));
    return rows;
}

int64_t align16(int64_t v) { return (v + 15) / 16 * 16; }

// The S3M in memory, or nullptr when the song does not fit its 16-bit pattern pointers and lengths
// or its 24-bit sample pointers.
std::unique_ptr<ByteFile> writeS3m(ByteFile& in, Psm& psm) {
    const int channels = psm.channels;
    int patternCount = psm.patterns.empty() ? 0 : psm.patterns.rbegin()->first + 1;
    for (int o : psm.orders)
        if (o <= kMaxS3mPattern) patternCount = std::max(patternCount, o + 1);
    patternCount = std::max(patternCount, 1);
    const int instrumentCount = psm.samples.empty() ? 0 : psm.samples.rbegin()->first + 1;
    std::vector<uint8_t> orders;
    for (int o : psm.orders) orders.push_back(static_cast<uint8_t>(o > kMaxS3mPattern && o != kOrderMarker ? kOrderEnd : o));
    orders.push_back(kOrderEnd);
    if (orders.size() % 2) orders.push_back(kOrderEnd);

    // Panning: left and right channels as the channel settings place them, any other panning in the
    // default panning table; a song with every channel in the middle is a mono song.
    bool mono = true;
    for (int c = 0; c < channels; ++c) mono = mono && psm.channel[static_cast<size_t>(c)].pan == 128;
    Bytes settings(32, 255), panning(32, 0x08);
    std::array<int, 2> sideCount{};
    for (int c = 0; c < channels; ++c) {
        const Channel& x = psm.channel[static_cast<size_t>(c)];
        const int nibble = (x.pan * 15 + 128) / 256;
        const int right = mono ? c % 2 : nibble >= 8;
        settings[static_cast<size_t>(c)] = static_cast<uint8_t>(8 * right + sideCount[static_cast<size_t>(right)]++ % 8);
        if (x.surround) psm.lost["surround channels, in the middle"] += 1;
        if (!mono && x.pan != (right ? 204 : 51)) panning[static_cast<size_t>(c)] = static_cast<uint8_t>(0x20 | nibble);
        if (x.volume != psm.channel[0].volume) psm.lost["channel volumes other than the first"] += 1;
    }

    const int64_t pointers = 96 + static_cast<int64_t>(orders.size());
    const int64_t headers = align16(pointers + 2 * (instrumentCount + patternCount) + 32);
    constexpr int64_t kHeaderStep = 96;  // 80 bytes and a byte for the 33rd byte of the PSM's sample name
    int64_t at = headers + kHeaderStep * instrumentCount;
    std::vector<int64_t> patternAt;
    std::vector<Bytes> packed;
    for (int p = 0; p < patternCount; ++p) {
        const auto found = psm.patterns.find(p);
        packed.push_back(packPattern(found == psm.patterns.end() ? Pattern{} : found->second, channels, psm.lost));
        if (packed.back().size() > 0xFFFF || at / 16 > 0xFFFF) return nullptr;
        patternAt.push_back(at);
        at = align16(at + static_cast<int64_t>(packed.back().size()));
    }

    // The whole size first, so the module is made in one buffer instead of one that grows.
    int64_t size = align16(at);
    for (const auto& [number, s] : psm.samples) size = align16(size + s.length);
    Bytes space;
    space.reserve(static_cast<size_t>(size));
    std::unique_ptr<ByteFile> module = ByteFile::memory(std::move(space));
    ByteFile& out = *module;

    Bytes head(96, 0);
    std::copy(psm.title.begin(), psm.title.end(), head.begin());
    head[28] = 0x1A, head[29] = 16;
    putU16(&head[32], static_cast<uint32_t>(orders.size()));
    putU16(&head[34], static_cast<uint32_t>(instrumentCount));
    putU16(&head[36], static_cast<uint32_t>(patternCount));
    putU16(&head[40], 0x1320);  // as Scream Tracker 3.20 saves it
    putU16(&head[42], 2);       // unsigned samples
    std::copy_n("SCRM", 4, head.begin() + 44);
    head[48] = static_cast<uint8_t>(std::clamp(psm.channel[0].volume, 0, 64));
    head[49] = psm.speed, head[50] = psm.tempo;
    head[51] = mono ? 66 : 0x80 | 48;  // a mono song plays at 8/11 of its master volume: 66 plays as 48
    head[52] = 16, head[53] = 252;     // a default panning table follows the pointers
    std::copy(settings.begin(), settings.end(), head.begin() + 64);
    head.insert(head.end(), orders.begin(), orders.end());
    for (int i = 0; i < instrumentCount; ++i) appendU16(head, static_cast<uint32_t>((headers + kHeaderStep * i) / 16));
    for (int p = 0; p < patternCount; ++p) appendU16(head, static_cast<uint32_t>(patternAt[static_cast<size_t>(p)] / 16));
    head.insert(head.end(), panning.begin(), panning.end());
    out.write(0, head);
    for (int p = 0; p < patternCount; ++p) out.write(patternAt[static_cast<size_t>(p)], packed[static_cast<size_t>(p)]);

    int64_t data = align16(at);
    for (int i = 0; i < instrumentCount; ++i) {
        Bytes h(kHeaderStep, 0);
        const auto found = psm.samples.find(i);
        const int64_t where = headers + kHeaderStep * i;
        if (found == psm.samples.end()) {
            out.write(where, Bytes(80, 0));
            continue;
        }
        const Sample& s = found->second;
        h[0] = 1;
        for (size_t k = 0; k < 8 && s.fileName[k] != ' ' && s.fileName[k] != 0; ++k) h[1 + k] = s.fileName[k];
        if (data / 16 > 0xFFFFFF) return nullptr;
        const uint32_t pointer = static_cast<uint32_t>(data / 16);
        h[13] = static_cast<uint8_t>(pointer >> 16);
        putU16(&h[14], pointer & 0xFFFF);
        // The player plays a loop to its end + 1 and never past the sample.
        const uint32_t loopEnd = std::min(s.loopEnd == 0 ? 0 : s.loopEnd + 1, s.length);
        putU32(&h[16], s.length);
        putU32(&h[20], std::min(s.loopStart, loopEnd));
        putU32(&h[24], loopEnd);
        h[28] = static_cast<uint8_t>(std::min((s.volume + 1) / 2, 64));
        h[31] = s.flags & 0x80 ? 1 : 0;
        putU32(&h[32], s.c5);
        if (s.length > 0) h[40] = 1;  // the sample memory address Scream Tracker gives a used sample
        std::copy_n(s.name.begin(), 28, h.begin() + 48);
        std::copy_n("SCRS", 4, h.begin() + 76);
        h[80] = s.name[32];
        out.write(where, h);
        // The delta-coded bytes back to unsigned ones, in pieces.
        uint8_t prev = 128;
        for (int64_t done = 0; done < s.length; done += kSamplePieceSize) {
            const int64_t n = std::min<int64_t>(kSamplePieceSize, s.length - done);
            Bytes piece = in.read(s.data + done, n);
            for (uint8_t& b : piece) b = prev = static_cast<uint8_t>(prev + b);
            out.write(data + done, piece);
        }
        data = align16(data + s.length);
    }
    if (out.length() < data) out.write(data - 1, Bytes{0});
    return module;
}

}  // namespace

void convertPsmToS3m(RunState& st) {
    st.con.line("Exporting music...");
    ByteFile& in = st.slot(kGameSlot);
    Psm psm;
    // The whole module is made in memory first: nothing is written for a file that is refused.
    std::unique_ptr<ByteFile> s3m;
    if (!readPsm(in, psm) || !(s3m = writeS3m(in, psm))) {
        st.close(kGameSlot);
        st.con.line("File not a recognized PSM module!");
        endProgram(kEndError);
    }
    if (!psm.warning.empty()) st.con.line(psm.warning);
    // Written beside the PSM under a temporary name; it replaces an older S3M at a normal end.
    ByteFile& out = st.createGameOutput(st.InputPath.substr(0, st.InputPath.size() - 3) + "S3M", kOutSlot);
    out.write(0, *s3m->memoryContent());
    st.closeAll();
    std::string summary;
    for (const auto& [what, n] : psm.lost) summary += (summary.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    if (!summary.empty()) st.con.line("Not carried into the S3M: " + summary + ".");
}

}  // namespace qx
