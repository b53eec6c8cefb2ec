#pragma once
// S3M modules built by hand for the music conversion tests, laid out as a tracker saves them:
// header, order list, parapointers, 80-byte instrument headers, packed patterns, sample data, each
// piece on a 16-byte boundary.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace qxtest {

struct S3mCell {
    int row = 0;
    int channel = 0;
    int note = -1;  // -1: no note and instrument byte pair
    int instrument = 0;
    int volume = -1;   // -1: no volume byte
    int command = -1;  // -1: no command and parameter
    int param = 0;
};

struct S3mInstrument {
    uint8_t type = 1;                 // 1 sample, 2 Adlib, 0 empty
    Bytes data{};                     // the stored bytes
    std::optional<int64_t> length{};  // the length field; unset: the samples data holds (left channel frames)
    uint32_t loopStart = 0, loopEnd = 0;
    uint8_t volume = 64;
    uint8_t flags = 0;  // 1 loop, 2 stereo, 4 16-bit
    uint32_t c2 = 8363;
    std::string name{};
    Bytes adlibRegisters{};  // 12 bytes at offset 16 for an Adlib instrument
};

struct S3mModule {
    std::string title = "Hand-built song";
    uint8_t speed = 6, tempo = 125;
    std::vector<uint8_t> channels = {0, 8, 1, 9};  // channel settings; the other slots are 255
    Bytes orders;
    std::vector<S3mInstrument> instruments;
    std::vector<Bytes> patterns;  // packed pattern data (with its length word); empty: parapointer 0
    uint8_t sampleFormat = 2;     // 1 signed, 2 unsigned
    uint8_t globalVolume = 64;
    uint8_t masterVolume = 0xB0;  // 128 stereo + 48
    Bytes panning;                // the default panning of channels 0, 1, ...: given, the header says so
    int64_t instrumentsAt = 0;    // instrument headers start at this offset or later
    int64_t samplesAt = 0;        // sample data starts at this offset or later
};

// A pattern's packed data: 64 rows, cells in row order, each row ended by 0; the length word first.
inline Bytes packPattern(std::vector<S3mCell> cells) {
    std::stable_sort(cells.begin(), cells.end(), [](const S3mCell& a, const S3mCell& b) { return a.row < b.row; });
    Bytes packed;
    size_t next = 0;
    for (int row = 0; row < 64; ++row) {
        for (; next < cells.size() && cells[next].row == row; ++next) {
            const S3mCell& c = cells[next];
            uint8_t b = static_cast<uint8_t>(c.channel);
            if (c.note >= 0) b |= 32;
            if (c.volume >= 0) b |= 64;
            if (c.command >= 0) b |= 128;
            packed.push_back(b);
            if (c.note >= 0) packed.insert(packed.end(), {static_cast<uint8_t>(c.note), static_cast<uint8_t>(c.instrument)});
            if (c.volume >= 0) packed.push_back(static_cast<uint8_t>(c.volume));
            if (c.command >= 0) packed.insert(packed.end(), {static_cast<uint8_t>(c.command), static_cast<uint8_t>(c.param)});
        }
        packed.push_back(0);
    }
    return cat({le16(static_cast<uint32_t>(packed.size() + 2)), packed});
}

inline int64_t frameBytes(const S3mInstrument& ins) { return (ins.flags & 4 ? 2 : 1) * (ins.flags & 2 ? 2 : 1); }

inline Bytes buildS3m(const S3mModule& m) {
    auto align = [](int64_t v) { return (v + 15) / 16 * 16; };
    const int64_t orders = static_cast<int64_t>(m.orders.size());
    const int64_t ins = static_cast<int64_t>(m.instruments.size());
    const int64_t pats = static_cast<int64_t>(m.patterns.size());
    const int64_t panningAt = 96 + orders + 2 * ins + 2 * pats;
    int64_t at = align(panningAt + (m.panning.empty() ? 0 : 32));
    at = std::max(at, m.instrumentsAt);
    std::vector<int64_t> insAt, patAt, dataAt;
    for (int64_t i = 0; i < ins; ++i, at += 80) insAt.push_back(at);
    for (const Bytes& p : m.patterns) {
        patAt.push_back(p.empty() ? 0 : at);
        at = align(at + static_cast<int64_t>(p.size()));
    }
    at = std::max(align(at), m.samplesAt);
    for (const S3mInstrument& s : m.instruments) {
        dataAt.push_back(s.data.empty() ? 0 : at);
        at = align(at + static_cast<int64_t>(s.data.size()));
    }

    Bytes f(static_cast<size_t>(at), 0);
    auto put = [&f](int64_t offset, const Bytes& b) { std::copy(b.begin(), b.end(), f.begin() + offset); };
    std::string title = m.title;
    title.resize(28, '\0');
    put(0, text(title));
    f[28] = 0x1A;
    f[29] = 16;
    put(32, cat({le16(static_cast<uint32_t>(orders)), le16(static_cast<uint32_t>(ins)), le16(static_cast<uint32_t>(pats)),
                 le16(0), le16(0x1320), le16(m.sampleFormat), text("SCRM")}));
    f[48] = m.globalVolume;
    f[49] = m.speed;
    f[50] = m.tempo;
    f[51] = m.masterVolume;
    if (!m.panning.empty()) f[53] = 252;
    for (int c = 0; c < 32; ++c)
        f[static_cast<size_t>(64 + c)] = c < static_cast<int>(m.channels.size()) ? m.channels[static_cast<size_t>(c)] : 255;
    put(96, m.orders);
    if (!m.panning.empty()) {
        Bytes table = m.panning;
        table.resize(32, 0);
        put(panningAt, table);
    }
    for (int64_t i = 0; i < ins; ++i) put(96 + orders + 2 * i, le16(static_cast<uint32_t>(insAt[static_cast<size_t>(i)] / 16)));
    for (int64_t p = 0; p < pats; ++p)
        put(96 + orders + 2 * ins + 2 * p, le16(static_cast<uint32_t>(patAt[static_cast<size_t>(p)] / 16)));
    for (int64_t i = 0; i < ins; ++i) {
        const S3mInstrument& s = m.instruments[static_cast<size_t>(i)];
        const int64_t h = insAt[static_cast<size_t>(i)];
        const uint32_t data = static_cast<uint32_t>(dataAt[static_cast<size_t>(i)] / 16);
        f[static_cast<size_t>(h)] = s.type;
        put(h + 1, text("SAMPLE.RAW"));
        if (s.type == 2) {
            Bytes regs = s.adlibRegisters;
            regs.resize(12, 0);
            put(h + 16, regs);
        } else {
            f[static_cast<size_t>(h + 13)] = static_cast<uint8_t>(data >> 16);
            put(h + 14, le16(data & 0xFFFF));
            const int64_t length = s.length ? *s.length : static_cast<int64_t>(s.data.size()) / frameBytes(s);
            put(h + 16, cat({le32(static_cast<uint32_t>(length)), le32(s.loopStart), le32(s.loopEnd)}));
            f[static_cast<size_t>(h + 31)] = s.flags;
        }
        f[static_cast<size_t>(h + 28)] = s.volume;
        put(h + 32, le32(s.c2));
        std::string name = s.name;
        name.resize(28, '\0');
        put(h + 48, text(name));
        put(h + 76, text(s.type == 2 ? "SCRI" : "SCRS"));
        if (!s.data.empty()) put(dataAt[static_cast<size_t>(i)], s.data);
    }
    for (int64_t p = 0; p < pats; ++p)
        if (!m.patterns[static_cast<size_t>(p)].empty()) put(patAt[static_cast<size_t>(p)], m.patterns[static_cast<size_t>(p)]);
    return f;
}

}  // namespace qxtest
