#!/usr/bin/env python3
"""Writes the large game files the route benchmark converts, into the folder given (default: .).

  bench/make_route_inputs.py [--scale S] [--every-route] [FOLDER]     (default scale 1)

  LEVEL0.000    a level whose map uses every one of the 240 tiles, half of the cells with the
                colour-127 variant
  BLOCKS.000    a tileset of four groups (240 tiles, all a level's map can show) of mixed runs
  SPRITES.000   256 sprite slots of sizes up to 320 x 200: plain and masked records, a few empty
  INTRO.0SC     a movie of 100 pages (up to 24 KB each), a palette and 100 animated screens whose
                first frames mix every stream code
  SOUND000/     a sound list rebuilding SOUNDS.000 from one WAV: 5 s of 44.1 kHz 16-bit stereo (a
                sweep on the left, a tone on the right), which the import resamples
and with --every-route (the route benchmark's; the tests' games take the files above only):
  SOUNDS.000    a sound bank of 44 entries of up to 65535 samples, 4 of them without samples
  FONTBIG.0FN   a font of 255 records (the most an export reads) of glyphs up to 64 x 64, a few
  FONT.PAL      absent, and its raw palette
  FONTS.000     an in-level font of 100 letters (the most an import reads) up to 64 x 64
  PANEL.000     the status panel, its whole block
  MENU.000      a menu with the second main screens and all 12 episode boxes
  PLANET.001    a level loading image with the longest name (4400 bytes)
  BONUSY.000    a bonus tile file
  BONUS.000     99 bonus 3D sprites (1 to 46 masked, then linear, a few empty) up to 128 x 128,
                and 99 glyphs up to 32 x 32
  BONUSMAP.012  a bonus map whose cells take every value 0 to 255 in short runs, naming BONUSY
  TITLE.BMP     a 320 x 200 8-bit picture (a simple movie's), 64000 pixels
  HISCORES      a whole high-score file
  LEVEL000.TMX  the level's map as Tiled saves it, every one of its 240 tiles with the most collision
                rectangles its mask can give (32), each with a property
  LEVEL000.TMJ  the same map as JSON
and with --heaviest-s3m FOLDER, the path of the S3M module under FOLDER with the most pattern bytes.

Every block is written as literal groups only (the bonus map's with runs), so the inputs do not
depend on the program's encoder. Everything comes from one seeded generator, so the same scale gives
the same bytes. The scale multiplies the sizes that are free (the tileset's groups, the sprites',
glyphs' and letters' heights, the movie's pages and screens, the WAV's length, the bank's sounds);
what the formats fix (a level, the panel, the menu, a planet, the bonus tiles and map) stays.
"""
import math
import os
import random
import struct
import sys

rnd = random.Random(2024)
SCALE = 1.0


def scaled(n, least=1):
    """A free size times the scale, at least `least`."""
    return max(least, int(round(n * SCALE)))


def block(data):
    codes = bytearray()
    body, last = data[:-1], data[-1]
    for i in range(0, len(body), 127):
        piece = body[i:i + 127]
        codes.append(len(piece))
        codes += piece
    codes += bytes([0, last])
    return struct.pack('<H', len(codes)) + bytes(codes)


def picture_bytes(n):
    """Stretches of varied bytes and runs, as a drawn picture holds."""
    out = bytearray()
    while len(out) < n:
        if rnd.random() < 0.5:
            out += bytes([rnd.randrange(256)]) * rnd.randrange(2, 40)
        else:
            out += bytes(127 if rnd.random() < 0.2 else rnd.randrange(256) for _ in range(rnd.randrange(1, 24)))
    return bytes(out[:n])


def vga_palette():
    return bytes(rnd.randrange(64) for _ in range(768))


def bmp8(width, height, table, pixels):
    """An 8-bit BMP with a 40-byte header and a whole colour table; pixels top row first."""
    stride = (width + 3) // 4 * 4
    out = bytearray(b'BM') + struct.pack('<IIII', 1078 + stride * height, 0, 1078, 40)
    out += struct.pack('<iiHHIIiiII', width, height, 1, 8, 0, stride * height, 2835, 2835, 256, 0)
    out += table
    for y in range(height - 1, -1, -1):
        out += pixels[y * width:(y + 1) * width] + bytes(stride - width)
    return bytes(out)


def level():
    out = bytearray(rnd.randbytes(39))
    cells = bytearray()
    for i in range(256 * 64):
        tile = i % 240 if i < 240 else rnd.randrange(240)  # every tile at least once
        cells += struct.pack('<H', tile | (0x8000 if rnd.random() < 0.5 else 0))
    out += block(bytes(cells))
    for letter in 'CDEFGHIJKLMNOPQ':
        raw = {'J': 598, 'L': 4, 'O': 25, 'Q': 19}.get(letter)
        if raw:
            out += rnd.randbytes(raw)
        else:
            out += block(rnd.randbytes(1920 if letter == 'D' else 3000))
    return bytes(out)


def tileset():
    out = bytearray()
    for _ in range(3):
        out += block(vga_palette())
    for _ in range(scaled(4)):
        out += b'ok'
        for _ in range(60):
            out += block(picture_bytes(1024))
    return bytes(out)


def sprites():
    count = 256
    h = bytes(rnd.randrange(256) for _ in range(count))
    v = bytes(rnd.randrange(256) for _ in range(count))
    records = bytearray()
    for slot in range(count):
        if slot % 37 == 5:
            records += struct.pack('<h', -1)  # an empty slot
            continue
        gw = rnd.randrange(1, 81)  # up to 320 pixels
        height = scaled(rnd.randrange(1, 201))
        groups = gw * height
        pixels = picture_bytes(4 * groups)
        if slot % 3 == 0:  # masked: a word per row, a mask byte per group, planes of the data groups
            mask = bytes(0 if rnd.random() < 0.25 else 1 + rnd.randrange(255) for _ in range(groups))
            data = [g for g in range(groups) if mask[g]]
            records += struct.pack('<hhHHH', gw, height, groups, 0, len(data))
            records += bytes(2 * height) + mask
            for k in range(4):
                records += bytes(pixels[4 * g + k] for g in data)
        else:
            records += struct.pack('<hhHHh', gw, height, groups, 0, -1)
            for k in range(4):
                records += pixels[k::4]
    return struct.pack('<BB', 0, 1) + h + v + bytes(records)  # 00 01: a full set of 256 slots


def frame_stream():
    """Stream codes for one whole 320 x 200 frame: literal bytes, short and long runs, skips."""
    out = bytearray()
    left = 64000
    while left > 0:
        kind = rnd.random()
        if kind < 0.4:
            n = min(left, rnd.randrange(1, 65))
            out += bytes([n - 1]) + bytes(rnd.randrange(255) for _ in range(n))
        elif kind < 0.6:
            n = min(left, rnd.randrange(1, 64))
            out += bytes([63 + n, rnd.randrange(255)])
        elif kind < 0.7:
            n = min(left, rnd.randrange(64, 2000))
            out += bytes([127]) + struct.pack('<H', n) + bytes([rnd.randrange(255)])
        elif kind < 0.9:
            n = min(left, rnd.randrange(1, 128))
            out += bytes([127 + n])
        else:
            n = min(left, rnd.randrange(128, 3000))
            out += bytes([255]) + struct.pack('<H', n)
        left -= n
    return bytes(out)


def movie():
    pages = [rnd.randbytes(rnd.randrange(100, 24000)) for _ in range(scaled(100))]
    objects = [block(vga_palette())]
    for _ in range(scaled(100)):
        stream = frame_stream()
        objects.append(b'AN' + rnd.randbytes(778) + struct.pack('<H', len(stream)) + stream + rnd.randbytes(200))
    at = 25 + 4 * len(pages)
    table = bytearray()
    for p in pages:
        table += struct.pack('<i', at)
        at += len(p)
    graphics = at
    out = bytearray(b'Vorlack Quembrisol\x1a') + struct.pack('<ih', graphics, len(pages)) + table + b''.join(pages)
    out += struct.pack('<h', len(objects))
    at = graphics + 2 + 4 * len(objects)
    for o in objects:
        out += struct.pack('<i', at)
        at += len(o)
    return bytes(out + b''.join(objects))


def sound_wav():
    rate = 44100
    frames = scaled(5 * rate)
    data = bytearray()
    for i in range(frames):
        t = i / rate
        left = int(20000 * math.sin(2 * math.pi * (20 + 2000 * t) * t))
        right = int(12000 * math.sin(2 * math.pi * 440 * t))
        data += struct.pack('<hh', left, right)
    fmt = struct.pack('<HHIIHH', 1, 2, rate, rate * 4, 4, 16)
    return b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + struct.pack('<I', 16) + fmt + b'data' + \
        struct.pack('<I', len(data)) + bytes(data)


def sound_bank():
    """Signature, the samples of every entry that has some, the table, the table's offset."""
    samples, table = bytearray(b'SFX\x1a'), bytearray()
    for i in range(44):
        name = b'SOUND%02d' % i
        if i % 11 == 7:  # no samples in this bank
            table += name.ljust(12, b'\0') + struct.pack('<iH', -1 - 500 * i, 1000 + i)
            continue
        n = scaled(rnd.randrange(4000, 65536))
        pitch, noise = rnd.uniform(100, 3000), rnd.uniform(0, 30)
        sound = bytes(int(90 * math.sin(2 * math.pi * pitch * k / 11025) * (1 - k / n) + rnd.uniform(-noise, noise)) & 0xFF
                      for k in range(n))
        table += name.ljust(12, b'\0') + struct.pack('<iH', len(samples), n)
        samples += sound
    return bytes(samples + table) + struct.pack('<I', len(samples))


def font():
    """Signature, the spacings, 255 records: a glyph length, then a block of width, height and pixels."""
    out = bytearray(b'Vorlack Quembrisol\x1a') + bytes([2, 3, 0, 0])
    for record in range(1, 256):
        if record % 17 == 0:
            out += struct.pack('<H', 0)  # an absent character
            continue
        width, height = rnd.randrange(1, 65), scaled(rnd.randrange(1, 65))
        glyph = struct.pack('<hh', width, height) + picture_bytes(width * height)
        out += struct.pack('<H', len(glyph)) + block(glyph)
    return bytes(out)


def level_font():
    """The count, then per letter its width in groups of 4, height, plane size, 0 and four planes."""
    out = bytearray(struct.pack('<h', 100))
    for _ in range(100):
        groups, height = rnd.randrange(1, 17), scaled(rnd.randrange(1, 65))
        out += struct.pack('<hhHH', groups, height, groups * height, 0) + picture_bytes(4 * groups * height)
    return bytes(out)


def panel():
    """One block: the panel picture, the six ammo pictures, the tail of 31."""
    return block(picture_bytes(320 * 55 + 6 * 64 * 31) + bytes([31]) * (132 * 127 + 4))


def menu():
    """Palette and screens 1 and 2, palette and the second screens, palette and the difficulty screen,
    palette and twelve episode boxes."""
    out = bytearray()
    for screens in (2, 2, 1):
        out += block(vga_palette())
        for _ in range(screens):
            out += block(picture_bytes(320 * 200))
    out += block(vga_palette())
    for _ in range(12):
        out += block(picture_bytes(134 * 110))
    return bytes(out)


def planet():
    name = bytes(rnd.choice(b'ABCDEFGHIJKLMNOPQRSTUVWXYZ ') for _ in range(109))
    return b'  ' + bytes([len(name)]) + name + vga_palette() + picture_bytes(64 * 55)


def bonus_tiles():
    """The sky, the palette, 60 tiles and the filler."""
    return block(picture_bytes(832 * 32)) + block(vga_palette()) + block(picture_bytes(60 * 1024) + bytes([32]) * 2560)


def bonus_map():
    """A map naming BONUSY whose cells take every value 0 to 255 (60 and above show tile 0) in short runs."""
    codes = bytearray()
    cells = 0
    while cells < 65535:
        n = min(rnd.randrange(1, 6), 65535 - cells)
        codes += bytes([128 + n, rnd.randrange(256)])
        cells += n
    codes += bytes([0, rnd.randrange(60)])
    head = bytearray(rnd.randbytes(2694))
    head[90] = 6
    head[91:97] = b'BONUSY'
    return bytes(head) + struct.pack('<H', len(codes)) + bytes(codes)


def bonus_sprites():
    """99 sprites (masked up to 46, linear after, every 23rd empty), then 99 glyphs."""
    records = bytearray()
    for n in range(1, 100):
        if n % 23 == 0:
            records += struct.pack('<hhHH', 0, 1, 0, 0)  # an empty slot
            continue
        groups_across, height = rnd.randrange(1, 33), scaled(rnd.randrange(1, 129))
        pixels = picture_bytes(4 * groups_across * height)
        if n <= 46:  # a mask byte per group (its non-zero pixels), planes of the groups that have any
            mask, present = bytearray(), bytearray()
            for g in range(groups_across * height):
                px = pixels[4 * g:4 * g + 4]
                bits = sum(1 << j for j in range(4) if px[j])
                mask.append(bits)
                if bits:
                    present += px
            records += struct.pack('<hhHH', groups_across, height, len(present) // 4, len(mask)) + mask
            for j in range(4):
                records += present[j::4]
        else:
            width = 4 * groups_across - rnd.randrange(4)
            records += struct.pack('<hhHH', width, height, 0xFFFF, width * height) + pixels[:width * height]
    for _ in range(99):
        width, height = rnd.randrange(1, 33), scaled(rnd.randrange(1, 33))
        padded = (width + 3) // 4 * 4
        pixels = picture_bytes(padded * height)
        records += struct.pack('<hhI', width, height, padded * height // 4)
        for j in range(4):
            records += pixels[j::4]
    return struct.pack('<hh', 198, 99) + bytes(records)


def title_bitmap():
    table = bytearray()
    for c in vga_palette()[0::3]:
        table += bytes([4 * c, 4 * (63 - c), 2 * c, 0])
    return bmp8(320, 200, bytes(table), picture_bytes(320 * 200))


def high_scores():
    out = bytearray()
    for k in range(10):
        name = bytes(rnd.choice(b'ABCDEFGHIJKLMNOPQRSTUVWXYZ') for _ in range(rnd.randrange(8)))
        out += bytes([len(name)]) + name.ljust(7, b'\0') + struct.pack('<i', rnd.randrange(999999))
    return bytes(out)


# The Tiled maps: the level's 256 x 64 cells, and every tile of the sheet's 240 carrying the most
# collision rectangles a mask allows (every other bit of each of its 8 rows set: 32 rectangles of 4 x 4
# pixels), each with one property, as Tiled saves a map whose shapes were given one.
def map_cells():
    mrnd = random.Random(2025)
    tiles, high = [], []
    for i in range(256 * 64):
        t = i % 240 if i < 240 else mrnd.randrange(240)
        variant = mrnd.random() < 0.5 and t != 0
        tiles.append(1 + (240 if variant else 0) + t)
        v = mrnd.randrange(128) if mrnd.random() < 0.25 else 0
        high.append(1 + 480 + v if v else 0)
    return tiles, high


def map_shapes():
    """Per tile, its rectangles (x, y) of 4 x 4 pixels."""
    return [[(4 * c, 4 * r) for r in range(8) for c in range((r + t) % 2, 8, 2)] for t in range(240)]


MAP_TILESETS = (('BLOCKS00', 1, 240, 10, 'BLOCKS00/BLOCKS00.BMP', 320, 768),
                ('variant', 241, 240, 10, 'BLOCKS00/VARIAN00.BMP', 320, 768),
                ('cell values', 481, 256, 16, 'BLOCKS00/NUMBERS.BMP', 512, 512))


def level_map_tmx():
    tiles, high = map_cells()
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" '
           'renderorder="right-down" width="256" height="64" tilewidth="32" tileheight="32" infinite="0" '
           'nextlayerid="3" nextobjectid="1">\n']
    for name, first, count, columns, image, width, height in MAP_TILESETS:
        out.append(f' <tileset firstgid="{first}" name="{name}" tilewidth="32" tileheight="32" tilecount="{count}" '
                   f'columns="{columns}">\n  <image source="{image}" width="{width}" height="{height}"/>\n')
        if first == 1:
            for t, shapes in enumerate(map_shapes()):
                out.append(f'  <tile id="{t}">\n   <objectgroup draworder="index" id="2">\n')
                for k, (x, y) in enumerate(shapes):
                    out.append(f'    <object id="{k + 1}" x="{x}" y="{y}" width="4" height="4">\n     <properties>\n'
                               f'      <property name="solid" type="bool" value="true"/>\n     </properties>\n'
                               '    </object>\n')
                out.append('   </objectgroup>\n  </tile>\n')
        out.append(' </tileset>\n')
    for lid, name, gids in ((1, 'tiles', tiles), (2, 'high bits', high)):
        hidden = '' if lid == 1 else ' visible="0"'
        out.append(f' <layer id="{lid}" name="{name}" width="256" height="64"{hidden}>\n  <data encoding="csv">\n')
        rows = [','.join(str(g) for g in gids[256 * y:256 * (y + 1)]) for y in range(64)]
        out.append(',\n'.join(rows) + '\n</data>\n </layer>\n')
    out.append('</map>\n')
    return ''.join(out).encode()


def tiled_json(value, indent=0):
    """A value as Tiled writes JSON: members one a line, nested objects and lists indented further."""
    pad = ' ' * indent
    if isinstance(value, dict):
        inner = ' ' * (indent + 1)
        body = ',\n'.join(f'{inner}"{k}":{tiled_json(v, indent + 8) if isinstance(v, (dict, list)) else tiled_json(v)}'
                          for k, v in value.items())
        return '{\n' + body + '\n' + pad + '}'
    if isinstance(value, list):
        if all(isinstance(v, int) for v in value):
            return '[' + ', '.join(str(v) for v in value) + ']'
        return '[\n' + ', \n'.join(' ' * indent + tiled_json(v, indent) for v in value) + ']'
    if isinstance(value, bool):
        return 'true' if value else 'false'
    if isinstance(value, str):
        return '"' + value.replace('/', '\\/') + '"'
    return str(value)


def level_map_json():
    tiles, high = map_cells()
    sets = []
    for name, first, count, columns, image, width, height in MAP_TILESETS:
        ts = {'columns': columns, 'firstgid': first, 'image': image, 'imageheight': height, 'imagewidth': width,
              'margin': 0, 'name': name, 'spacing': 0, 'tilecount': count, 'tileheight': 32}
        if first == 1:
            ts['tiles'] = [{'id': t, 'objectgroup': {
                'draworder': 'index', 'id': 2, 'name': '',
                'objects': [{'height': 4, 'id': k + 1, 'name': '',
                             'properties': [{'name': 'solid', 'type': 'bool', 'value': True}],
                             'rotation': 0, 'type': '', 'visible': True, 'width': 4, 'x': x, 'y': y}
                            for k, (x, y) in enumerate(shapes)],
                'opacity': 1, 'type': 'objectgroup', 'visible': True, 'x': 0, 'y': 0}}
                for t, shapes in enumerate(map_shapes())]
        ts['tilewidth'] = 32
        sets.append(ts)
    layers = [{'data': gids, 'height': 64, 'id': lid, 'name': name, 'opacity': 1, 'type': 'tilelayer',
               'visible': lid == 1, 'width': 256, 'x': 0, 'y': 0}
              for lid, name, gids in ((1, 'tiles', tiles), (2, 'high bits', high))]
    doc = {'compressionlevel': -1, 'height': 64, 'infinite': False, 'layers': layers, 'nextlayerid': 3,
           'nextobjectid': 1, 'orientation': 'orthogonal', 'renderorder': 'right-down', 'tiledversion': '1.8.2',
           'tileheight': 32, 'tilesets': sets, 'tilewidth': 32, 'type': 'map', 'version': '1.8', 'width': 256}
    return ('{ ' + tiled_json(doc)[3:] + '\n').encode()


def heaviest_s3m(folder):
    """The S3M module under folder with the most packed pattern bytes (the real files the tests fetch)."""
    best = (-1, '')
    for top, _, names in os.walk(folder, followlinks=True):
        for n in names:
            if not n.lower().endswith('.s3m'):
                continue
            path = os.path.join(top, n)
            with open(path, 'rb') as f:
                d = f.read()
            if len(d) < 0x60 or d[0x2C:0x30] != b'SCRM':
                continue
            orders, instruments, patterns = struct.unpack_from('<HHH', d, 0x20)
            at = 0x60 + orders + 2 * instruments
            packed = 0
            for k in range(patterns):
                if at + 2 * k + 2 <= len(d):
                    p = 16 * struct.unpack_from('<H', d, at + 2 * k)[0]
                    if p and p + 2 <= len(d):
                        packed += struct.unpack_from('<H', d, p)[0]
            best = max(best, (packed, path))
    return best[1]


def write(folder, name, content):
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(content)


def main():
    global SCALE
    args = sys.argv[1:]
    if args[:1] == ['--heaviest-s3m']:
        print(heaviest_s3m(args[1]))
        return
    if args[:1] == ['--scale']:
        SCALE = float(args[1])
        args = args[2:]
    every_route = args[:1] == ['--every-route']
    if every_route:
        args = args[1:]
    folder = args[0] if args else '.'
    for name, make in (('LEVEL0.000', level), ('BLOCKS.000', tileset), ('SPRITES.000', sprites), ('INTRO.0SC', movie)):
        write(folder, name, make())
    os.makedirs(os.path.join(folder, 'SOUND000'), exist_ok=True)
    write(folder, os.path.join('SOUND000', 'SNDLIST.TXT'), b'SOUNDS.000\r\n  0 :(*) <BIG>\r\n')
    write(folder, os.path.join('SOUND000', 'SOUND0.WAV'), sound_wav())
    if not every_route:
        return
    for name, make in (('SOUNDS.000', sound_bank), ('FONTBIG.0FN', font), ('FONT.PAL', vga_palette),
                       ('FONTS.000', level_font), ('PANEL.000', panel), ('MENU.000', menu), ('PLANET.001', planet),
                       ('BONUSY.000', bonus_tiles), ('BONUS.000', bonus_sprites), ('BONUSMAP.012', bonus_map),
                       ('TITLE.BMP', title_bitmap), ('HISCORES', high_scores), ('LEVEL000.TMX', level_map_tmx),
                       ('LEVEL000.TMJ', level_map_json)):
        write(folder, name, make())


if __name__ == '__main__':
    main()
