#!/usr/bin/env python3
"""Writes the seeds of the manifest and batch_plan fuzz targets into the corpus folder given (default:
fuzz/corpus): real manifests, made by the program's own --export-all over the benchmark's game folders.

  fuzz/make_batch_seeds.py [--binary build/default/qorvex] [CORPUS-FOLDER]

  every_route   bench/make_route_inputs.py --every-route at a small scale: one game file of each route
  levels        the levels, tilesets and loading images of bench/make_whole_game.py (two numbers)

A batch_plan seed is the game folder's listing ("NAME LENGTH" lines), the manifest, the bits of the
game files standing there (bit 0: --force), the bits of the imports that changed, and the first
output of each export job (the top of the last path its row of the report names), cut by "|||".
A third, hand-made, holds game files whose exports collide (names differing only in case).
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LEVEL_NAMES = ('BLOCKS.', 'LEVEL', 'PLANET.', 'FONT.PAL', 'FONTS.')


def export_all(binary, game, mod):
    os.makedirs(mod)
    run = subprocess.run([binary, '--export-all', game, '-j', '2'], cwd=mod, capture_output=True, check=True)
    with open(os.path.join(mod, 'QORVEX.MAN'), 'rb') as f:
        return f.read(), run.stdout.decode('latin-1')


def first_outputs(report):
    """The top of the last path each job's row of the report's table names (a level map's TMX), in the jobs' order."""
    lines = report.replace('\r', '').split('\n')
    head = next(i for i, l in enumerate(lines) if l.startswith('Game file'))
    at, to = lines[head].index('Written'), lines[head].index('Time')
    out = []
    for line in lines[head + 1:]:
        if not line.strip():
            break
        written = line[at:to].strip().split(', ')[-1].split(' (')[0]
        out.append(written.split('\\')[0])
    return out


def listing(game):
    names = sorted(os.listdir(game))
    return ''.join('%s %d\n' % (n, os.path.getsize(os.path.join(game, n)))
                   for n in names if os.path.isfile(os.path.join(game, n))).encode()


def plan_seed(listed, manifest, present, changed, outputs):
    return b'|||'.join([listed, manifest, present, changed, ''.join(o + '\n' for o in outputs).encode()])


def write(corpus, target, name, content):
    os.makedirs(os.path.join(corpus, target), exist_ok=True)
    with open(os.path.join(corpus, target, name), 'wb') as f:
        f.write(content)


def main():
    args = sys.argv[1:]
    binary = os.path.join(ROOT, 'build', 'default', 'qorvex')
    if args[:1] == ['--binary']:
        binary, args = os.path.abspath(args[1]), args[2:]
    corpus = os.path.abspath(args[0]) if args else os.path.join(HERE, 'corpus')
    work = tempfile.mkdtemp(prefix='qorvex-seeds-')
    try:
        every, whole = os.path.join(work, 'every'), os.path.join(work, 'whole')
        os.makedirs(every)
        os.makedirs(whole)
        subprocess.run([sys.executable, os.path.join(ROOT, 'bench', 'make_route_inputs.py'), '--scale', '0.2',
                        '--every-route', every], check=True, capture_output=True)
        subprocess.run([sys.executable, os.path.join(ROOT, 'bench', 'make_whole_game.py'), '--scale', '0.2', whole],
                       check=True, capture_output=True)
        for n in os.listdir(whole):
            if not n.startswith(LEVEL_NAMES):
                os.remove(os.path.join(whole, n))
        # Bits: none of the game files there (everything rebuilt whole); all there with a few imports
        # changed (one level's mask and segments both: refused); all there, forced.
        bits = {'every_route': (b'\x00', b'\x00\x41'), 'levels': (b'\xfe\xff\xff', b'\x06\x10\x01'),
                'levels_forced': (b'\xff\xff\xff', b'')}
        for name, game in (('every_route', every), ('levels', whole)):
            manifest, report = export_all(binary, game, os.path.join(work, 'mod-' + name))
            write(corpus, 'manifest', 'export_all_' + name, manifest)
            for seed in (name, name + '_forced'):
                if seed in bits:
                    write(corpus, 'batch_plan', seed,
                          plan_seed(listing(game), manifest, *bits[seed], first_outputs(report)))
        # Exports that collide: a tileset in two cases, and a bonus sprite file under another number
        # whose folder ("BONUS.") a second one shares; a listing line without a length.
        collide = (b'BLOCKS.003 9000\nblocks.003 9000\nLEVEL1.003 20000\nBONUS.000 5000\nBONUS.010 5000\n'
                   b'FONT.PAL 768\nFONTS.000\nLEVEL1.0;3 20000\n')
        small = (b'QORVEX manifest 1\ngame LEVEL1.003\nimport part LMASK103.BMP\nsource 3 0000000000000001 LMASK103.BMP\n'
                 b'import whole LEVEL103\nsource 39 00000000000000a1 LEVEL103/SEG103 A.BIN\n'
                 b'game BLOCKS.003\nimport whole BLOCKS03\ngame BLOCKS.003\nimport part BLOCKS03\n')
        write(corpus, 'batch_plan', 'colliding_exports',
              plan_seed(collide, small, b'\x02', b'\x01', ['BLOCKS03', 'blocks03', 'LEVEL103.BMP', 'LMASK103.BMP',
                                                          'LEVEL103', 'LEVEL103.TMX', 'BONUS', 'BONUS', 'FONTS']))
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    main()
