// Pictures edited in real editors and saved their own way (a rebuilt or sorted colour table, 24 or 32
// bits of colour, a quantized palette), for every kind of picture import: a picture read against a
// palette its set shares or another picture gives imports to exactly the game file the same edit
// made in the exported picture's own indexes gives; a picture that gives the palette itself imports
// to a game file whose export shows the same colours (read back by Pillow).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/tiles_levels/level_fixture.h"
#include "tests/support/tools.h"

namespace {

using qxtest::Bytes;

// A picture as the exports write it: its size, its game palette and its indexes, top row first.
struct Picture {
    int32_t width, height;
    Bytes vga;
    Bytes pixels;
};

Bytes bmpOf(const Picture& p) { return qxtest::bmp8(p.width, p.height, qxtest::tableFor(p.vga), p.pixels); }

// Indexes that use many entries of the palette.
Picture pattern(int32_t width, int32_t height, const Bytes& vga, int seed) {
    Picture p{width, height, vga, Bytes(static_cast<size_t>(width) * static_cast<size_t>(height))};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            p.pixels[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>((x * 7 + y * 3 + seed * 11) % 256);
    return p;
}

// The edit: the rectangle x0..x1, y0..y1 painted with one entry.
struct Edit {
    int x0, y0, x1, y1;
};

Picture edited(Picture p, const Edit& e, uint8_t entry) {
    for (int y = e.y0; y <= e.y1; ++y)
        for (int x = e.x0; x <= e.x1; ++x) p.pixels[static_cast<size_t>(y * p.width + x)] = entry;
    return p;
}

// One kind of import: the folder an export would have written, the picture edited, where.
struct Kind {
    const char* name;
    std::map<std::string, Picture> pictures;
    std::map<std::string, std::string> texts;
    std::string editedPicture;
    Edit edit;
    std::string drop, keyboard, gameFile;
    // For a picture that gives the game file's palette: the export that draws it again and the
    // picture it writes.
    std::string exportArg, exportKeyboard, exported;
    std::string untouched = "";               // another picture of its group, whose colours must stay
    std::map<std::string, Bytes> files = {};  // other files the import needs
};

// How an editor saves the picture, edited or not: a shell command on {IN} and {OUT}, where EDIT stands
// for its drawing of the rectangle X0 Y0 X1 Y1 in COLOUR (r,g,b), or a GIMP Script-Fu expression
// (tool kGimp) that loads {IN}, makes the edit and saves {OUT}; all the GIMP saves of a run go to one GIMP.
struct Save {
    const char* name;
    const qxtest::Tool* tool;
    const char* command;
    const char* edit;  // what EDIT becomes for an edit
    int bits;          // what the save writes (8: 8 bits, or 1 for the mask's two colours; 0: any)
    // What the save does with a colour the picture lacks: keeps it, keeps it unless the picture then
    // holds more than 256 (it makes a palette of its own), or maps it onto the picture's own colours.
    enum NewColours { Kept, KeptUnlessFull, Remapped } newColours = Kept;
};
constexpr auto kUnlessFull = Save::KeptUnlessFull;
constexpr auto kRemapped = Save::Remapped;

const char* const kMagickDraw = "-fill 'rgb(COLOUR)' -draw 'rectangle X0,Y0 X1,Y1'";
const char* const kPillowPaste = "im.paste((COLOUR), (X0, Y0, X1 + 1, Y1 + 1)); ";
const char* const kPillow =
    "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); EDIT";
// Script-Fu: the picture loaded, made RGB first where the mode says so, the rectangle filled with the
// colour, then the mode's last step and GIMP's own BMP save of the active layer.
const char* const kGimpFill =
    "(gimp-image-select-rectangle img CHANNEL-OP-REPLACE X0 Y0 (- X1 X0 -1) (- Y1 Y0 -1)) "
    "(gimp-context-set-foreground (list COLOUR)) (gimp-drawable-edit-fill (car (gimp-image-get-active-drawable img)) "
    "FILL-FOREGROUND) (gimp-selection-none img) ";
#define QX_GIMP_SAVE(first, last)                                                                             \
    "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"{IN}\" \"{IN}\")))) " first "EDIT" last            \
    "(gimp-file-save RUN-NONINTERACTIVE img (car (gimp-image-get-active-drawable img)) \"{OUT}\" \"{OUT}\") " \
    "(gimp-image-delete img))"

const std::vector<Save>& saves() {
    static const std::vector<Save> all = {
        {"ImageMagick -type Palette", &qxtest::kImageMagick, "/usr/bin/convert {IN} EDIT -type Palette {OUT}", kMagickDraw, 8,
         kUnlessFull},
        {"ImageMagick +dither -remap", &qxtest::kImageMagick, "/usr/bin/convert {IN} EDIT +dither -remap {IN} {OUT}", kMagickDraw,
         0, kRemapped},
        {"ImageMagick +dither -remap, 8-bit", &qxtest::kImageMagick,
         "/usr/bin/convert {IN} EDIT +dither -remap {IN} -type Palette {OUT}", kMagickDraw, 8, kRemapped},
        {"ImageMagick BMP3: 24-bit", &qxtest::kImageMagick, "/usr/bin/convert {IN} EDIT -type TrueColor BMP3:{OUT}", kMagickDraw,
         24},
        {"ImageMagick default", &qxtest::kImageMagick, "/usr/bin/convert {IN} EDIT {OUT}", kMagickDraw, 0},
        {"GraphicsMagick -draw", &qxtest::kGraphicsMagick, "/usr/bin/gm convert {IN} EDIT {OUT}", kMagickDraw, 0},
        // Without +dither, GraphicsMagick 1.3 dithers a drawn-on picture of 256 colours while it makes
        // its palette (a 320 x 200 picture keeps 160 colours, most pixels change): that save does not
        // keep the picture's colours, so it is no save a picture imports as drawn from.
        {"GraphicsMagick +dither -type Palette", &qxtest::kGraphicsMagick,
         "/usr/bin/gm convert {IN} EDIT +dither -type Palette {OUT}", kMagickDraw, 8, kUnlessFull},
        {"GraphicsMagick +dither -map", &qxtest::kGraphicsMagick, "/usr/bin/gm convert {IN} EDIT +dither -map {IN} {OUT}",
         kMagickDraw, 0, kRemapped},
        {"Pillow RGB save", &qxtest::kPillow, "im.save(sys.argv[2])\" {IN} {OUT}", kPillowPaste, 24},
        {"Pillow quantize", &qxtest::kPillow, "im.quantize(256).save(sys.argv[2])\" {IN} {OUT}", kPillowPaste, 8, kUnlessFull},
        {"netpbm ppmtobmp", &qxtest::kNetpbm, "/usr/bin/convert {IN} EDIT ppm:- | /usr/bin/ppmtobmp > {OUT}", kMagickDraw, 0},
        {"GIMP RGB export", &qxtest::kGimp, QX_GIMP_SAVE("(gimp-image-convert-rgb img) ", ""), kGimpFill, 24},
        {"GIMP painted in Indexed mode", &qxtest::kGimp, QX_GIMP_SAVE("", ""), kGimpFill, 8, kRemapped},
        {"GIMP RGB -> Indexed optimum", &qxtest::kGimp,
         QX_GIMP_SAVE("(gimp-image-convert-rgb img) ",
                      "(gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 256 FALSE FALSE \"\") "),
         kGimpFill, 8, kUnlessFull},
    };
    return all;
}
#undef QX_GIMP_SAVE

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

void writeFolder(const qxtest::Harness& h, const Kind& k, const std::map<std::string, Picture>& pictures) {
    for (const auto& [name, p] : pictures) h.dir.write(name, bmpOf(p));
    for (const auto& [name, t] : k.texts) h.dir.writeText(name, t);
    for (const auto& [name, b] : k.files) h.dir.write(name, b);
}

// The RGB bytes Pillow shows for a BMP.
Bytes shown(const qxtest::Harness& h, const std::string& bmp) {
    const std::string out = h.dir.at("shown.rgb");
    EXPECT_EQ(qxtest::shell("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                            "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())\" '" +
                            h.dir.at(bmp) + "' '" + out + "'"),
              0);
    Bytes b = h.dir.read("shown.rgb");
    std::remove(out.c_str());
    return b;
}

// What the import of the folder gives: the game file, or what its export shows of the picture.
Bytes imported(qxtest::Harness& h, const Kind& k) {
    EXPECT_EQ(h.run(k.drop, k.keyboard), 0) << h.output();
    if (k.exportArg.empty()) return h.dir.read(k.gameFile);
    EXPECT_EQ(h.run(k.exportArg, k.exportKeyboard), 0) << h.output();
    Bytes b = shown(h, k.exported);
    if (!k.untouched.empty()) {
        const Bytes other = shown(h, k.untouched);
        b.insert(b.end(), other.begin(), other.end());
    }
    return b;
}

std::vector<Kind> kinds() {
    const Bytes vga = qxtest::testVgaPalette(3);  // 256 different colours
    auto pic = [&](int32_t w, int32_t h, int seed) { return pattern(w, h, vga, seed); };
    Picture gradient{32, 256, vga, Bytes(32 * 256)};
    for (size_t i = 0; i < gradient.pixels.size(); ++i) gradient.pixels[i] = static_cast<uint8_t>(i / 32);
    std::vector<Kind> all;
    all.push_back(
        {"tileset gradient",
         {{"BLOCKS03/BLOCKS03.BMP", pic(320, 192, 1)}, {"BLOCKS03/BACK1-03.BMP", gradient}, {"BLOCKS03/BACK2-03.BMP", gradient}},
         {},
         "BLOCKS03/BACK1-03.BMP",
         {0, 5, 31, 6},  // two rows: GraphicsMagick draws no rectangle of one row (y0 == y1)
         "BLOCKS03",
         "",
         "BLOCKS.003",
         "",
         "",
         ""});
    all.push_back(
        {"tileset sheet",
         {{"BLOCKS03/BLOCKS03.BMP", pic(320, 192, 1)}, {"BLOCKS03/BACK1-03.BMP", gradient}, {"BLOCKS03/BACK2-03.BMP", gradient}},
         {},
         "BLOCKS03/BLOCKS03.BMP",
         {40, 3, 47, 9},
         "BLOCKS03",
         "",
         "BLOCKS.003",
         "BLOCKS.003",
         "",
         "BLOCKS03/BLOCKS03.BMP",
         "BLOCKS03/BACK1-03.BMP"});
    all.push_back({"sprites",
                   {{"SPRIT003/SP03-000.BMP", pic(8, 6, 1)},
                    {"SPRIT003/SP03-001.BMP", pic(16, 5, 2)},
                    {"SPRIT003/SP03-002.BMP", pic(12, 7, 3)}},
                   {{"SPRIT003/SLIST003.TXT", " 1 : 2 , 3 \r\n 2 : 4 , 5 \r\n 3 : 6 , 7 \r\n"}},
                   "SPRIT003/SP03-001.BMP",
                   {1, 1, 3, 2},
                   "SPRIT003",
                   "",
                   "SPRITES.003",
                   "",
                   "",
                   ""});
    all.push_back(
        {"font",
         {{"FONTMN2/CHAR001.BMP", pic(8, 8, 1)}, {"FONTMN2/CHAR002.BMP", pic(6, 9, 2)}, {"FONTMN2/CHAR005.BMP", pic(5, 4, 3)}},
         {{"FONTMN2/LIST.TXT",
           "Vorn 1 font file list:\r\n\r\nSpacing between font letters: 2 \r\nSpacing between font lines: 3 \r\n"}},
         "FONTMN2/CHAR002.BMP",
         {1, 1, 3, 2},
         "FONTMN2",
         "",
         "FONTMN2.0FN",
         "",
         "",
         ""});
    all.push_back(
        {"in-level font",
         {{"FONTS/LETR001.BMP", pic(8, 8, 1)}, {"FONTS/LETR002.BMP", pic(12, 6, 2)}, {"FONTS/LETR003.BMP", pic(4, 5, 3)}},
         {},
         "FONTS/LETR002.BMP",
         {1, 1, 3, 2},
         "FONTS",
         "",
         "FONTS.000",
         "",
         "",
         ""});
    std::map<std::string, Picture> menu = {
        {"MENU/SCR1.BMP", pic(320, 200, 1)}, {"MENU/SCR2.BMP", pic(320, 200, 2)}, {"MENU/DIFF.BMP", pic(320, 200, 3)}};
    for (int k = 1; k <= 5; ++k) menu["MENU/EP0" + std::to_string(k) + ".BMP"] = pic(134, 110, 3 + k);
    all.push_back(
        {"menu, a later picture of a group", menu, {}, "MENU/SCR2.BMP", {10, 10, 20, 14}, "MENU", "", "MENU.000", "", "", ""});
    all.push_back({"menu, the picture that gives its group's palette",
                   menu,
                   {},
                   "MENU/SCR1.BMP",
                   {10, 10, 20, 14},
                   "MENU",
                   "",
                   "MENU.000",
                   "MENU.000",
                   "",
                   "MENU/SCR1.BMP",
                   "MENU/SCR2.BMP"});
    std::map<std::string, Picture> panel = {{"PANEL/PANEL.BMP", pic(320, 55, 1)}};
    for (int a = 0; a < 6; ++a) panel["PANEL/AMMO " + std::to_string(a) + ".BMP"] = pic(64, 31, 2 + a);
    all.push_back({"panel", panel, {}, "PANEL/AMMO 2.BMP", {1, 1, 3, 2}, "PANEL", "", "PANEL.000", "", "", ""});
    all.push_back({"level loading image",
                   {{"PLANET03.BMP", pic(64, 55, 1)}},
                   {},
                   "PLANET03.BMP",
                   {1, 1, 3, 2},
                   "PLANET03.BMP",
                   "MARS\n",
                   "PLANET.003",
                   "PLANET.003",
                   "",
                   "PLANET03.BMP"});
    all.push_back({"simple movie",
                   {{"TITLE.BMP", pic(320, 200, 1)}},
                   {},
                   "TITLE.BMP",
                   {1, 1, 3, 2},
                   "TITLE.BMP",
                   "",
                   "TITLE.0SC",
                   "TITLE.0SC",
                   "",
                   "TITLE/SCRN001.BMP"});
    std::map<std::string, Picture> bonus = {{"BONUSY/SKY-BOY.BMP", pic(832, 32, 1)}, {"BONUSY/TILE-BOY.BMP", pic(320, 192, 2)}};
    all.push_back({"bonus tile sheet", bonus, {}, "BONUSY/TILE-BOY.BMP", {33, 1, 40, 6}, "BONUSY", "", "BONUSY.000", "", "", ""});
    all.push_back({"bonus sky",
                   bonus,
                   {},
                   "BONUSY/SKY-BOY.BMP",
                   {33, 1, 40, 6},
                   "BONUSY",
                   "",
                   "BONUSY.000",
                   "BONUSY.000",
                   "",
                   "BONUSY/SKY-BOY.BMP",
                   "BONUSY/TILE-BOY.BMP"});
    all.push_back(
        {"bonus 3D sprites",
         {{"BONUS/3DSPR-01.BMP", pic(8, 6, 1)}, {"BONUS/3DSPR-02.BMP", pic(6, 5, 2)}, {"BONUS/3DFNT-01.BMP", pic(7, 5, 3)}},
         {},
         "BONUS/3DFNT-01.BMP",
         {1, 1, 3, 2},
         "BONUS",
         "",
         "BONUS.000",
         "",
         "",
         ""});
    // The mask: black for set bits (entries 0 to 126), white for clear ones (127), grey above.
    Bytes maskVga(768, 0);
    for (size_t e = 127; e < 256; ++e) std::fill_n(maskVga.begin() + 3 * static_cast<std::ptrdiff_t>(e), 3, e == 127 ? 63 : 32);
    Picture mask{320, 768, maskVga, Bytes(320 * 768)};
    for (size_t i = 0; i < mask.pixels.size(); ++i) mask.pixels[i] = (i / 4 + i / (320 * 4)) % 3 == 0 ? 127 : 0;
    mask.pixels[5] = 127;  // the edit paints white: clear bits
    all.push_back({"level mask",
                   {{"LMASK000.BMP", mask}},
                   {},
                   "LMASK000.BMP",
                   {32, 0, 63, 9},
                   "LMASK000.BMP",
                   "\n",
                   "LEVEL0.000",
                   "",
                   "",
                   "",
                   "",
                   {{"LEVEL0.000", qxtest::level::sampleLevel().file()}}});
    return all;
}

// What the editor is asked for: to save the picture as it is, to paint the rectangle in a colour of the
// picture's palette, or in a colour the game's palette lacks.
enum class Variant { NoEdit, OwnColour, NewColour };

// A colour that testVgaPalette(3) lacks: 63, 0, 63 in the game's 6 bits.
constexpr uint8_t kNewColour[3] = {63, 0, 63};

// The pictures a colour new to their palette is refused for: those read against a palette another file
// or picture gives (the others give the palette themselves, or, for the mask, a bit).
bool refusesNewColours(const Kind& k) {
    return k.exportArg.empty() && std::string(k.name) != "tileset gradient" && std::string(k.name) != "level mask";
}

// One save of one kind's picture in its own folder.
struct Trial {
    const Kind* kind;
    Variant variant;
    std::unique_ptr<qxtest::Harness> h = std::make_unique<qxtest::Harness>();
    std::string command;
};

std::string saveCommand(const Save& s, const Kind& k, Variant v, const qxtest::Harness& h) {
    const Picture& original = k.pictures.at(k.editedPicture);
    const uint8_t entry = original.pixels[5];  // a colour the picture already shows
    int rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = 4 * (v == Variant::NewColour ? kNewColour[c] : original.vga[3 * entry + c]);
    const bool gimp = s.tool == &qxtest::kGimp;
    std::string command = std::string(s.tool == &qxtest::kPillow ? kPillow : "") + s.command;
    replaceAll(command, "EDIT", v == Variant::NoEdit ? "" : s.edit);
    const std::string sep = gimp ? " " : ",";
    replaceAll(command, "COLOUR", std::to_string(rgb[0]) + sep + std::to_string(rgb[1]) + sep + std::to_string(rgb[2]));
    const Edit& e = k.edit;
    replaceAll(command, "X0", std::to_string(e.x0));
    replaceAll(command, "Y0", std::to_string(e.y0));
    replaceAll(command, "X1", std::to_string(e.x1));
    replaceAll(command, "Y1", std::to_string(e.y1));
    const std::string q = gimp ? "" : "'";
    replaceAll(command, "{IN}", q + h.dir.at(k.editedPicture) + q);
    replaceAll(command, "{OUT}", q + h.dir.at("saved.bmp") + q);
    return command;
}

// The import of a saved picture against the same edit made in the export's indexes.
void checkTrial(const Save& s, Trial& t) {
    const Kind& k = *t.kind;
    qxtest::Harness& h = *t.h;
    const Bytes saved = h.dir.read("saved.bmp");
    ASSERT_GT(saved.size(), 30u) << t.command;
    if (s.bits == 8) {
        EXPECT_TRUE(saved[28] == 8 || saved[28] == 1) << "the editor's own depth";
    } else if (s.bits != 0) {
        EXPECT_EQ(saved[28], s.bits) << "the editor's own depth";
    }
    std::rename(h.dir.at("saved.bmp").c_str(), h.dir.at(k.editedPicture).c_str());
    const Picture& original = k.pictures.at(k.editedPicture);
    if (t.variant == Variant::NewColour) {
        if (s.newColours == Save::KeptUnlessFull && original.pixels.size() >= 256) return;  // may merge it
        EXPECT_EQ(h.run(k.drop, k.keyboard), 1) << h.output();
        std::string shown = k.editedPicture;
        std::replace(shown.begin(), shown.end(), '/', '\\');
        const std::string count = std::to_string((k.edit.x1 - k.edit.x0 + 1) * (k.edit.y1 - k.edit.y0 + 1));
        EXPECT_NE(h.output().find("Bitmap " + shown + " has colours that are not in"), std::string::npos) << h.output();
        EXPECT_NE(h.output().find(count + " pixels are of such colours, the first at x " + std::to_string(k.edit.x0) + ", y " +
                                  std::to_string(k.edit.y0) + " "),
                  std::string::npos)
            << h.output();
        return;
    }
    // The reference: the same edit made in the exported picture's own indexes.
    std::map<std::string, Picture> reference = k.pictures;
    if (t.variant == Variant::OwnColour) reference[k.editedPicture] = edited(original, k.edit, original.pixels[5]);
    qxtest::Harness ref;
    writeFolder(ref, k, reference);
    const Bytes expected = imported(ref, k);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(imported(h, k), expected);
}

void PrintTo(const Save& s, std::ostream* os) { *os << s.name; }

class EditedPictures : public testing::TestWithParam<Save> {};

TEST_P(EditedPictures, ImportAsTheSameEditInTheExportsOwnIndexes) {
    const Save& s = GetParam();
    QX_REQUIRE_TOOL(*s.tool);
    QX_REQUIRE_TOOL(qxtest::kImageMagick);  // netpbm's input
    QX_REQUIRE_TOOL(qxtest::kPillow);       // what an export shows
    const std::vector<Kind> all = kinds();
    std::vector<Trial> trials;
    for (const Kind& k : all)
        for (Variant v : {Variant::NoEdit, Variant::OwnColour, Variant::NewColour}) {
            if (v == Variant::NewColour && (!refusesNewColours(k) || s.newColours == Save::Remapped)) continue;
            Trial t{&k, v, std::make_unique<qxtest::Harness>(), ""};
            writeFolder(*t.h, k, k.pictures);
            t.command = saveCommand(s, k, v, *t.h);
            trials.push_back(std::move(t));
        }
    if (s.tool == &qxtest::kGimp) {
        std::vector<std::string> script;
        for (const Trial& t : trials) script.push_back(t.command);
        const std::string settings = trials.front().h->dir.at("gimp");
        ASSERT_TRUE(qxtest::runGimp(settings, script)) << qxtest::shell("cat '" + settings + "/gimp.log' >&2");
    } else {
        for (const Trial& t : trials) ASSERT_EQ(qxtest::shell(t.command), 0) << t.command;
    }
    for (Trial& t : trials) {
        SCOPED_TRACE(std::string(t.kind->name) + (t.variant == Variant::NoEdit      ? ", no edit"
                                                  : t.variant == Variant::OwnColour ? ", painted in its own colours"
                                                                                    : ", painted in a new colour"));
        checkTrial(s, t);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryEditorMode, EditedPictures, testing::ValuesIn(saves()),
                         [](const testing::TestParamInfo<Save>& i) { return qxtest::caseName(i.param.name); });

// Pictures of few colours that ImageMagick saves at 1 and 4 bits (`+dither -colors 2`, `-colors 16`)
// import as they were.
TEST(EditedPictures, OneAndFourBitSavesImportAsTheExport) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    const Bytes vga = qxtest::testVgaPalette(5);
    Picture two = pattern(8, 6, vga, 1), nine = pattern(9, 7, vga, 2);
    for (uint8_t& v : two.pixels) v = v % 2 ? 200 : 17;
    for (uint8_t& v : nine.pixels) v = static_cast<uint8_t>(40 + v % 9);
    const std::map<std::string, Picture> font = {
        {"FONTMN2/CHAR001.BMP", pattern(8, 8, vga, 3)}, {"FONTMN2/CHAR002.BMP", two}, {"FONTMN2/CHAR003.BMP", nine}};
    const Kind k{
        "font", font, {{"FONTMN2/LIST.TXT", "Spacing between font letters: 1 \r\n"}}, "", {}, "FONTMN2", "", "FONTMN2.0FN", "",
        "",     ""};
    qxtest::Harness ref;
    writeFolder(ref, k, font);
    const Bytes expected = imported(ref, k);
    qxtest::Harness h;
    writeFolder(h, k, font);
    for (const auto& [name, bits] : {std::pair<std::string, int>{"FONTMN2/CHAR002.BMP", 1}, {"FONTMN2/CHAR003.BMP", 4}}) {
        const std::string colours = bits == 1 ? "2" : "16";
        ASSERT_EQ(
            qxtest::shell("/usr/bin/convert '" + h.dir.at(name) + "' +dither -colors " + colours + " '" + h.dir.at(name) + "'"),
            0);
        EXPECT_EQ(h.dir.read(name)[28], bits) << name;
    }
    EXPECT_EQ(imported(h, k), expected);
}

}  // namespace
