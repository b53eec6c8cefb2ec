#pragma once
// PSM modules built by hand for the music tests, chunk by chunk as the game's files lay them out:
// "PSM ", the length, "FILE", then chunks of an id, a 32-bit size and that many bytes.
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace qxtest {

inline Bytes psmChunk(const std::string& id, const Bytes& body) {
    return cat({text(id), le32(static_cast<uint32_t>(body.size())), body});
}

// A pattern id: "P" and the number, blank-padded to 4.
inline std::string psmId(int n) {
    std::string id = "P" + std::to_string(n);
    id.resize(4, ' ');
    return id;
}

// A "PBOD" chunk: rows, each the entries of one row (flag, channel, fields).
inline Bytes psmPattern(const std::string& id, const std::vector<Bytes>& rows) {
    Bytes body = cat({text(id), le16(static_cast<uint32_t>(rows.size()))});
    for (const Bytes& r : rows) body = cat({body, le16(static_cast<uint32_t>(r.size() + 2)), r});
    return psmChunk("PBOD", cat({le32(static_cast<uint32_t>(body.size() + 4)), body}));
}

struct PsmSong {
    int channels = 4;
    uint8_t speed = 6, tempo = 125;
    std::vector<std::string> orders;  // pattern ids
    Bytes channelOps;                 // 13 c pan type, 14 c volume ... as the song wants them
};

inline Bytes psmSong(const PsmSong& s) {
    Bytes oplh = cat({le16(0), Bytes{12, 0, 255, 0, 0, 1, 0}, s.channelOps, Bytes{7, s.speed, 8, s.tempo}});
    for (const std::string& o : s.orders) oplh = cat({oplh, Bytes{1}, text(o)});
    oplh = cat({oplh, Bytes{0}});
    return psmChunk("SONG", cat({text("MAINSONG "), Bytes{1, static_cast<uint8_t>(s.channels)}, psmChunk("DATE", text("260101")),
                                 psmChunk("OPLH", oplh)}));
}

// A "DSMP" chunk: 8-bit unsigned sample bytes, delta coded.
inline Bytes psmSample(int number, const Bytes& unsignedBytes, const std::string& name = "sample", uint8_t volumeByte = 127,
                       uint32_t loopStart = 0, uint32_t loopEnd = 0, bool loop = false, uint32_t c5 = 8363) {
    std::string n = name;
    n.resize(33, '\0');
    Bytes coded;
    uint8_t prev = 128;
    for (uint8_t s : unsignedBytes) coded.push_back(static_cast<uint8_t>(s - prev)), prev = s;
    Bytes head = cat({Bytes{static_cast<uint8_t>(loop ? 0x80 : 0)}, text("SAMPLE  INS0"), text(n), Bytes{0, 0, 0, 0, 0, 255},
                      le16(static_cast<uint32_t>(number)), le32(static_cast<uint32_t>(unsignedBytes.size())), le32(loopStart),
                      le32(loopEnd), Bytes{0, 0, volumeByte}, le32(0), le32(c5), Bytes(19, 0)});
    return psmChunk("DSMP", cat({head, coded}));
}

inline Bytes psmFile(const std::string& title, const std::vector<Bytes>& chunks) {
    std::string t = title;
    t.resize(28, ' ');
    Bytes body = cat({psmChunk("SDFT", text("MAINSONG")), psmChunk("TITL", text(t))});
    for (const Bytes& c : chunks) body = cat({body, c});
    return cat({text("PSM "), le32(static_cast<uint32_t>(body.size())), text("FILE"), body});
}

}  // namespace qxtest
