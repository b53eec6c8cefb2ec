// Sprite import: the list and bitmaps back into a sprite file of plain records, export then import
// round trips, refusals that leave the older file alone, and bitmaps saved by image editors.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/sprites/sprite_fixtures.h"
#include "tests/support/tools.h"

namespace {

using namespace qxtest::sprites;
using qxtest::Harness;

Bytes emptyRecords(int n) {
    Bytes r;
    for (int i = 0; i < n; ++i) r = cat({r, kEmpty});
    return r;
}

// A SPRITES file of 231 slots: plain, masked, empty, all-masked, empties, and a plain last slot.
struct SpriteSet {
    Bytes file, rebuilt;  // as built, and as export then import must give it back
};

SpriteSet spriteSet() {
    const Bytes p0 = picture(16, 2, 1), p1 = picture(8, 3, 2), p230 = picture(4, 5, 3);
    const Bytes mask = {3, 0, 1, 1, 0, 9};
    Bytes h(231), v(231);
    for (size_t i = 0; i < 231; ++i) h[i] = static_cast<uint8_t>(i), v[i] = static_cast<uint8_t>(255 - i);
    std::vector<Bytes> records = {plainRecord(16, 2, p0), maskedRecord(8, 3, p1, mask), kEmpty,
                                  maskedRecord(4, 1, Bytes(4, 8), {0})};
    records.resize(230, kEmpty);
    records.push_back(plainRecord(4, 5, p230));
    SpriteSet s;
    s.file = spriteFile(231, h, v, records);
    s.rebuilt = cat({qxtest::le16(231), h, v, plainRecord(16, 2, p0), plainRecord(8, 3, maskedPixels(p1, mask)), kEmpty,
                     plainRecord(4, 1, Bytes(4, 254)), emptyRecords(226), plainRecord(4, 5, p230), emptyRecords(25)});
    return s;
}

TEST(SpriteRoundTrip, SpritesFileComesBackWithEverySlotPlain) {
    const SpriteSet s = spriteSet();
    Harness h;
    h.dir.write("BLOCKS.003", tileset(3));
    h.dir.write("SPRITES.003", s.file);
    ASSERT_EQ(h.run("SPRITES.003"), 0);
    const std::vector<std::string> exported = h.dir.files();
    // The folder, the list or any one bitmap rebuilds the whole file.
    for (const char* drop : {"SPRIT003", "SPRIT003/SLIST003.TXT", "sprit003\\sp03-230.bmp", "SPRIT003/SP03-001.BMP"}) {
        std::filesystem::remove(h.dir.at("SPRITES.003"));
        ASSERT_EQ(h.run(drop), 0) << drop;
        EXPECT_EQ(h.output(), "Importing sprites...\r\n") << drop;
        EXPECT_EQ(h.dir.read("SPRITES.003"), s.rebuilt) << drop;
        EXPECT_EQ(h.dir.files(), exported) << drop << ": no scratch file";
    }
    // Exporting the rebuilt file gives the same bitmaps and list.
    std::vector<Bytes> before;
    for (const std::string& f : exported) before.push_back(h.dir.read(f));
    std::filesystem::remove_all(h.dir.at("SPRIT003"));
    ASSERT_EQ(h.run("SPRITES.003"), 0);
    for (size_t i = 0; i < exported.size(); ++i)
        if (exported[i] != "SPRITES.003") {
            EXPECT_EQ(h.dir.read(exported[i]), before[i]) << exported[i];
        }
}

TEST(SpriteRoundTrip, AFullSetOf256SlotsKeepsEverySlot) {
    Bytes h(256), v(256);
    std::vector<Bytes> records;
    for (int i = 0; i < 256; ++i) {
        h[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 3), v[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 5);
        records.push_back(plainRecord(4, 1 + i % 3, picture(4, 1 + i % 3, i)));
    }
    const Bytes file = spriteFile(256, h, v, records);
    ASSERT_EQ(file[0], 0);
    ASSERT_EQ(file[1], 1);
    Harness t;
    t.dir.write("BLOCKS.003", tileset(0));
    t.dir.write("SPRITES.003", file);
    ASSERT_EQ(t.run("SPRITES.003"), 0);
    EXPECT_EQ(t.output(), "Exporting sprite graphics...\r\nCreating directory SPRIT003...\r\n");
    EXPECT_TRUE(t.dir.exists("SPRIT003/SP03-255.BMP"));
    std::filesystem::remove(t.dir.at("SPRITES.003"));
    ASSERT_EQ(t.run("SPRIT003"), 0);
    EXPECT_EQ(t.dir.read("SPRITES.003"), file);
}

TEST(SpriteImport, ReadsTheOffsetList) {
    Harness h;
    h.dir.writeText("SPRIT003/SLIST003.TXT",
                    "Vorn Quillaby 1 Sprite offset list\r\n"
                    "Fomrat: [Sprite number] : [H off] , [V off]\r\n"
                    "Number of sprites: 240 \r\n"
                    "\r\n"
                    " 7 : 3 , 250 \r\n"
                    " 2 : 9 , 9 \r\n"
                    " 2 : 10 , 11 \r\n"   // a later line for the same sprite wins
                    "4:2.5,3.5\n"         // halves to even; a bare LF also ends a line
                    " 1 2 : 1 , 2 \r\n"   // blanks inside a number are skipped: sprite 12
                    " 301 : 5 , 5 \r\n"   // addresses no slot
                    "0 : 200 , 200 \r\n"  // number 0: passed over
                    "note, with no colon\r\n"
                    " 241 : 77 , 88 \r\n");
    h.dir.write("SPRIT003/SP03-005.BMP", {});  // an empty bitmap is an empty slot, and is left alone
    const Bytes px = picture(4, 2, 4);
    h.dir.write("SPRIT003/SP03-240.BMP", spriteBitmap(4, 2, px, 0));
    ASSERT_EQ(h.run("SPRIT003"), 0);
    Bytes hOff(241, 0), vOff(241, 0);
    hOff[6] = 3, vOff[6] = 250, hOff[1] = 10, vOff[1] = 11, hOff[3] = 2, vOff[3] = 4, hOff[11] = 1, vOff[11] = 2;
    hOff[240] = 77, vOff[240] = 88;
    EXPECT_EQ(h.dir.read("SPRITES.003"),
              cat({qxtest::le16(241), hOff, vOff, emptyRecords(240), plainRecord(4, 2, px), emptyRecords(15)}));
    EXPECT_TRUE(h.dir.exists("SPRIT003/SP03-005.BMP"));
}

TEST(SpriteImport, NoBitmapsGivesTheMinimumCount) {
    Harness h;
    h.dir.writeText("SPRIT007/SLIST007.TXT", listText({{1, 2}}));
    ASSERT_EQ(h.run("SPRIT007/SLIST007.TXT"), 0);
    Bytes hOff(231, 0), vOff(231, 0);
    hOff[0] = 1, vOff[0] = 2;
    EXPECT_EQ(h.dir.read("SPRITES.007"), cat({qxtest::le16(231), hOff, vOff, emptyRecords(256)}));
}

struct Refusal {
    const char* name;
    std::string list;
    const char* bitmap;
    Bytes content;
    std::string message;
};

TEST(SpriteImport, RefusalsLeaveTheOlderFileAlone) {
    const std::string widthReport =
        "Importing sprites...\r\nFile error!\r\nFile SPRIT003\\SLIST003.TXTSprite bitmap width not divisible by 4!\r\n? ";
    const std::string unknown = "Importing sprites...\r\nUnknown error! Operation terminated.\r\n? ";
    const std::string list = listText({{1, 2}, {3, 4}});
    const Bytes table = qxtest::tableFor(qxtest::testVgaPalette(0));
    const Bytes shortBitmap = cat({qxtest::text("BM"), qxtest::le32(1100), qxtest::le32(0), qxtest::le32(1078), qxtest::le32(40),
                                   qxtest::le32(64), qxtest::le32(100), qxtest::le16(1), qxtest::le16(8), Bytes(1070, 0)});
    for (const Refusal& r :
         {Refusal{"width 17", list, "SP03-000.BMP", qxtest::bmp8(17, 2, table, Bytes(34, 1)), widthReport},
          Refusal{"width 17 in the last slot", list, "SP03-255.BMP", qxtest::bmp8(17, 2, table, Bytes(34, 1)), widthReport},
          Refusal{"bitmap too short", list, "SP03-001.BMP", shortBitmap,
                  "Importing sprites...\r\nBitmap SPRIT003\\SP03-001.BMP is cut short: the file does not hold its whole "
                  "picture!\r\nPlease check and try again? "},
          Refusal{"offset above 255", list + " 2 : 256 , 0 \r\n", nullptr, {}, unknown},
          Refusal{"offset below 0", list + " 2 : 0 , -1 \r\n", nullptr, {}, unknown},
          Refusal{"offset rounding to 256", list + " 2 : 255.5 , 0 \r\n", nullptr, {}, unknown},
          Refusal{"sprite number rounding to 0", list + " 0.4 : 1 , 1 \r\n", nullptr, {}, unknown},
          Refusal{"negative sprite number", list + " -2 : 1 , 1 \r\n", nullptr, {}, unknown},
          Refusal{"comma before colon", list + " 3 , 4 : 5 \r\n", nullptr, {}, unknown}}) {
        Harness h;
        const Bytes older = qxtest::text("the older sprite file");
        h.dir.write("SPRITES.003", older);
        h.dir.write("BLOCKS.003", tileset(0));
        h.dir.writeText("SPRIT003/SLIST003.TXT", r.list);
        h.dir.write("SPRIT003/SP03-002.BMP", spriteBitmap(8, 2, picture(8, 2, 1), 0));
        if (r.bitmap) h.dir.write(std::string("SPRIT003/") + r.bitmap, r.content);
        const std::vector<std::string> files = h.dir.files();
        EXPECT_EQ(h.run("SPRIT003", "\n"), 1) << r.name;
        EXPECT_EQ(qxtest::withoutErrorDetail(h.output()), r.message) << r.name;
        EXPECT_EQ(h.dir.read("SPRITES.003"), older) << r.name;
        EXPECT_EQ(h.dir.files(), files) << r.name << ": no scratch or partial file";
    }
}

TEST(SpriteRoundTrip, MaincharBothWays) {
    const Bytes p0 = picture(12, 4, 5), p2 = picture(8, 2, 6), mask = {1, 0, 2, 0};
    Harness h;
    h.dir.write("BLOCKS.000", tileset(5));
    h.dir.write("MAINCHAR.000", spriteFile(3, {}, {}, {plainRecord(12, 4, p0), kEmpty, maskedRecord(8, 2, p2, mask)}));
    ASSERT_EQ(h.run("MAINCHAR.000", "y\n"), 0);
    EXPECT_EQ(h.output(),
              "Exporting sprite graphics...\r\nCreating directory MAINCHAR...\r\n"
              "Sprite count error! File may not be a sprite file!\r\nContinue anyway, Y/N? ");
    EXPECT_EQ(h.dir.read("MAINCHAR/MC00-000.BMP"), spriteBitmap(12, 4, p0, 5));
    EXPECT_EQ(h.dir.read("MAINCHAR/MC00-002.BMP"), spriteBitmap(8, 2, maskedPixels(p2, mask), 5));
    EXPECT_EQ(h.dir.files().size(), 6u) << "no list for MAINCHAR.000; MC00.GPL and MC00.PAL";

    // No minimum count and no offset tables.
    const Bytes rebuilt =
        cat({qxtest::le16(3), plainRecord(12, 4, p0), kEmpty, plainRecord(8, 2, maskedPixels(p2, mask)), emptyRecords(253)});
    for (const char* drop : {"MAINCHAR", "MAINCHAR/MC00-002.BMP"}) {
        ASSERT_EQ(h.run(drop), 0) << drop;
        EXPECT_EQ(h.output(), "Importing sprites...\r\n") << drop;
        EXPECT_EQ(h.dir.read("MAINCHAR.000"), rebuilt) << drop;
        EXPECT_EQ(h.dir.files().size(), 6u) << drop;
    }

    // Without MC00-000.BMP the import only hints and writes nothing.
    std::filesystem::remove(h.dir.at("MAINCHAR/MC00-000.BMP"));
    EXPECT_EQ(h.run("MAINCHAR/MC00-002.BMP", "\n"), 1);
    EXPECT_EQ(h.output(),
              "Importing sprites...\r\n"
              "Are you trying to import MAINCHAR? If you are, you should have\r\n"
              "'MC00-000.BMP' in your import directory. If not, check that you\r\n"
              "have the file SLIST000.TXT\r\n"
              "in your bitmap directory, because I can't seem to find it.? ");
    EXPECT_EQ(h.dir.read("MAINCHAR.000"), rebuilt);
}

// Bitmaps saved by image editors import to the same records as the exported ones.
TEST(SpriteImport, EditorSavedBitmapsImportTheSame) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    QX_REQUIRE_TOOL(qxtest::kPillow);
    const SpriteSet s = spriteSet();
    const std::vector<std::string> slots = {"000", "001", "003", "230"};
    struct Save {
        const char* tool;
        std::string command;  // %1: the exported bitmap, %2: where the tool saves it
    };
    std::vector<Save> saves;
    saves.push_back({"ImageMagick", "/usr/bin/convert '%1' '%2'"});
    saves.push_back({"Pillow",
                     "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                     "Image.open(sys.argv[1]).save(sys.argv[2])\" '%1' '%2'"});
    for (const Save& save : saves) {
        Harness h;
        h.dir.write("BLOCKS.003", tileset(3));
        h.dir.write("SPRITES.003", s.file);
        ASSERT_EQ(h.run("SPRITES.003"), 0);
        bool changed = false;
        for (const std::string& slot : slots) {
            const std::string bitmap = h.dir.at("SPRIT003/SP03-" + slot + ".BMP"), saved = h.dir.at("saved.bmp");
            const Bytes exported = h.dir.read("SPRIT003/SP03-" + slot + ".BMP");
            std::string command = save.command;
            command.replace(command.find("%1"), 2, bitmap);
            command.replace(command.find("%2"), 2, saved);
            ASSERT_EQ(qxtest::shell(command), 0) << command;
            changed = changed || h.dir.read("saved.bmp") != exported;
            std::filesystem::rename(saved, bitmap);
        }
        if (std::string(save.tool) == "ImageMagick") {
            EXPECT_TRUE(changed) << "ImageMagick saved the writer's form";
        }
        ASSERT_EQ(h.run("SPRIT003"), 0) << save.tool;
        EXPECT_EQ(h.dir.read("SPRITES.003"), s.rebuilt) << save.tool;
    }
}

}  // namespace

namespace {

using namespace qxtest::sprites;
using qxtest::Harness;

// A set of three exported bitmaps (slots 0 to 2) beside its list, and an older sprite file.
struct ExportedSet {
    Harness h;
    Bytes older = qxtest::text("the older sprite file");
    std::vector<std::string> files;
    ExportedSet() {
        h.dir.write("BLOCKS.003", tileset(3));
        std::vector<Bytes> records = {plainRecord(8, 4, picture(8, 4, 1)), plainRecord(16, 3, picture(16, 3, 2)),
                                      plainRecord(4, 2, picture(4, 2, 3))};
        records.resize(231, kEmpty);
        h.dir.write("SPRITES.003", spriteFile(231, Bytes(231, 1), Bytes(231, 2), records));
        EXPECT_EQ(h.run("SPRITES.003"), 0);
        h.dir.write("SPRITES.003", older);
    }
    // Runs a shell command on bitmap SPRIT003/SP03-<slot>.BMP (each '%1' in the command).
    void edit(const std::string& slot, std::string command) {
        for (size_t at; (at = command.find("%1")) != std::string::npos;)
            command.replace(at, 2, "'" + h.dir.at("SPRIT003/SP03-" + slot + ".BMP") + "'");
        ASSERT_EQ(qxtest::shell(command), 0) << command;
        files = h.dir.files();
    }
    void expectRefused(const std::string& output) {
        EXPECT_EQ(h.run("SPRIT003", "\n"), 1);
        EXPECT_EQ(h.output(), "Importing sprites...\r\n" + output);
        EXPECT_EQ(h.dir.read("SPRITES.003"), older);
        EXPECT_EQ(h.dir.files(), files) << "nothing written";
    }
};

// The game file the set imports to as exported.
Bytes importedAsExported(ExportedSet& s) {
    EXPECT_EQ(s.h.run("SPRIT003"), 0) << s.h.output();
    const Bytes rebuilt = s.h.dir.read("SPRITES.003");
    s.h.dir.write("SPRITES.003", s.older);
    return rebuilt;
}

// ImageMagick saves a sprite with one pixel drawn on it as a 32-bit BMP; it is read by colour
// against the set's palette. A colour the palette lacks is refused with its count and place.
TEST(SpriteImport, ABitmapOfAnotherDepthIsReadByColour) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    {
        ExportedSet s;
        s.edit("001", "/usr/bin/convert %1 -fill 'rgb(255,0,1)' -draw 'point 3,1' %1");
        ASSERT_EQ(s.h.dir.read("SPRIT003/SP03-001.BMP")[28], 32) << "ImageMagick saved a 32-bit bitmap";
        s.expectRefused(
            "Bitmap SPRIT003\\SP03-001.BMP has colours that are not in the palette of BLOCKS.003!\r\n"
            "1 pixel is of such colours, the first at x 3, y 1 (from the top left).\r\n"
            "Its colour is 252,0,0; the nearest the palette has is entry 252, 252,8,24.\r\n"
            "Please check and try again? ");
    }
    {
        // Saved at 32 bits unchanged, the picture imports as its exported self.
        ExportedSet s;
        const Bytes rebuilt = importedAsExported(s);
        s.edit("001", "/usr/bin/convert %1 -type TrueColorAlpha BMP:%1");
        ASSERT_EQ(s.h.dir.read("SPRIT003/SP03-001.BMP")[28], 32);
        ASSERT_EQ(s.h.run("SPRIT003"), 0) << s.h.output();
        EXPECT_EQ(s.h.dir.read("SPRITES.003"), rebuilt);
    }
}

// Real tools' 8-bit BMPs may end with padding after the last pixel row; the import reads the rows
// every viewer shows, not rows counted from the very end of the file.
TEST(SpriteImport, BytesAfterThePixelsAreNotPartOfThePicture) {
    QX_REQUIRE_TOOL(qxtest::kPillow);
    Harness h;
    const Bytes px = picture(8, 3, 4);
    h.dir.writeText("SPRIT003/SLIST003.TXT", listText({{1, 2}}));
    h.dir.write("SPRIT003/SP03-000.BMP", cat({spriteBitmap(8, 3, px, 0), Bytes{0xEE, 0xEE}}));
    const std::string rowsFile = h.dir.at("rows.bin");
    ASSERT_EQ(qxtest::shell("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                            "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).tobytes())\" '" +
                            h.dir.at("SPRIT003/SP03-000.BMP") + "' '" + rowsFile + "'"),
              0);
    const Bytes pillowRows = h.dir.read("rows.bin");
    ASSERT_EQ(pillowRows, px) << "Pillow shows the picture without the two bytes";
    std::filesystem::remove(rowsFile);
    ASSERT_EQ(h.run("SPRIT003"), 0);
    std::vector<Bytes> records = {plainRecord(8, 3, pillowRows)};
    records.resize(256, kEmpty);
    Bytes h231(231, 0), v231(231, 0);
    h231[0] = 1;
    v231[0] = 2;
    EXPECT_EQ(h.dir.read("SPRITES.003"), spriteFile(231, h231, v231, records));
}

// The export gives every bitmap of a set the same colour table; a bitmap whose editor renumbered
// the colours is read by colour, so it imports as the exported one.
TEST(SpriteImport, ABitmapWithReorderedColoursImportsAsExported) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    {
        // ImageMagick's -type Palette builds a new, sorted colour table.
        ExportedSet s;
        const Bytes rebuilt = importedAsExported(s);
        s.edit("002", "/usr/bin/convert %1 -type Palette -compress RLE %1");
        const Bytes edited = s.h.dir.read("SPRIT003/SP03-002.BMP");
        ASSERT_EQ(edited[28], 8) << "still 8-bit";
        ASSERT_EQ(s.h.run("SPRIT003"), 0) << s.h.output();
        EXPECT_EQ(s.h.dir.read("SPRITES.003"), rebuilt);
    }
    {
        // Two entries swapped and the pixels renumbered to match, by hand: the picture looks the
        // same, its indexes do not.
        ExportedSet s;
        const Bytes rebuilt = importedAsExported(s);
        Bytes bmp = s.h.dir.read("SPRIT003/SP03-002.BMP");
        std::swap_ranges(bmp.begin() + 54, bmp.begin() + 58, bmp.begin() + 54 + 4 * 200);
        for (size_t i = 1078; i < bmp.size(); ++i) bmp[i] = bmp[i] == 0 ? 200 : bmp[i] == 200 ? 0 : bmp[i];
        s.h.dir.write("SPRIT003/SP03-002.BMP", bmp);
        ASSERT_EQ(s.h.run("SPRIT003"), 0) << s.h.output();
        EXPECT_EQ(s.h.dir.read("SPRITES.003"), rebuilt);
    }
    {
        // The first bitmap of the set with a table of its own colours only: the set's palette is
        // still the one the others share.
        ExportedSet s;
        const Bytes rebuilt = importedAsExported(s);
        s.edit("000", "/usr/bin/convert %1 -type Palette %1");
        ASSERT_EQ(s.h.run("SPRIT003"), 0) << s.h.output();
        EXPECT_EQ(s.h.dir.read("SPRITES.003"), rebuilt);
    }
    {
        // Unused entries 254 and 255 rewritten, as GrafX2 does.
        ExportedSet s;
        Bytes bmp = s.h.dir.read("SPRIT003/SP03-001.BMP");
        for (size_t i = 54 + 4 * 254; i < 54 + 4 * 256; ++i) bmp[i] = static_cast<uint8_t>(bmp[i] ^ 0x44);
        for (size_t i = 1078; i < bmp.size(); ++i)
            if (bmp[i] >= 254) bmp[i] = 3;
        s.h.dir.write("SPRIT003/SP03-001.BMP", bmp);
        // The same edit in the exported bitmap itself.
        ExportedSet ref;
        Bytes same = ref.h.dir.read("SPRIT003/SP03-001.BMP");
        for (size_t i = 1078; i < same.size(); ++i)
            if (same[i] >= 254) same[i] = 3;
        ref.h.dir.write("SPRIT003/SP03-001.BMP", same);
        ASSERT_EQ(ref.h.run("SPRIT003"), 0);
        ASSERT_EQ(s.h.run("SPRIT003"), 0) << s.h.output();
        EXPECT_EQ(s.h.dir.read("SPRITES.003"), ref.h.dir.read("SPRITES.003"));
    }
}

}  // namespace

namespace {

using namespace qxtest::sprites;

// Every bitmap of a set saved with no colour table (ImageMagick's 24-bit BMP3, Pillow's RGB save),
// or each with a table of its own (netpbm rebuilds one per picture): the set is read by colour against
// the level palette of BLOCKS.003 and imports to the game file the exported set gives. Without the
// tileset, a set of true-colour pictures has no palette to be read against: the run stops naming the
// first picture, never writing a set of empty slots.
TEST(SpriteImport, ASetSavedInAnyDepthImportsAsExported) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    QX_REQUIRE_TOOL(qxtest::kPillow);
    QX_REQUIRE_TOOL(qxtest::kNetpbm);
    const char* const saves[] = {
        "/usr/bin/convert %1 -type TrueColor BMP3:%1",
        "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).convert('RGB').save(sys.argv[1])\" %1",
        "/usr/bin/bmptopnm %1 > %1.ppm && /usr/bin/ppmtobmp %1.ppm > %1 && rm %1.ppm"};
    for (const char* save : saves) {
        SCOPED_TRACE(save);
        ExportedSet s;
        const Bytes rebuilt = importedAsExported(s);
        for (const char* slot : {"000", "001", "002"}) s.edit(slot, save);
        ASSERT_EQ(s.h.run("SPRIT003"), 0) << s.h.output();
        EXPECT_EQ(s.h.output(), "Importing sprites...\r\n");
        EXPECT_EQ(s.h.dir.read("SPRITES.003"), rebuilt);
    }
    ExportedSet s;
    for (const char* slot : {"000", "001", "002"}) s.edit(slot, saves[0]);
    std::filesystem::remove(s.h.dir.at("BLOCKS.003"));
    s.files = s.h.dir.files();
    s.expectRefused(
        "File BLOCKS.003 not found! Please enter blocks extension to use (e.g '000')? "
        "No palette file BLOCKS.003: the sprites are read against the colour table most of them have.\r\n"
        "Bitmap is not 256 color!\r\nPlease convert it to 8 bit format!\r\n"
        "Bitmap SPRIT003\\SP03-000.BMP has no colour table, and no picture of its set is 8-bit to give one.\r\n");
}

// Each picture saved with a table of its own (netpbm), one of them with a colour the level palette
// lacks at x 7, y 2 of SP03-000: the refusal names that picture and pixel, the count and the nearest
// palette colour, not a picture of a table that happens to be the most common.
TEST(SpriteImport, ANewColourIsRefusedAtItsOwnPictureAndPixel) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    QX_REQUIRE_TOOL(qxtest::kNetpbm);
    ExportedSet s;
    const char* netpbm = "/usr/bin/bmptopnm %1 > %1.ppm && /usr/bin/ppmtobmp %1.ppm > %1 && rm %1.ppm";
    s.edit("000",
           "/usr/bin/convert %1 -fill 'rgb(0,252,0)' -draw 'point 7,2' ppm:- | /usr/bin/ppmtobmp > %1.new && mv %1.new %1");
    s.edit("001", netpbm);
    s.edit("002", netpbm);
    s.expectRefused(
        "Bitmap SPRIT003\\SP03-000.BMP has colours that are not in the palette of BLOCKS.003!\r\n"
        "1 pixel is of such colours, the first at x 7, y 2 (from the top left).\r\n"
        "Its colour is 0,252,0; the nearest the palette has is entry 192, 12,204,8.\r\n"
        "Please check and try again? ");
}

// A sprite line that is not "number : h , v" with a number in each place, or whose offset lies
// outside a byte, stops the run naming its line.
TEST(SpriteImport, ABadListLineIsRefusedByItsNumber) {
    struct Case {
        const char* line;
        const char* why;
    };
    for (const Case& c :
         {Case{" 5 : 4 ; 0 ", "not \"sprite : h , v\" with a number in each place"},
          Case{" 5 : x , 0 ", "not \"sprite : h , v\" with a number in each place"},
          Case{" 5 : 4 , 0 x", "not \"sprite : h , v\" with a number in each place"},
          Case{" 5 : 300 , 0 ", "an offset outside 0 to 255"}, Case{" -5 : 3 , 0 ", "a sprite number of 0 or below"}}) {
        SCOPED_TRACE(c.line);
        qxtest::Harness h;
        const Bytes older = qxtest::text("the older sprite file");
        h.dir.write("SPRITES.003", older);
        h.dir.writeText("SPRIT003/SLIST003.TXT", listText({{1, 2}}) + c.line + "\r\n");
        EXPECT_EQ(h.run("SPRIT003", "\n"), 1);
        // The list's title lines, its count, an empty line and one sprite: the bad line is the sixth.
        EXPECT_EQ(h.output(), std::string("Importing sprites...\r\nUnknown error! Operation terminated.\r\n"
                                          "SPRIT003\\SLIST003.TXT line 6: ") +
                                  c.why + "\r\n? ");
        EXPECT_EQ(h.dir.read("SPRITES.003"), older);
    }
}

}  // namespace
