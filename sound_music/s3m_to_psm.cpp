#include <algorithm>
#include <array>
#include <optional>

#include "run/console.h"
#include "run/le.h"
#include "run/state.h"
#include "run/text.h"
#include "sound_music/psm.h"

namespace qx {

namespace {

// S3M header fields.
constexpr int64_t kS3mTitle = 0, kS3mTitleSize = 28;
constexpr int64_t kS3mOrderCount = 32, kS3mInstrumentCount = 34, kS3mPatternCount = 36;
constexpr int64_t kS3mSampleFormat = 42, kS3mSignature = 44;
constexpr int64_t kS3mSpeed = 49, kS3mTempo = 50;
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

// The converted command and parameter, or nothing for a command the game does not take.
std::optional<std::pair<uint8_t, uint8_t>> convertCommand(uint8_t command, uint8_t p) {
    const uint8_t doubled = p < 128 ? static_cast<uint8_t>(p * 2) : p;
    switch (command) {
    case 0: return std::pair<uint8_t, uint8_t>{0, doubled};
    case 1: return std::pair<uint8_t, uint8_t>{61, p};  // A: set speed
    case 3: return std::pair<uint8_t, uint8_t>{52, p};  // C: pattern break
    case 4:                                             // D: volume slide
        if (p < 128) return std::pair<uint8_t, uint8_t>{1, static_cast<uint8_t>(p * 2)};
        if (p <= 240) return std::pair<uint8_t, uint8_t>{4, p};
        return std::pair<uint8_t, uint8_t>{4, static_cast<uint8_t>((p - 240) * 16)};
    case 5: return std::pair<uint8_t, uint8_t>{14, doubled};  // E: portamento down
    case 6: return std::pair<uint8_t, uint8_t>{12, doubled};  // F: portamento up
    default: return std::nullopt;                             // B, G and later
    }
}

// The 64 rows of one pattern as the body of a "PBOD" chunk after its id; widens channels to cover
// every channel an entry is written for. Entries on a channel the module marks unused are never
// played by a tracker (they are often stray bytes) and are left out.
Bytes convertPattern(ByteFile& in, int64_t offset, const std::array<bool, 32>& unused, int& channels) {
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
                }
            }
            if (b & 64) {
                flag |= kEntryVolume;
                fields.push_back(static_cast<uint8_t>(std::min(2 * in.byteAt(pos++), 127)));
            }
            if (b & 128) {
                const uint8_t command = in.byteAt(pos), p = in.byteAt(pos + 1);
                pos += 2;
                if (auto converted = convertCommand(command, p)) {
                    flag |= kEntryCommand;
                    fields.push_back(converted->first);
                    fields.push_back(converted->second);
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

Bytes songChunk(ByteFile& in, int orderCount, int patternCount, int instrumentCount, int channels, const CalendarDate& date) {
    Bytes oplh;
    appendU16(oplh, static_cast<uint32_t>(orderCount + 13));
    appendU16(oplh, 12);  // the sample map: 12, 255, 256, 0
    appendU16(oplh, 255);
    appendU16(oplh, 256);
    oplh.push_back(0);
    for (int c = 0; c < channels; ++c) {  // channel panning: left, right, right, left, ...
        const bool right = c % 4 == 1 || c % 4 == 2;
        oplh.insert(oplh.end(), {13, static_cast<uint8_t>(c), static_cast<uint8_t>(right ? 63 : 193),
                                 static_cast<uint8_t>(right ? 4 : 2)});
    }
    oplh.insert(oplh.end(), {7, in.byteAt(kS3mSpeed), 8, in.byteAt(kS3mTempo)});
    for (int k = 0; k < orderCount; ++k) {
        const uint8_t order = in.byteAt(kS3mOrders + k);
        if (order == 255) continue;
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

    Bytes head;
    appendChunkHead(head, "DSMP", static_cast<uint32_t>(written + 96));
    head.push_back(isSample && (flags & kFlagLoop) ? kPsmLoop : 0);
    appendText(head, "END     INS");
    head.push_back(static_cast<uint8_t>('0' + u % 10));
    Bytes name = in.read(header + kInsName, kInsNameSize);
    head.insert(head.end(), name.begin(), name.end());
    head.insert(head.end(), {0, 0, 0, 0, 0x00, 0xFF});
    appendU16(head, static_cast<uint32_t>(u));
    appendU32(head, static_cast<uint32_t>(written));
    Bytes loop = isSample ? in.read(header + kInsLoop, 8) : Bytes(8, 0);
    head.insert(head.end(), loop.begin(), loop.end());
    appendU16(head, 0);
    head.push_back(static_cast<uint8_t>(2 * in.byteAt(header + kInsVolume) + 1));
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
        raw = length > 0 ? in.read(data + done * bytesPerSample, n * bytesPerSample) : Bytes(static_cast<size_t>(n * bytesPerSample), 0);
        for (int64_t k = 0; k < n; ++k) {
            uint8_t s = raw[static_cast<size_t>(k * bytesPerSample + bytesPerSample - 1)];
            if (length > 0) s ^= toUnsigned;
            coded[static_cast<size_t>(k)] = static_cast<uint8_t>(s - prev);
            prev = s;
        }
        out.append(coded);
    }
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

    for (int p = 0; p < patternCount; ++p) {
        const int64_t offset = 16 * int64_t{in.u16At(patternPointers + 2 * p)};
        st.con.line("Converting pattern from" + Console::number(static_cast<double>(offset + 3)) + "...");
        const Bytes rows = convertPattern(in, offset, unused, channels);
        Bytes chunk;
        const uint32_t size = static_cast<uint32_t>(rows.size() + 6 + 4);
        appendChunkHead(chunk, "PBOD", size);
        appendU32(chunk, size);
        appendText(chunk, psmPatternId(p));
        appendU16(chunk, kS3mRows);
        chunk.insert(chunk.end(), rows.begin(), rows.end());
        out.append(chunk);
    }

    out.append(songChunk(in, orderCount, patternCount, instrumentCount, channels, st.clock.today()));

    for (int u = 0; u < instrumentCount; ++u) {
        const int64_t header = 16 * int64_t{in.u16At(instrumentPointers + 2 * u)};
        st.con.line("Importing sample from" + Console::number(static_cast<double>(header + 1)));
        writeSample(in, out, u, header);
    }

    Bytes size;
    appendU32(size, static_cast<uint32_t>(out.length() - 12));
    out.write(4, size);
    st.closeAll();
}

}  // namespace qx
