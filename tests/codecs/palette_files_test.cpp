// The palette files an export writes beside its pictures: GIMP loads the .GPL and lists the colours
// of the BMPs' table, the .PAL is a JASC palette of the same colours, and the palette question of a
// font never takes such a file for a game palette.
#include <gtest/gtest.h>

#include <string>

#include "tests/bonus/bonus_fixtures.h"
#include "tests/screens_fonts/fullscreen_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"
#include "tests/support/tools.h"
#include "tests/tiles_levels/level_fixture.h"

namespace {

using qxtest::Bytes;
using qxtest::Harness;

Bytes tile(int g, int t) { return qxtest::placePixels(32, 32, 60 * g + t); }

// The colours of a BMP's table as Pillow reads them, "r g b" a line.
std::string bmpColours(Harness& h, const std::string& bmp) {
    EXPECT_EQ(
        qxtest::shell("/usr/bin/python3 -c \"import sys; from PIL import Image; p = Image.open(sys.argv[1]).getpalette(); "
                      "open(sys.argv[2], 'w').write(''.join('%d %d %d\\n' % tuple(p[3 * i:3 * i + 3]) for i in range(256)))\" '" +
                      h.dir.at(bmp) + "' '" + h.dir.at("bmp.txt") + "'"),
        0);
    return h.dir.readText("bmp.txt");
}

// The exported tileset: three pictures, each with its palette files.
struct ExportedTileset {
    Harness h;
    ExportedTileset() {
        h.dir.write("BLOCKS.003", qxtest::tilesetFile(1, tile, Bytes(6, ' ')));
        EXPECT_EQ(h.run("BLOCKS.003"), 0);
    }
};

TEST(PaletteFiles, GimpLoadsTheGplWithTheColoursOfTheBmpsTable) {
    QX_REQUIRE_TOOL(qxtest::kGimp);
    QX_REQUIRE_TOOL(qxtest::kPillow);
    ExportedTileset t;
    for (const char* stem : {"BLOCKS03", "BACK1-03", "BACK2-03"}) {
        SCOPED_TRACE(stem);
        const std::string settings = t.h.dir.at(std::string("gimp-") + stem);
        qxtest::shell("mkdir -p '" + settings + "/palettes' && cp '" + t.h.dir.at(std::string("BLOCKS03/") + stem + ".GPL") +
                      "' '" + settings + "/palettes/exported.gpl'");
        // Script-Fu: the palette GIMP loaded under its name, each colour written as "(r g b)".
        const std::string listing = settings + "/colours.txt";
        ASSERT_TRUE(qxtest::runGimp(
            settings,
            {"(let* ((c (cadr (gimp-palette-get-colors \"" + std::string(stem) + "\"))) (p (open-output-file \"" + listing +
             "\"))) (let loop ((i 0)) (if (< i (vector-length c)) (begin (write (vector-ref c i) p) (newline p) "
             "(loop (+ i 1))))) (close-output-port p))"}));
        std::string gimp = t.h.dir.readText(std::string("gimp-") + stem + "/colours.txt");
        for (char& c : gimp)
            if (c == '(' || c == ')') c = ' ';
        std::string lines, line;
        for (char c : gimp + "\n") {  // "(r g b)" lines as "r g b"
            if (c != '\n') {
                line += c;
                continue;
            }
            const size_t a = line.find_first_not_of(' '), b = line.find_last_not_of(' ');
            if (a != std::string::npos) lines += line.substr(a, b - a + 1) + "\n";
            line.clear();
        }
        EXPECT_EQ(lines, bmpColours(t.h, std::string("BLOCKS03/") + stem + ".BMP"));
    }
}

TEST(PaletteFiles, ThePalIsAJascPaletteOfTheSameColours) {
    QX_REQUIRE_TOOL(qxtest::kPillow);
    ExportedTileset t;
    for (const char* stem : {"BLOCKS03", "BACK1-03", "BACK2-03"}) {
        SCOPED_TRACE(stem);
        // A strict reading of JASC-PAL: the header, version 0100, the count, then that many lines of
        // three values 0 to 255, CR LF line ends.
        ASSERT_EQ(qxtest::shell("/usr/bin/python3 -c \"import sys\n"
                                "t = open(sys.argv[1], 'rb').read().decode('ascii')\n"
                                "assert t.endswith('\\r\\n') and '\\n' not in t.replace('\\r\\n', '')\n"
                                "l = t.split('\\r\\n')[:-1]\n"
                                "assert l[0] == 'JASC-PAL' and l[1] == '0100' and int(l[2]) == len(l) - 3 == 256\n"
                                "c = [[int(v) for v in x.split()] for x in l[3:]]\n"
                                "assert all(len(x) == 3 and all(0 <= v <= 255 for v in x) for x in c)\n"
                                "open(sys.argv[2], 'w').write(''.join('%d %d %d\\n' % tuple(x) for x in c))\" '" +
                                t.h.dir.at(std::string("BLOCKS03/") + stem + ".PAL") + "' '" + t.h.dir.at("jasc.txt") + "'"),
                  0);
        EXPECT_EQ(t.h.dir.readText("jasc.txt"), bmpColours(t.h, std::string("BLOCKS03/") + stem + ".BMP"));
    }
}

// The colours of a palette file, "r g b" a line: a JASC palette read strictly (the header, version
// 0100, the count, then that many lines of three values 0 to 255, CR LF line ends), or a GIMP palette
// (its header lines, then one "r g b" colour a line, a name after it).
std::string paletteFileColours(Harness& h, const std::string& file) {
    const std::string out = h.dir.at("colours.txt");
    EXPECT_EQ(qxtest::shell("/usr/bin/python3 -c \"import sys\n"
                            "t = open(sys.argv[1], 'rb').read().decode('ascii')\n"
                            "if t.startswith('GIMP Palette\\n'):\n"
                            "  l = [x for x in t.split('\\n')[1:] if x and not x.startswith(('Name:', 'Columns:', '#'))]\n"
                            "  c = [[int(v) for v in x.split()[:3]] for x in l]\n"
                            "else:\n"
                            "  assert t.endswith('\\r\\n') and '\\n' not in t.replace('\\r\\n', '')\n"
                            "  l = t.split('\\r\\n')[:-1]\n"
                            "  assert l[0] == 'JASC-PAL' and l[1] == '0100' and int(l[2]) == len(l) - 3\n"
                            "  c = [[int(v) for v in x.split()] for x in l[3:]]\n"
                            "assert len(c) == 256 and all(len(x) == 3 and all(0 <= v <= 255 for v in x) for x in c)\n"
                            "open(sys.argv[2], 'w').write(''.join('%d %d %d\\n' % tuple(x) for x in c))\" '" +
                            h.dir.at(file) + "' '" + out + "'"),
              0)
        << file;
    return h.dir.readText("colours.txt");
}

// The exports that write their picture into the current folder itself write its palette files beside
// it, named after it, with the colours of its table.
TEST(PaletteFiles, ThePicturesInTheCurrentFolderHaveTheirPairBesideThem) {
    QX_REQUIRE_TOOL(qxtest::kPillow);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Bytes>> files;
        const char* drop;
        const char* keyboard;
        const char* stem;
    };
    // A bonus map naming BONUSY at 90, then a block of one run pair at 2694: every cell tile 0.
    Bytes bonusMap = qxtest::cat({Bytes(90, 0xEE), Bytes{6}, qxtest::text("BONUSY"), Bytes(2694 - 97, 0xEE), Bytes{2, 0, 0, 0}});
    const Case cases[] = {
        {"level loading image", {{"PLANET.003", qxtest::fullscreen::planetFile("MARS")}}, "PLANET.003", "", "PLANET03"},
        {"level image",
         {{"LEVEL0.000", qxtest::level::sampleLevel().file()}, {"BLOCKS.000", qxtest::level::tilesetFile(1)}},
         "LEVEL0.000",
         "1\n",
         "LEVEL000"},
        {"level mask", {{"LEVEL3.012", qxtest::level::sampleLevel().file()}}, "LEVEL3.012", "2\n", "LMASK312"},
        {"bonus map image",
         {{"BONUSMAP.012", bonusMap}, {"BONUSY.000", qxtest::bonus::tileFile(6)}},
         "BONUSMAP.012",
         "",
         "BMAP12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        for (const auto& [name, bytes] : c.files) h.dir.write(name, bytes);
        ASSERT_EQ(h.run(c.drop, c.keyboard), 0) << h.output();
        const std::string stem = c.stem;
        const std::string table = bmpColours(h, stem + ".BMP");
        EXPECT_EQ(paletteFileColours(h, stem + ".PAL"), table);
        EXPECT_EQ(paletteFileColours(h, stem + ".GPL"), table);
    }
}

// A JASC palette typed at a font's palette question is no game palette: the export refuses it, the
// import reads its characters against their own tables instead and says so.
TEST(PaletteFiles, ThePaletteQuestionNeverTakesAnEditorsPalette) {
    Harness h;
    h.dir.write("FONT.PAL", qxtest::testVgaPalette(2));
    h.dir.write("FONTMN1.0FN", qxtest::cat({qxtest::text("Vorlack Quembrisol"), Bytes{0x1A, 1, 2, 0, 0}, qxtest::le16(0)}));
    ASSERT_EQ(h.run("FONTMN1.0FN"), 0);
    ASSERT_TRUE(h.dir.exists("FONTMN1/FONTMN1.PAL"));
    const std::string question =
        "Please input name of palette\\blocks file to use for palette;\r\nIf none, FONT.PAL will be used instead.\r\n? ";
    EXPECT_EQ(h.run("FONTMN1.0FN", "FONTMN1\\FONTMN1.PAL\n\n"), 1);
    EXPECT_EQ(h.output(), question + "File FONTMN1\\FONTMN1.PAL is a palette for editors, not a game file!\r\n? ");
    EXPECT_EQ(h.run("FONTMN1", "FONTMN1\\FONTMN1.PAL\n"), 0);
    EXPECT_EQ(h.output(), question +
                              "Importing font...\r\nFONTMN1\\FONTMN1.PAL is a palette for editors, not a game file: the "
                              "font's characters are read against the colour table most of them have.\r\n");
}

}  // namespace
