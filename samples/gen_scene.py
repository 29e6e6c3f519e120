#!/usr/bin/env python3
"""Writes the sample scene's data files (python3 standard library only).

  data/normal_{east,west,down,up,north,south}.tga    the sharp picture a cube-map light projects:
                                                     64 x 64, 24-bit, a window of four coloured panes
                                                     in a dark frame, one colour scheme per face
  data/blurred_{...}.tga                             the same pictures blurred, 32 x 32, shown far
                                                     from the light
  data/camera_orbit.md5anim                          the animated camera: one camera joint "orbit"
                                                     circling the scene in 12 seconds, looking at
                                                     its middle, with a "refcam" channel naming it
                                                     and a slowly breathing field of view

Run from anywhere: python3 samples/gen_scene.py  (writes beside this script).
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, 'data')

FACES = ['east', 'west', 'down', 'up', 'north', 'south']
# Two pane colours per face (R, G, B): warm and cool panes alternate like a church window.
SCHEMES = {
    'east': ((255, 190, 80), (90, 160, 255)),
    'west': ((255, 90, 90), (90, 255, 160)),
    'down': ((200, 200, 200), (120, 120, 255)),
    'up': ((255, 255, 140), (255, 120, 220)),
    'north': ((140, 255, 255), (255, 150, 60)),
    'south': ((180, 120, 255), (200, 255, 120)),
}


def write_tga(path, width, height, rows):
    """rows: bottom row first, each a list of (R, G, B). Uncompressed 24-bit true colour."""
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0)
    body = bytearray()
    for row in rows:
        for r, g, b in row:
            body += bytes((b, g, r))
    with open(path, 'wb') as f:
        f.write(header + bytes(body))


def window_face(face, size):
    warm, cool = SCHEMES[face]
    rows = []
    frame = max(1, size // 16)
    for y in range(size):
        row = []
        for x in range(size):
            edge = x < frame or y < frame or x >= size - frame or y >= size - frame
            bar = abs(x - size // 2) < frame or abs(y - size // 2) < frame
            if edge or bar:
                row.append((20, 16, 12))
            else:
                pane = (x < size // 2) != (y < size // 2)
                r, g, b = warm if pane else cool
                # A soft radial falloff so the projection shows which way it is turned.
                dx, dy = (x + 0.5) / size - 0.5, (y + 0.5) / size - 0.5
                k = max(0.35, 1.0 - 1.2 * math.sqrt(dx * dx + dy * dy))
                row.append((int(r * k), int(g * k), int(b * k)))
        rows.append(row)
    return rows


def blurred(rows, size):
    """Box blur of radius 3 on the sharp picture, then halved in size."""
    n = len(rows)
    radius = 3
    out = []
    for y in range(0, n, 2):
        row = []
        for x in range(0, n, 2):
            acc = [0, 0, 0]
            count = 0
            for j in range(max(0, y - radius), min(n, y + radius + 1)):
                for i in range(max(0, x - radius), min(n, x + radius + 1)):
                    for c in range(3):
                        acc[c] += rows[j][i][c]
                    count += 1
            row.append(tuple(v // count for v in acc))
        out.append(row)
    return out


def channel(index, joint, attribute, keys, seconds, strings=()):
    rate = (len(keys) - 1) / seconds
    lines = ['channel %d {' % index,
             '\tjoint "%s"' % joint,
             '\tattribute "%s"' % attribute,
             '\tstarttime 0',
             '\tendtime %g' % seconds,
             '\tframerate %g' % rate,
             '\tstrings %d' % len(strings)]
    if strings:
        lines.append('\t' + ' '.join('"%s"' % s for s in strings))
    lines.append('\trange 0 %d' % (len(keys) - 1))
    lines.append('\tkeys %d' % len(keys))
    for i in range(0, len(keys), 8):
        lines.append('\t\t' + ' '.join('%.4f' % k for k in keys[i:i + 8]))
    lines.append('}')
    return lines


def camera_anim(path):
    """A camera circling the origin at radius 150 and height 70, looking at (0, 0, 15): it looks
    along its joint's x axis, so yaw points it at the middle and pitch tips it down."""
    seconds = 12.0
    frames = 97
    radius, height, target = 150.0, 70.0, 15.0
    xs, ys, zs, yaws, pitches, rolls, fovs = [], [], [], [], [], [], []
    for f in range(frames):
        a = 2 * math.pi * f / (frames - 1) - math.pi / 2  # starts in front (-y), turning anticlockwise
        x, y = radius * math.cos(a), radius * math.sin(a)
        xs.append(x)
        ys.append(y)
        zs.append(height)
        yaws.append(math.degrees(math.atan2(-y, -x)))
        pitches.append(math.degrees(math.atan2(height - target, radius)))
        rolls.append(0.0)
        fovs.append(50 + 6 * math.sin(2 * math.pi * f / (frames - 1)))
    # Unwrap the yaw so that interpolation never spins the long way round.
    for i in range(1, frames):
        while yaws[i] - yaws[i - 1] > 180:
            yaws[i] -= 360
        while yaws[i] - yaws[i - 1] < -180:
            yaws[i] += 360
    blocks = [
        ('orbit', 'x', xs), ('orbit', 'y', ys), ('orbit', 'z', zs),
        ('orbit', 'yaw', yaws), ('orbit', 'pitch', pitches), ('orbit', 'roll', rolls),
        ('orbit', 'fov', fovs),
    ]
    lines = ['// Kestrane sample camera: circles the sample scene',
             'commandline "-range 0 %d"' % (frames - 1),
             '',
             'numchannels %d' % (len(blocks) + 1),
             '']
    for i, (joint, attribute, keys) in enumerate(blocks):
        lines += channel(i, joint, attribute, keys, seconds)
        lines.append('')
    lines += channel(len(blocks), 'refcam', 'refcam', [0.0, 0.0], seconds, strings=('orbit',))
    with open(path, 'w', newline='\n') as f:
        f.write('\n'.join(lines) + '\n')


def main():
    os.makedirs(DATA, exist_ok=True)
    for face in FACES:
        sharp = window_face(face, 64)
        write_tga(os.path.join(DATA, 'normal_%s.tga' % face), 64, 64, sharp)
        write_tga(os.path.join(DATA, 'blurred_%s.tga' % face), 32, 32, blurred(sharp, 64))
    camera_anim(os.path.join(DATA, 'camera_orbit.md5anim'))


if __name__ == '__main__':
    main()
