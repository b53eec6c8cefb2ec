#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run/console.h"
#include "run/le.h"
#include "run/span.h"
#include "run/state.h"
#include "run/text.h"
#include "sound_music/psm.h"
#include "sound_music/psm_commands.h"
#include "sound_music/s3m.h"

namespace qx {

namespace {

constexpr uint8_t kNoteFlag = 0x80, kInstrumentFlag = 0x40, kVolumeFlag = 0x20, kCommandFlag = 0x10;
constexpr int kMaxS3mChannels = kS3mChannelSlots, kMaxS3mOrders = 256, kMaxS3mPattern = 253, kMaxS3mInstrument = 254;

struct Entry {
    uint8_t flags = 0, channel = 0, note = 0, instrument = 0, volume = 0, command = 0, param = 0;
    std::array<uint8_t, 2> extra{};
};

// A pattern's entries in one list, row after row; rowEnd[r] is where row r ends in it.
struct Pattern {
    std::vector<Entry> entries;
    std::vector<uint32_t> rowEnd;
    size_t rows() const { return rowEnd.size(); }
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
    pattern.entries.reserve(static_cast<size_t>(c.left()) / 3);  // every entry takes three bytes or more
    pattern.rowEnd.reserve(static_cast<size_t>(std::min(rowCount, kS3mRows)));
    for (int r = 0; r < rowCount; ++r) {
        if (!c.has(2)) return false;
        const int rowSize = c.u16();
        if (rowSize < 2 || !c.has(rowSize - 2)) return false;  // a row past its pattern's chunk
        Span row = c.take(rowSize - 2);
        const size_t rowStart = pattern.entries.size();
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
            pattern.entries.push_back(e);
        }
        if (r < kS3mRows) {
            pattern.rowEnd.push_back(static_cast<uint32_t>(pattern.entries.size()));
        } else {
            pattern.entries.resize(rowStart);
            psm.lost["rows past 64"] += 1;
        }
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
    if (note >= 0) b |= kS3mEntryNote;
    if (volume >= 0) b |= kS3mEntryVolume;
    if (command >= 0) b |= kS3mEntryCommand;
    out.push_back(b);
    if (note >= 0) out.insert(out.end(), {static_cast<uint8_t>(note), static_cast<uint8_t>(instrument)});
    if (volume >= 0) out.push_back(static_cast<uint8_t>(volume));
    if (command >= 0) out.insert(out.end(), {static_cast<uint8_t>(command), static_cast<uint8_t>(param)});
}

// A pattern packed as S3M rows, with its length word. A pattern shorter than 64 rows ends with a
// pattern break on its last row, so it plays as long as before.
Bytes packPattern(const Pattern& p, int channels, std::map<std::string, int>& lost) {
    // The length word first, set at the end; an entry takes 6 bytes at most.
    Bytes rows(2);
    rows.reserve(2 + 6 * (p.entries.size() + p.rows()) + kS3mRows);
    for (size_t r = 0; r < kS3mRows; ++r) {
        if (r < p.rows()) {
            std::array<bool, kMaxS3mChannels> hasCommand{};
            bool jumps = false;
            for (size_t k = r == 0 ? 0 : p.rowEnd[r - 1]; k < p.rowEnd[r]; ++k) {
                const Entry& e = p.entries[k];
                int channel = e.channel;
                if (channel >= channels) {
                    lost["entries past the last channel, moved to it"] += 1;
                    channel = channels - 1;
                }
                int note = -1, instrument = 0, volume = -1, command = -1, param = 0;
                if (e.flags & (kNoteFlag | kInstrumentFlag)) {
                    note = kS3mNoNote;
                    if (e.flags & kNoteFlag) {
                        // A note byte as it stands (octave and semitone, both formats); 255, which
                        // the player takes for a cut, becomes the S3M's cut.
                        note = e.note == 255 ? kS3mNoteCut : e.note;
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
            if (r + 1 == p.rows() && r + 1 < kS3mRows && !jumps) {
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

int64_t align16(int64_t v) { return (v + kS3mParagraph - 1) / kS3mParagraph * kS3mParagraph; }

constexpr int64_t kHeaderStep = 96;
constexpr int64_t kComparePiece = 1 << 16;  // an instrument header and a byte for the 33rd byte of the PSM's sample name

// Where the module's pieces stand, each on a 16-byte boundary: the header with the order list, the
// parapointers and the default panning; the instrument headers; the packed patterns; the sample data.
struct S3mPlan {
    int patternCount = 0, instrumentCount = 0;
    std::vector<uint8_t> orders;
    int64_t headers = 0;  // the first instrument header
    std::vector<int64_t> patternAt;
    std::vector<Bytes> packed;
    std::map<int, int64_t> dataAt;  // per sample
    int64_t size = 0;               // the whole module
    // Channels: left and right as the settings place them, any other panning in the default panning table.
    bool mono = true;
    Bytes settings = Bytes(kS3mChannelSlots, kS3mChannelUnused), panning = Bytes(kS3mChannelSlots, 0x08);
};

// The order list as the S3M has it: orders of patterns an S3M cannot number end the song there,
// then one end mark, and another to an even length.
std::vector<uint8_t> orderList(const Psm& psm) {
    std::vector<uint8_t> orders;
    for (int o : psm.orders)
        orders.push_back(static_cast<uint8_t>(o > kMaxS3mPattern && o != kS3mOrderMarker ? kS3mOrderEnd : o));
    orders.push_back(kS3mOrderEnd);
    if (orders.size() % 2) orders.push_back(kS3mOrderEnd);
    return orders;
}

// Panning: left and right channels as the channel settings place them, any other panning in the
// default panning table; a song with every channel in the middle is a mono song.
void planChannels(Psm& psm, S3mPlan& plan) {
    for (int c = 0; c < psm.channels; ++c) plan.mono = plan.mono && psm.channel[static_cast<size_t>(c)].pan == 128;
    std::array<int, 2> sideCount{};
    for (int c = 0; c < psm.channels; ++c) {
        const Channel& x = psm.channel[static_cast<size_t>(c)];
        const int nibble = (x.pan * 15 + 128) / 256;
        const int right = plan.mono ? c % 2 : nibble >= 8;
        plan.settings[static_cast<size_t>(c)] = static_cast<uint8_t>(8 * right + sideCount[static_cast<size_t>(right)]++ % 8);
        if (x.surround) psm.lost["surround channels, in the middle"] += 1;
        if (!plan.mono && x.pan != (right ? 204 : 51)) plan.panning[static_cast<size_t>(c)] = static_cast<uint8_t>(0x20 | nibble);
        if (x.volume != psm.channel[0].volume) psm.lost["channel volumes other than the first"] += 1;
    }
}

// The patterns packed and placed after the instrument headers, then the samples' data; false when
// the song does not fit the 16-bit pattern pointers and lengths or the 24-bit sample pointers.
bool planPieces(Psm& psm, S3mPlan& plan) {
    const int64_t pointers = kS3mHeaderSize + static_cast<int64_t>(plan.orders.size());
    plan.headers = align16(pointers + 2 * (plan.instrumentCount + plan.patternCount) + kS3mChannelSlots);
    int64_t at = plan.headers + kHeaderStep * plan.instrumentCount;
    for (int p = 0; p < plan.patternCount; ++p) {
        const auto found = psm.patterns.find(p);
        plan.packed.push_back(packPattern(found == psm.patterns.end() ? Pattern{} : found->second, psm.channels, psm.lost));
        if (plan.packed.back().size() > 0xFFFF || at / kS3mParagraph > 0xFFFF) return false;
        plan.patternAt.push_back(at);
        at = align16(at + static_cast<int64_t>(plan.packed.back().size()));
    }
    at = align16(at);
    for (const auto& [number, s] : psm.samples) {
        if (number >= plan.instrumentCount) continue;
        if (at / kS3mParagraph > 0xFFFFFF) return false;
        plan.dataAt[number] = at;
        at = align16(at + s.length);
    }
    plan.size = at;
    return true;
}

// The header, the order list, the parapointers and the default panning.
Bytes moduleHead(const Psm& psm, const S3mPlan& plan) {
    S3mHeader h{};
    std::copy(psm.title.begin(), psm.title.end(), h.title);
    h.endOfText = 0x1A;
    h.fileType = 16;
    h.orderCount = static_cast<int16_t>(plan.orders.size());
    h.instrumentCount = static_cast<int16_t>(plan.instrumentCount);
    h.patternCount = static_cast<int16_t>(plan.patternCount);
    h.version = 0x1320;  // as Scream Tracker 3.20 saves it
    h.sampleFormat = kS3mUnsignedSamples;
    std::copy_n("SCRM", 4, h.signature);
    h.globalVolume = static_cast<uint8_t>(std::clamp(psm.channel[0].volume, 0, 64));
    h.speed = psm.speed, h.tempo = psm.tempo;
    h.masterVolume = plan.mono ? 66 : 0x80 | 48;  // a mono song plays at 8/11 of its master volume: 66 plays as 48
    h.ultraClickRemoval = 16;
    h.panningTable = kS3mPanningTablePresent;
    std::copy(plan.settings.begin(), plan.settings.end(), h.channelSettings);
    Bytes head(kS3mHeaderSize);
    std::memcpy(head.data(), &h, sizeof h);
    head.insert(head.end(), plan.orders.begin(), plan.orders.end());
    for (int i = 0; i < plan.instrumentCount; ++i)
        appendU16(head, static_cast<uint32_t>((plan.headers + kHeaderStep * i) / kS3mParagraph));
    for (const int64_t at : plan.patternAt) appendU16(head, static_cast<uint32_t>(at / kS3mParagraph));
    head.insert(head.end(), plan.panning.begin(), plan.panning.end());
    return head;
}

// A sample's instrument header, and after it the 33rd byte of its PSM name.
Bytes instrumentHead(const Sample& s, int64_t dataAt) {
    S3mInstrument h{};
    h.type = kS3mTypeSample;
    for (size_t k = 0; k < 8 && s.fileName[k] != ' ' && s.fileName[k] != 0; ++k) h.fileName[k] = static_cast<char>(s.fileName[k]);
    const uint32_t pointer = static_cast<uint32_t>(dataAt / kS3mParagraph);
    h.dataHigh = static_cast<uint8_t>(pointer >> 16);
    h.dataLow = static_cast<uint16_t>(pointer & 0xFFFF);
    // The player plays a loop to its end + 1 and never past the sample.
    const uint32_t loopEnd = std::min(s.loopEnd == 0 ? 0 : s.loopEnd + 1, s.length);
    h.length = s.length;
    h.loopStart = std::min(s.loopStart, loopEnd);
    h.loopEnd = loopEnd;
    h.volume = static_cast<uint8_t>(std::min((s.volume + 1) / 2, 64));
    h.flags = s.flags & 0x80 ? kS3mFlagLoop : 0;
    h.c2Speed = s.c5;
    if (s.length > 0) h.gusAddress = 1;  // the sample memory address Scream Tracker gives a used sample
    std::copy_n(s.name.begin(), sizeof h.name, h.name);
    std::copy_n("SCRS", 4, h.signature);
    Bytes head(kHeaderStep, 0);
    std::memcpy(head.data(), &h, sizeof h);
    head[kS3mInstrumentSize] = s.name[32];
    return head;
}

// Every instrument's header: a sample's, or 80 zeros for a number the PSM has no sample of.
void writeInstruments(ByteFile& out, const Psm& psm, const S3mPlan& plan) {
    for (int i = 0; i < plan.instrumentCount; ++i) {
        const int64_t where = plan.headers + kHeaderStep * i;
        const auto found = psm.samples.find(i);
        out.write(where,
                  found == psm.samples.end() ? Bytes(kS3mInstrumentSize, 0) : instrumentHead(found->second, plan.dataAt.at(i)));
    }
}

void writePatterns(ByteFile& out, const S3mPlan& plan) {
    for (size_t p = 0; p < plan.packed.size(); ++p) out.write(plan.patternAt[p], plan.packed[p]);
}

// The delta-coded bytes back to unsigned ones, in pieces; the module padded to its last boundary.
void writeSamples(ByteFile& in, ByteFile& out, const Psm& psm, const S3mPlan& plan) {
    for (const auto& [number, data] : plan.dataAt) {
        const Sample& s = psm.samples.at(number);
        uint8_t prev = 128;
        for (int64_t done = 0; done < s.length; done += kSamplePieceSize) {
            const int64_t n = std::min<int64_t>(kSamplePieceSize, s.length - done);
            Bytes piece = in.read(s.data + done, n);
            for (uint8_t& b : piece) b = prev = static_cast<uint8_t>(prev + b);
            out.write(data + done, piece);
        }
    }
    if (out.length() < plan.size) out.write(plan.size - 1, Bytes{0});
}

// The S3M in memory, or nullptr when the song does not fit its 16-bit pattern pointers and lengths
// or its 24-bit sample pointers.
std::unique_ptr<ByteFile> writeS3m(ByteFile& in, Psm& psm) {
    S3mPlan plan;
    plan.patternCount = psm.patterns.empty() ? 0 : psm.patterns.rbegin()->first + 1;
    for (int o : psm.orders)
        if (o <= kMaxS3mPattern) plan.patternCount = std::max(plan.patternCount, o + 1);
    plan.patternCount = std::max(plan.patternCount, 1);
    plan.instrumentCount = psm.samples.empty() ? 0 : psm.samples.rbegin()->first + 1;
    plan.orders = orderList(psm);
    planChannels(psm, plan);
    if (!planPieces(psm, plan)) return nullptr;

    // The whole size first, so the module is made in one buffer instead of one that grows.
    Bytes space;
    space.reserve(static_cast<size_t>(plan.size));
    std::unique_ptr<ByteFile> module = ByteFile::memory(std::move(space));
    module->write(0, moduleHead(psm, plan));
    writeInstruments(*module, psm, plan);
    writePatterns(*module, plan);
    writeSamples(in, *module, psm, plan);
    return module;
}

// Whether the file under that name holds exactly these bytes (read a piece at a time, never more
// of it than there are bytes to compare).
bool holdsExactly(RunState& st, const std::string& name, const Bytes& bytes) {
    const int64_t size = static_cast<int64_t>(bytes.size());
    if (st.fs.fileLength(name) != size) return false;
    st.putInSlot(kSpillSlot, ByteFile::host(st.fs.resolve(name), HostFile::Mode::Read));
    ByteFile& f = st.slot(kSpillSlot);
    bool same = true;
    for (int64_t at = 0; same && at < size; at += kComparePiece) {
        const Bytes piece = f.read(at, std::min(kComparePiece, size - at));
        same = std::equal(piece.begin(), piece.end(), bytes.begin() + at);
    }
    st.close(kSpillSlot);
    return same;
}

// An S3M standing under the name (in any letter case) that is not what this conversion writes is
// the modder's own, or an edit of an older conversion: it is replaced only when the user says so.
// Declined, or with no answer, nothing is written.
void confirmReplacing(RunState& st, const std::string& name, const Bytes& module) {
    if (st.planOnly || !st.fs.fileLength(name) || holdsExactly(st, name, module)) return;
    const std::string host = st.fs.resolve(name);
    const std::string shown = shownName(host.substr(host.find_last_of("/\\") + 1));  // as the folder spells it
    st.con.line(shown + " is already there and differs from the S3M this PSM converts to.");
    if (upperCase(st.con.ask("Replace it (what it holds is lost), Y/N")) == "Y") return;
    st.con.line(shown + " was kept; nothing was written.");
    endProgram(kEndError);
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
    const std::string name = st.besideInput(st.InputPath.substr(0, st.InputPath.size() - 3) + "S3M");
    confirmReplacing(st, name, *s3m->memoryContent());
    // Written beside the PSM under a temporary name; it replaces an older S3M at a normal end.
    ByteFile& out = st.createGameOutput(name, kOutSlot);
    out.write(0, *s3m->memoryContent());
    st.closeAll();
    std::string summary;
    for (const auto& [what, n] : psm.lost) summary += (summary.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    if (!summary.empty()) st.con.line("Not carried into the S3M: " + summary + ".");
}

}  // namespace qx
