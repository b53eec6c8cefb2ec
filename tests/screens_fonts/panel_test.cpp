// The status panel PANEL.000: export to PANEL.BMP and the six ammo pictures, import back with its
// fixed tail, round trips, editor-saved pictures, and the pictures the import refuses with the older
// file kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "tests/screens_fonts/fonts_fixtures.h"
#include "tests/tiles_levels/level_fixture.h"

namespace {

using qxtest::Harness;
using qxtest::fonts::Bytes;
using qxtest::fonts::cat;

// Feeds a hand-built PANEL.000 through export and import and compares pictures, console text and
// file listings. The block holds the panel, six small pictures in planar order and a tail; the
// export leaves the tail out and the import writes a fixed one, so a round trip keeps the pictures
// but not the tail. The import's codes are spelled out by hand, which pins how the file is encoded
// and not just what it decodes to. Refusals start from a good folder with one picture changed or
// removed.
constexpr size_t kPanelBytes = 320 * 55, kAmmoBytes = 64 * 31, kTailBytes = 132 * 127 + 4;

// An ammo picture in the game's row-planar order: row pixel x at row byte 16 * (x mod 4) + x div 4.
Bytes rowPlanar(const Bytes& px) {
    // Gathers every fourth pixel of a row into one of four groups of 16: x = 5 goes to byte 16 * 1
    // + 1 = 17. The loops are fixed to 64 x 31, so px must hold 1984 bytes.
    Bytes out(px.size());
    for (size_t y = 0; y < 31; ++y)
        for (size_t x = 0; x < 64; ++x) out[64 * y + 16 * (x % 4) + x / 4] = px[64 * y + x];
    return out;
}

Bytes panelPicture() { return qxtest::fonts::pattern(320, 55, 1); }
Bytes ammoPicture(int a) { return qxtest::fonts::pattern(64, 31, 10 + a); }

// The decoded block: the panel, the ammo pictures, a tail the export never shows.
Bytes decodedPanel(uint8_t tailByte) {
    Bytes d = panelPicture();
    // The parts carry no separators, so order and sizes must hold: 17600 bytes of panel, 6 * 1984
    // = 11904 of ammo pictures and 16768 of tail, 46272 in all.
    for (int a = 0; a < 6; ++a) d = cat({d, rowPlanar(ammoPicture(a))});
    return cat({d, Bytes(kTailBytes, tailByte)});
}

const Bytes kPalette = qxtest::testVgaPalette(7);
// The second block is a different palette: the pictures must carry the colours of the first.
Bytes tileset() { return cat({qxtest::literalBlock(kPalette), qxtest::literalBlock(qxtest::testVgaPalette(8))}); }
Bytes picture(int w, int h, const Bytes& px) { return qxtest::bmp8(w, h, qxtest::tableFor(kPalette), px); }
std::string ammoName(int a) { return "PANEL/AMMO " + std::to_string(a) + ".BMP"; }

const std::string kExportStart =
    qxtest::fonts::paletteQuestion("blocks", "BLOCKS.000") + "Extracting level display...\r\nCreating directory PANEL...\r\n";

TEST(PanelExport, WritesTheSixAmmoPicturesAndThePanel) {
    Harness h;
    h.dir.write("BLOCKS.000", tileset());
    h.dir.write("PANEL.000", qxtest::literalBlock(decodedPanel(7)));
    ASSERT_EQ(h.run("PANEL.000", "\n"), 0);
    EXPECT_EQ(h.output(), kExportStart);
    for (int a = 0; a < 6; ++a) EXPECT_EQ(h.dir.read(ammoName(a)), picture(64, 31, ammoPicture(a))) << a;
    EXPECT_EQ(h.dir.read("PANEL/PANEL.BMP"), picture(320, 55, panelPicture()));
    EXPECT_EQ(h.dir.files(),
              (std::vector<std::string>{"BLOCKS.000", "PANEL.000", "PANEL/AMMO 0.BMP", "PANEL/AMMO 1.BMP", "PANEL/AMMO 2.BMP",
                                        "PANEL/AMMO 3.BMP", "PANEL/AMMO 4.BMP", "PANEL/AMMO 5.BMP", "PANEL/PANEL.BMP",
                                        "PANEL/PANEL.GPL", "PANEL/PANEL.PAL"}))
        << "no spill file";
}

TEST(PanelExport, ABlockOfAtMost10000BytesIsDrawnFromItsBytes) {
    const Bytes start = qxtest::fonts::pattern(100, 50, 3);  // 5000 bytes: the top rows of the panel
    Harness h;
    h.dir.write("BLOCKS.000", tileset());
    h.dir.write("PANEL.000", qxtest::literalBlock(start));
    ASSERT_EQ(h.run("PANEL.000", "\n"), 0);
    // 5000 bytes fill 15 rows of 320 and 200 pixels of the next. What the block does not reach,
    // the ammo pictures included, comes out as 0.
    Bytes panel = start;
    panel.resize(kPanelBytes, 0);
    EXPECT_EQ(h.dir.read("PANEL/PANEL.BMP"), picture(320, 55, panel));
    EXPECT_EQ(h.dir.read("PANEL/AMMO 5.BMP"), picture(64, 31, Bytes(kAmmoBytes, 0)));
}

// The codes an import must write for a folder whose pictures are easy to encode by hand.
//   panel row y, all of value y + 1: the row and the piece's added 0, so a run of 320 (FF FF C2).
//   AMMO 0, column x holding x: row-planar rows 0 4 8 ... 60 1 5 ... 63, no two neighbours equal, so
//   literal groups only.
//   AMMO a > 0, all of value 10a: a run of 1984 (15 times FF, then CF).
Bytes ammoZero() {
    Bytes px(kAmmoBytes);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i % 64);
    return px;
}

Bytes expectedCodes() {
    Bytes codes;
    // A byte from 0x80 up is a run whose length is its low seven bits: 127 + 127 + 66 = 320, one
    // row.
    for (uint8_t v = 1; v <= 55; ++v) codes = cat({codes, Bytes{0xFF, v, 0xFF, v, 0xC2, v}});
    Bytes rows;
    for (int y = 0; y < 31; ++y)
        for (int k = 0; k < 64; ++k) rows.push_back(static_cast<uint8_t>(4 * (k % 16) + k / 16));
    rows.push_back(0);
    const Bytes literal = qxtest::literalBlock(rows);
    // Two bytes are cut from each end of the finished block, leaving group codes that join on to
    // those of the neighbouring pieces.
    codes = cat({codes, Bytes(literal.begin() + 2, literal.end() - 2)});
    for (uint8_t a = 1; a < 6; ++a) {
        // 15 * 127 = 1905, and 0xCF adds the 79 that are left of 1984.
        for (int i = 0; i < 15; ++i) codes = cat({codes, Bytes{0xFF, static_cast<uint8_t>(10 * a)}});
        codes = cat({codes, Bytes{0xCF, static_cast<uint8_t>(10 * a)}});
    }
    // The fixed tail, 31 throughout: 132 * 127 bytes as runs, then the remaining 4 as a group of
    // three and a single last byte.
    for (int i = 0; i < 132; ++i) codes = cat({codes, Bytes{0xFF, 31}});
    return cat({codes, Bytes{3, 31, 31, 31, 0, 31}});
}

void writeImportFolder(const qxtest::TempDir& dir) {
    Bytes panel(kPanelBytes);
    // Row y holds y + 1. This and the flat ammo pictures below must stay in step with
    // expectedCodes().
    for (size_t i = 0; i < panel.size(); ++i) panel[i] = static_cast<uint8_t>(i / 320 + 1);
    dir.write("PANEL/PANEL.BMP", picture(320, 55, panel));
    dir.write(ammoName(0), picture(64, 31, ammoZero()));
    for (int a = 1; a < 6; ++a) dir.write(ammoName(a), picture(64, 31, Bytes(kAmmoBytes, static_cast<uint8_t>(10 * a))));
}

TEST(PanelImport, BuildsThePanelFileFromTheFolder) {
    const Bytes codes = expectedCodes();
    const Bytes expected = cat({qxtest::le16(static_cast<uint32_t>(codes.size())), codes});
    // The folder or one picture in it, also in lower case and with a backslash, must lead to the
    // same file.
    for (const char* drop : {"PANEL", "PANEL/PANEL.BMP", "PANEL/AMMO 3.BMP", "panel\\ammo 0.bmp"}) {
        Harness h;
        writeImportFolder(h.dir);
        ASSERT_EQ(h.run(drop), 0) << drop;
        EXPECT_EQ(h.output(),
                  qxtest::fonts::withoutPaletteFile("blocks", "BLOCKS.000", "Importing level display...", "the panel pictures"))
            << drop;
        EXPECT_EQ(h.dir.read("PANEL.000"), expected) << drop;
        EXPECT_EQ(h.dir.files().size(), 8u) << drop << ": no scratch file";
    }
}

struct Refusal {
    const char* name;
    const char* drop;
    const char* file;              // the picture changed from the good folder
    // Empty content differs from nothing: it leaves a file of zero length, which the import also
    // reports as not existing.
    std::optional<Bytes> content;  // nothing: the picture is removed
    std::string message;
};

class PanelImportRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(PanelImportRefusal, WritesNothingAndKeepsTheOlderFile) {
    const Refusal& r = GetParam();
    Harness h;
    const Bytes older = qxtest::text("the older panel");
    h.dir.write("PANEL.000", older);
    writeImportFolder(h.dir);
    if (r.content) {
        h.dir.write(r.file, *r.content);
    } else {
        std::filesystem::remove(h.dir.at(r.file));
    }
    // Taken after the picture was changed or removed, so a difference can only come from the
    // import.
    const std::vector<std::string> before = h.dir.files();
    EXPECT_EQ(h.run(r.drop, "\n"), 1);
    EXPECT_EQ(h.output(),
              qxtest::fonts::withoutPaletteFile("blocks", "BLOCKS.000", "Importing level display...", "the panel pictures") +
                  r.message);
    EXPECT_EQ(h.dir.read("PANEL.000"), older);
    EXPECT_EQ(h.dir.files(), before) << "no partial or scratch file";
}

// Some cases drop a picture that is itself good, which shows that the import checks the whole set
// and not just the file it was given. In the 24-bit case 64 * 31 = 1984, so every pixel of the
// picture is refused.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PanelImportRefusal,
    testing::Values(
        Refusal{"MissingAmmo", "PANEL", "PANEL/AMMO 3.BMP", std::nullopt,
                "File error!\r\nFile PANEL\\AMMO 3.BMP does not exist!\r\n? "},
        Refusal{"EmptyAmmo", "PANEL", "PANEL/AMMO 1.BMP", Bytes{}, "File error!\r\nFile PANEL\\AMMO 1.BMP does not exist!\r\n? "},
        Refusal{"MissingPanelBesideAnAmmoPicture", "PANEL/AMMO 0.BMP", "PANEL/PANEL.BMP", std::nullopt,
                "File error!\r\nFile PANEL\\PANEL.BMP does not exist!\r\n? "},
        Refusal{"PanelOfAnotherHeight", "PANEL", "PANEL/PANEL.BMP", picture(320, 56, Bytes(320 * 56, 1)),
                "Bitmap PANEL\\PANEL.BMP is the wrong size!\r\nIt must be 320x55, 256 color.\r\n? "},
        Refusal{"PanelOfAnotherWidth", "PANEL/AMMO 2.BMP", "PANEL/PANEL.BMP", picture(640, 55, Bytes(640 * 55, 1)),
                "Bitmap PANEL\\PANEL.BMP is the wrong size!\r\nIt must be 320x55, 256 color.\r\n? "},
        Refusal{"AmmoOfAnotherWidth", "PANEL", "PANEL/AMMO 2.BMP", picture(60, 31, Bytes(60 * 31, 1)),
                "Bitmap PANEL\\AMMO 2.BMP is the wrong size!\r\nIt must be 64x31, 256 color.\r\n? "},
        Refusal{"AmmoTwentyFourBitOfAColourNotInThePalette", "PANEL", "PANEL/AMMO 5.BMP", qxtest::fonts::bmp24(64, 31),
                "Bitmap PANEL\\AMMO 5.BMP has colours that are not in the palette the panel pictures share!\r\n"
                "1984 pixels are of such colours, the first at x 0, y 0 (from the top left).\r\n"
                "Its colour is 84,84,84; the nearest the palette has is entry 63, 24,88,28.\r\nPlease check and try again? "}),
    [](const testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

TEST(PanelRoundTrip, ExportImportKeepsEveryPictureAndImportIsStable) {
    Harness h;
    h.dir.write("BLOCKS.000", tileset());
    h.dir.write("PANEL.000", qxtest::literalBlock(decodedPanel(7)));
    ASSERT_EQ(h.run("PANEL.000", "\n"), 0);
    const auto exported = qxtest::fonts::exportedFiles(h.dir, "PANEL.000");

    ASSERT_EQ(h.run("PANEL"), 0);
    const Bytes rebuilt = h.dir.read("PANEL.000");
    ASSERT_GE(rebuilt.size(), 2u);
    // The file starts with the length of its codes, low byte first, and that length leaves out its
    // own two bytes. The size check above must come first, as both bytes are indexed here.
    EXPECT_EQ(static_cast<size_t>(rebuilt[0] | rebuilt[1] << 8), rebuilt.size() - 2);
    // The tail went in as 7 and comes back as 31, so the rebuilt block is compared with
    // decodedPanel(31) and not with the original.
    EXPECT_EQ(qxtest::referenceRleDecode(rebuilt.data() + 2, rebuilt.size() - 2).out, decodedPanel(31)) << "the tail becomes 31s";

    qxtest::fonts::expectStableRoundTrip(h, "PANEL.000", "PANEL", exported, "\n", "PANEL/AMMO 4.BMP");
}

TEST(PanelImport, EditorSavedPicturesImportTheSame) {
    for (const qxtest::Tool* editor : qxtest::fonts::editors()) {
        QX_REQUIRE_TOOL(*editor);
        Harness h;
        h.dir.write("BLOCKS.000", tileset());
        h.dir.write("PANEL.000", qxtest::literalBlock(decodedPanel(7)));
        ASSERT_EQ(h.run("PANEL.000", "\n"), 0);
        ASSERT_EQ(h.run("PANEL"), 0);
        // The import of the untouched export is the reference: whatever the editor changes in the
        // bitmap files, the panel file must keep these bytes.
        const Bytes expected = h.dir.read("PANEL.000");
        ASSERT_TRUE(qxtest::fonts::resave(h.dir, *editor, "PANEL/PANEL.BMP"));
        for (int a = 0; a < 6; ++a) ASSERT_TRUE(qxtest::fonts::resave(h.dir, *editor, ammoName(a)));
        // Byte 14 of a BMP starts its header size. 124 is the long V5 header instead of the plain
        // 40 bytes, so the import below really meets another header form.
        if (editor == &qxtest::kImageMagick) {
            EXPECT_EQ(h.dir.read("PANEL/PANEL.BMP")[14], 124) << "ImageMagick's own header";
        }
        ASSERT_EQ(h.run("PANEL"), 0) << editor->name << ": " << h.output();
        EXPECT_EQ(h.dir.read("PANEL.000"), expected) << editor->name;
    }
}

}  // namespace
