// Writes a small synthetic tileset file (two groups of patterned tiles, three made-up palettes), so
// the converter can be tried without any file of the game.
#include <cstdio>

#include "codecs/rle.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    qx::Bytes file;
    auto add = [&](const qx::Bytes& b) { file.insert(file.end(), b.begin(), b.end()); };
    for (int p = 0; p < 3; ++p) {
        qx::Bytes palette(768);
        for (int i = 0; i < 256; ++i) {
            // The remainder keeps each colour component in 0 to 63: for p = 1, entry 40 gives 80 %
            // 64 = 16.
            palette[3 * i + 0] = static_cast<uint8_t>((i * (p + 1)) % 64);
            palette[3 * i + 1] = static_cast<uint8_t>((i / 4 + 16 * p) % 64);
            palette[3 * i + 2] = static_cast<uint8_t>((255 - i) % 64);
        }
        add(qx::encodeRle(palette));
    }
    for (int g = 0; g < 2; ++g) {
        // These two bytes go in uncompressed, ahead of the group's 60 separately encoded tiles.
        add(qx::Bytes{'o', 'k'});
        for (int t = 0; t < 60; ++t) {
            qx::Bytes tile(1024);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    bool border = x == 0 || y == 0 || x == 31 || y == 31;
                    bool diagonal = (x + y + t) % 16 == 0;
                    // Only border pixels get 255: diagonals reach at most 60 * 1 + 59 = 119 and
                    // the rest 59 * 4 + 31 / 8 = 239.
                    tile[static_cast<size_t>(32 * y + x)] = static_cast<uint8_t>(border     ? 255
                                                                                 : diagonal ? 60 * g + t
                                                                                            : (t * 4 + y / 8) % 256);
                }
            add(qx::encodeRle(tile));
        }
    }
    add(qx::Bytes(4, ' '));
    // Binary mode keeps Windows from expanding bytes of value 10 into CR LF.
    std::FILE* f = std::fopen(argv[1], "wb");
    // fclose is part of the test because buffered bytes may reach the disk only then, so a full
    // disk can show up this late.
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
