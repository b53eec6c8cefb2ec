// Sprite export: exact bitmaps and list bytes against sprite files built byte by byte, the questions
// and their answers, and the stops on unrecognised or crafted records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/sprites/sprite_fixtures.h"

namespace {

using namespace qxtest::sprites;
using qxtest::Harness;

// The output of a run that finds its tileset at once; tests in which the tileset is asked for
// build their own text.
const std::string kStart = "Exporting sprite graphics...\r\nCreating directory SPRIT003...\r\n";
const std::string kWarning = "Sprite count error! File may not be a sprite file!\r\nContinue anyway, Y/N? ";

// Four slots, one of them empty, pass through the whole export. The count of 4 is small enough to
// bring up the warning, hence the "y".
TEST(SpriteExport, DrawsPlainMaskedAndEmptySlots) {
    // One mask byte goes with four pixels: 8 x 3 are 24 pixels under 6 mask bytes.
    const Bytes plain = picture(16, 2, 1), masked = picture(8, 3, 2), mask = {1, 0, 0, 7, 255, 0};
    Harness h;
    h.dir.write("BLOCKS.003", tileset(3));
    h.dir.write("SPRITES.003", spriteFile(4, {12, 0, 255, 9}, {34, 7, 1, 200},
                                          {plainRecord(16, 2, plain), kEmpty, maskedRecord(8, 3, masked, mask),
                                           maskedRecord(4, 2, Bytes(8, 9), {0, 0})}));
    ASSERT_EQ(h.run("SPRITES.003", "y\n"), 0);
    EXPECT_EQ(h.output(), kStart + kWarning);
    // 1110 bytes are 54 of headers, 1024 of palette and 32 pixels.
    const Bytes first = h.dir.read("SPRIT003/SP03-000.BMP");
    EXPECT_EQ(first.size(), 1110u);  // 16 x 2: a 42-byte record, a 1110-byte bitmap
    EXPECT_EQ(first, spriteBitmap(16, 2, plain, 3));
    EXPECT_EQ(h.dir.read("SPRIT003/SP03-002.BMP"), spriteBitmap(8, 3, maskedPixels(masked, mask), 3));
    // Both masks are 0, so all eight pixels come out as 254 and the 9s in the data do not show.
    EXPECT_EQ(h.dir.read("SPRIT003/SP03-003.BMP"), spriteBitmap(4, 2, Bytes(8, 254), 3));
    // The list counts sprites from 1 and the bitmaps count from 0, so sprite 3 here is
    // SP03-002.BMP. Offsets are unsigned, 255 and not -1, and the empty slot 2 keeps its line. The
    // text must match byte for byte, its spelling and the blanks before line ends included.
    EXPECT_EQ(h.dir.readText("SPRIT003/SLIST003.TXT"),
              "Vorn Quillaby 1 Sprite offset list\r\n"
              "Fomrat: [Sprite number] : [H off] , [V off]\r\n"
              "Number of sprites: 4 \r\n"
              "\r\n"
              " 1 : 12 , 34 \r\n"
              " 2 : 0 , 7 \r\n"
              " 3 : 255 , 1 \r\n"
              " 4 : 9 , 200 \r\n");
    // The empty slot has no bitmap and the numbering keeps its place.
    EXPECT_EQ(h.dir.files(),
              (std::vector<std::string>{"BLOCKS.003", "SPRIT003/SLIST003.TXT", "SPRIT003/SP03-000.BMP", "SPRIT003/SP03-002.BMP",
                                        "SPRIT003/SP03-003.BMP", "SPRIT003/SP03.GPL", "SPRIT003/SP03.PAL", "SPRITES.003"}));
}

struct CountCase {
    const char* name;
    // Taken together only for 0 and 1, which mean 256 slots; with 2 and 7 the low byte alone
    // counts and gives 2.
    uint8_t low, high;  // the count field
    const char* keyboard;
    int slotsRead;  // -1: the export stops at the question
};

// The question appears for counts of 0 and 2 but not for 231 or 256. Only a single y, in either
// case and with blanks around it, goes on; "yes" and the end of input both decline.
TEST(SpriteExport, CountWarningAndItsAnswers) {
    for (const CountCase& c :
         {CountCase{"y", 2, 0, "y\n", 2}, CountCase{"Y with blanks", 2, 0, "  Y \n", 2}, CountCase{"n", 2, 0, "n\n", -1},
          CountCase{"yes", 2, 0, "yes\n", -1}, CountCase{"end of input", 2, 0, "", -1},
          CountCase{"high byte ignored", 2, 7, "y\n", 2}, CountCase{"zero", 0, 0, "y\n", 0},
          CountCase{"231 asks nothing", 231, 0, "", 231}, CountCase{"00 01 is a full set", 0, 1, "", 256}}) {
        Harness h;
        h.dir.write("BLOCKS.003", tileset(0));
        // Mirrors the rule the cases expect, so that the file holds as many tables and records as
        // the export should read.
        const int slots = c.low == 0 && c.high == 1 ? 256 : c.low;
        std::vector<Bytes> records(static_cast<size_t>(slots), kEmpty);
        // Only the last slot has a picture, so its bitmap shows that all slots before it were
        // passed over correctly. With no slots, back() on the empty vector would be undefined.
        if (slots > 0) records.back() = plainRecord(4, 1, {1, 2, 3, 4});
        // The count given here is written over below, where the two bytes can be set apart from
        // the number of records.
        Bytes file = cat({spriteFile(0, Bytes(static_cast<size_t>(slots), 5), Bytes(static_cast<size_t>(slots), 6), records),
                          Bytes(8, 0)});  // never read; keeps even the empty file at its minimum length
        file[0] = c.low;
        file[1] = c.high;
        h.dir.write("SPRITES.003", file);
        // Declining the warning converts nothing: the end of a run given up.
        EXPECT_EQ(h.run("SPRITES.003", c.keyboard), c.slotsRead < 0 ? 1 : 0) << c.name;
        EXPECT_EQ(h.output(), kStart + (c.slotsRead == 231 || c.slotsRead == 256 ? "" : kWarning)) << c.name;
        if (c.slotsRead < 0) {
            // The output has already announced the directory by the time of the question, yet no
            // file has been written into it.
            EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"BLOCKS.003", "SPRITES.003"})) << c.name;
            continue;
        }
        std::vector<std::pair<int, int>> offsets(static_cast<size_t>(c.slotsRead), {5, 6});
        EXPECT_EQ(h.dir.readText("SPRIT003/SLIST003.TXT"), listText(offsets)) << c.name;
        // Six files are the two inputs, the list, the two palette files and one bitmap; without
        // slots the bitmap is missing.
        EXPECT_EQ(h.dir.files().size(), c.slotsRead > 0 ? 6u : 5u) << c.name;  // with SP03.GPL and SP03.PAL
        if (c.slotsRead > 0) {
            char last[32];
            // Bitmaps count from 0, so 256 slots end at SP03-255.BMP.
            std::snprintf(last, sizeof last, "SPRIT003/SP03-%03d.BMP", c.slotsRead - 1);
            EXPECT_EQ(h.dir.read(last), spriteBitmap(4, 1, {1, 2, 3, 4}, 0)) << c.name;
        }
    }
}

struct TilesetCase {
    const char* name;
    bool emptyBlocks003;
    const char* keyboard;
    // All the tileset questions expected, one after the other; each names the file that was not
    // found.
    std::string questions;
    bool exported;
};

// An answer must have exactly three characters. A well-formed one that finds no file brings the
// question again, while a shorter or longer one, or the end of input, ends the run.
TEST(SpriteExport, AsksForTheTilesetUntilOneIsFound) {
    const std::string ask003 = "File BLOCKS.003 not found! Please enter blocks extension to use (e.g '000')? ";
    const std::string askAbc = "File BLOCKS.abc not found! Please enter blocks extension to use (e.g '000')? ";
    for (const TilesetCase& c : {TilesetCase{"000", false, "000\ny\n", ask003, true},
                                 TilesetCase{"empty file counts as missing", true, "000\ny\n", ask003, true},
                                 TilesetCase{"asks again", false, "abc\n000\ny\n", ask003 + askAbc, true},
                                 TilesetCase{"two characters", false, "00\n", ask003, false},
                                 TilesetCase{"four characters", false, "0000\n", ask003, false},
                                 TilesetCase{"end of input", false, "", ask003, false}}) {
        Harness h;
        // The bitmap below is expected with the palette of tileset(4), which shows that the answer
        // 000 was really used.
        h.dir.write("BLOCKS.000", tileset(4));
        if (c.emptyBlocks003) h.dir.write("BLOCKS.003", {});
        const Bytes px = picture(4, 2, 5);
        h.dir.write("SPRITES.003", spriteFile(1, {1}, {2}, {plainRecord(4, 2, px)}));
        // Giving up at the question converts nothing: status 1, as in the level image export.
        EXPECT_EQ(h.run("SPRITES.003", c.keyboard), c.exported ? 0 : 1) << c.name;
        // The directory is announced only after a tileset has been found, so this text follows the
        // questions and is absent from runs that were given up. The count of 1 then brings the
        // warning, which the second keyboard line answers.
        const std::string after = c.exported ? "Creating directory SPRIT003...\r\n" + kWarning : "";
        EXPECT_EQ(h.output(), "Exporting sprite graphics...\r\n" + c.questions + after) << c.name;
        EXPECT_EQ(h.dir.exists("BLOCKS.003"), c.emptyBlocks003) << "an empty file the run did not make is left alone";
        if (c.exported) {
            EXPECT_EQ(h.dir.read("SPRIT003/SP03-000.BMP"), spriteBitmap(4, 2, px, 4)) << c.name;
        } else {
            EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"BLOCKS.000", "SPRITES.003"})) << c.name;
        }
    }
}

struct NameCase {
    const char* file;
    const char* tileset;
    // False for a file that has no offset tables between its count and its records, and so gets no
    // list.
    bool tables;
    const char* dir;
    const char* bitmap;
    const char* list;  // nullptr: none
};

// The extension selects the tileset and the numbers in the output names. The short names keep its
// last two digits: SPRITES.010 gives SP10, but SPRIT010 and SLIST010.TXT.
TEST(SpriteExport, NamesFollowTheSpriteFile) {
    const Bytes px = picture(8, 2, 6);
    for (const NameCase& c : {NameCase{"SPRITES.003", "BLOCKS.003", true, "SPRIT003", "SP03-001.BMP", "SLIST003.TXT"},
                              NameCase{"SPRITES.010", "BLOCKS.010", true, "SPRIT010", "SP10-001.BMP", "SLIST010.TXT"},
                              NameCase{"MAINCHAR.000", "BLOCKS.000", false, "MAINCHAR", "MC00-001.BMP", nullptr},
                              NameCase{"MAINCHAR.001", "BLOCKS.001", true, "MAINCH001", "MC01-001.BMP", "SLIST001.TXT"}}) {
        Harness h;
        h.dir.write(c.tileset, tileset(7));
        // For MAINCHAR.000 the records follow the count at once. An export that expected tables
        // there would start reading records in the wrong place.
        h.dir.write(c.file, spriteFile(2, c.tables ? Bytes{3, 4} : Bytes{}, c.tables ? Bytes{5, 6} : Bytes{},
                                       {kEmpty, plainRecord(8, 2, px)}));
        ASSERT_EQ(h.run(c.file, "y\n"), 0) << c.file;
        const std::string dir = std::string(c.dir) + "/";
        EXPECT_EQ(h.dir.read(dir + c.bitmap), spriteBitmap(8, 2, px, 7)) << c.file;
        // The palette files share the first four characters of the bitmap's name, such as SP03 or
        // MC01.
        std::vector<std::string> files = {c.tileset, c.file, dir + c.bitmap, dir + std::string(c.bitmap, 4) + ".GPL",
                                          dir + std::string(c.bitmap, 4) + ".PAL"};
        if (c.list) {
            files.push_back(dir + c.list);
            EXPECT_EQ(h.dir.readText(dir + c.list), listText({{3, 5}, {4, 6}})) << c.file;
        }
        // files() gives sorted names, and where the list and the bitmap fall depends on the case.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(h.dir.files(), files) << c.file;
    }
}

// Slot 0 is drawn, slot 1 stops the export, slot 2 is never reached.
std::string stopAtSlot1(const std::string& reason) {
    // The message counts slots from 0, like the bitmaps. Its closing "? " waits for a key, so the
    // runs are given "y\n\n": the first line answers the warning, the second this prompt.
    return kStart + kWarning + "Critical error with sprite 1 !\r\n" + reason + "\r\n? ";
}

TEST(SpriteExport, UnrecognisedCompressionStops) {
    const Bytes px = picture(8, 2, 8);
    Harness h;
    h.dir.write("BLOCKS.003", tileset(1));
    // The 1 given to the middle record makes its type differ from the two good ones, while its
    // size and data are in order. The export must therefore get as far as the type before it
    // stops.
    h.dir.write("SPRITES.003",
                spriteFile(3, {1, 2, 3}, {4, 5, 6},
                           {plainRecord(8, 2, px), plainRecord(12, 3, picture(12, 3, 9), 1), plainRecord(8, 2, px)}));
    EXPECT_EQ(h.run("SPRITES.003", "y\n\n"), 1);
    EXPECT_EQ(h.output(), stopAtSlot1("Sprite compression type unrecognized!"));
    EXPECT_EQ(h.dir.read("SPRIT003/SP03-000.BMP"), spriteBitmap(8, 2, px, 1));
    EXPECT_EQ(h.dir.read("SPRIT003/SP03-001.BMP"), spriteBitmap(12, 3, Bytes(36, 0), 1));  // header and palette only
    EXPECT_FALSE(h.dir.exists("SPRIT003/SP03-002.BMP"));
    // All three offsets are listed although slot 2 was never reached, so the list does not depend
    // on the drawing.
    EXPECT_EQ(h.dir.readText("SPRIT003/SLIST003.TXT"), listText({{1, 4}, {2, 5}, {3, 6}}));
}

// Builds the 10 bytes at the head of a record as five little-endian words. The width is in groups
// of four pixels, and width and height are signed so that the tests can write negative ones.
Bytes header(int16_t groupWidth, int16_t height, uint16_t groups, uint16_t typeWord, uint16_t dataGroups) {
    return cat({le16(static_cast<uint16_t>(groupWidth)), le16(static_cast<uint16_t>(height)), le16(groups), le16(typeWord),
                le16(dataGroups)});
}

struct CraftedCase {
    const char* name;
    Bytes slot1;  // the crafted record and whatever follows it in the file
    const char* reason;
};

// Each crafted record stands in slot 1 after a good slot 0. The run must draw slot 0, stop with
// the given reason and make no bitmap for slot 1.
TEST(SpriteExport, CraftedRecordsStopAtTheirSlot) {
    const char* outside = "Sprite record reaches past the end of the file!";
    const char* tooFew = "Sprite describes more pixels than its data holds!";
    const char* width = "Sprite width is 0 or below!";
    const char* size = "Sprite size is out of range!";
    const Bytes good = plainRecord(8, 2, picture(8, 2, 10));
    // A 2 x 2 header needs 4 groups, 16 bytes: 15 bytes reach past the end, and a count of 3
    // groups is too few. Two mask bytes of 1 call for two groups where the header grants one. 8192
    // groups are 32768 pixels, one more than a signed 16-bit width holds. The huge picture of
    // unknown kind is refused for its missing pixels, so that check comes before the one on the
    // type.
    for (const CraftedCase& c :
         {CraftedCase{"no record at all", {}, outside}, CraftedCase{"header cut short", Bytes{2, 0, 2, 0, 4, 0}, outside},
          CraftedCase{"planes past the end", cat({header(2, 2, 4, 0, 0xFFFF), Bytes(15, 1)}), outside},
          CraftedCase{"group count past the end", cat({header(1, 1, 0xFFFE, 0, 0xFFFF), Bytes(16, 1), good}), outside},
          CraftedCase{"data groups past the end", cat({header(1, 2, 2, 0, 30000), Bytes(4, 0), Bytes{1, 1}, Bytes(8, 3), good}),
                      outside},
          CraftedCase{"group count short of the picture", cat({header(2, 2, 3, 0, 0xFFFF), Bytes(12, 1), good}), tooFew},
          CraftedCase{"unknown kind claiming a huge picture", cat({header(8191, 32767, 4, 1, 0xFFFF), Bytes(16, 1), good}),
                      tooFew},
          CraftedCase{"masks name more groups than the data",
                      cat({header(1, 2, 2, 0, 1), Bytes(4, 0), Bytes{1, 1}, Bytes(4, 3), good}), tooFew},
          CraftedCase{"width 0", cat({header(0, 2, 0, 0, 0xFFFF), good}), width},
          CraftedCase{"negative width", cat({header(-2, 2, 4, 0, 0xFFFF), Bytes(16, 1), good}), width},
          CraftedCase{"negative height", cat({header(2, -1, 2, 0, 0xFFFF), Bytes(8, 1), good}), size},
          CraftedCase{"width past 16 bits", cat({header(8192, 1, 8192, 0, 0xFFFF), Bytes(16, 1), good}), size}}) {
        Harness h;
        h.dir.write("BLOCKS.003", tileset(2));
        // The count says 3 but spriteFile() gets one record only; the crafted bytes are joined on
        // where the second would begin.
        h.dir.write("SPRITES.003", cat({spriteFile(3, {1, 2, 3}, {4, 5, 6}, {good}), c.slot1}));
        EXPECT_EQ(h.run("SPRITES.003", "y\n\n"), 1) << c.name;
        EXPECT_EQ(h.output(), stopAtSlot1(c.reason)) << c.name;
        EXPECT_EQ(h.dir.read("SPRIT003/SP03-000.BMP"), spriteBitmap(8, 2, picture(8, 2, 10), 2)) << c.name;
        EXPECT_EQ(h.dir.readText("SPRIT003/SLIST003.TXT"), listText({{1, 4}, {2, 5}, {3, 6}})) << c.name;
        // The six are the two inputs, the list, the two palette files and the bitmap of slot 0. An
        // unrecognised type differs here, as it does leave a bitmap for its slot.
        EXPECT_EQ(h.dir.files().size(), 6u) << c.name << ": no bitmap for the crafted slot";
    }
}

// The palette is checked before anything is made: the output has neither the directory line nor
// the count warning, though a count of 1 would bring it. One empty line is therefore enough, for
// the closing prompt.
TEST(SpriteExport, ShortPaletteStops) {
    Harness h;
    h.dir.write("BLOCKS.003", cat({qxtest::literalBlock(Bytes(700, 1)), Bytes(16, 0)}));
    h.dir.write("SPRITES.003", spriteFile(1, {1}, {2}, {plainRecord(4, 1, {1, 2, 3, 4})}));
    EXPECT_EQ(h.run("SPRITES.003", "\n"), 1);
    EXPECT_EQ(h.output(), "Exporting sprite graphics...\r\nPalette length error!? ");
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"BLOCKS.003", "SPRITES.003"}));
}

}  // namespace
