// Geometry analyzer: right after loading, each mesh gets its per-vertex triangle references, its
// coincident vertices merged (so that the corners describe one connected surface), clones for
// vertices whose triangles disagree about the tangent frame, and an edge list with the one or two
// triangles of every edge, which the stencil shadow volumes need.
// Uses: the bind-pose positions, face frames and handedness from the reader, and the debug log.
//
// [SECTION] key tables
// [SECTION] triangle references
// [SECTION] merge test
// [SECTION] merge phase
// [SECTION] split phase
// [SECTION] edge lists
//
// Every phase gives exactly the results of the plain algorithm (every vertex pair, every copy-list
// entry, a scan of the edge list per descending edge), log lines and their order included, in
// near-linear time: candidate pairs come from a hash of cells forty times the merge tolerance,
// visited in the order the pairwise loop would meet them, and edges are found through a map from
// vertex pair to its ascending edges in list order (kept as lists per lower vertex).
#include "model/analyze.h"

#include "model/model.h"

#include "base/log.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// [SECTION] key tables

// A cell of the merge hash: group is the bone of a weight (skinned meshes) or 0 (static meshes).
struct CellKey {
    int64_t group = 0, x = 0, y = 0, z = 0;
    bool operator==(const CellKey&) const = default;
};

uint64_t mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

uint64_t cellHash(const CellKey& key)
{
    return mix(mix(mix(mix(uint64_t(key.group)) ^ uint64_t(key.x)) ^ uint64_t(key.y)) ^ uint64_t(key.z));
}

// The vertices filed under each cell, chained in ascending vertex order: an open-addressing table
// from cell to the first entry of its chain. Key and chain head share one record, so that a probe
// touches one cache line and nothing else is looked up at random.
class CellLists {
public:
    std::vector<int32_t> entryVertex, entryNext;

    explicit CellLists(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < expected + expected / 2) capacity *= 2;
        table.assign(capacity, Slot{});
        mask = capacity - 1;
        entryVertex.reserve(expected);
        entryNext.reserve(expected);
    }

    // Entries must be added in descending vertex order for the chains to come out ascending.
    void add(const CellKey& key, int32_t vertex)
    {
        const int32_t entry = int32_t(entryVertex.size());
        entryVertex.push_back(vertex);
        size_t at = cellHash(key) & mask;
        for (; table[at].head >= 0; at = (at + 1) & mask)
            if (table[at].key == key) {
                entryNext.push_back(table[at].head);
                table[at].head = entry;
                return;
            }
        entryNext.push_back(-1);
        table[at] = Slot{key, entry};
        if (size_t(++used) * 3 > table.size() * 2) grow();
    }

    int32_t first(const CellKey& key) const
    {
        for (size_t at = cellHash(key) & mask;; at = (at + 1) & mask) {
            if (table[at].head < 0) return -1;
            if (table[at].key == key) return table[at].head;
        }
    }

private:
    struct Slot {
        CellKey key;
        int32_t head = -1;
    };

    void grow()
    {
        std::vector<Slot> old = std::move(table);
        table.assign(old.size() * 2, Slot{});
        mask = table.size() - 1;
        for (const Slot& slot : old) {
            if (slot.head < 0) continue;
            size_t at = cellHash(slot.key) & mask;
            while (table[at].head >= 0) at = (at + 1) & mask;
            table[at] = slot;
        }
    }

    std::vector<Slot> table;
    size_t mask = 0;
    int32_t used = 0;
};

// Forty times the merge tolerance: points that pass the merge test lie in the same cell or in the
// neighbour on the side where they are within 3 percent of a cell of the border (the tolerance is
// 2.5 percent), so most points look into one cell only.
constexpr double kCell = 0.004;
constexpr double kBorder = 0.03;

// The cell of one coordinate and the neighbour to visit too (0: none, -1 below, +1 above).
// Beyond 1e12 floats lie more than the tolerance apart, so only equal values can pass the test;
// their cells are keyed by the bit pattern instead of an index that could overflow.
struct AxisCell {
    int64_t cell;
    int neighbour;
};

AxisCell axisCell(float x)
{
    if (std::fabs(x) < 1e12f) {
        double q = double(x) / kCell;
        double f = std::floor(q);
        double frac = q - f;
        return {int64_t(f), frac < kBorder ? -1 : frac > 1 - kBorder ? 1 : 0};
    }
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    return {(x > 0 ? 1 : -1) * ((int64_t(1) << 62) + int64_t(bits)), 0};
}

bool finite3(const float p[3]) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Up to eight cells around a point, in no particular order.
int cellsAround(int64_t group, const float p[3], CellKey out[8])
{
    AxisCell a[3] = {axisCell(p[0]), axisCell(p[1]), axisCell(p[2])};
    int count = 0;
    for (int dx = 0; dx < (a[0].neighbour ? 2 : 1); ++dx)
        for (int dy = 0; dy < (a[1].neighbour ? 2 : 1); ++dy)
            for (int dz = 0; dz < (a[2].neighbour ? 2 : 1); ++dz)
                out[count++] = {group, a[0].cell + dx * a[0].neighbour, a[1].cell + dy * a[1].neighbour,
                                a[2].cell + dz * a[2].neighbour};
    return count;
}

CellKey cellOf(int64_t group, const float p[3])
{
    return {group, axisCell(p[0]).cell, axisCell(p[1]).cell, axisCell(p[2]).cell};
}


[[gnu::format(printf, 1, 2)]] void logLine(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    logText(line);
}

bool withinMerge(float a, float b) { return std::fabs(double(a) - double(b)) <= 0.0001; }
bool withinWeight(float a, float b) { return std::fabs(double(a) - double(b)) < 0.0001; }
bool withinUv(float a, float b) { return std::fabs(double(a) - double(b)) < 0.001; }
float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Lists built from (owner, value) entries in the order they were added: a stable counting sort
// by owner gives each owner its entries in that order, in one flat array with offsets.
struct ListEntries {
    std::vector<int32_t> owners, values, seconds;  // seconds: a parallel value, when the lists have one

    void add(int32_t owner, int32_t value) { owners.push_back(owner), values.push_back(value); }
    void add(int32_t owner, int32_t value, int32_t second) { add(owner, value), seconds.push_back(second); }
};

void flatten(const ListEntries& entries, size_t ownerCount, std::vector<int32_t>& offsets, std::vector<int32_t>& values,
             std::vector<int32_t>* seconds = nullptr)
{
    offsets.assign(ownerCount + 1, 0);
    for (int32_t owner : entries.owners) ++offsets[size_t(owner) + 1];
    for (size_t i = 0; i < ownerCount; ++i) offsets[i + 1] += offsets[i];
    std::vector<int32_t> next(offsets.begin(), offsets.end() - 1);
    values.assign(entries.values.size(), 0);
    if (seconds) seconds->assign(entries.values.size(), 0);
    for (size_t e = 0; e < entries.owners.size(); ++e) {
        const int32_t at = next[size_t(entries.owners[e])]++;
        values[size_t(at)] = entries.values[e];
        if (seconds) (*seconds)[size_t(at)] = entries.seconds[e];
    }
}

// Bounds on what bad input can make the analyzer produce. A cluster of many static vertices at
// one place merges every pair of them, and an edge shared by many triangles logs every earlier
// extra use again at each new one: both grow with the square of the cluster. Real meshes stay far
// below these bounds; a file that reaches them is told about in the log instead of filling memory
// or the disk.
constexpr int64_t kMergePairsPerVertex = 64;
constexpr int64_t kMergePairsSlack = 100000;
constexpr int kEdgeLogLinesPerMesh = 10000;

}  // namespace

// [SECTION] triangle references

void buildTriangleRefs(Model& model, int m)
{
    if (m < 0 || m >= int(model.meshes.size())) return;
    Mesh& mesh = model.meshes[m];
    const std::vector<Triangle>& tris = mesh.triangles;
    const unsigned baseCount = unsigned(std::clamp<int64_t>(mesh.vertexCount, 0, int64_t(mesh.vertices.size())));
    const int triTotal = int(std::clamp<int64_t>(mesh.triangleCount, 0, int64_t(tris.size())));

    // Counted first, so that the flat lists are filled in place. A vertex records at most 40 uses,
    // the first ones in triangle order; vertices past the base ones (clones) have none.
    std::vector<int32_t>& offsets = mesh.refOffsets;
    offsets.assign(mesh.vertices.size() + 1, 0);
    for (int t = 0; t < triTotal; ++t)
        for (int c = 0; c < 3; ++c) {
            unsigned v = unsigned(tris[t].corners[c]);
            if (v < baseCount && offsets[v + 1] < 40) ++offsets[v + 1];
        }
    for (size_t i = 0; i + 1 < offsets.size(); ++i) offsets[i + 1] += offsets[i];
    mesh.triangleRefs.assign(size_t(offsets.back()), 0);
    mesh.cornerRefs.assign(size_t(offsets.back()), 0);
    std::vector<int32_t> next(offsets.begin(), offsets.end() - 1);
    for (int t = 0; t < triTotal; ++t)
        for (int c = 0; c < 3; ++c) {
            unsigned v = unsigned(tris[t].corners[c]);
            if (v >= baseCount || next[v] >= offsets[v + 1]) continue;
            mesh.triangleRefs[size_t(next[v])] = t;
            mesh.cornerRefs[size_t(next[v])] = c;
            ++next[v];
        }
}

// [SECTION] merge test

namespace {

// A merged vertex follows the one it was merged into every frame, so vertex frames that move the
// two apart (in 105 vertex pairs of 8 of the shipped MD3 files) keep them apart.
bool coincideInEveryFrame(const Model& model, int m, int a, int b)
{
    if (!model.animation || model.animation->vertexFrames.frameCount <= 0) return true;
    const VertexAnimation& frames = model.animation->vertexFrames;
    if (size_t(m) >= frames.meshes.size()) return true;
    const MeshFrames& mesh = frames.meshes[size_t(m)];
    const size_t count = size_t(std::max(mesh.vertexCount, 0)), frameCount = size_t(frames.frameCount);
    if (size_t(std::max(a, b)) >= count || mesh.positions.size() < frameCount * count * 3) return true;
    for (size_t f = 1; f < frameCount; ++f) {
        const float* pa = &mesh.positions[(f * count + size_t(a)) * 3];
        const float* pb = &mesh.positions[(f * count + size_t(b)) * 3];
        if (!withinMerge(pa[0], pb[0]) || !withinMerge(pa[1], pb[1]) || !withinMerge(pa[2], pb[2])) return false;
    }
    return true;
}

}  // namespace

bool verticesCoincide(const Model& model, int m, int a, int b)
{
    if (m < 0 || m >= int(model.meshes.size()) || a < 0 || b < 0 || a >= int(model.meshes[m].vertices.size()) || b >= int(model.meshes[m].vertices.size()))
        return false;
    const Vertex& va = model.meshes[m].vertices[a];
    const Vertex& vb = model.meshes[m].vertices[b];
    if (model.boneCount == 0) {
        if (size_t(std::max(a, b)) >= model.meshes[m].positions.size() / 3) return false;
        const float* pa = &model.meshes[m].positions[3 * size_t(a)];
        const float* pb = &model.meshes[m].positions[3 * size_t(b)];
        return withinMerge(pa[0], pb[0]) && withinMerge(pa[1], pb[1]) && withinMerge(pa[2], pb[2]) &&
               coincideInEveryFrame(model, m, a, b);
    }

    if (va.weightCount != vb.weightCount || m >= int(model.meshes.size())) return false;
    const std::vector<Weight>& ws = model.meshes[m].weights;
    auto inside = [&](const Vertex& v) {
        return v.firstWeight >= 0 && v.weightCount >= 0 && int64_t(v.firstWeight) + v.weightCount <= int64_t(ws.size());
    };
    if (!inside(va) || !inside(vb)) return false;
    for (int i = va.firstWeight; i < va.firstWeight + va.weightCount; ++i) {
        const Weight& wa = ws[i];
        bool found = false;
        for (int k = vb.firstWeight; k < vb.firstWeight + vb.weightCount && !found; ++k) {
            const Weight& wb = ws[k];
            found = wa.bone == wb.bone && withinWeight(wa.bias, wb.bias) && withinWeight(wa.offset[0], wb.offset[0]) &&
                    withinWeight(wa.offset[1], wb.offset[1]) && withinWeight(wa.offset[2], wb.offset[2]);
        }
        if (!found) return false;
    }
    return true;
}

// [SECTION] merge phase

namespace {

// What the merge and split phases add to a mesh's lists, gathered as entries in the order the
// phases add them and made flat when both are done.
struct MeshLists {
    ListEntries takenRefs;          // (vertex, triangle, corner): references taken over in merges
    std::vector<uint8_t> handedOn;  // per base vertex: its own references went to another vertex
    ListEntries merged;             // (vertex, vertex merged into it)
    ListEntries targets;            // (triangle, tangent target)
};

// Vertex k lies where vertex i lies: i takes over k's triangles for positions (and, when the
// texture coordinates are the same too, for texture coordinates), and k follows i every frame.
// k's references are still the ones buildTriangleRefs gave it, unless an earlier merge took them:
// a vertex only gains references while it is the one merged into, and that is after every merge
// of it into an earlier vertex.
void mergePair(Model& model, int m, int i, int k, MeshLists& lists)
{
    Mesh& mesh = model.meshes[m];
    std::vector<Vertex>& verts = mesh.vertices;
    std::vector<Triangle>& tris = mesh.triangles;
    std::vector<int32_t>& texCorners = mesh.textureCorners;
    Vertex& keep = verts[i];
    Vertex& gone = verts[k];
    const IndexList refs = lists.handedOn[k] ? IndexList{} : listOf(mesh.refOffsets, mesh.triangleRefs, size_t(k));
    const bool identical = keep.u == gone.u && keep.v == gone.v;
    if (identical) logLine("identical verts: %i, %i, %i\n", m, i, k);
    gone.weightCount = 0;
    for (const int32_t* r = refs.first; r != refs.last; ++r) {
        const int32_t t = *r, c = mesh.cornerRefs[size_t(r - mesh.triangleRefs.data())];
        tris[t].corners[c] = i;
        if (identical) {
            texCorners[3 * t + c] = i;
            lists.targets.add(t, i);
            lists.takenRefs.add(i, t, c);
        } else {
            // A texture seam: the triangles keep k for texture coordinates and its tangent frame.
            lists.targets.add(t, k);
        }
    }
    lists.handedOn[k] = 1;
    lists.merged.add(i, k);
}

// The pairwise loop itself, for the one case a hash cannot be built within bounded memory:
// skinned vertices whose weight ranges overlap so much that indexing every weight of every vertex
// would exceed the size of the weight array many times over.
void mergeEveryPair(Model& model, int m, int baseCount, MeshLists& lists)
{
    std::vector<Vertex>& verts = model.meshes[m].vertices;
    for (int i = 0; i < baseCount; ++i)
        for (int k = i + 1; k < baseCount; ++k)
            if (verts[k].weightCount != 0 && verticesCoincide(model, m, i, k)) mergePair(model, m, i, k, lists);
}

// One sequential pass in place of most hash lookups: every vertex is listed under the cells it is
// filed in and under the cells it searches, the list is put in order of cell (bucketed by the top
// bits of the cell's hash, then sorted bucket by bucket), and a vertex may have a partner only if
// some cell holds an entry of another vertex besides one of its own. Cells whose hashes collide
// only mark a few vertices more.
template <class FileVertex, class CellsToSearch>
std::vector<uint8_t> verticesSharingCells(int baseCount, int64_t entries, FileVertex&& fileVertex, CellsToSearch&& cellsToSearch)
{
    struct Listed {
        uint64_t cell;
        int32_t vertex;
        int32_t searched;  // 1: a cell the vertex searches, 0: one it is filed in
    };
    std::vector<Listed> listed;
    listed.reserve(size_t(entries) + size_t(baseCount) * 8);  // a vertex searches at most eight cells
    for (int k = 0; k < baseCount; ++k) {
        fileVertex(k, [&](const CellKey& key) { listed.push_back({cellHash(key), k, 0}); });
        CellKey around[8];
        const int n = cellsToSearch(k, around);
        for (int c = 0; c < n; ++c) listed.push_back({cellHash(around[c]), k, 1});
    }

    // Few enough buckets that the scatter writes stay in cache; each bucket is then sorted in cache.
    // A few hundred entries a bucket whatever the mesh, so that sorting them costs the same per
    // entry on every size of mesh.
    int bucketBits = 8;
    while (bucketBits < 16 && (listed.size() >> bucketBits) > 256) ++bucketBits;
    std::vector<size_t> start((size_t(1) << bucketBits) + 1, 0);
    for (const Listed& e : listed) ++start[(e.cell >> (64 - bucketBits)) + 1];
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    std::vector<Listed> ordered(listed.size());
    {
        std::vector<size_t> next(start.begin(), start.end() - 1);
        for (const Listed& e : listed) ordered[next[e.cell >> (64 - bucketBits)]++] = e;
    }
    listed = {};

    std::vector<uint8_t> mayMatch(size_t(baseCount), 0);
    for (size_t b = 0; b + 1 < start.size(); ++b) {
        auto first = ordered.begin() + std::ptrdiff_t(start[b]), last = ordered.begin() + std::ptrdiff_t(start[b + 1]);
        if (last - first < 2) continue;
        std::sort(first, last, [](const Listed& x, const Listed& y) { return x.cell < y.cell; });
        for (auto run = first; run != last;) {
            auto end = run;
            bool filed = false, searched = false, several = false;
            for (; end != last && end->cell == run->cell; ++end) {
                filed |= !end->searched;
                searched |= end->searched != 0;
                several |= end->vertex != run->vertex;
            }
            if (filed && searched && several)
                for (auto e = run; e != end; ++e) mayMatch[size_t(e->vertex)] = 1;
            run = end;
        }
    }
    return mayMatch;
}

void mergeCoincidentVertices(Model& model, int m, int baseCount, MeshLists& lists)
{
    std::vector<Vertex>& verts = model.meshes[m].vertices;
    const float* positions = model.meshes[m].positions.data();
    const std::vector<Weight>& ws = model.meshes[m].weights;
    const bool skinned = model.boneCount > 0;

    // A vertex can only ever pass the test when its key data is finite and, when skinned, it has
    // weights inside the weight array; the others are left out of the hash.
    auto weightsInside = [&](const Vertex& v) {
        return v.weightCount > 0 && v.firstWeight >= 0 && int64_t(v.firstWeight) + v.weightCount <= int64_t(ws.size());
    };

    int64_t entries = 0;
    for (int k = 0; k < baseCount; ++k)
        entries += skinned ? (weightsInside(verts[k]) ? verts[k].weightCount : 0) : 1;
    if (skinned && entries > 4 * (int64_t(ws.size()) + baseCount) + 1024) {
        logLine("geometryanalyzer: mesh %i: vertices share weight ranges, every pair of them is compared\n", m);
        mergeEveryPair(model, m, baseCount, lists);
        return;
    }

    // Static vertices are filed under the cell of their position. Skinned vertices are compared by
    // their weights: each is filed under (bone, offset cell) of every weight it has, and looked for
    // from the first weight of the earlier vertex, which must find its match among them.
    auto fileVertex = [&](int k, auto&& add) {
        const Vertex& v = verts[k];
        if (!skinned) {
            const float* p = positions + 3 * size_t(k);
            if (finite3(p)) add(cellOf(0, p));
            return;
        }
        if (!weightsInside(v)) return;
        for (int w = v.firstWeight + v.weightCount - 1; w >= v.firstWeight; --w)
            if (finite3(ws[w].offset)) add(cellOf(ws[w].bone, ws[w].offset));
    };
    auto cellsToSearch = [&](int i, CellKey around[8]) {
        const Vertex& v = verts[i];
        const float* p = positions + 3 * size_t(i);
        if (!skinned) return finite3(p) ? cellsAround(0, p, around) : 0;
        if (!weightsInside(v) || !finite3(ws[v.firstWeight].offset)) return 0;
        return cellsAround(ws[v.firstWeight].bone, ws[v.firstWeight].offset, around);
    };
    const std::vector<uint8_t> mayMatch = verticesSharingCells(baseCount, entries, fileVertex, cellsToSearch);

    // Random lookups into a table of every vertex would miss the cache at nearly every step on a
    // large mesh; only the few vertices that share a cell with another one go into it.
    int64_t shared = 0;
    for (int k = 0; k < baseCount; ++k)
        if (mayMatch[k]) fileVertex(k, [&](const CellKey&) { ++shared; });
    CellLists cells{size_t(shared)};
    for (int k = baseCount - 1; k >= 0; --k)
        if (mayMatch[k]) fileVertex(k, [&](const CellKey& key) { cells.add(key, k); });

    const int64_t pairLimit = kMergePairsPerVertex * baseCount + kMergePairsSlack;
    int64_t pairs = 0;
    std::vector<int32_t> candidates;
    for (int i = 0; i < baseCount; ++i) {
        const Vertex& vi = verts[i];
        // A skinned vertex without weights (never had any, or merged already) matches nothing that
        // the pairwise loop does not skip.
        if (!mayMatch[i] || (skinned && vi.weightCount == 0)) continue;
        CellKey around[8];
        const int cellCount = cellsToSearch(i, around);

        candidates.clear();
        for (int c = 0; c < cellCount; ++c)
            for (int32_t e = cells.first(around[c]); e >= 0; e = cells.entryNext[e]) {
                int32_t k = cells.entryVertex[e];
                if (k <= i) continue;
                if (skinned && verts[k].weightCount == 0) continue;
                if (verticesCoincide(model, m, i, k)) candidates.push_back(k);
            }
        // Merging one candidate changes nothing that the test of another reads, so testing them
        // all first and merging in index order is what the pairwise loop does.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (int32_t k : candidates) {
            if (++pairs > pairLimit) {
                logLine("geometryanalyzer: mesh %i: more than %i coincident vertex pairs, merging stopped at vertex %i\n", m,
                        int(std::min<int64_t>(pairLimit, INT32_MAX)), i);
                return;
            }
            mergePair(model, m, i, k, lists);
        }
    }
}

// [SECTION] split phase

// Triangles F and D can share a vertex's tangent frame: the same handedness and tangents and
// bitangents on the same side.
bool framesMatch(const Triangle& d, const Triangle& f)
{
    return d.handedness == f.handedness && dot3(d.tangent, f.tangent) > 0 && dot3(d.bitangent, f.bitangent) > 0;
}

// Each base vertex's references after the merges: its own ones, unless a merge took them, then the
// ones it took over, in the order it took them. Counted first, so that the new lists are written
// in place.
void finishReferences(Mesh& mesh, int baseCount, MeshLists& lists)
{
    const ListEntries& taken = lists.takenRefs;
    std::vector<int32_t> offsets(mesh.vertices.size() + 1, 0);
    for (int i = 0; i < baseCount; ++i)
        if (!lists.handedOn[size_t(i)]) offsets[size_t(i) + 1] = int32_t(listOf(mesh.refOffsets, mesh.triangleRefs, size_t(i)).size());
    for (int32_t owner : taken.owners) ++offsets[size_t(owner) + 1];
    for (size_t i = 0; i + 1 < offsets.size(); ++i) offsets[i + 1] += offsets[i];
    std::vector<int32_t> triangles(size_t(offsets.back())), corners(size_t(offsets.back()));
    std::vector<int32_t> next(offsets.begin(), offsets.end() - 1);
    for (int i = 0; i < baseCount; ++i) {
        if (lists.handedOn[size_t(i)]) continue;
        const IndexList own = listOf(mesh.refOffsets, mesh.triangleRefs, size_t(i));
        for (const int32_t* r = own.first; r != own.last; ++r) {
            triangles[size_t(next[size_t(i)])] = *r;
            corners[size_t(next[size_t(i)]++)] = mesh.cornerRefs[size_t(r - mesh.triangleRefs.data())];
        }
    }
    for (size_t e = 0; e < taken.owners.size(); ++e) {
        const size_t at = size_t(next[size_t(taken.owners[e])]++);
        triangles[at] = taken.values[e];
        corners[at] = taken.seconds[e];
    }
    mesh.refOffsets.swap(offsets);
    mesh.triangleRefs.swap(triangles);
    mesh.cornerRefs.swap(corners);
    lists.takenRefs = ListEntries();
}

void splitTangentFrames(Model& model, int m, int baseCount, MeshLists& lists)
{
    Mesh& mesh = model.meshes[m];
    std::vector<Vertex>& verts = mesh.vertices;
    std::vector<Triangle>& tris = mesh.triangles;
    std::vector<int32_t>& texCorners = mesh.textureCorners;

    // The copy lists are written vertex after vertex: l's list is the vertices merged into it,
    // then its clones as they are made, at the end of the flat array while l is split.
    std::vector<int32_t> mergedOffsets, mergedList;
    flatten(lists.merged, size_t(baseCount), mergedOffsets, mergedList);
    std::vector<int32_t>& copyOffsets = mesh.copyOffsets;
    std::vector<int32_t>& copyList = mesh.copyList;
    std::vector<int32_t>& copyTriangles = mesh.copyTriangles;
    copyOffsets.assign(size_t(baseCount) + 1, 0);
    copyList.clear();
    copyTriangles.clear();
    copyList.reserve(mergedList.size());
    copyTriangles.reserve(mergedList.size());

    for (int l = 0; l < baseCount; ++l) {
        const size_t copiesStart = copyList.size();
        copyOffsets[size_t(l)] = int32_t(copiesStart);
        for (int32_t k : listOf(mergedOffsets, mergedList, size_t(l))) {
            copyList.push_back(k);
            copyTriangles.push_back(0);
        }
        const IndexList refs = listOf(mesh.refOffsets, mesh.triangleRefs, size_t(l));
        if (refs.empty()) continue;
        const int32_t* cornerRefs = mesh.cornerRefs.data() + (refs.first - mesh.triangleRefs.data());
        const int32_t f0 = refs[0];
        lists.targets.add(f0, l);

        // Before l's own clones are appended, its copy list holds only the vertices merged into
        // it, all with triangle 0: either triangle 0 suits a reference and the first of them with
        // l's texture coordinates takes it, or none of them does. Only the clones need a search.
        const size_t mergedCount = copyList.size() - copiesStart;
        int64_t firstNearMerged = -2;  // not looked for yet

        for (size_t r = 1; r < refs.size(); ++r) {
            const int32_t fm = refs[r];
            const int32_t cm = cornerRefs[r];
            const Triangle& t0 = tris[f0];
            const Triangle& tm = tris[fm];
            if (t0.handedness == tm.handedness && dot3(t0.tangent, tm.tangent) + dot3(t0.bitangent, tm.bitangent) >= 0.4f)
                continue;

            int32_t chosen = -1;
            if (mergedCount > 0 && framesMatch(tris[0], tm)) {
                if (firstNearMerged == -2) {
                    firstNearMerged = -1;
                    for (size_t j = 0; j < mergedCount; ++j) {
                        const Vertex& x = verts[copyList[copiesStart + j]];
                        if (withinUv(x.u, verts[l].u) && withinUv(x.v, verts[l].v)) {
                            firstNearMerged = int64_t(j);
                            break;
                        }
                    }
                }
                if (firstNearMerged >= 0) chosen = copyList[copiesStart + size_t(firstNearMerged)];
            }
            for (size_t j = copiesStart + mergedCount; chosen < 0 && j < copyList.size(); ++j) {
                const Vertex& x = verts[copyList[j]];
                if (framesMatch(tris[copyTriangles[j]], tm) && withinUv(x.u, verts[l].u) && withinUv(x.v, verts[l].v))
                    chosen = copyList[j];
            }

            if (chosen < 0) {
                Vertex clone;
                clone.u = verts[l].u;
                clone.v = verts[l].v;
                chosen = int32_t(verts.size());
                verts.push_back(clone);
                for (int c = 0; c < 3; ++c) mesh.positions.push_back(mesh.positions[3 * size_t(l) + c]);
                for (std::vector<float>* sums : {&mesh.normals, &mesh.tangents, &mesh.bitangents})
                    sums->insert(sums->end(), 3, 0.0f);
                mesh.totalVertexCount = int32_t(verts.size());
                ++mesh.cloneCount;
                copyList.push_back(chosen);
                copyTriangles.push_back(fm);
            }
            texCorners[3 * fm + cm] = chosen;
            lists.targets.add(fm, chosen);
        }
    }
    // Clones copy nothing and have no references of their own.
    copyOffsets[size_t(baseCount)] = int32_t(copyList.size());
    copyOffsets.resize(verts.size() + 1, int32_t(copyList.size()));
    mesh.refOffsets.resize(verts.size() + 1, mesh.refOffsets.empty() ? 0 : mesh.refOffsets.back());
    flatten(lists.targets, tris.size(), mesh.tangentTargetOffsets, mesh.tangentTargets);
}

}  // namespace

void analyzeMeshGeometry(Model& model, int m)
{
    if (m < 0 || m >= model.meshCount || m >= int(model.meshes.size()) ||
        m >= int(model.meshes.size()) ||
        m >= int(model.meshes.size()))
        return;
    // The reader leaves a mesh whose counts and arrays disagree out; a mesh that still gets here
    // that way is not touched rather than indexed outside its arrays.
    const int64_t baseCount = model.meshes[m].vertexCount;
    const int64_t triTotal = model.meshes[m].triangleCount;
    if (baseCount < 0 || triTotal < 0 || int64_t(model.meshes[m].vertices.size()) != baseCount ||
        model.meshes[m].positions.size() != 3 * size_t(baseCount) || model.meshes[m].normals.size() != 3 * size_t(baseCount) ||
        model.meshes[m].tangents.size() != 3 * size_t(baseCount) || model.meshes[m].bitangents.size() != 3 * size_t(baseCount) ||
        model.meshes[m].totalVertexCount != baseCount || int64_t(model.meshes[m].triangles.size()) < triTotal ||
        int64_t(model.meshes[m].textureCorners.size()) < 3 * triTotal || (model.boneCount > 0 && m >= int(model.meshes.size()))) {
        logLine("geometryanalyzer: mesh %i: vertex or triangle arrays do not match their counts (%i, %i), not analysed\n", m,
                int(baseCount), int(triTotal));
        return;
    }
    MeshLists lists;
    lists.handedOn.assign(size_t(baseCount), 0);
    // Every vertex with references gives one tangent target; merges and clones add a few more.
    lists.targets.owners.reserve(size_t(baseCount) + size_t(baseCount) / 8 + 16);
    lists.targets.values.reserve(size_t(baseCount) + size_t(baseCount) / 8 + 16);
    mergeCoincidentVertices(model, m, int(baseCount), lists);
    finishReferences(model.meshes[m], int(baseCount), lists);
    splitTangentFrames(model, m, int(baseCount), lists);
    // Clones past the room the reader left grew the vertex arrays by doubling; they keep their
    // size from here on.
    Mesh& mesh = model.meshes[m];
    if (mesh.vertices.capacity() > mesh.vertices.size() + mesh.vertices.size() / 16 + 64) {
        mesh.vertices.shrink_to_fit();
        for (std::vector<float>* values : {&mesh.positions, &mesh.normals, &mesh.tangents, &mesh.bitangents})
            values->shrink_to_fit();
    }
}

// [SECTION] edge lists

namespace {

void buildMeshEdges(Model& model, int m)
{
    std::vector<Edge>& list = model.meshes[m].edges;
    list.clear();
    const std::vector<Triangle>& tris = model.meshes[m].triangles;
    const int triTotal = int(std::clamp<int64_t>(model.meshes[m].triangleCount, 0, int64_t(tris.size())));

    // Ascending edges, in triangle order.
    list.reserve(size_t(triTotal) * 2 + 1);
    int32_t lowest = INT32_MAX, highest = INT32_MIN;
    for (int t = 0; t < triTotal; ++t) {
        const int32_t* c = tris[t].corners;
        for (int e = 0; e < 3; ++e) {
            int32_t a = c[e], b = c[(e + 1) % 3];
            lowest = std::min(lowest, a);
            highest = std::max(highest, a);
            if (a < b) list.push_back(Edge{a, b, t, -1});
        }
    }
    const int32_t ascending = int32_t(list.size());

    // Each ascending edge is filed under its lower vertex: the corners themselves number the lists
    // when they lie in the vertex array (as every mesh the reader keeps), else their ranks among
    // the distinct corner values do.
    const int64_t vertexTotal = int64_t(model.meshes[m].vertices.size());
    const bool direct = triTotal == 0 || (lowest >= 0 && highest < vertexTotal);
    std::vector<int32_t> ranks;
    if (!direct) {
        ranks.reserve(size_t(triTotal) * 3);
        for (int t = 0; t < triTotal; ++t) ranks.insert(ranks.end(), tris[t].corners, tris[t].corners + 3);
        std::sort(ranks.begin(), ranks.end());
        ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    }
    auto listOf = [&](int32_t vertex) {
        return direct ? vertex : int32_t(std::lower_bound(ranks.begin(), ranks.end(), vertex) - ranks.begin());
    };
    const size_t listCount = direct ? size_t(std::max<int64_t>(vertexTotal, 0)) : ranks.size();

    std::vector<int32_t> start(listCount + 1, 0);
    for (int32_t e = 0; e < ascending; ++e) ++start[size_t(listOf(list[e].v1)) + 1];
    for (size_t l = 0; l < listCount; ++l) start[l + 1] += start[l];
    // Each filed edge carries its upper vertex, so that ordering a list reads no other edge.
    struct Filed {
        int32_t upper, edge;
    };
    std::vector<Filed> filed(static_cast<size_t>(ascending));  // list by list
    {
        std::vector<int32_t> next(start.begin(), start.end() - 1);
        for (int32_t e = 0; e < ascending; ++e) filed[size_t(next[size_t(listOf(list[e].v1))]++)] = {list[e].v2, e};
    }
    // Within a list, the edges to one upper vertex stand together, in list order. The scatter left
    // each list in edge order, so a stable order by upper vertex is that order; lists are short,
    // and an insertion sort of a short list costs less than a call of a general sort.
    for (size_t l = 0; l < listCount; ++l) {
        const auto first = filed.begin() + start[l], last = filed.begin() + start[l + 1];
        if (last - first > 16) {
            std::stable_sort(first, last, [](const Filed& x, const Filed& y) { return x.upper < y.upper; });
            continue;
        }
        for (auto i = first + (first != last); i < last; ++i) {
            const Filed moving = *i;
            auto j = i;
            for (; j != first && (j - 1)->upper > moving.upper; --j) *j = *(j - 1);
            *j = moving;
        }
    }
    std::vector<int32_t> upper(static_cast<size_t>(ascending));
    for (int32_t p = 0; p < ascending; ++p) upper[size_t(p)] = filed[size_t(p)].upper;
    std::vector<int32_t> taken(size_t(ascending), 0);  // at the first edge of each vertex pair

    // Descending edges, in triangle order: the scan of the list from its start meets the pair's
    // ascending edges in list order, and those already taken form a prefix of them, so it logs
    // one line for each of them and then takes the first free edge, or appends one.
    int logged = 0;
    for (int t = 0; t < triTotal; ++t) {
        const int32_t* c = tris[t].corners;
        for (int e = 0; e < 3; ++e) {
            int32_t a = c[e], b = c[(e + 1) % 3];
            if (a <= b) continue;
            const int32_t l = listOf(b);
            auto first = upper.begin() + start[size_t(l)], last = upper.begin() + start[size_t(l) + 1];
            auto [runBegin, runEnd] = std::equal_range(first, last, a);
            if (runBegin != runEnd) {
                const size_t run = size_t(runBegin - upper.begin());
                const int32_t length = int32_t(runEnd - runBegin);
                for (int32_t line = 0; line < std::min(taken[run], length) && logged <= kEdgeLogLinesPerMesh; ++line) {
                    if (++logged > kEdgeLogLinesPerMesh) {
                        logLine("geometryanalyzer: mesh %i: more than %i lines on edges with more than two tris, the rest not logged\n",
                                m, kEdgeLogLinesPerMesh);
                        break;
                    }
                    logLine("geometryanalyzer: edge with more than two tris: meshnumber, v1, v2, tri: %i %i %i %i\n", m, a, b, t);
                }
                if (taken[run] < length) {
                    list[size_t(filed[run + size_t(taken[run])].edge)].tri2 = t;
                    ++taken[run];
                    continue;
                }
            }
            list.push_back(Edge{a, b, t, -1});
        }
    }
    model.meshes[m].edgeCount = int32_t(list.size());
}

}  // namespace

void buildEdgeLists(Model& model)
{
    for (int m = 0; m < int(model.meshes.size()); ++m) buildMeshEdges(model, m);
}
