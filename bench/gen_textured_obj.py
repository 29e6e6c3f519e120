#!/usr/bin/env python3
"""Writes a large textured OBJ scene for the whole-run comparison of kestrane-shot with other
renderers (python3 standard library only):

  OUT/big.obj, OUT/big.mtl   a rolling height field of N x N quads (2 N^2 triangles; N = 708 gives
                             just over one million), y up, with texture coordinates
  OUT/big_d.tga, OUT/big.png the same 512 x 512 checker picture as Targa (what Kestrane reads)
                             and PNG (for renderers without a Targa reader); the material names
                             big.png, which Kestrane's texture search turns into big_d.tga
  OUT/scene.txt              a Kestrane scene showing it with one light

usage: python3 bench/gen_textured_obj.py OUT [N]
Then:  (cd OUT && kestrane-shot --size 640x480 shot.png)
"""
import math
import os
import struct
import sys
import zlib


def checker(size):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            on = ((x // 32) + (y // 32)) % 2
            row += bytes((230, 200, 120) if on else (60, 90, 160))
        rows.append(bytes(row))
    return rows  # top row first


def write_tga(path, size, rows):
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, size, size, 24, 0x20)  # top row first
    with open(path, 'wb') as f:
        f.write(header)
        for row in rows:
            bgr = bytearray(row)
            bgr[0::3], bgr[2::3] = row[2::3], row[0::3]
            f.write(bytes(bgr))


def write_png(path, size, rows):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    raw = b''.join(b'\x00' + row for row in rows)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 6)))
        f.write(chunk(b'IEND', b''))


def write_obj(path, n):
    extent = 100.0
    with open(path, 'w', newline='\n') as f:
        f.write('# generated height field, %d triangles\nmtllib big.mtl\n' % (2 * n * n))
        lines = []
        for j in range(n + 1):
            z = -extent + 2 * extent * j / n
            for i in range(n + 1):
                x = -extent + 2 * extent * i / n
                y = 6 * math.sin(x * 0.08) * math.cos(z * 0.06)
                lines.append('v %.4f %.4f %.4f\n' % (x, y, z))
        f.write(''.join(lines))
        lines = []
        for j in range(n + 1):
            for i in range(n + 1):
                lines.append('vt %.5f %.5f\n' % (4.0 * i / n, 4.0 * j / n))
        f.write(''.join(lines))
        f.write('usemtl checker\n')
        lines = []
        row = n + 1
        for j in range(n):
            for i in range(n):
                a = j * row + i + 1
                b, c, d = a + 1, a + row + 1, a + row
                lines.append('f %d/%d %d/%d %d/%d\n' % (a, a, d, d, c, c))
                lines.append('f %d/%d %d/%d %d/%d\n' % (a, a, c, c, b, b))
            if len(lines) > 100000:
                f.write(''.join(lines))
                lines = []
        f.write(''.join(lines))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else 'big-obj'
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 708
    os.makedirs(out, exist_ok=True)
    rows = checker(512)
    write_tga(os.path.join(out, 'big_d.tga'), 512, rows)
    write_png(os.path.join(out, 'big.png'), 512, rows)
    with open(os.path.join(out, 'big.mtl'), 'w', newline='\n') as f:
        f.write('newmtl checker\nKd 1 1 1\nmap_Kd big.png\n')
    write_obj(os.path.join(out, 'big.obj'), n)
    with open(os.path.join(out, 'scene.txt'), 'w', newline='\n') as f:
        f.write('basepath "./"\nbackgroundcolor 0.1 0.1 0.12\nlightcolor_a 0.3 0.3 0.3\n'
                'numlights 1\nlight 0\nlightpos 40 -60 120\n'
                'nummodels 1\nmodel 0\nmodelname "big.obj"\n')


if __name__ == '__main__':
    main()
