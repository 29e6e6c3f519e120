#!/usr/bin/env python3
"""Generates the sample kestrel: a small skinned MD5 mesh and its idle animation.

    python3 samples/gen_md5.py        (writes samples/models/kestrel/kestrel.md5mesh and kestrel_idle.md5anim)

The same kestrel, with the same geometry and motion, is also written as MD5 version 10
(kestrel10.md5mesh, kestrel10_idle.md5anim) and as IQM (kestrel.iqm: the mesh with its "idle" anim;
kestrel_anims.iqm: the anims "idle" and "still" alone), so that the three formats can be held
against each other.

The mesh shows what the loader must handle in real data:
  - bones listed out of parent order (a wing tip before its wing, the wing before the body);
  - two meshes whose shaders name their diffuse files, "models\\kestrel\\body.tga" and
    "models\\kestrel\\wing.tga", so each finds its own set (body_s.tga, wing_h.tga, ...);
  - a texture seam: the body is a lathe whose first and last columns lie at the same place with
    u = 0 and u = 1, so the geometry analyzer merges them for position and keeps them for texture;
  - a mirrored texture island: the right wing is the left wing mirrored, with the same u and v,
    so its triangles have the opposite handedness;
  - vertices weighted to two bones where the head meets the body and the wings meet it.
The animation loops over two seconds: the wings flap, the tips follow, the body bobs and the head
turns. Lines end in CRLF like most real files. Everything is computed here; nothing is copied.
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "models", "kestrel")


# Bind rotations, 3 x 3 column by column: x = m0 px + m3 py + m6 pz (+ t), as the mesh file stores them.
def yaw_matrix(degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return [c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0]


IDENTITY = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0]

# name, parent, bind position, bind yaw (degrees about z); listed in file order.
BONES = [
    ("wing_tip_l", "wing_l", (0.0, 24.0, 14.0), 90.0),
    ("root", None, (0.0, 0.0, 0.0), 0.0),
    ("wing_l", "body", (0.0, 4.0, 14.0), 90.0),
    ("body", "root", (0.0, 0.0, 10.0), 0.0),
    ("head", "body", (14.0, 0.0, 14.0), 0.0),
    ("wing_r", "body", (0.0, -4.0, 14.0), -90.0),
    ("wing_tip_r", "wing_r", (0.0, -24.0, 14.0), -90.0),
]
INDEX = {b[0]: i for i, b in enumerate(BONES)}


def rotation(bone):
    return yaw_matrix(BONES[INDEX[bone]][3])


def to_bone_space(bone, p):
    """The offset of model-space point p in the bone's bind frame: R^T (p - t)."""
    t = BONES[INDEX[bone]][2]
    m = rotation(bone)
    d = (p[0] - t[0], p[1] - t[1], p[2] - t[2])
    return tuple(m[3 * c] * d[0] + m[3 * c + 1] * d[1] + m[3 * c + 2] * d[2] for c in range(3))


class Mesh:
    def __init__(self, shader):
        self.shader = shader
        self.verts = []    # (u, v as the texture has it, first weight, weight count)
        self.tris = []
        self.weights = []  # (bone index, bias, offset)

    def vert(self, p, u, v, influences):
        """influences: [(bone name, bias)], biases summing to 1; offsets make p in the bind pose."""
        first = len(self.weights)
        for bone, bias in influences:
            self.weights.append((INDEX[bone], bias, to_bone_space(bone, p)))
        self.verts.append((u, v, first, len(influences)))
        return len(self.verts) - 1

    def tri(self, a, b, c):
        """a, b, c counter-clockwise seen from outside; skinned meshes are stored the other way round."""
        self.tris.append((a, c, b))


def blend(a, b, f):
    f = min(max(f, 0.0), 1.0)
    if f <= 0.0:
        return [(a, 1.0)]
    if f >= 1.0:
        return [(b, 1.0)]
    return [(a, round(1.0 - f, 4)), (b, round(f, 4))]


def body_mesh():
    """A lathe about the x axis from tail to beak: 9 rings of 12 columns, plus the two poles."""
    m = Mesh("models\\kestrel\\body.tga")
    rings, columns = 9, 12
    tail, beak, centre_z = -20.0, 22.0, 12.0
    grid = []
    for r in range(rings):
        f = (r + 1) / (rings + 1)
        x = tail + f * (beak - tail)
        radius = 6.5 * math.sin(math.pi * f) ** 0.8
        head = blend("body", "head", (x - 8.0) / 8.0)
        row = []
        for c in range(columns + 1):  # column 12 repeats column 0 (u = 1) with u = 0: the seam
            a = 2.0 * math.pi * (c % columns) / columns
            p = (x, radius * math.cos(a), centre_z + radius * math.sin(a))
            # u falls as the angle grows: with v falling towards the beak, the picture reads the
            # right way round from outside.
            row.append(m.vert(p, 1.0 - c / columns, 1.0 - f, head))
        grid.append(row)
    tail_pole = m.vert((tail, 0.0, centre_z), 0.5, 1.0, [("body", 1.0)])
    beak_pole = m.vert((beak, 0.0, centre_z), 0.5, 0.0, [("head", 1.0)])
    # Outward orientation: going up a column (x grows) and along a row (angle grows about +x).
    for r in range(rings - 1):
        for c in range(columns):
            a, b = grid[r][c], grid[r][c + 1]
            d, e = grid[r + 1][c], grid[r + 1][c + 1]
            m.tri(a, b, e)
            m.tri(a, e, d)
    for c in range(columns):
        m.tri(tail_pole, grid[0][c + 1], grid[0][c])
        m.tri(beak_pole, grid[rings - 1][c], grid[rings - 1][c + 1])
    return m


def wing(m, side):
    """One wing as a closed slab along y (side +1 left, -1 right), tapering to the tip.

    Top, bottom, leading and trailing edges, tip and root are separate texture pieces: their shared
    corners are texture seams. Each piece of the left wing reads the right way round from outside;
    the right wing, a mirror image with the same u and v, is a mirrored texture island.
    """
    spans = [4.0, 10.0, 17.0, 24.0, 32.0, 40.0]
    base, tip = ("wing_l", "wing_tip_l") if side > 0 else ("wing_r", "wing_tip_r")
    z0, half = 14.0, 0.6

    def station(i):
        s = spans[i]
        chord = 9.0 * (1.0 - 0.6 * (s - spans[0]) / (spans[-1] - spans[0]))
        influences = blend("body", base, (s - 4.0) / 4.0) if s < 8.0 else blend(base, tip, (s - 20.0) / 8.0)
        corners = {"lead_top": (chord * 0.45, side * s, z0 + half), "trail_top": (-chord * 0.55, side * s, z0 + half),
                   "lead_bottom": (chord * 0.45, side * s, z0 - half),
                   "trail_bottom": (-chord * 0.55, side * s, z0 - half)}
        return corners, influences

    def piece(rows, u_range, v_range):
        """rows: per station a pair of (corner name) along which the piece runs; returns vertex rows."""
        # Decide the u direction first, on the left wing's geometry, so that the piece is right-handed.
        def build(flip):
            out = []
            for i, (first, second) in enumerate(rows):
                corners, influences = station(i) if isinstance(i, int) else (None, None)
                v = v_range[0] + (v_range[1] - v_range[0]) * i / (len(rows) - 1)
                pair = []
                for k, name in enumerate((first, second)):
                    u = u_range[k] if not flip else u_range[1 - k]
                    pair.append((corners[name], u, v, influences))
                out.append(pair)
            return out

        def handed(verts):
            # The loader's rule: right-handed (the picture reads the right way round from outside)
            # when dt2 ds1 - dt1 ds2 < 0 for the stored corner order (s = u, t = -v), on the left
            # wing whose triangles are stored reversed.
            (p0, u0, v0, _), (p1, u1, v1, _) = verts[0]
            (p2, u2, v2, _), _ = verts[1]
            stored = [(u0, -v0), (u2, -v2), (u1, -v1)]
            (s0, t0), (s1, t1), (s2, t2) = stored
            return (t0 - t2) * (s1 - s0) - (t1 - t0) * (s0 - s2) < 0

        verts = build(False)
        if not handed(verts):
            verts = build(True)
        return [[m.vert(pt, u, v, inf) for (pt, u, v, inf) in pair] for pair in verts]

    def strip(rows):
        for i in range(len(rows) - 1):
            a, b = rows[i]
            d, c = rows[i + 1]
            if side > 0:
                m.tri(a, b, c)
                m.tri(a, c, d)
            else:
                m.tri(a, c, b)
                m.tri(a, d, c)

    n = len(spans)
    strip(piece([("trail_top", "lead_top")] * n, (0.5, 1.0), (0.0, 1.0)))
    strip(piece([("lead_bottom", "trail_bottom")] * n, (0.0, 0.5), (0.0, 1.0)))
    strip(piece([("lead_top", "lead_bottom")] * n, (0.47, 0.5), (0.0, 1.0)))
    strip(piece([("trail_bottom", "trail_top")] * n, (0.5, 0.53), (0.0, 1.0)))
    # Tip and root caps: one quad each across the last and the first station.
    tip_corners, tip_influences = station(n - 1)
    root_corners, root_influences = station(0)
    for corners, influences, outward in ((tip_corners, tip_influences, 1), (root_corners, root_influences, -1)):
        quad = [corners["lead_bottom"], corners["trail_bottom"], corners["trail_top"], corners["lead_top"]]
        uvs = [(0.5, 0.0), (0.53, 0.0), (0.53, 0.03), (0.5, 0.03)]
        if outward < 0:
            quad.reverse()
            uvs.reverse()
        # The left wing's cap is stored as (0, 2, 1): turn its u over when that reads mirrored.
        (s0, t0), (s1, t1), (s2, t2) = [(uvs[k][0], -uvs[k][1]) for k in (0, 2, 1)]
        if (t0 - t2) * (s1 - s0) - (t1 - t0) * (s0 - s2) > 0:
            uvs = [(1.03 - u, v) for u, v in uvs]
        ids = [m.vert(p, u, v, influences) for p, (u, v) in zip(quad, uvs)]
        if side > 0:
            m.tri(ids[0], ids[1], ids[2])
            m.tri(ids[0], ids[2], ids[3])
        else:
            m.tri(ids[0], ids[2], ids[1])
            m.tri(ids[0], ids[3], ids[2])


def wing_mesh():
    m = Mesh("models\\kestrel\\wing.tga")
    wing(m, 1)
    wing(m, -1)
    return m


def number(x):
    text = "%.6f" % x
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


def write_mesh(path, meshes):
    lines = ["MD5Version 6", 'commandline "generated by samples/gen_md5.py"', "",
             "numbones %d" % len(BONES)]
    for i, (name, parent, pos, _) in enumerate(BONES):
        lines.append("bone %d {" % i)
        lines.append('\tname "%s"' % name)
        lines.append("\tbindpos %s" % " ".join(number(c) for c in pos))
        lines.append("\tbindmat %s" % " ".join(number(c) for c in rotation(name)))
        if parent:
            lines.append('\tparent "%s"' % parent)
        lines.append("}")
    lines += ["", "nummeshes %d" % len(meshes)]
    for i, m in enumerate(meshes):
        lines.append("mesh %d {" % i)
        lines.append('\tshader "%s"' % m.shader)
        lines.append("\tnumverts %d" % len(m.verts))
        for k, (u, v, first, count) in enumerate(m.verts):
            # The reader keeps 1 - v: the file's v runs down the image.
            lines.append("\tvert %d %s %s %d %d" % (k, number(u), number(1.0 - v), first, count))
        lines.append("\tnumtris %d" % len(m.tris))
        for k, (a, b, c) in enumerate(m.tris):
            lines.append("\ttri %d %d %d %d" % (k, a, b, c))
        lines.append("\tnumweights %d" % len(m.weights))
        for k, (bone, bias, off) in enumerate(m.weights):
            lines.append("\tweight %d %d %s %s" % (k, bone, number(bias), " ".join(number(c) for c in off)))
        lines.append("}")
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


# The animation: every channel is the joint's translation in its parent's frame and its angles
# relative to the parent, so the first frame is the bind pose and the loop stays close to it.
FRAME_RATE = 24
SECONDS = 2.0
FRAMES = int(FRAME_RATE * SECONDS)  # frames 0 .. FRAMES, the last equal to the first


def local_translation(name):
    parent = BONES[INDEX[name]][1]
    p = BONES[INDEX[name]][2]
    if not parent:
        return p
    t = BONES[INDEX[parent]][2]
    m = rotation(parent)
    d = (p[0] - t[0], p[1] - t[1], p[2] - t[2])
    return tuple(m[3 * c] * d[0] + m[3 * c + 1] * d[1] + m[3 * c + 2] * d[2] for c in range(3))


def relative_yaw(name):
    parent = BONES[INDEX[name]][1]
    return BONES[INDEX[name]][3] - (BONES[INDEX[parent]][3] if parent else 0.0)


def wave(amplitude, phase=0.0, harmonics=1):
    return [amplitude * math.sin(harmonics * 2.0 * math.pi * f / FRAMES + phase) for f in range(FRAMES + 1)]


def anim_motion():
    return {
        ("wing_l", "pitch"): wave(28.0),
        ("wing_r", "pitch"): wave(28.0),
        ("wing_tip_l", "pitch"): wave(16.0, -0.9),
        ("wing_tip_r", "pitch"): wave(16.0, -0.9),
        ("body", "z"): [local_translation("body")[2] + k for k in wave(-2.0)],
        ("head", "yaw"): wave(20.0, 0.0, 1),
        ("head", "pitch"): wave(-6.0, 0.5, 2),
    }


def write_anim(path):
    motion = anim_motion()
    channels = []
    for name, _, _, _ in BONES:
        still = dict(zip(("x", "y", "z"), local_translation(name)))
        still["yaw"] = relative_yaw(name)
        still["pitch"] = 0.0
        still["roll"] = 0.0
        for attribute in ("x", "y", "z", "yaw", "pitch", "roll"):
            keys = motion.get((name, attribute))
            if keys is None:
                channels.append((name, attribute, 0, 0, [still[attribute]]))
            else:
                base = still[attribute] if attribute not in ("x", "y", "z") else 0.0
                channels.append((name, attribute, 0, FRAMES, [base + k for k in keys]))
    lines = ["MD5Version 6", 'commandline "-range 0 %d"' % FRAMES, "", "numchannels %d" % len(channels)]
    for i, (name, attribute, first, last, keys) in enumerate(channels):
        lines.append("channel %d {" % i)
        lines.append('\tjoint "%s"' % name)
        lines.append('\tattribute "%s"' % attribute)
        lines.append("\tstarttime 0")
        lines.append("\tendtime %s" % number(SECONDS))
        lines.append("\tframerate %d" % FRAME_RATE)
        lines.append("\trange %d %d" % (first, last))
        lines.append("\tkeys %d" % len(keys))
        for k in range(0, len(keys), 8):
            lines.append("\t\t" + " ".join(number(x) for x in keys[k:k + 8]))
        lines.append("}")
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


# [SECTION] The same kestrel as MD5 version 10 and IQM

def quat_multiply(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)


def axis_quat(axis, degrees):
    h = math.radians(degrees) / 2.0
    q = [0.0, 0.0, 0.0, math.cos(h)]
    q[axis] = math.sin(h)
    return tuple(q)


def euler_quat(yaw, pitch, roll):
    """The rotation Rz(yaw) Ry(pitch) Rx(roll) that the version 6 channels build."""
    return quat_multiply(quat_multiply(axis_quat(2, yaw), axis_quat(1, pitch)), axis_quat(0, roll))


def md5_quat(q):
    """MD5 version 10 stores x, y, z of the quaternion whose w is not positive."""
    return tuple(-c for c in q) if q[3] > 0 else tuple(q)


def channel_values():
    """Per bone name, per frame 0 .. FRAMES - 1: (local translation, local quaternion), exactly the
    keys of the version 6 animation."""
    motion = anim_motion()
    out = {}
    for name, _, _, _ in BONES:
        still = dict(zip(("x", "y", "z"), local_translation(name)))
        frames = []
        for f in range(FRAMES):
            def value(attribute, default):
                keys = motion.get((name, attribute))
                if keys is None:
                    return default
                base = default if attribute not in ("x", "y", "z") else 0.0
                return base + keys[f]
            t = tuple(value(a, still[a]) for a in ("x", "y", "z"))
            q = euler_quat(value("yaw", relative_yaw(name)), value("pitch", 0.0), value("roll", 0.0))
            frames.append((t, q))
        out[name] = frames
    return out


def bind_points(meshes):
    """Each vertex's bind-pose position as the version 6 reader skins it: sum of bias (R offset + t)."""
    out = []
    for m in meshes:
        pts = []
        for (u, v, first, count) in m.verts:
            p = [0.0, 0.0, 0.0]
            for bone, bias, off in m.weights[first:first + count]:
                r, t = rotation(BONES[bone][0]), BONES[bone][2]
                for c in range(3):
                    p[c] += bias * (r[c] * off[0] + r[3 + c] * off[1] + r[6 + c] * off[2] + t[c])
            pts.append(tuple(p))
        out.append(pts)
    return out


def write_mesh10(path, meshes):
    lines = ["MD5Version 10", 'commandline "generated by samples/gen_md5.py"', "",
             "numJoints %d" % len(BONES), "numMeshes %d" % len(meshes), "", "joints {"]
    for name, parent, pos, yaw in BONES:
        q = md5_quat(axis_quat(2, yaw))
        lines.append('\t"%s"\t%d ( %s ) ( %s )' % (name, INDEX[parent] if parent else -1,
                                                   " ".join(number(c) for c in pos), " ".join("%.9f" % c for c in q[:3])))
    lines.append("}")
    for i, m in enumerate(meshes):
        lines += ["", "// meshes: %s" % ("body", "wings")[i], "mesh {", '\tshader "%s"' % m.shader, "",
                  "\tnumverts %d" % len(m.verts)]
        for k, (u, v, first, count) in enumerate(m.verts):
            lines.append("\tvert %d ( %s %s ) %d %d" % (k, number(u), number(1.0 - v), first, count))
        lines += ["", "\tnumtris %d" % len(m.tris)]
        for k, (a, b, c) in enumerate(m.tris):
            lines.append("\ttri %d %d %d %d" % (k, a, b, c))
        lines += ["", "\tnumweights %d" % len(m.weights)]
        for k, (bone, bias, off) in enumerate(m.weights):
            lines.append("\tweight %d %d %s ( %s )" % (k, bone, number(bias), " ".join(number(c) for c in off)))
        lines.append("}")
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def bounds_of(meshes):
    pts = [p for mesh in bind_points(meshes) for p in mesh]
    return [min(p[c] for p in pts) for c in range(3)], [max(p[c] for p in pts) for c in range(3)]


def write_anim10(path, meshes):
    frames = channel_values()
    motion = anim_motion()
    animated = {name: any(key[0] == name for key in motion) for name, _, _, _ in BONES}
    lines = ["MD5Version 10", 'commandline "generated by samples/gen_md5.py"', "",
             "numFrames %d" % FRAMES, "numJoints %d" % len(BONES), "frameRate %d" % FRAME_RATE]
    components = 6 * sum(1 for name in animated if animated[name])
    lines += ["numAnimatedComponents %d" % components, "", "hierarchy {"]
    start = 0
    for name, parent, _, _ in BONES:
        flags = 63 if animated[name] else 0
        lines.append('\t"%s"\t%d %d %d' % (name, INDEX[parent] if parent else -1, flags, start if flags else 0))
        start += 6 if flags else 0
    low, high = bounds_of(meshes)
    lines += ["}", "", "bounds {"]
    lines += ["\t( %s ) ( %s )" % (" ".join(number(c) for c in low), " ".join(number(c) for c in high))] * FRAMES
    lines += ["}", "", "baseframe {"]
    for name, _, _, _ in BONES:
        t, q = frames[name][0]
        lines.append("\t( %s ) ( %s )" % (" ".join("%.9f" % c for c in t), " ".join("%.9f" % c for c in md5_quat(q)[:3])))
    lines.append("}")
    for f in range(FRAMES):
        lines += ["", "frame %d {" % f]
        for name, _, _, _ in BONES:
            if animated[name]:
                t, q = frames[name][f]
                lines.append("\t" + " ".join("%.9f" % c for c in list(t) + list(md5_quat(q)[:3])))
        lines.append("}")
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def iqm_order():
    """IQM joints come after their parents: the bones in that order."""
    order = []
    while len(order) < len(BONES):
        for name, parent, _, _ in BONES:
            if name not in order and (parent is None or parent in order):
                order.append(name)
    return order


class IqmText:
    def __init__(self):
        self.data = b"\0"

    def add(self, text):
        at = len(self.data)
        self.data += text.encode("latin-1") + b"\0"
        return at


def iqm_poses(order, anims):
    """Pose records and frame channels for anims [(name, per-bone frames)], quantised as IQM keeps
    them: offset + ushort x scale per channel, masked channels only."""
    poses, channels = [], []
    for j, name in enumerate(order):
        values = []
        for _, frames in anims:
            for t, q in frames[name]:
                values.append(list(t) + list(q) + [1.0, 1.0, 1.0])
        low = [min(v[c] for v in values) for c in range(10)]
        high = [max(v[c] for v in values) for c in range(10)]
        mask, scale = 0, [0.0] * 10
        for c in range(10):
            if high[c] - low[c] > 1e-7:
                mask |= 1 << c
                scale[c] = (high[c] - low[c]) / 65535.0
        parent = BONES[INDEX[name]][1]
        poses.append((order.index(parent) if parent else -1, mask, low, scale))
    frames = []
    total = sum(len(frames_[order[0]]) for _, frames_ in anims)
    for k in range(total):
        row = []
        for j, name in enumerate(order):
            _, mask, low, scale = poses[j]
            # The k-th frame of all anims in sequence.
            values = None
            count = 0
            for _, frames_ in anims:
                if k < count + len(frames_[name]):
                    t, q = frames_[name][k - count]
                    values = list(t) + list(q) + [1.0, 1.0, 1.0]
                    break
                count += len(frames_[name])
            for c in range(10):
                if mask & (1 << c):
                    row.append(max(0, min(65535, int(round((values[c] - low[c]) / scale[c])))))
        frames.append(row)
    return poses, frames


def write_iqm(path, meshes, anims, with_meshes):
    order = iqm_order()
    text = IqmText()
    points = bind_points(meshes)
    mesh_records, positions, texcoords, indexes, weights, tris = [], [], [], [], [], []
    if with_meshes:
        for i, m in enumerate(meshes):
            first_vertex, first_tri = len(positions), len(tris)
            for k, (u, v, first, count) in enumerate(m.verts):
                positions.append(points[i][k])
                texcoords.append((u, 1.0 - v))
                influences = m.weights[first:first + count]
                idx = [order.index(BONES[bone][0]) for bone, _, _ in influences] + [0] * (4 - count)
                wts = [bias for _, bias, _ in influences] + [0.0] * (4 - count)
                indexes.append(idx)
                weights.append(wts)
            for (a, b, c) in m.tris:
                # Clockwise seen from outside, as in the MD5 files.
                tris.append((first_vertex + a, first_vertex + b, first_vertex + c))
            mesh_records.append((text.add(("body", "wings")[i]), text.add(m.shader), first_vertex, len(m.verts),
                                 first_tri, len(m.tris)))
    joint_records = []
    for name in order:
        # The bind pose, relative to the parent (the animation's first frame is not the bind pose).
        t, q = local_translation(name), axis_quat(2, relative_yaw(name))
        parent = BONES[INDEX[name]][1]
        joint_records.append((text.add(name), order.index(parent) if parent else -1, t, q))
    poses, frames = iqm_poses(order, [(n, f) for n, f in anims]) if anims else ([], [])
    anim_records, first = [], 0
    for name, f in anims:
        anim_records.append((text.add(name), first, len(f[order[0]]), float(FRAME_RATE), 1))
        first += len(f[order[0]])
    channels = len(frames[0]) if frames else 0
    low, high = bounds_of(meshes)

    body = bytearray()
    offsets = {}

    def section(name, data):
        while len(body) % 4:
            body.append(0)
        offsets[name] = 124 + len(body) if data else 0
        body.extend(data)

    section("text", text.data)
    section("meshes", b"".join(struct.pack("<6I", *r) for r in mesh_records))
    arrays = []
    if with_meshes:
        for kind, fmt, size, data in ((0, 7, 3, b"".join(struct.pack("<3f", *p) for p in positions)),
                                      (1, 7, 2, b"".join(struct.pack("<2f", *p) for p in texcoords)),
                                      (4, 1, 4, b"".join(struct.pack("<4B", *p) for p in indexes)),
                                      (5, 7, 4, b"".join(struct.pack("<4f", *p) for p in weights))):
            section("array%d" % kind, data)
            arrays.append((kind, 0, fmt, size, offsets["array%d" % kind]))
    section("vertexarrays", b"".join(struct.pack("<5I", *a) for a in arrays))
    section("triangles", b"".join(struct.pack("<3I", *t) for t in tris))
    section("joints", b"".join(struct.pack("<Ii3f4f3f", n, p, *t, *q, 1.0, 1.0, 1.0) for n, p, t, q in joint_records))
    section("poses", b"".join(struct.pack("<iI10f10f", p, mask, *low_, *scale) for p, mask, low_, scale in poses))
    section("anims", b"".join(struct.pack("<3IfI", *a) for a in anim_records))
    section("frames", b"".join(struct.pack("<%dH" % channels, *row) for row in frames))
    section("bounds", b"".join(struct.pack("<8f", *low, *high, 0.0, 0.0) for _ in frames))
    header = struct.pack("<16sIII", b"INTERQUAKEMODEL\0", 2, 124 + len(body), 0)
    header += struct.pack("<24I", len(text.data), offsets["text"], len(mesh_records), offsets["meshes"],
                          len(arrays), len(positions), offsets["vertexarrays"], len(tris), offsets["triangles"], 0,
                          len(joint_records), offsets["joints"], len(poses), offsets["poses"], len(anim_records),
                          offsets["anims"], len(frames), channels, offsets["frames"], offsets["bounds"], 0, 0, 0, 0)
    assert len(header) == 124
    with open(path, "wb") as f:
        f.write(header + bytes(body))


def main():
    os.makedirs(OUT, exist_ok=True)
    meshes = [body_mesh(), wing_mesh()]
    write_mesh(os.path.join(OUT, "kestrel.md5mesh"), meshes)
    write_anim(os.path.join(OUT, "kestrel_idle.md5anim"))
    write_mesh10(os.path.join(OUT, "kestrel10.md5mesh"), meshes)
    write_anim10(os.path.join(OUT, "kestrel10_idle.md5anim"), meshes)
    idle = channel_values()
    still = {name: [frames[0]] * 2 for name, frames in idle.items()}
    write_iqm(os.path.join(OUT, "kestrel.iqm"), meshes, [("idle", idle)], True)
    write_iqm(os.path.join(OUT, "kestrel_anims.iqm"), meshes, [("idle", idle), ("still", still)], False)


if __name__ == "__main__":
    main()
