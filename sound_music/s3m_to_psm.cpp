#include <algorithm>
#include <array>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "run/console.h"
#include "run/le.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"
#include "sound_music/psm.h"
#include "sound_music/psm_commands.h"

namespace qx {

namespace {

// S3M header fields.
constexpr int64_t kS3mTitle = 0, kS3mTitleSize = 28;
constexpr int64_t kS3mOrderCount = 32, kS3mInstrumentCount = 34, kS3mPatternCount = 36;
constexpr int64_t kS3mSampleFormat = 42, kS3mSignature = 44;
constexpr int64_t kS3mVersion = 40, kS3mGlobalVolume = 48, kS3mSpeed = 49, kS3mTempo = 50, kS3mMasterVolume = 51;
constexpr int64_t kS3mDefaultPanning = 53;
constexpr uint8_t kPanTablePresent = 252;
constexpr int64_t kS3mChannels = 64, kS3mChannelSlots = 32;
constexpr int64_t kS3mOrders = 96;
constexpr uint8_t kSignedSamples = 1;
// Instrument header fields.
constexpr int64_t kInsType = 0, kInsDataHigh = 13, kInsDataLow = 14, kInsLength = 16, kInsLoop = 20;
constexpr int64_t kInsVolume = 28, kInsFlags = 31, kInsC2Speed = 32, kInsName = 48, kInsNameSize = 33;
constexpr uint8_t kTypeSample = 1;
constexpr uint8_t kFlagLoop = 1, kFlag16Bit = 4;
// S3M note bytes and PSM entry flags.
constexpr uint8_t kNoNote = 255, kNoInstrument = 255;  // note 254, a note cut, stays as it is
constexpr uint8_t kEntryNote = 0xC0, kEntryVolume = 0x20, kEntryCommand = 0x10;
constexpr uint8_t kPsmLoop = 0x80;
// The most packed bytes 64 rows can hold: 32 channels of 6-byte entries and the row end each. A
// pattern is not read beyond them, so stray bytes without row ends cannot make every pattern read
// the rest of the module.
constexpr int64_t kMaxPackedPattern = kS3mRows * (32 * 6 + 1);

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

// The 64 rows of one pattern as the body of a "PBOD" chunk after its id; widens channels to cover
// every channel an entry is written for. Entries on a channel the module marks unused are never
// played by a tracker (they are often stray bytes) and are left out.
Bytes convertPattern(ByteFile& in, int64_t offset, const std::array<bool, 32>& unused, int& channels, Losses& losses) {
    Bytes rows;
    int64_t pos = offset + 2;
    const int64_t end = pos + kMaxPackedPattern;
    for (int row = 0; row < kS3mRows; ++row) {
        Bytes entries;
        while (offset != 0 && pos < end) {  // parapointer 0: an empty pattern
            const uint8_t b = in.byteAt(pos++);
            if (b == 0) break;
            const uint8_t channel = b & 31;
            uint8_t flag = 0;
            Bytes fields;
            if (b & 32) {
                const uint8_t n = in.byteAt(pos), i = in.byteAt(pos + 1);
                pos += 2;
                // A note plays with instrument i - 1; a note cut stays a cut; an instrument without a
                // note is dropped, as one flag announces both bytes.
                const uint8_t instrument = i >= 1 && i <= 128 ? static_cast<uint8_t>(i - 1) : kNoInstrument;
                if (n != kNoNote) {
                    flag |= kEntryNote;
                    fields.push_back(n);
                    fields.push_back(instrument);
                } else if (i != 0 && !unused[channel]) {
                    ++losses.instrumentsWithoutNote;
                }
            }
            if (b & 64) {
                flag |= kEntryVolume;
                fields.push_back(static_cast<uint8_t>(std::min(2 * in.byteAt(pos++), 127)));
            }
            if (b & 128) {
                const uint8_t command = in.byteAt(pos), p = in.byteAt(pos + 1);
                pos += 2;
                if (unused[channel]) continue;
                if (auto converted = convertCommand(channel, command, p, losses)) {
                    flag |= kEntryCommand;
                    fields.push_back(converted->command);
                    fields.push_back(converted->param);
                    fields.insert(fields.end(), converted->extra.begin(), converted->extra.begin() + converted->extraCount);
                }
            }
            if (flag == 0 || unused[channel]) continue;
            channels = std::max(channels, channel + 1);
            entries.push_back(flag);
            entries.push_back(channel);
            entries.insert(entries.end(), fields.begin(), fields.end());
        }
        appendU16(rows, static_cast<uint32_t>(2 + entries.size()));
        rows.insert(rows.end(), entries.begin(), entries.end());
    }
    return rows;
}

// The panning of channel slot c as the module places it, 0 (left) to 256 (right): left or right
// by its channel setting, in the middle for a mono module or an Adlib channel, or the module's
// own default panning where it gives one.
int channelPanning(ByteFile& in, int c, int64_t panTable) {
    const uint8_t setting = in.byteAt(kS3mChannels + c);
    const uint8_t type = setting & 0x7F;
    const bool stereo = in.byteAt(kS3mMasterVolume) & 0x80;
    int pan = 128;
    if (stereo && setting != 255 && type < 16) pan = type & 8 ? 204 : 51;
    if (in.byteAt(kS3mDefaultPanning) == kPanTablePresent) {
        const uint8_t own = in.byteAt(panTable + c);
        if (own & 0x20) pan = ((own & 15) * 256 + 8) / 15;
    }
    return pan;
}

// The module's level as a channel volume, 0 to 64: its global volume and its master volume, which
// tracker players take as 48 for full level (a mono module plays at 8/11 of it). A louder master
// volume than that cannot be carried: the channel volume stops at 64.
int channelVolume(ByteFile& in, Losses& losses) {
    int global = std::min<int>(in.byteAt(kS3mGlobalVolume), 64);
    if (global == 0 && in.u16At(kS3mVersion) < 0x1320) global = 64;  // older trackers left it 0 for full
    const uint8_t master = in.byteAt(kS3mMasterVolume);
    int preAmp = master & 0x7F;
    if (preAmp == 0) preAmp = 48;
    preAmp = std::max(preAmp, 16);
    if (preAmp > 48) losses.masterVolume = preAmp;
    double level = preAmp / 48.0 * global;
    if (!(master & 0x80)) level = level * 8 / 11;
    return std::clamp(static_cast<int>(level + 0.5), 0, 64);
}

Bytes songChunk(ByteFile& in, const std::vector<uint8_t>& orders, int patternCount, int instrumentCount, int channels,
                int64_t panTable, const CalendarDate& date, Losses& losses) {
    Bytes oplh;
    appendU16(oplh, static_cast<uint32_t>(orders.size() + 13));
    appendU16(oplh, 12);  // the sample map: 12, 255, 256, 0
    appendU16(oplh, 255);
    appendU16(oplh, 256);
    oplh.push_back(0);
    for (int c = 0; c < channels; ++c) {  // channel panning: the byte is the panning with its top bit flipped
        const int pan = std::min(channelPanning(in, c, panTable), 255);
        oplh.insert(oplh.end(), {13, static_cast<uint8_t>(c), static_cast<uint8_t>(pan ^ 128), 0});
    }
    // Channel volumes, read as (byte / 4) + 1: given only when the module plays below full level.
    if (const int volume = channelVolume(in, losses); volume < 64)
        for (int c = 0; c < channels; ++c)
            oplh.insert(oplh.end(), {14, static_cast<uint8_t>(c), static_cast<uint8_t>(volume == 0 ? 0 : 4 * volume - 1)});
    oplh.insert(oplh.end(), {7, in.byteAt(kS3mSpeed), 8, in.byteAt(kS3mTempo)});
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

// One instrument as a "DSMP" chunk: an 8-bit sample, delta coded in pieces.
void writeSample(ByteFile& in, ByteFile& out, int u, int64_t header) {
    const bool isSample = in.byteAt(header + kInsType) == kTypeSample;
    const uint8_t flags = isSample ? in.byteAt(header + kInsFlags) : 0;
    const int64_t bytesPerSample = flags & kFlag16Bit ? 2 : 1;
    const int64_t dataPointer = int64_t{in.byteAt(header + kInsDataHigh)} << 16 | in.u16At(header + kInsDataLow);
    const int64_t data = 16 * dataPointer;
    // The samples the module holds: a stereo sample's left channel comes first, a 16-bit sample
    // gives its high bytes.
    int64_t length = 0;
    if (isSample && dataPointer != 0) {
        const int64_t held = std::max<int64_t>(0, (in.length() - data) / bytesPerSample);
        length = std::clamp<int64_t>(static_cast<int32_t>(in.u32At(header + kInsLength)), 0, held);
    }
    const int64_t written = std::max<int64_t>(length, 1);  // an empty sample keeps one byte

    // Loop points inside the written sample; the player plays a loop up to its end + 1, so the end
    // is written one less. A loop cut to nothing is no loop.
    uint32_t loopStart = 0, loopEnd = 0;
    if (isSample) {
        loopEnd = static_cast<uint32_t>(std::min<int64_t>(in.u32At(header + kInsLoop + 4), length));
        loopStart = std::min(in.u32At(header + kInsLoop), loopEnd);
    }
    const bool loops = isSample && (flags & kFlagLoop) && loopStart < loopEnd;
    Bytes head;
    appendChunkHead(head, "DSMP", static_cast<uint32_t>(written + 96));
    head.push_back(loops ? kPsmLoop : 0);
    appendText(head, "END     INS");
    head.push_back(static_cast<uint8_t>('0' + u % 10));
    Bytes name = in.read(header + kInsName, kInsNameSize);
    head.insert(head.end(), name.begin(), name.end());
    head.insert(head.end(), {0, 0, 0, 0, 0x00, 0xFF});
    appendU16(head, static_cast<uint32_t>(u));
    appendU32(head, static_cast<uint32_t>(written));
    appendU32(head, loopStart);
    appendU32(head, loopEnd == 0 ? 0 : loopEnd - 1);
    appendU16(head, 0);
    // The player reads the volume byte as (byte + 1) / 2 of 64.
    const int volume = std::min<int>(in.byteAt(header + kInsVolume), 64);
    head.push_back(static_cast<uint8_t>(volume == 0 ? 0 : 2 * volume - 1));
    appendU32(head, 0);
    appendU32(head, in.u32At(header + kInsC2Speed));
    head.resize(kDsmpHeadSize, 0);
    out.append(head);

    const uint8_t toUnsigned = in.byteAt(kS3mSampleFormat) == kSignedSamples ? 0x80 : 0x00;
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

// The PSM's size, found before anything is written: every sample as many bytes as the module holds of
// it, every pattern about its packed length. Samples and patterns that point at data another one
// already uses are what a crafted module multiplies.
void checkOutputSize(RunState& st, ByteFile& in, int instrumentCount, int64_t instrumentPointers, int patternCount,
                     int64_t patternPointers) {
    int64_t total = 0, repeated = 0;
    std::set<int64_t> samplesSeen, patternsSeen;
    for (int u = 0; u < instrumentCount; ++u) {
        const int64_t header = 16 * int64_t{in.u16At(instrumentPointers + 2 * u)};
        const int64_t dataPointer = int64_t{in.byteAt(header + kInsDataHigh)} << 16 | in.u16At(header + kInsDataLow);
        int64_t bytes = kDsmpHeadSize + 1;
        if (in.byteAt(header + kInsType) == kTypeSample && dataPointer != 0) {
            const int64_t bytesPerSample = in.byteAt(header + kInsFlags) & kFlag16Bit ? 2 : 1;
            const int64_t held = std::max<int64_t>(0, (in.length() - 16 * dataPointer) / bytesPerSample);
            bytes += std::clamp<int64_t>(static_cast<int32_t>(in.u32At(header + kInsLength)), 0, held);
            if (!samplesSeen.insert(dataPointer).second) repeated += bytes;
        }
        total += bytes;
    }
    for (int p = 0; p < patternCount; ++p) {
        const int64_t offset = 16 * int64_t{in.u16At(patternPointers + 2 * p)};
        const int64_t bytes = offset == 0 ? 16 : std::min<int64_t>(in.u16At(offset), kMaxPackedPattern) + 16;
        if (offset != 0 && !patternsSeen.insert(offset).second) repeated += bytes;  // 0: an empty pattern
        total += bytes;
    }
    checkOutputBound(st, in.length(), total, repeated);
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

void convertS3mToPsm(RunState& st) {
    st.con.line("Importing music...");
    ByteFile& in = st.slot(kGameSlot);
    const Bytes signature = in.read(kS3mSignature, 4);
    if (std::string(signature.begin(), signature.end()) != "SCRM") refuseModule(st);
    const int orderCount = in.s16At(kS3mOrderCount);
    const int instrumentCount = in.s16At(kS3mInstrumentCount);
    const int patternCount = in.s16At(kS3mPatternCount);
    const int64_t instrumentPointers = kS3mOrders + orderCount;
    const int64_t patternPointers = instrumentPointers + 2 * int64_t{instrumentCount};
    if (orderCount < 0 || instrumentCount < 0 || patternCount < 0 || patternPointers + 2 * int64_t{patternCount} > in.length())
        refuseModule(st);

    checkOutputSize(st, in, instrumentCount, instrumentPointers, patternCount, patternPointers);

    // Written beside the module under a temporary name; it replaces an older PSM at a normal end.
    ByteFile& out = st.createGameOutput(st.InputPath.substr(0, st.InputPath.size() - 3) + "PSM", kOutSlot);
    Bytes head;
    appendText(head, "PSM     FILE");
    appendChunkHead(head, "SDFT", 8);
    appendText(head, "MAINSONG");
    appendChunkHead(head, "TITL", 28);
    Bytes title = in.read(kS3mTitle, kS3mTitleSize);
    head.insert(head.end(), title.begin(), title.end());
    out.write(0, head);

    int channels = 0;
    std::array<bool, 32> unused{};
    for (int64_t c = 0; c < kS3mChannelSlots; ++c) {
        const uint8_t setting = in.byteAt(kS3mChannels + c);
        if (setting != 255 && setting != 128) ++channels;
        unused[static_cast<size_t>(c)] = setting == 255;
    }

    Losses losses;
    for (int p = 0; p < patternCount; ++p) {
        const int64_t offset = 16 * int64_t{in.u16At(patternPointers + 2 * p)};
        st.con.line("Converting pattern from" + Console::number(static_cast<double>(offset + 3)) + "...");
        const Bytes rows = convertPattern(in, offset, unused, channels, losses);
        Bytes chunk;
        const uint32_t size = static_cast<uint32_t>(rows.size() + 6 + 4);
        appendChunkHead(chunk, "PBOD", size);
        appendU32(chunk, size);
        appendText(chunk, psmPatternId(p));
        appendU16(chunk, kS3mRows);
        chunk.insert(chunk.end(), rows.begin(), rows.end());
        out.append(chunk);
    }

    // The song ends at the first 255 of the order list; what follows it is not played.
    std::vector<uint8_t> orders;
    for (int k = 0; k < orderCount && in.byteAt(kS3mOrders + k) != 255; ++k) orders.push_back(in.byteAt(kS3mOrders + k));
    const int64_t panTable = patternPointers + 2 * int64_t{patternCount};
    out.append(songChunk(in, orders, patternCount, instrumentCount, channels, panTable, st.clock.today(), losses));

    for (int u = 0; u < instrumentCount; ++u) {
        const int64_t header = 16 * int64_t{in.u16At(instrumentPointers + 2 * u)};
        st.con.line("Importing sample from" + Console::number(static_cast<double>(header + 1)));
        writeSample(in, out, u, header);
    }

    Bytes size;
    appendU32(size, static_cast<uint32_t>(out.length() - 12));
    out.write(4, size);
    st.closeAll();
    if (const std::string summary = lossSummary(losses); !summary.empty()) st.con.line(summary);
}

}  // namespace qx
