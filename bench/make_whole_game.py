#!/usr/bin/env python3
"""Writes a whole synthetic game into the folder given, for the whole-game benchmarks:

  bench/make_whole_game.py [--scale S] [FOLDER]     (default scale 1)

  BLOCKS.000 to BLOCKS.009      ten tilesets, LEVEL1.000 to LEVEL3.009 thirty levels and
  SPRITES.000 to SPRITES.009    ten sprite files (the scale sets how many of each: 5 at 0.5)
  INTRO.0SC                     a movie
  FONT*.0FN, FONT.PAL           the five fonts and their palette, FONTS.000 the in-level font,
  MENU.000, PANEL.000,          the menu, the status panel, three level loading images,
  PLANET.001 to PLANET.003
  BONUSY.000, BONUS.000,        the bonus tiles, the bonus 3D sprites, a bonus map,
  BONUSMAP.000, SOUNDS.000      and a sound bank

Every file comes from make_route_inputs.py's generators at their full size, one seed each.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_route_inputs as gen  # noqa: E402


def main():
    args = sys.argv[1:]
    scale = 1.0
    if args[:1] == ['--scale']:
        scale = float(args[1])
        args = args[2:]
    folder = args[0] if args else '.'
    os.makedirs(folder, exist_ok=True)
    files = {}
    for n in range(max(1, int(round(10 * scale)))):
        gen.rnd = random.Random(2024 + n)
        files['BLOCKS.%03d' % n] = gen.tileset()
        files['SPRITES.%03d' % n] = gen.sprites()
        for d in range(1, 4):
            files['LEVEL%d.%03d' % (d, n)] = gen.level()
    gen.rnd = random.Random(7)
    files['INTRO.0SC'] = gen.movie()
    for name in ('FONTBIG', 'FONT2', 'FONTINY', 'FONTMN1', 'FONTMN2'):
        files[name + '.0FN'] = gen.font()
    files['FONT.PAL'] = gen.vga_palette()
    files['FONTS.000'] = gen.level_font()
    files['MENU.000'] = gen.menu()
    files['PANEL.000'] = gen.panel()
    for n in range(1, 4):
        files['PLANET.%03d' % n] = gen.planet()
    files['BONUSY.000'] = gen.bonus_tiles()
    files['BONUS.000'] = gen.bonus_sprites()
    files['BONUSMAP.000'] = gen.bonus_map()
    files['SOUNDS.000'] = gen.sound_bank()
    for name, content in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(content)


if __name__ == '__main__':
    main()
