// The Router's classification, one table over every row of the route table, and what the table
// promises each row: a converter, a dropped bitmap in the form its converter reads and within its
// import's bounds, the folder that stands for it, and the way back from an export job's output to
// the import --build-all runs.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "driver/paths.h"
#include "driver/router.h"
#include "driver/routes.h"
#include "run/le.h"
#include "tests/support/harness.h"

namespace qx {
// A route in a failing test's message: what its row does.
void PrintTo(Route r, std::ostream* os) { *os << routeRow(r).what; }
}  // namespace qx

namespace {

using qx::Route;
using qxtest::Bytes;
using qxtest::cat;
using qxtest::le16;
using qxtest::le32;

// The route a command tail takes for a game file of the given length; nullopt when the run ends
// silently at the path split.
std::optional<Route> routeOf(const std::string& tail, int64_t length) {
    for (const qx::RouteRow& row : qx::routeTable())
        if (row.commandWord && tail.rfind(std::string(row.commandWord) + " ", 0) == 0) return row.route;
    std::string t = qx::normaliseTail(tail);
    if (auto word = qx::commandWordRoute(t)) return word;
    qx::PathState p;
    p.InputPath = t;
    return qx::routePath(p, {}, [length](const qx::PathState&) { return length; });
}

struct Case {
    const char* tail;
    int64_t length;
    Route expected;
};

class Routing : public testing::TestWithParam<Case> {};

TEST_P(Routing, PicksTheFirstMatchingRow) {
    const Case& c = GetParam();
    auto r = routeOf(c.tail, c.length);
    ASSERT_TRUE(r.has_value()) << c.tail;
    EXPECT_EQ(*r, c.expected) << c.tail;
}

constexpr int64_t kAny = 5000;

const Case kRoutingCases[] = {
    // Command words.
    Case{"HISCORES", 0, Route::HighScoreEditor}, Case{"C:\\X\\HISCORES", 0, Route::HighScoreEditor},
    Case{"xhiscores", 0, Route::HighScoreEditor}, Case{"MAKEPAL", 0, Route::PaletteMaker}, Case{"sky", 0, Route::PaletteMaker},
    Case{"--text GAME\\HISCORES", 0, Route::HighScoresExport}, Case{"HISCORES.TXT", kAny, Route::HighScoresImport},
    Case{"C:\\MOD\\hiscores.txt", kAny, Route::HighScoresImport},
    // HISCORES.BAK is no command word; it is an unknown file type.
    Case{"HISCORES.BAK", kAny, Route::UnknownFiletype},
    // Sequel files are refused whatever their length, even when missing.
    Case{"LEVEL1.V2X", 0, Route::SequelFile}, Case{"BLOCKS.V20", kAny, Route::SequelFile},
    // Too short or missing.
    Case{"BLOCKS.000", 5, Route::MissingFile}, Case{"BLOCKS.000", 0, Route::MissingFile},
    Case{"BLOCKS.000", 10, Route::TilesetExport},
    // The routing table, in order.
    Case{"BONUS.000", kAny, Route::BonusSpritesExport}, Case{"BONUSMAP.BMP", kAny, Route::BonusMapExport},
    Case{"BONUSMAP.001", kAny, Route::BonusMapExport}, Case{"SONG.S3M", kAny, Route::S3mToPsm},
    Case{"SONG.PSM", kAny, Route::PsmToS3m}, Case{"PSM.S3M", kAny, Route::S3mToPsm}, Case{"INTRO.0SC", kAny, Route::MovieExport},
    Case{"FONTBIG.0FN", kAny, Route::FontFileExport}, Case{"JUMP.WAV", kAny, Route::SoundImport},
    Case{"PLANET.0AB", kAny, Route::LoadingImageExport}, Case{"BLOCKS.003", kAny, Route::TilesetExport},
    Case{"BONUSY.000", kAny, Route::BonusTilesExport}, Case{"CDBONUS.001", kAny, Route::BonusTilesExport},
    Case{"MAINCHAR.000", kAny, Route::SpriteExport}, Case{"SPRITES.003", kAny, Route::SpriteExport},
    Case{"MENU.000", kAny, Route::MenuExport}, Case{"FONTS.000", kAny, Route::InLevelFontExport},
    Case{"PANEL.000", kAny, Route::PanelExport}, Case{"SOUNDS.000", kAny, Route::SoundExport},
    Case{"LEVEL0.000", kAny, Route::LevelMenu},
    // A Tiled map of a level, TMX or TMJ (a .JSON map is a file only where it stands, see the
    // map import tests); another extension is still the level menu's.
    Case{"LEVEL312.TMX", kAny, Route::LevelMapImport}, Case{"LEVEL312.TMJ", kAny, Route::LevelMapImport},
    Case{"LEVEL312.TSX", kAny, Route::LevelMenu}, Case{"MAP312.TMX", kAny, Route::UnknownFiletype},
    Case{"SEG000 A.BIN", kAny, Route::LevelBuild}, Case{"README.DOC", kAny, Route::UnknownFiletype},
    // The import table.
    Case{"BLOCKS03.BMP", kAny, Route::TilesetImport}, Case{"BACK2-03.BMP", kAny, Route::TilesetImportFromGradient},
    Case{"PLANET01.BMP", kAny, Route::LoadingImageImport}, Case{"TILES.BMP", kAny, Route::BonusTilesImport},
    Case{"SKY-AB1.BMP", kAny, Route::BonusTilesImport}, Case{"SLIST000.TXT", kAny, Route::SpriteImport},
    Case{"SP03-012.BMP", kAny, Route::SpriteImport}, Case{"SP9X.BMP", kAny, Route::SpriteImport},
    Case{"MC00-000.BMP", kAny, Route::SpriteImport}, Case{"DIFF.BMP", kAny, Route::MenuImport},
    Case{"EP01.BMP", kAny, Route::MenuImport}, Case{"SCR1.BMP", kAny, Route::MenuImport},
    Case{"XMS1.BMP", kAny, Route::MenuImport}, Case{"XMAS.BMP", kAny, Route::UnknownBitmap},
    Case{"LIST.TXT", kAny, Route::FontFileImport}, Case{"CHAR065.BMP", kAny, Route::FontFileImport},
    Case{"LETR001.BMP", kAny, Route::InLevelFontImport}, Case{"AMMO 0.BMP", kAny, Route::PanelImport},
    Case{"PANEL.BMP", kAny, Route::PanelImport}, Case{"3DFONT01.BMP", kAny, Route::BonusSpritesImport},
    Case{"3DSPR-01.BMP", kAny, Route::BonusSpritesImport}, Case{"SNDLIST.TXT", kAny, Route::SoundImport},
    Case{"LMASK000.BMP", kAny, Route::LevelMaskImport}, Case{"PICTURE.BMP", 65078, Route::SimpleMovie},
    Case{"PICTURE.BMP", 65079, Route::UnknownBitmap}, Case{"SPA0.BMP", kAny, Route::UnknownBitmap},
    Case{"NOTES.TXT", kAny, Route::UnknownBitmap},
    // Dropped directories reach the import that reads them.
    Case{"C:\\GAME\\BLOCKS03", kAny, Route::TilesetImport}, Case{"C:\\GAME\\SPRIT003", kAny, Route::SpriteImport},
    Case{"C:\\GAME\\MAINCHAR", kAny, Route::SpriteImport}, Case{"C:\\GAME\\MENU", kAny, Route::MenuImport},
    Case{"C:\\GAME\\FONTBIG", kAny, Route::FontFileImport}, Case{"C:\\GAME\\FONTS", kAny, Route::InLevelFontImport},
    Case{"C:\\GAME\\BONUS", kAny, Route::BonusSpritesImport}, Case{"C:\\GAME\\BONUSY1", kAny, Route::BonusTilesImport},
    Case{"C:\\GAME\\PANEL", kAny, Route::PanelImport}, Case{"C:\\GAME\\SOUND000", kAny, Route::SoundImport},
    Case{"C:\\GAME\\LEVEL000", kAny, Route::LevelBuild},
    // A shell's completion adds a separator to a folder name; '/' separates like '\'.
    Case{"game/blocks03/", kAny, Route::TilesetImport}, Case{"game/PANEL/AMMO 0.BMP", kAny, Route::PanelImport}};

INSTANTIATE_TEST_SUITE_P(Table, Routing, testing::ValuesIn(kRoutingCases), [](const testing::TestParamInfo<Case>& i) {
    return qxtest::caseName(i.param.tail) + (i.param.length == kAny ? "" : "_Length" + std::to_string(i.param.length));
});

TEST(Routing, ShortNamesEndSilently) {
    EXPECT_FALSE(routeOf("C:\\GAME\\ABC", kAny).has_value());  // a dropped folder no row maps
    EXPECT_FALSE(routeOf("X\\A.B", kAny).has_value());
}

// ---- The route table ------------------------------------------------------------------------------

int routeNumber(Route r) { return static_cast<int>(r); }

TEST(RouteTable, EveryRowHasItsOwnRouteAConverterAndAText) {
    std::set<int> seen;
    for (const qx::RouteRow& row : qx::routeTable()) {
        EXPECT_TRUE(seen.insert(routeNumber(row.route)).second) << row.what << " has two rows";
        EXPECT_NE(row.run, nullptr) << row.what;
        EXPECT_NE(std::string(row.what), "");
        EXPECT_EQ(&qx::routeRow(row.route), &row);
    }
    // The rows no path reaches are the command words'.
    for (const qx::RouteRow& row : qx::routeTable())
        EXPECT_EQ(row.matches == nullptr,
                  row.route == Route::HighScoreEditor || row.route == Route::PaletteMaker || row.commandWord != nullptr)
            << row.what;
    // The last row takes every path the others leave.
    ASSERT_FALSE(qx::routeTable().empty());
    EXPECT_EQ(qx::routeTable().back().route, Route::UnknownFiletype);
}

TEST(RouteTable, EveryRowHasARoutingCase) {
    std::set<int> routed;
    for (const Case& c : kRoutingCases) routed.insert(routeNumber(c.expected));
    for (const qx::RouteRow& row : qx::routeTable())
        EXPECT_EQ(routed.count(routeNumber(row.route)), 1u) << row.what << ": add its case to kRoutingCases";
}

// A colour table of 256 distinct entries (blue, green, red, 0).
Bytes colourTable() {
    Bytes table(1024);
    for (size_t i = 0; i < 1024; ++i) table[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(i * 7 + 3);
    return table;
}

// An 8-bit bitmap as editors save it with RLE8 codes: 40-byte header, a colour table, bottom-up rows
// of encoded runs. Row y (top first) holds `width / 2` pixels of colour 2y+1 then as many of 2y+2.
Bytes rle8Bitmap(int32_t width, int32_t height) {
    Bytes codes;
    for (int32_t y = height - 1; y >= 0; --y) {
        for (int half = 1; half <= 2; ++half)
            for (int32_t left = width / 2; left > 0; left -= 255) {
                codes.push_back(static_cast<uint8_t>(std::min(left, 255)));
                codes.push_back(static_cast<uint8_t>(2 * y + half));
            }
        codes.insert(codes.end(), {0, 0});  // end of line
    }
    codes.back() = 1;  // end of bitmap in place of the last end of line
    const Bytes table = colourTable();
    const uint32_t offset = 14 + 40 + 1024;
    return cat({qxtest::text("BM"), le32(offset + static_cast<uint32_t>(codes.size())), le32(0), le32(offset), le32(40),
                le32(static_cast<uint32_t>(width)), le32(static_cast<uint32_t>(height)), le16(1), le16(8), le32(1),
                le32(static_cast<uint32_t>(codes.size())), le32(2835), le32(2835), le32(256), le32(0), table, codes});
}
// Every route a dropped .BMP can take: the router measures it by its headers and leaves it as stored;
// its converter reads it.
struct BitmapCase {
    const char* name;
    Route route;
    int32_t width = 8, height = 4;
};
void PrintTo(const BitmapCase& c, std::ostream* os) { *os << c.name; }
const BitmapCase kBitmapCases[] = {
    {"BLOCKS03.BMP", Route::TilesetImport},
    {"BACK1-03.BMP", Route::TilesetImportFromGradient},
    {"PLANET01.BMP", Route::LoadingImageImport},
    {"3DSPR-01.BMP", Route::BonusSpritesImport},
    {"SKY-BO1.BMP", Route::BonusTilesImport},
    {"SP00-000.BMP", Route::SpriteImport},
    {"SCR1.BMP", Route::MenuImport},
    {"LETR001.BMP", Route::InLevelFontImport},
    {"CHAR065.BMP", Route::FontFileImport},
    {"PANEL.BMP", Route::PanelImport},
    {"SND.BMP", Route::SoundImport},
    {"LMASK000.BMP", Route::LevelMaskImport},
    {"PICTURE.BMP", Route::SimpleMovie, 320, 200},  // as long as a screen in the writer's form
    {"XMAS.BMP", Route::UnknownBitmap},
    {"BONUSMAP.BMP", Route::BonusMapExport},
};

class DroppedBitmapRoute : public testing::TestWithParam<BitmapCase> {};

TEST_P(DroppedBitmapRoute, IsRoutedByItsHeadersAndLeftAsStored) {
    const BitmapCase& c = GetParam();
    qxtest::Harness h;
    const Bytes saved = rle8Bitmap(c.width, c.height);
    h.dir.write(c.name, saved);
    qx::RunState& st = h.state();
    const qx::RouteRow* row = nullptr;
    auto ended = qxtest::endStatus([&] { row = qx::chooseRoute(st, c.name); });
    ASSERT_FALSE(ended.has_value()) << h.stateOutput();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->route, c.route);
    qx::ByteFile& slot = st.slot(qx::kGameSlot);
    EXPECT_EQ(slot.read(0, slot.length()), saved);
}

INSTANTIATE_TEST_SUITE_P(EveryBitmapRoute, DroppedBitmapRoute, testing::ValuesIn(kBitmapCases),
                         [](const testing::TestParamInfo<BitmapCase>& i) { return qxtest::caseName(i.param.name); });

// A dropped picture the reader refuses (one beyond what its import takes, refused before it is
// expanded, or one cut short) is refused by the converter that reads it, after the route's first
// console lines, as when its folder is dropped.
struct RefusedCase {
    const char* name;
    Bytes bitmap;
    std::string keyboard;
    std::string firstLines;  // the route's console text before the refusal
    std::string refusal;     // what the reader's refusal says
    std::vector<std::pair<std::string, std::string>> texts = {};
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

std::string beyond(int32_t w, int32_t h) {
    return "is " + std::to_string(w) + "x" + std::to_string(h) + ": larger than this import takes";
}

std::vector<RefusedCase> refusedCases() {
    const std::string askBlocks =
        "Please input name of blocks file to use for palette;\r\nIf none, BLOCKS.000 will be used instead.\r\n? ";
    Bytes cutShort = rle8Bitmap(320, 200);
    cutShort.resize(cutShort.size() - 300);
    return {
        {"BLOCKS03.BMP", rle8Bitmap(321, 1), "", "Importing level tiles...\r\n", beyond(321, 1)},
        {"BACK1-03.BMP", rle8Bitmap(321, 1), "", "Importing level tiles...\r\n", beyond(321, 1)},  // the sheet beside it
        {"PLANET01.BMP", rle8Bitmap(65, 1), "", "Importing level loading image PLANET.001\r\n", beyond(65, 1)},
        {"3DSPR-01.BMP", rle8Bitmap(32768, 1), "\n",
         "Please input name of bonus tile file to use for palette;\r\nIf none, "
         "BONUSY.000 will be used instead.\r\n? No palette file BONUSY.000: the bonus sprites are "
         "read against the colour table most of them have.\r\n"
         "Importing 3D bonus sprites...",
         beyond(32768, 1)},
        {"SKY-BO1.BMP", rle8Bitmap(833, 1), "", "Importing bonus tiles...\r\n", beyond(833, 1)},
        {"SCR1.BMP", rle8Bitmap(321, 1), "", "Importing menu...\r\nReading from SCR1.BMP\r\n", beyond(321, 1)},
        {"LETR001.BMP", rle8Bitmap(32768, 1), "\n", askBlocks + "Importing in-level font...\r\n", beyond(32768, 1)},
        {"FONTMN2/CHAR065.BMP",
         rle8Bitmap(32768, 1),
         "\n",
         "Please input name of palette\\blocks file to use for palette;\r\nIf none, FONT.PAL will be used instead.\r\n? "
         "Importing font...\r\n",
         beyond(32768, 1),
         {{"FONTMN2/LIST.TXT", "Spacing between font letters: 1 \r\n"}}},
        {"PANEL.BMP", rle8Bitmap(321, 1), "\n", askBlocks + "Importing level display...\r\n", beyond(321, 1)},
        {"PICTURE.BMP", cutShort, "", "Creating simple movie file...\r\n", "is cut short"},
    };
}

class DroppedBitmapRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(DroppedBitmapRefused, AfterTheRoutesFirstLines) {
    const RefusedCase& c = GetParam();
    qxtest::Harness h;
    h.dir.write(c.name, c.bitmap);
    if (std::string(c.name).rfind("BACK", 0) == 0) h.dir.write("BLOCKS03.BMP", c.bitmap);
    for (const auto& [name, text] : c.texts) h.dir.writeText(name, text);
    EXPECT_EQ(h.run(c.name, c.keyboard), qx::kEndError);
    const std::string out = h.output();
    EXPECT_EQ(out.substr(0, c.firstLines.size()), c.firstLines) << out;
    EXPECT_NE(out.find(c.refusal, c.firstLines.size()), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(EveryConverterOfADroppedBitmap, DroppedBitmapRefused, testing::ValuesIn(refusedCases()),
                         [](const testing::TestParamInfo<RefusedCase>& i) { return qxtest::caseName(i.param.name); });

// What the export jobs write at the top of the mod folder that --build-all drops back (a folder, or
// one file), the file that stands for it and the import that takes it. Every folder a row maps is
// one of them; every row --build-all drops on takes one; every export job with a way back writes one.
TEST(RouteTable, WhatTheExportsWriteLeadsBackToTheImportsBuildAllRuns) {
    struct Written {
        Route writer;     // the export
        const char* job;  // its job that writes it
        const char* written;
        const char* file;
        Route import;
    };
    const Written written[] = {
        {Route::TilesetExport, "tileset", "BLOCKS03", "BLOCKS03.BMP", Route::TilesetImport},
        {Route::BonusTilesExport, "bonus tiles", "BONUSY1", "SKY-BO1.BMP", Route::BonusTilesImport},
        {Route::BonusTilesExport, "bonus tiles", "CDBON2", "SKY-CD2.BMP", Route::BonusTilesImport},
        {Route::SpriteExport, "sprites", "SPRIT003", "SLIST003.TXT", Route::SpriteImport},
        {Route::SpriteExport, "sprites", "MAINCHAR", "MC00-000.BMP", Route::SpriteImport},
        {Route::MenuExport, "menu", "MENU", "SCR1.BMP", Route::MenuImport},
        {Route::FontFileExport, "font", "FONTBIG", "LIST.TXT", Route::FontFileImport},
        {Route::InLevelFontExport, "in-level font", "FONTS", "LETR001.BMP", Route::InLevelFontImport},
        {Route::PanelExport, "status panel", "PANEL", "PANEL.BMP", Route::PanelImport},
        {Route::BonusSpritesExport, "bonus 3D sprites", "BONUS", "3DSPR-01.BMP", Route::BonusSpritesImport},
        {Route::SoundExport, "sound bank", "SOUND000", "SNDLIST.TXT", Route::SoundImport},
        {Route::LevelMenu, "level segments", "LEVEL312", "SEG312 A.BIN", Route::LevelBuild},
        {Route::LoadingImageExport, "loading image", "PLANET03.BMP", "PLANET03.BMP", Route::LoadingImageImport},
        {Route::LevelMenu, "level mask", "LMASK312.BMP", "LMASK312.BMP", Route::LevelMaskImport},
        {Route::LevelMenu, "level map", "LEVEL312.TMX", "LEVEL312.TMX", Route::LevelMapImport},
        {Route::PsmToS3m, "music", "TUNE.S3M", "TUNE.S3M", Route::S3mToPsm},
        {Route::HighScoresExport, "high scores", "HISCORES.TXT", "HISCORES.TXT", Route::HighScoresImport},
    };
    std::set<int> folderImports, imports;
    std::set<std::pair<int, std::string>> writers;
    for (const Written& w : written) {
        const bool folder = std::string(w.written).find('.') == std::string::npos;
        qx::PathState p;
        p.InputPath = std::string("X\\") + w.written;
        auto r = qx::routePath(p, {}, [](const qx::PathState&) { return kAny; });
        ASSERT_TRUE(r.has_value()) << w.written;
        EXPECT_EQ(p.FileName, w.file) << w.written;
        EXPECT_EQ(*r, w.import) << w.written;
        EXPECT_EQ(qx::routeRow(w.import).buildAll, qx::BuildAll::Rebuilds) << w.written << ": --build-all passes it by";
        const qx::ExportJob* job = nullptr;
        for (const qx::ExportJob& j : qx::routeRow(w.writer).exportJobs)
            if (std::string(j.what) == w.job) job = &j;
        ASSERT_NE(job, nullptr) << w.written << ": --export-all runs no job that writes it";
        EXPECT_EQ(job->rebuild, folder ? qx::Rebuild::Folder : qx::Rebuild::File) << w.written;
        if (folder) folderImports.insert(routeNumber(w.import));
        imports.insert(routeNumber(w.import));
        writers.insert({routeNumber(w.writer), w.job});
    }
    for (const qx::RouteRow& row : qx::routeTable()) {
        const int route = routeNumber(row.route);
        EXPECT_EQ(row.folderFile != nullptr, folderImports.count(route) == 1) << row.what;
        EXPECT_EQ(row.buildAll == qx::BuildAll::Rebuilds, imports.count(route) == 1) << row.what;
        for (const qx::ExportJob& job : row.exportJobs) {
            // A job has a name for the report, a game file to run on and no import.
            EXPECT_NE(std::string(job.what), "") << row.what;
            EXPECT_TRUE(row.matches || row.gameFileName) << row.what << ": a job, but no game file reaches it";
            EXPECT_EQ(row.buildAll, qx::BuildAll::No) << row.what;
            EXPECT_EQ(job.rebuild != qx::Rebuild::None, writers.count({route, job.what}) == 1) << row.what << ": " << job.what;
            // A job waits only for another route's job, which is there to wait for.
            if (job.after) {
                EXPECT_NE(routeNumber(*job.after), route) << row.what;
                EXPECT_FALSE(qx::routeRow(*job.after).exportJobs.empty()) << row.what << ": waits for no job";
            }
        }
    }
}

}  // namespace
