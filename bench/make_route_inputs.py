#!/usr/bin/env python3
"""Writes the large game files the route benchmark converts, into the folder given (default: .).

  LEVEL0.000   a level whose map uses every one of the 240 tiles, half of the cells with the
               colour-127 variant
  BLOCKS.000   a four-group tileset (240 tiles of mixed runs and varied stretches)
  SPRITES.000  256 sprite slots of sizes up to 320 x 200: plain and masked records, a few empty
  INTRO.0SC    a movie of 100 pages (up to 24 KB each), a palette and 100 animated screens whose
               first frames mix every stream code
  SOUND000/    a sound list rebuilding SOUNDS.000 from one WAV: 5 s of 44.1 kHz 16-bit stereo (a
               sweep on the left, a tone on the right), which the import resamples

Every block is written as literal groups only, so the inputs do not depend on the program's encoder.
"""
import math
import os
import random
import struct
import sys

rnd = random.Random(2024)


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
        out += block(bytes(rnd.randrange(64) for _ in range(768)))
    for _ in range(4):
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
        height = rnd.randrange(1, 201)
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
    pages = [rnd.randbytes(rnd.randrange(100, 24000)) for _ in range(100)]
    objects = [block(bytes(rnd.randrange(64) for _ in range(768)))]
    for _ in range(100):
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
    rate, frames = 44100, 5 * 44100
    data = bytearray()
    for i in range(frames):
        t = i / rate
        left = int(20000 * math.sin(2 * math.pi * (20 + 2000 * t) * t))
        right = int(12000 * math.sin(2 * math.pi * 440 * t))
        data += struct.pack('<hh', left, right)
    fmt = struct.pack('<HHIIHH', 1, 2, rate, rate * 4, 4, 16)
    return b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + struct.pack('<I', 16) + fmt + b'data' + \
        struct.pack('<I', len(data)) + bytes(data)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else '.'
    for name, content in (('LEVEL0.000', level()), ('BLOCKS.000', tileset()), ('SPRITES.000', sprites()), ('INTRO.0SC', movie())):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(content)
    os.makedirs(os.path.join(folder, 'SOUND000'), exist_ok=True)
    with open(os.path.join(folder, 'SOUND000', 'SNDLIST.TXT'), 'wb') as f:
        f.write(b'SOUNDS.000\r\n  0 :(*) <BIG>\r\n')
    with open(os.path.join(folder, 'SOUND000', 'SOUND0.WAV'), 'wb') as f:
        f.write(sound_wav())


if __name__ == '__main__':
    main()
