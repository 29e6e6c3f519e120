// Generated meshes full of repeated, coincident and nearly coincident vertices, seams, mirrored
// islands and edges shared by more than two triangles, for the tests that hold a fast path against
// its plain algorithm.
#pragma once

#include "meshes.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// A wavy sheet of grid points, each repeated one to four times as: an exact repeat, a seam (same
// place, other texture coordinates), a near repeat within the merge tolerance, a near miss just
// beyond it, or a repeat whose weights hold all of the first one's but not the other way round. Grid spacing and offsets straddle the hash cells. A band of the sheet is mapped
// mirrored; triangles pick among the repeats of their corners at random, some are turned over,
// repeated, made degenerate or hung on an existing edge as a third or fourth triangle, and one
// vertex is used by more triangles than it can record. The vertex order is shuffled.
struct Generated {
    std::vector<MeshPoint> points;
    std::vector<Tri> tris;
    std::vector<std::vector<Weight>> weights;  // skinned: per point
};

inline Generated generate(uint32_t seed, int columns, int rows, bool skinned)
{
    std::mt19937 rng(seed);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto chance = [&](float p) { return uniform(0, 1) < p; };
    // Grid points half a hash cell apart, every other one just beside a cell border, so that near
    // repeats fall on either side of it.
    const float step = 0.002f;

    Generated g;
    std::vector<std::vector<int>> copies;  // per grid point: its repeats
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            float px = x * step + 0.00002f, py = y * step - 0.00003f, pz = 0.0002f * std::sin(x * 0.9f + y * 0.4f);
            float u = float(x) / columns, v = float(y) / rows;
            if (x > columns / 3 && x < columns * 2 / 3) u = 0.6f - u;  // a mirrored band
            std::vector<Weight> w;
            int weightCount = 1 + int(rng() % 3);
            for (int k = 0; k < weightCount; ++k)
                w.push_back(Weight{int(rng() % 4), 1.0f / weightCount, {px - 0.3f * k, py + 0.1f * k, pz}});
            std::vector<int> mine;
            int repeats = 1 + int(rng() % 4);
            for (int r = 0; r < repeats; ++r) {
                MeshPoint p{px, py, pz, u, v};
                std::vector<Weight> pw = w;
                int kind = r == 0 ? -1 : int(rng() % 6);
                switch (kind) {
                case 0: break;                                         // exact repeat
                case 1: p.u += 0.25f; p.v -= 0.125f; break;            // seam
                case 2: p.u += 0.0004f; break;                         // seam within the copy-list tolerance
                case 3: {                                              // near repeat
                    float d = uniform(-0.00009f, 0.00009f);
                    p.x += d;
                    for (Weight& each : pw) each.offset[0] += d, each.bias += d;
                    std::shuffle(pw.begin(), pw.end(), rng);
                    break;
                }
                case 5:  // every weight of the first repeat found in this one, not the other way round
                    g.weights[size_t(mine[0])] = {w[0], w[0]};
                    pw = {Weight{(w[0].bone + 1) % 4, 0.5f, {px, py, -1}}, w[0]};
                    break;
                case 4: {                                              // near miss on one axis
                    float d = chance(0.5f) ? 0.00012f : -0.00015f;
                    p.y += d;
                    for (Weight& each : pw) each.offset[1] += d;
                    break;
                }
                }
                if (kind == 0 && chance(0.3f)) pw[0].bone = (pw[0].bone + 1) % 4;  // same place, other bone
                mine.push_back(int(g.points.size()));
                g.points.push_back(p);
                g.weights.push_back(pw);
            }
            copies.push_back(mine);
        }

    auto pick = [&](int x, int y) {
        const std::vector<int>& c = copies[size_t(y * columns + x)];
        return c[rng() % c.size()];
    };
    for (int y = 0; y + 1 < rows; ++y)
        for (int x = 0; x + 1 < columns; ++x) {
            Tri a = {pick(x, y), pick(x + 1, y), pick(x, y + 1)};
            Tri b = {pick(x + 1, y), pick(x + 1, y + 1), pick(x, y + 1)};
            for (Tri t : {a, b}) {
                if (chance(0.05f)) std::swap(t[1], t[2]);  // turned over
                g.tris.push_back(t);
                if (chance(0.03f)) g.tris.push_back(t);                    // repeated
                if (chance(0.03f)) g.tris.push_back({t[1], t[0], pick(x, y)});  // a third user of an edge
                if (chance(0.02f)) g.tris.push_back({t[0], t[0], t[1]});   // degenerate
            }
        }
    // A hub used by more triangles than a vertex records.
    const int hub = pick(columns / 2, rows / 2);
    for (int k = 0; k < 45; ++k) g.tris.push_back({hub, pick(k % columns, 0), pick((k + 1) % columns, rows - 1)});

    // Shuffle the vertex order so that repeats are not neighbours in index order.
    std::vector<int> order(g.points.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<int> place(order.size());
    Generated s;
    for (size_t i = 0; i < order.size(); ++i) {
        place[size_t(order[i])] = int(i);
        s.points.push_back(g.points[size_t(order[i])]);
        s.weights.push_back(g.weights[size_t(order[i])]);
    }
    for (Tri t : g.tris) s.tris.push_back({place[size_t(t[0])], place[size_t(t[1])], place[size_t(t[2])]});
    if (!skinned) s.weights.clear();
    return s;
}

// A model of the generated mesh: skinned over four bones, each vertex its own weights; or static.
inline void buildGenerated(Model& model, const Generated& g, bool skinned)
{
    if (!skinned) {
        buildStaticMesh(model, g.points, g.tris);
        return;
    }
    buildSkinnedMesh(model, g.points, g.tris);
    model.bones.resize(4);
    model.boneCount = 4;
    for (int b = 0; b < 4; ++b) {
        Bone& bone = model.bones[b];
        float angle = 0.3f * b;
        bone.bindRotation[0] = std::cos(angle);
        bone.bindRotation[1] = std::sin(angle);
        bone.bindRotation[3] = -std::sin(angle);
        bone.bindRotation[4] = std::cos(angle);
        bone.bindRotation[8] = 1;
        bone.bindPosition[0] = 0.001f * b;
    }
    model.meshes[0].weights.clear();
    for (size_t i = 0; i < g.points.size(); ++i) {
        model.meshes[0].vertices[i].firstWeight = int32_t(model.meshes[0].weights.size());
        model.meshes[0].vertices[i].weightCount = int32_t(g.weights[i].size());
        model.meshes[0].weights.insert(model.meshes[0].weights.end(), g.weights[i].begin(), g.weights[i].end());
    }
    model.meshes[0].weightCount = int32_t(model.meshes[0].weights.size());
}
