#!/usr/bin/env python3
"""Writes a whole synthetic game into the folder given, for the whole-game benchmark:

  BLOCKS.000 to BLOCKS.009      ten tilesets, LEVEL1.000 to LEVEL3.009 thirty levels and
  SPRITES.000 to SPRITES.009    ten sprite files (make_route_inputs.py's generators, one seed each)
  INTRO.0SC                     a movie
  FONT*.0FN, FONT.PAL           the five fonts and their palette, FONTS.000 the in-level font,
  MENU.000, PANEL.000,          the menu, the status panel, three level loading images,
  PLANET.001 to PLANET.003
  BONUSY.000, BONUS.000,        the bonus tiles, the bonus 3D sprites, a bonus map,
  BONUSMAP.000, SOUNDS.000      and a sound bank (the kept fuzz seeds of those formats)
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_route_inputs as gen  # noqa: E402

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'fuzz', 'corpus')


def seed(target, name):
    with open(os.path.join(CORPUS, target, name), 'rb') as f:
        return f.read()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else '.'
    os.makedirs(folder, exist_ok=True)
    files = {}
    for n in range(10):
        gen.rnd = random.Random(2024 + n)
        files['BLOCKS.%03d' % n] = gen.tileset()
        files['SPRITES.%03d' % n] = gen.sprites()
        for d in range(1, 4):
            files['LEVEL%d.%03d' % (d, n)] = gen.level()
    gen.rnd = random.Random(7)
    files['INTRO.0SC'] = gen.movie()
    font, palette = seed('font_export', 'with_palette').split(b'|||')
    for name in ('FONTBIG', 'FONT2', 'FONTINY', 'FONTMN1', 'FONTMN2'):
        files[name + '.0FN'] = font
    files['FONT.PAL'] = palette
    files['FONTS.000'] = seed('level_font_export', 'three_letters')
    files['MENU.000'] = seed('menu_export', 'five_boxes')
    files['PANEL.000'] = seed('panel_export', 'whole_block')
    for n in range(1, 4):
        files['PLANET.%03d' % n] = seed('planet_export', 'mars')
    files['BONUSY.000'] = seed('bonus_tiles_export', 'tile_file')
    files['BONUS.000'] = seed('bonus_sprites_export', 'three_records')
    files['BONUSMAP.000'] = seed('bonus_map', 'short_map')
    files['SOUNDS.000'] = seed('sound_export', 'five_entries')
    for name, content in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(content)


if __name__ == '__main__':
    main()
