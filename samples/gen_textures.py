#!/usr/bin/env python3
"""Writes the sample texture sets and static models (python3 standard library only).

  models/kestrel/  the texture sets of the sample MD5 model. Its meshes name the shaders
                   "models\\kestrel\\body.tga" and "models\\kestrel\\wing.tga", so through the
                   suffix table the body finds body.tga (32-bit diffuse whose alpha cuts a round
                   hole, so the body casts no shadow), body_s.tga (specular), body_local.tga
                   (tangent-space normal map) and body_h.tga (8-bit height map); the wing finds
                   wing.tga (24-bit diffuse, so the wings cast shadows), wing_s.tga and wing_h.tga.
  models/floor/    floor.obj with floor.mtl: a 4 x 4 grid of quads in a y-up OBJ file, textured by
                   floor.tga (stored top row first, to exercise the origin bits) and floor_h.tga.
  models/prop/     prop.ase: a crate whose faces carry their own texture coordinates (seams),
                   textured by prop.tga, prop_s.tga and prop_local.tga.

Run from anywhere: python3 samples/gen_textures.py  (writes beside this script).
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write_tga(path, width, height, pixels, channels, top_first=False):
    """pixels: rows bottom first (top first when top_first), each a list of width tuples (R, G, B[, A])
    or grey bytes. Writes an uncompressed Targa file: type 2 (true colour) or 3 (grey)."""
    image_type = 3 if channels == 1 else 2
    bits = channels * 8
    descriptor = (8 if channels == 4 else 0) | (0x20 if top_first else 0)
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, image_type, 0, 0, 0, 0, 0, width, height, bits, descriptor)
    body = bytearray()
    for row in pixels:
        for p in row:
            if channels == 1:
                body.append(p)
            elif channels == 3:
                body += bytes((p[2], p[1], p[0]))
            else:
                body += bytes((p[2], p[1], p[0], p[3]))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(header + bytes(body))


def clamp(v):
    return max(0, min(255, int(v)))


def encode_normal(nx, ny, nz):
    length = math.sqrt(nx * nx + ny * ny + nz * nz) or 1.0
    return (clamp(nx / length * 127 + 128), clamp(ny / length * 127 + 128), clamp(nz / length * 127 + 128))


def image(width, height, texel):
    """Rows bottom first: texel(x, y) with y = 0 the bottom row."""
    return [[texel(x, y) for x in range(width)] for y in range(height)]


# Kestrel body: feather bands, a darker spotted pattern, a round hole in the alpha.
def kestrel_body_set(folder):
    size = 64

    def diffuse(x, y):
        band = (y // 8) % 2
        spot = ((x - 8) % 16) ** 2 + ((y - 4) % 16) ** 2 < 9
        r, g, b = (176, 98, 52) if band else (204, 140, 80)
        if spot:
            r, g, b = 60, 40, 30
        hole = (x - 48) ** 2 + (y - 48) ** 2 < 36
        return (r, g, b, 0 if hole else 255)

    def specular(x, y):
        v = 40 + 60 * ((y // 8) % 2)
        return (v, v, v)

    def height(x, y):
        # Ridges across each feather band.
        return clamp(128 + 100 * math.sin((y % 8) / 8.0 * math.pi) - 30 * ((x // 4) % 2))

    def local(x, y):
        # Small round rivets along the bands.
        dx, dy = (x % 16) - 8, (y % 16) - 8
        if dx * dx + dy * dy < 16:
            return encode_normal(dx / 4.0, dy / 4.0, 1.0)
        return (128, 128, 255)

    write_tga(os.path.join(folder, 'body.tga'), size, size, image(size, size, diffuse), 4)
    write_tga(os.path.join(folder, 'body_s.tga'), size, size, image(size, size, specular), 3)
    write_tga(os.path.join(folder, 'body_h.tga'), size, size, image(size, size, height), 1)
    write_tga(os.path.join(folder, 'body_local.tga'), size, size, image(size, size, local), 3)


# Kestrel wings: slate flight feathers with dark bars across them and pale tips; opaque, so they
# throw shadows. Each feather is a raised ridge in the height map.
def kestrel_wing_set(folder):
    size = 64

    def diffuse(x, y):
        bar = (x // 6) % 2 == 0 and y % 16 < 5
        tip = y > size - 8
        if tip:
            return (230, 222, 200)
        if bar:
            return (40, 36, 44)
        shade = 12 * ((x // 8) % 2)
        return (96 + shade, 104 + shade, 128 + shade)

    def specular(x, y):
        v = 120 if (x % 8) in (3, 4) else 30  # the feather shafts shine
        return (v, v, v)

    def height(x, y):
        return clamp(60 + 150 * math.sin((x % 8) / 8.0 * math.pi))

    write_tga(os.path.join(folder, 'wing.tga'), size, size, image(size, size, diffuse), 3)
    write_tga(os.path.join(folder, 'wing_s.tga'), size, size, image(size, size, specular), 3)
    write_tga(os.path.join(folder, 'wing_h.tga'), size, size, image(size, size, height), 1)


def floor_set(folder):
    size = 128

    def tile(x, y):
        light = ((x // 32) + (y // 32)) % 2 == 0
        grout = x % 32 < 2 or y % 32 < 2
        if grout:
            return (70, 70, 70)
        return (190, 180, 160) if light else (120, 110, 100)

    def height(x, y):
        return 40 if (x % 32 < 2 or y % 32 < 2) else 200

    rows = image(size, size, tile)
    write_tga(os.path.join(folder, 'floor.tga'), size, size, list(reversed(rows)), 3, top_first=True)
    write_tga(os.path.join(folder, 'floor_h.tga'), size, size, image(size, size, height), 1)

    lines = ['# Kestrane sample floor: 4 x 4 quads, y up', 'mtllib floor.mtl']
    n, extent = 4, 128.0
    for j in range(n + 1):
        for i in range(n + 1):
            lines.append('v %g 0 %g' % (-extent + 2 * extent * i / n, extent - 2 * extent * j / n))
    for j in range(n + 1):
        for i in range(n + 1):
            lines.append('vt %g %g' % (i, j))
    lines.append('vn 0 1 0')
    lines.append('usemtl tiles')
    for j in range(n):
        for i in range(n):
            a = j * (n + 1) + i + 1
            b, c, d = a + 1, a + n + 2, a + n + 1
            lines.append('f %d/%d/1 %d/%d/1 %d/%d/1 %d/%d/1' % (a, a, b, b, c, c, d, d))
    lines.append('# End of file')
    with open(os.path.join(folder, 'floor.obj'), 'w', newline='\r\n') as f:
        f.write('\n'.join(lines) + '\n')
    with open(os.path.join(folder, 'floor.mtl'), 'w', newline='\r\n') as f:
        f.write('# Kestrane sample floor material\nnewmtl tiles\nKd 1 1 1\nmap_Kd floor.tga\n')


def prop_set(folder):
    size = 64

    def planks(x, y):
        edge = y % 16 < 2 or x < 3 or x > size - 4
        grain = 20 * math.sin(x * 0.4 + (y // 16) * 1.7)
        return (70, 45, 20) if edge else (clamp(160 + grain), clamp(110 + grain), 60)

    def specular(x, y):
        v = 20 if (y % 16 < 2) else 70
        return (v, v, v)

    def local(x, y):
        # Grooves between the planks lean the normal up and down.
        if y % 16 == 0:
            return encode_normal(0, -1, 1)
        if y % 16 == 1:
            return encode_normal(0, 1, 1)
        return (128, 128, 255)

    write_tga(os.path.join(folder, 'prop.tga'), size, size, image(size, size, planks), 3)
    write_tga(os.path.join(folder, 'prop_s.tga'), size, size, image(size, size, specular), 3)
    write_tga(os.path.join(folder, 'prop_local.tga'), size, size, image(size, size, local), 3)

    s = 16.0
    corners = [(-s, -s, 0), (s, -s, 0), (s, s, 0), (-s, s, 0),
               (-s, -s, 2 * s), (s, -s, 2 * s), (s, s, 2 * s), (-s, s, 2 * s)]
    # Counter-clockwise seen from outside; each quad is two faces with its own texture corners.
    quads = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]
    tverts = [(0, 0), (1, 0), (1, 1), (0, 1)]
    faces = []
    for q in quads:
        faces.append(((q[0], q[1], q[2]), (0, 1, 2)))
        faces.append(((q[0], q[2], q[3]), (0, 2, 3)))
    out = ['*3DSMAX_ASCIIEXPORT\t200', '*COMMENT "Kestrane sample prop"',
           '*MATERIAL_LIST {', '\t*MATERIAL_COUNT 1', '\t*MATERIAL 0 {', '\t\t*MATERIAL_NAME "crate"',
           '\t\t*MAP_DIFFUSE {', '\t\t\t*BITMAP "models\\prop\\prop.tga"', '\t\t}', '\t}', '}',
           '*GEOMOBJECT {', '\t*NODE_NAME "crate"', '\t*MESH {',
           '\t\t*MESH_NUMVERTEX %d' % len(corners), '\t\t*MESH_NUMFACES %d' % len(faces),
           '\t\t*MESH_VERTEX_LIST {']
    for i, c in enumerate(corners):
        out.append('\t\t\t*MESH_VERTEX %4d\t%.4f\t%.4f\t%.4f' % (i, c[0], c[1], c[2]))
    out.append('\t\t}')
    out.append('\t\t*MESH_FACE_LIST {')
    for i, (f, _) in enumerate(faces):
        out.append('\t\t\t*MESH_FACE %4d:    A: %4d B: %4d C: %4d AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0'
                   % (i, f[0], f[1], f[2]))
    out.append('\t\t}')
    out.append('\t\t*MESH_NUMTVERTEX %d' % len(tverts))
    out.append('\t\t*MESH_TVERTLIST {')
    for i, t in enumerate(tverts):
        out.append('\t\t\t*MESH_TVERT %d\t%.4f\t%.4f\t0.0000' % (i, t[0], t[1]))
    out.append('\t\t}')
    out.append('\t\t*MESH_NUMTVFACES %d' % len(faces))
    out.append('\t\t*MESH_TFACELIST {')
    for i, (_, t) in enumerate(faces):
        out.append('\t\t\t*MESH_TFACE %d\t%d\t%d\t%d' % (i, t[0], t[1], t[2]))
    out += ['\t\t}', '\t}', '\t*MATERIAL_REF 0', '}']
    with open(os.path.join(folder, 'prop.ase'), 'w', newline='\r\n') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    kestrel_body_set(os.path.join(HERE, 'models', 'kestrel'))
    kestrel_wing_set(os.path.join(HERE, 'models', 'kestrel'))
    floor_set(os.path.join(HERE, 'models', 'floor'))
    prop_set(os.path.join(HERE, 'models', 'prop'))
