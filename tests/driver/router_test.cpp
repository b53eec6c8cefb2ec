// The Router's classification, one table over every row of the routing and import tables.
#include <gtest/gtest.h>

#include "driver/paths.h"
#include "driver/router.h"
#include "tests/support/harness.h"

namespace {

using qx::Route;

// The route a command tail takes for a game file of the given length; nullopt when the run ends
// silently at the path split.
std::optional<Route> routeOf(const std::string& tail, int64_t length) {
    std::string t = qx::normaliseTail(tail);
    if (auto word = qx::commandWordRoute(t)) return word;
    qx::PathState p;
    p.InputPath = t;
    if (!qx::splitPath(p)) return std::nullopt;
    qx::setExtAndPrefix(p);
    return qx::classify(p, length);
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
    EXPECT_EQ(static_cast<int>(*r), static_cast<int>(c.expected)) << c.tail;
}

constexpr int64_t kAny = 5000;

INSTANTIATE_TEST_SUITE_P(
    Table, Routing,
    testing::Values(
        // Command words.
        Case{"HISCORES", 0, Route::HighScoreEditor}, Case{"C:\\X\\HISCORES", 0, Route::HighScoreEditor},
        Case{"xhiscores", 0, Route::HighScoreEditor}, Case{"MAKEPAL", 0, Route::PaletteMaker},
        Case{"sky", 0, Route::PaletteMaker},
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
        Case{"INTRO.0SC", kAny, Route::MovieExport}, Case{"FONTBIG.0FN", kAny, Route::FontFileExport},
        Case{"JUMP.WAV", kAny, Route::SoundImport}, Case{"PLANET.0AB", kAny, Route::LoadingImageExport},
        Case{"BLOCKS.003", kAny, Route::TilesetExport}, Case{"BONUSY.000", kAny, Route::BonusTilesExport},
        Case{"CDBONUS.001", kAny, Route::BonusTilesExport}, Case{"MAINCHAR.000", kAny, Route::SpriteExport},
        Case{"SPRITES.003", kAny, Route::SpriteExport}, Case{"MENU.000", kAny, Route::MenuExport},
        Case{"FONTS.000", kAny, Route::InLevelFontExport}, Case{"PANEL.000", kAny, Route::PanelExport},
        Case{"SOUNDS.000", kAny, Route::SoundExport}, Case{"LEVEL0.000", kAny, Route::LevelMenu},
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
        Case{"game/blocks03/", kAny, Route::TilesetImport}, Case{"game/PANEL/AMMO 0.BMP", kAny, Route::PanelImport}),
    [](const testing::TestParamInfo<Case>& i) {
        return qxtest::caseName(i.param.tail) + (i.param.length == kAny ? "" : "_Length" + std::to_string(i.param.length));
    });

TEST(Routing, ShortNamesEndSilently) {
    EXPECT_FALSE(routeOf("C:\\GAME\\ABC", kAny).has_value());  // a dropped folder no row maps
    EXPECT_FALSE(routeOf("X\\A.B", kAny).has_value());
}

}  // namespace
