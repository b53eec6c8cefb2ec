#pragma once
// Fixtures shared by the font, in-level font and panel tests: the palette question's text, bitmaps
// the converters must refuse, pictures that show any misplaced pixel, a round trip's stable tail, and
// saving a bitmap again with an image editor.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/harness.h"
#include "tests/support/tools.h"

namespace qxtest::fonts {

using qxtest::Bytes;
using qxtest::cat;

// What the palette question prints before the answer is read.
inline std::string paletteQuestion(const std::string& description, const std::string& defaultName) {
    return "Please input name of " + description + " file to use for palette;\r\nIf none, " + defaultName +
           " will be used instead.\r\n? ";
}

// How an import starts without the palette file its export asked for: the same question, the import's
// first line, and a line saying what the pictures are read against instead.
inline std::string withoutPaletteFile(const std::string& description, const std::string& defaultName,
                                      const std::string& firstLine, const std::string& pictures) {
    return paletteQuestion(description, defaultName) + firstLine + "\r\nNo palette file " + defaultName + ": " + pictures +
           " are read against the colour table most of them have.\r\n";
}

// width * height pixels, top row first, each a function of its place and the seed.
inline Bytes pattern(int width, int height, int seed) { return qxtest::placePixels(width, height, seed); }

// A 24-bit BMP: pixel data at 54, 3 bytes per pixel.
inline Bytes bmp24(int width, int height) {
    const int stride = (3 * width + 3) / 4 * 4;
    return cat({qxtest::text("BM"), qxtest::le32(static_cast<uint32_t>(54 + stride * height)), qxtest::le32(0), qxtest::le32(54),
                qxtest::le32(40), qxtest::le32(static_cast<uint32_t>(width)), qxtest::le32(static_cast<uint32_t>(height)),
                qxtest::le16(1), qxtest::le16(24), Bytes(24, 0), Bytes(static_cast<size_t>(stride * height), 0x55)});
}

// The 54-byte header of an 8-bit BMP in the writer's layout declaring width x height, followed by the
// colour table and `pixelBytes` bytes only.
inline Bytes bmp8Header(int32_t width, int32_t height, size_t pixelBytes) {
    return cat({qxtest::text("BM"), qxtest::le32(static_cast<uint32_t>(1078 + pixelBytes)), qxtest::le32(0), qxtest::le32(1078),
                qxtest::le32(40), qxtest::le32(static_cast<uint32_t>(width)), qxtest::le32(static_cast<uint32_t>(height)),
                qxtest::le16(1), qxtest::le16(8), Bytes(24, 0), Bytes(1024, 0), Bytes(pixelBytes, 7)});
}

// Every file below the folder but the game file, with its bytes: what an export wrote.
inline std::map<std::string, Bytes> exportedFiles(const qxtest::TempDir& dir, const std::string& gameFile) {
    std::map<std::string, Bytes> files;
    for (const std::string& f : dir.files())
        if (f != gameFile) files[f] = dir.read(f);
    return files;
}

// The tail of a round trip, once the game file in the folder is the rebuilt one: its export (the
// export's folder removed first, the keyboard exportKeys) writes the files of the first export again,
// and dropping importDrop of them rebuilds the game file byte for byte.
inline void expectStableRoundTrip(qxtest::Harness& h, const std::string& gameFile, const std::string& folder,
                                  const std::map<std::string, Bytes>& exported, const std::string& exportKeys,
                                  const std::string& importDrop) {
    const Bytes rebuilt = h.dir.read(gameFile);
    std::filesystem::remove_all(h.dir.at(folder));
    ASSERT_EQ(h.run(gameFile, exportKeys), 0) << h.output();
    EXPECT_EQ(exportedFiles(h.dir, gameFile), exported);
    ASSERT_EQ(h.run(importDrop), 0) << h.output();
    EXPECT_EQ(h.dir.read(gameFile), rebuilt);
}

// The image editors whose saved files an import must take.
inline std::vector<const qxtest::Tool*> editors() { return {&qxtest::kImageMagick, &qxtest::kPillow}; }

// Saves the bitmap at the relative path again with the editor, in place. False when the editor failed.
inline bool resave(const qxtest::TempDir& dir, const qxtest::Tool& editor, const std::string& relative) {
    const std::string saved = dir.at("resaved.bmp");
    if (!qxtest::resaveBmp(editor, dir.at(relative), saved)) return false;
    dir.write(relative, dir.read("resaved.bmp"));
    std::remove(saved.c_str());
    return true;
}

}  // namespace qxtest::fonts
