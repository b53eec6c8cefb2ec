#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "run/console.h"
#include "run/le.h"
#include "run/file_errors.h"
#include "run/span.h"
#include "run/state.h"
#include "run/text.h"
#include "sound_music/psm.h"
#include "sound_music/psm_commands.h"
#include "sound_music/s3m.h"

namespace qx {

namespace {

// S3M note bytes and PSM entry flags.
constexpr uint8_t kNoInstrument = 255;  // note 254, a note cut, stays as it is
constexpr uint8_t kEntryNote = 0xC0, kEntryVolume = 0x20, kEntryCommand = 0x10;
constexpr uint8_t kPsmLoop = 0x80;
// The PSM's sample name: the instrument's name, its "SCRS" and the byte after its header (where this
// program's S3M writer keeps the name's 33rd byte).
constexpr int64_t kPsmNameSize = 33;

// The module's header, the places of its instruments and patterns (16 * their parapointers; a
// pattern at 0 is an empty one), and its default panning table.
struct S3mModule {
    S3mHeader head{};
    std::vector<int64_t> instruments, patterns;
    Bytes panning;  // 32 bytes after the parapointers, read whether the header gives them or not
};

S3mInstrument instrumentAt(ByteFile& in, int64_t at) {
    S3mInstrument ins;
    in.read(at, reinterpret_cast<uint8_t*>(&ins), kS3mInstrumentSize);
    return ins;
}

int64_t dataPointer(const S3mInstrument& ins) { return int64_t{ins.dataHigh} << 16 | ins.dataLow; }

// The rows of a pattern as a reader of their own: the most 64 rows can hold after its length word,
// so that stray bytes without row ends cannot make every pattern read the rest of the module.
Span patternRows(ByteFile& in, int64_t at) { return Span(in, at + 2, at + 2 + kS3mMaxPackedPattern); }

void appendText(Bytes& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

void appendChunkHead(Bytes& out, const char* id, uint32_t size) {
    appendText(out, id);
    appendU32(out, size);
}

// What the commands of the module lost on the way: per S3M letter, the commands the PSM cannot
// play, and the pattern breaks to a row other than 0 (the PSM player breaks to row 0).
struct Losses {
    std::array<int, 28> dropped{};  // 27: command bytes past Z, which trackers show as unknown
    int breaksToRow0 = 0;
    // Per channel, the last portamento parameter other than 0: E00 and F00 continue with it, which
    // the PSM cannot say, so it is written out (patterns in the module's order).
    std::array<uint8_t, 32> lastSlide{};
    int masterVolume = 0;  // a louder master volume than full level, which is played at full level
    int instrumentsWithoutNote = 0;
};

// The converted command, or nothing for a command the PSM player cannot play. Command 0 carries no
// effect; its parameter is kept as the game's converter wrote it.
std::optional<PsmCommand> convertCommand(uint8_t channel, uint8_t command, uint8_t p, Losses& losses) {
    if (command == 0) return PsmCommand{0, p < 128 ? static_cast<uint8_t>(p * 2) : p, {}, 0};
    if (command > 26) {
        ++losses.dropped[27];
        return std::nullopt;
    }
    if (command == 5 || command == 6) {  // E, F
        uint8_t& last = losses.lastSlide[channel];
        if (p == 0)
            p = last;
        else
            last = p;
    }
    auto converted = psmCommandFor({command, p});
    if (!converted)
        ++losses.dropped[command];
    else if (converted->command == kPsmPatternBreak && p != 0)
        ++losses.breaksToRow0;
    return converted;
}

// The 64 rows of one pattern appended to rows (the body of a "PBOD" chunk after its id); widens
// channels to cover every channel an entry is written for. Entries on a channel the module marks
// unused are never played by a tracker (they are often stray bytes) and are left out. Each row is
// written in place after its length word, which is filled in when the row ends.
void convertPattern(ByteFile& in, int64_t offset, const std::array<bool, 32>& unused, int& channels, Losses& losses,
                    Bytes& rows) {
    Span c = patternRows(in, offset);
    for (int row = 0; row < kS3mRows; ++row) {
        const size_t lengthAt = rows.size();
        rows.push_back(0);
        rows.push_back(0);
        while (offset != 0 && c.has(1)) {  // parapointer 0: an empty pattern
            const uint8_t b = c.u8();
            if (b == 0) break;
            const uint8_t channel = b & kS3mEntryChannel;
            uint8_t flag = 0;
            std::array<uint8_t, 7> fields;  // note, instrument, volume, command, parameter, 2 extra
            size_t count = 0;
            if (b & kS3mEntryNote) {
                const uint8_t n = c.u8(), i = c.u8();
                // A note plays with instrument i - 1; a note cut stays a cut; an instrument without a
                // note is dropped, as one flag announces both bytes.
                const uint8_t instrument = i >= 1 && i <= 128 ? static_cast<uint8_t>(i - 1) : kNoInstrument;
                if (n != kS3mNoNote) {
                    flag |= kEntryNote;
                    fields[count++] = n;
                    fields[count++] = instrument;
                } else if (i != 0 && !unused[channel]) {
                    ++losses.instrumentsWithoutNote;
                }
            }
            if (b & kS3mEntryVolume) {
                flag |= kEntryVolume;
                fields[count++] = static_cast<uint8_t>(std::min(2 * c.u8(), 127));
            }
            if (b & kS3mEntryCommand) {
                const uint8_t command = c.u8(), p = c.u8();
                if (unused[channel]) continue;
                if (auto converted = convertCommand(channel, command, p, losses)) {
                    flag |= kEntryCommand;
                    fields[count++] = converted->command;
                    fields[count++] = converted->param;
                    for (int e = 0; e < converted->extraCount; ++e) fields[count++] = converted->extra[static_cast<size_t>(e)];
                }
            }
            if (flag == 0 || unused[channel]) continue;
            channels = std::max(channels, channel + 1);
            rows.push_back(flag);
            rows.push_back(channel);
            for (size_t k = 0; k < count; ++k) rows.push_back(fields[k]);
        }
        putU16(rows.data() + lengthAt, static_cast<uint32_t>(rows.size() - lengthAt));
    }
}

// The packed bytes the conversion reads of a pattern after its length word: its 64 rows as they are
// read above, whatever the length word says.
int64_t packedExtent(ByteFile& in, int64_t offset) {
    Span c = patternRows(in, offset);
    for (int row = 0; row < kS3mRows; ++row)
        while (c.has(1)) {
            const uint8_t b = c.u8();
            if (b == 0) break;
            c.skip((b & kS3mEntryNote ? 2 : 0) + (b & kS3mEntryVolume ? 1 : 0) + (b & kS3mEntryCommand ? 2 : 0));
        }
    return std::min(c.pos(), c.end()) - (offset + 2);
}

// The panning of channel slot c as the module places it, 0 (left) to 256 (right): left or right
// by its channel setting, in the middle for a mono module or an Adlib channel, or the module's
// own default panning where it gives one.
int channelPanning(const S3mModule& m, int c) {
    const uint8_t setting = m.head.channelSettings[c];
    const uint8_t type = setting & 0x7F;
    const bool stereo = m.head.masterVolume & 0x80;
    int pan = 128;
    if (stereo && setting != kS3mChannelUnused && type < 16) pan = type & 8 ? 204 : 51;
    if (m.head.panningTable == kS3mPanningTablePresent) {
        const uint8_t own = m.panning[static_cast<size_t>(c)];
        if (own & 0x20) pan = ((own & 15) * 256 + 8) / 15;
    }
    return pan;
}

// The module's level as a channel volume, 0 to 64: its global volume and its master volume, which
// tracker players take as 48 for full level (a mono module plays at 8/11 of it). A louder master
// volume than that cannot be carried: the channel volume stops at 64.
int channelVolume(const S3mHeader& head, Losses& losses) {
    int global = std::min<int>(head.globalVolume, 64);
    if (global == 0 && head.version < 0x1320) global = 64;  // older trackers left it 0 for full
    const uint8_t master = head.masterVolume;
    int preAmp = master & 0x7F;
    if (preAmp == 0) preAmp = 48;
    preAmp = std::max(preAmp, 16);
    if (preAmp > 48) losses.masterVolume = preAmp;
    double level = preAmp / 48.0 * global;
    if (!(master & 0x80)) level = level * 8 / 11;
    return std::clamp(static_cast<int>(level + 0.5), 0, 64);
}

Bytes songChunk(const S3mModule& m, const std::vector<uint8_t>& orders, int channels, const CalendarDate& date, Losses& losses) {
    const int patternCount = static_cast<int>(m.patterns.size()), instrumentCount = static_cast<int>(m.instruments.size());
    Bytes oplh;
    appendU16(oplh, static_cast<uint32_t>(orders.size() + 13));
    appendU16(oplh, 12);  // the sample map: 12, 255, 256, 0
    appendU16(oplh, 255);
    appendU16(oplh, 256);
    oplh.push_back(0);
    for (int c = 0; c < channels; ++c) {  // channel panning: the byte is the panning with its top bit flipped
        const int pan = std::min(channelPanning(m, c), 255);
        oplh.insert(oplh.end(), {13, static_cast<uint8_t>(c), static_cast<uint8_t>(pan ^ 128), 0});
    }
    // Channel volumes, read as (byte / 4) + 1: given only when the module plays below full level.
    if (const int volume = channelVolume(m.head, losses); volume < 64)
        for (int c = 0; c < channels; ++c)
            oplh.insert(oplh.end(), {14, static_cast<uint8_t>(c), static_cast<uint8_t>(volume == 0 ? 0 : 4 * volume - 1)});
    oplh.insert(oplh.end(), {7, m.head.speed, 8, m.head.tempo});
    for (uint8_t order : orders) {
        oplh.push_back(1);
        appendText(oplh, psmPatternId(order));
    }
    oplh.insert(oplh.end(), {4, 3, 0, 0});

    Bytes body;
    appendText(body, "MAINSONG ");
    body.push_back(1);
    body.push_back(static_cast<uint8_t>(channels));
    auto two = [](int v) { return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10); };
    appendChunkHead(body, "DATE", 6);
    appendText(body, two(date.year % 100) + two(date.day) + two(date.month));
    appendChunkHead(body, "OPLH", static_cast<uint32_t>(oplh.size()));
    body.insert(body.end(), oplh.begin(), oplh.end());
    const uint32_t patt = static_cast<uint32_t>(4 * patternCount + 4);
    appendChunkHead(body, "PATT", patt);
    appendU32(body, patt);
    for (int p = 0; p < patternCount; ++p) appendText(body, psmPatternId(p));
    const uint32_t dsam = static_cast<uint32_t>(14 * instrumentCount + 4);
    appendChunkHead(body, "DSAM", dsam);
    appendU32(body, dsam);
    for (int u = 0; u < instrumentCount; ++u) {
        std::string name = "END     I" + std::to_string(u);
        name.resize(12, ' ');
        appendText(body, name);
        appendU16(body, static_cast<uint32_t>(u));
    }
    Bytes chunk;
    appendChunkHead(chunk, "SONG", static_cast<uint32_t>(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

// How many samples of an instrument the module holds: as many as its length says, as far as the file
// goes (of a 16-bit sample, its high bytes; of a stereo one, its left channel, which comes first).
int64_t heldSamples(ByteFile& in, const S3mInstrument& ins) {
    if (ins.type != kS3mTypeSample || dataPointer(ins) == 0) return 0;
    const int64_t bytesPerSample = ins.flags & kS3mFlag16Bit ? 2 : 1;
    const int64_t held = std::max<int64_t>(0, (in.length() - kS3mParagraph * dataPointer(ins)) / bytesPerSample);
    return std::clamp<int64_t>(static_cast<int32_t>(ins.length), 0, held);
}

// One instrument as a "DSMP" chunk: an 8-bit sample, delta coded in pieces.
void writeSample(ByteFile& in, ByteFile& out, const S3mHeader& module, int u, int64_t header) {
    const S3mInstrument ins = instrumentAt(in, header);
    const bool isSample = ins.type == kS3mTypeSample;
    const uint8_t flags = isSample ? ins.flags : 0;
    const int64_t bytesPerSample = flags & kS3mFlag16Bit ? 2 : 1;
    const int64_t data = kS3mParagraph * dataPointer(ins);
    const int64_t length = heldSamples(in, ins);
    const int64_t written = std::max<int64_t>(length, 1);  // an empty sample keeps one byte

    // Loop points inside the written sample; the player plays a loop up to its end + 1, so the end
    // is written one less. A loop cut to nothing is no loop.
    uint32_t loopStart = 0, loopEnd = 0;
    if (isSample) {
        loopEnd = static_cast<uint32_t>(std::min<int64_t>(ins.loopEnd, length));
        loopStart = std::min(ins.loopStart, loopEnd);
    }
    const bool loops = isSample && (flags & kS3mFlagLoop) && loopStart < loopEnd;
    Bytes head;
    appendChunkHead(head, "DSMP", static_cast<uint32_t>(written + 96));
    head.push_back(loops ? kPsmLoop : 0);
    appendText(head, "END     INS");
    head.push_back(static_cast<uint8_t>('0' + u % 10));
    Bytes name = in.read(header + offsetof(S3mInstrument, name), kPsmNameSize);
    head.insert(head.end(), name.begin(), name.end());
    head.insert(head.end(), {0, 0, 0, 0, 0x00, 0xFF});
    appendU16(head, static_cast<uint32_t>(u));
    appendU32(head, static_cast<uint32_t>(written));
    appendU32(head, loopStart);
    appendU32(head, loopEnd == 0 ? 0 : loopEnd - 1);
    appendU16(head, 0);
    // The player reads the volume byte as (byte + 1) / 2 of 64.
    const int volume = std::min<int>(ins.volume, 64);
    head.push_back(static_cast<uint8_t>(volume == 0 ? 0 : 2 * volume - 1));
    appendU32(head, 0);
    appendU32(head, ins.c2Speed);
    head.resize(kDsmpHeadSize, 0);
    out.append(head);

    // The sample format's low byte, as the conversion has always read it.
    const uint8_t toUnsigned = (module.sampleFormat & 0xFF) == kS3mSignedSamples ? 0x80 : 0x00;
    uint8_t prev = 128;
    Bytes raw, coded;
    for (int64_t done = 0; done < written; done += kSamplePieceSize) {
        const int64_t n = std::min<int64_t>(kSamplePieceSize, written - done);
        coded.assign(static_cast<size_t>(n), 0);
        raw = length > 0 ? in.read(data + done * bytesPerSample, n * bytesPerSample)
                         : Bytes(static_cast<size_t>(n * bytesPerSample), 0);
        for (int64_t k = 0; k < n; ++k) {
            uint8_t s = raw[static_cast<size_t>(k * bytesPerSample + bytesPerSample - 1)];
            if (length > 0) s ^= toUnsigned;
            coded[static_cast<size_t>(k)] = static_cast<uint8_t>(s - prev);
            prev = s;
        }
        out.append(coded);
    }
}

// A piece of the module an output is made from: where it starts, its size, and what it makes.
struct Piece {
    int64_t at, size, output;
};

// What of the pieces' output comes from data another piece also uses: a piece that starts where
// another starts, or inside one.
int64_t sharedOutput(std::vector<Piece> pieces) {
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.at < b.at; });
    int64_t shared = 0, lastAt = -1, reach = -1;
    for (const Piece& p : pieces) {
        if (p.at == lastAt || p.at < reach) shared += p.output;
        lastAt = p.at;
        reach = std::max(reach, p.at + p.size);
    }
    return shared;
}

// The PSM's size, found before anything is written: every sample as many bytes as the module holds of
// it, every pattern a chunk of its 64 row lengths and about the packed bytes read for it. Samples and
// patterns that read data another one also reads are what a crafted module multiplies: many pointers
// on one pattern or one sample, or on places inside one.
void checkOutputSize(RunState& st, ByteFile& in, const S3mModule& m) {
    constexpr int64_t kEmptyPattern = 18 + 2 * kS3mRows;  // chunk head, id, row count, row lengths
    int64_t total = 0;
    std::vector<Piece> samples, patterns;
    std::map<int64_t, int64_t> extents;
    for (const int64_t header : m.instruments) {
        const S3mInstrument ins = instrumentAt(in, header);
        const int64_t held = heldSamples(in, ins);
        const int64_t bytes = kDsmpHeadSize + std::max<int64_t>(held, 1);
        if (ins.type == kS3mTypeSample && dataPointer(ins) != 0)
            samples.push_back({kS3mParagraph * dataPointer(ins), held * (ins.flags & kS3mFlag16Bit ? 2 : 1), bytes});
        total += bytes;
    }
    for (const int64_t offset : m.patterns) {
        if (offset == 0) {  // an empty pattern
            total += kEmptyPattern;
            continue;
        }
        auto known = extents.find(offset);  // many pointers on one pattern: walked once
        if (known == extents.end()) known = extents.emplace(offset, packedExtent(in, offset)).first;
        const int64_t packed = known->second;
        patterns.push_back({offset + 2, packed, kEmptyPattern + packed});
        total += kEmptyPattern + packed;
    }
    checkOutputBound(st, in.length(), total, sharedOutput(samples) + sharedOutput(patterns));
}

// One line for what did not make it into the PSM, or nothing when everything did.
std::string lossSummary(const Losses& losses) {
    std::string dropped;
    int total = 0;
    for (int c = 1; c <= 27; ++c) {
        if (losses.dropped[static_cast<size_t>(c)] == 0) continue;
        total += losses.dropped[static_cast<size_t>(c)];
        const std::string name = c == 27 ? "unknown" : std::string(1, static_cast<char>('A' + c - 1));
        dropped += (dropped.empty() ? "" : ", ") + name + " " + std::to_string(losses.dropped[static_cast<size_t>(c)]);
    }
    std::string line;
    if (total > 0) line = "Left out " + std::to_string(total) + " commands the PSM cannot play (" + dropped + ")";
    if (losses.breaksToRow0 > 0)
        line += (line.empty() ? "" : "; ") + std::to_string(losses.breaksToRow0) + " pattern breaks go to row 0";
    if (losses.instrumentsWithoutNote > 0)
        line += (line.empty() ? "" : "; ") + std::to_string(losses.instrumentsWithoutNote) + " instrument numbers without a note";
    if (losses.masterVolume > 0)
        line += (line.empty() ? "" : "; ") + std::string("master volume ") + std::to_string(losses.masterVolume) + " plays as 48";
    return line.empty() ? line : line + ".";
}

[[noreturn]] void refuseModule(RunState& st) {
    st.close(kGameSlot);
    st.con.line("File not a recognized S3M module!'");
    endProgram(kEndError);
}

}  // namespace

std::string psmPatternId(int n) {
    std::string id = "P" + std::to_string(n);
    id.resize(4, ' ');
    return id;
}

namespace {

// The header and the parapointers, or nothing when the file is no S3M module: no "SCRM", or counts
// that are negative or run past its end.
std::optional<S3mModule> readModule(ByteFile& in) {
    S3mModule m;
    in.read(0, reinterpret_cast<uint8_t*>(&m.head), kS3mHeaderSize);
    if (std::string(m.head.signature, 4) != "SCRM") return std::nullopt;
    const int64_t orders = m.head.orderCount, instruments = m.head.instrumentCount, patterns = m.head.patternCount;
    const int64_t pointersAt = kS3mHeaderSize + orders;
    if (orders < 0 || instruments < 0 || patterns < 0 || !in.holds(pointersAt, 2 * (instruments + patterns))) return std::nullopt;
    Span pointers(in, pointersAt, pointersAt + 2 * (instruments + patterns));
    for (int64_t u = 0; u < instruments; ++u) m.instruments.push_back(kS3mParagraph * pointers.u16());
    for (int64_t p = 0; p < patterns; ++p) m.patterns.push_back(kS3mParagraph * pointers.u16());
    m.panning = in.read(pointers.end(), kS3mChannelSlots);
    return m;
}

// The head of the PSM: its file, format and title chunks.
Bytes psmHead(const S3mHeader& head) {
    Bytes out;
    appendText(out, "PSM     FILE");
    appendChunkHead(out, "SDFT", 8);
    appendText(out, "MAINSONG");
    appendChunkHead(out, "TITL", sizeof head.title);
    out.insert(out.end(), head.title, head.title + sizeof head.title);
    return out;
}

// The head of a "PBOD" chunk for pattern p, begun in chunk (its bytes before dropped, its room kept);
// its rows follow, then endPatternChunk gives its sizes.
void beginPatternChunk(int p, Bytes& chunk) {
    chunk.clear();
    appendChunkHead(chunk, "PBOD", 0);
    appendU32(chunk, 0);
    appendText(chunk, psmPatternId(p));
    appendU16(chunk, kS3mRows);
}

void endPatternChunk(Bytes& chunk) {
    const uint32_t size = static_cast<uint32_t>(chunk.size() - 8);
    putU32(chunk.data() + 4, size);
    putU32(chunk.data() + 8, size);
}

}  // namespace

void convertS3mToPsm(RunState& st) {
    st.con.line("Importing music...");
    ByteFile& in = st.slot(kGameSlot);
    const std::optional<S3mModule> module = readModule(in);
    if (!module) refuseModule(st);
    const S3mModule& m = *module;
    checkOutputSize(st, in, m);

    // Written beside the module (in a batch job: into the current folder) under a temporary name; it
    // replaces an older PSM at a normal end.
    ByteFile& out = st.createGameOutput(st.besideInput(st.InputPath.substr(0, st.InputPath.size() - 3) + "PSM"), kOutSlot);
    out.write(0, psmHead(m.head));

    int channels = 0;
    std::array<bool, 32> unused{};
    for (int c = 0; c < kS3mChannelSlots; ++c) {
        const uint8_t setting = m.head.channelSettings[c];
        if (setting != kS3mChannelUnused && setting != kS3mChannelDisabled) ++channels;
        unused[static_cast<size_t>(c)] = setting == kS3mChannelUnused;
    }

    Losses losses;
    Bytes chunk;
    chunk.reserve(static_cast<size_t>(kS3mMaxPackedPattern + 1024));
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        st.con.line("Converting pattern from" + Console::number(static_cast<double>(m.patterns[p] + 3)) + "...");
        beginPatternChunk(static_cast<int>(p), chunk);
        convertPattern(in, m.patterns[p], unused, channels, losses, chunk);
        endPatternChunk(chunk);
        out.append(chunk);
    }

    // The song ends at the first 255 of the order list; what follows it is not played.
    const Bytes orderList = in.read(kS3mHeaderSize, m.head.orderCount);
    const std::vector<uint8_t> orders(orderList.begin(), std::find(orderList.begin(), orderList.end(), kS3mOrderEnd));
    out.append(songChunk(m, orders, channels, st.clock.today(), losses));

    for (size_t u = 0; u < m.instruments.size(); ++u) {
        st.con.line("Importing sample from" + Console::number(static_cast<double>(m.instruments[u] + 1)));
        writeSample(in, out, m.head, static_cast<int>(u), m.instruments[u]);
    }

    Bytes size;
    appendU32(size, static_cast<uint32_t>(out.length() - 12));
    out.write(4, size);
    st.closeAll();
    if (const std::string summary = lossSummary(losses); !summary.empty()) st.con.line(summary);
}

}  // namespace qx
