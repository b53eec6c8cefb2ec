#pragma once
// The level loading image "PLANET.0dd": the planet's name, a palette and a 64 x 55 picture, all plain.
//   0        2      two blanks (not read)
//   2        1      n: the name's length
//   3        n      the name, upper case
//   3 + n    768    palette: 256 entries of red, green, blue, 0 to 63
//   771 + n  3520   picture: 55 rows of 64 bytes, top row first
// 4291 + n bytes in all. The export takes files of 4100 to 4400 bytes, so names of up to 109
// characters; it writes PLANETdd.BMP into the current directory, and the import reads it back.
#include <cstdint>

namespace qx {

class RunState;

inline constexpr int64_t kPlanetNameLengthOffset = 2;
inline constexpr int64_t kPlanetNameOffset = 3;
inline constexpr int64_t kPlanetWidth = 64;
inline constexpr int64_t kPlanetHeight = 55;
inline constexpr int64_t kPlanetPictureBytes = kPlanetWidth * kPlanetHeight;
inline constexpr int64_t kPlanetFixedBytes = kPlanetNameOffset + 768 + kPlanetPictureBytes;  // 4291
inline constexpr int64_t kPlanetMinLength = 4100;
inline constexpr int64_t kPlanetMaxLength = 4400;
inline constexpr int64_t kPlanetMaxName = kPlanetMaxLength - kPlanetFixedBytes;  // 109

void exportPlanet(RunState& st);
void importPlanet(RunState& st);

}  // namespace qx
