// OBJ reader: Wavefront OBJ files with the diffuse map names of their MTL material library, read
// into a static model whose meshes are the file's material groups. The file is read once, line by
// line; Model::readmeshfromfile completes the model afterwards as for every format.
//
// Keywords count only as the first word of a line: comments such as "# End of file" or material
// names with blanks must not read as faces or positions. Faces with more than three references
// become fans; faces that cannot be read are left out and counted in one log line per file.
//
// Index: [SECTION] types  [SECTION] line reading  [SECTION] vertex building
//        [SECTION] material library  [SECTION] readObj
#include "model/model.h"

#include "base/files.h"
#include "base/log.h"
#include "model/readers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// [SECTION] types

namespace {

struct ObjCorner {
    int32_t position;  // 0-based index into the positions
    int32_t texture;   // 0-based index into the texture coordinates, -1 for none
};

struct ObjData {
    std::vector<float> positions;      // 3 per position, already in model axes (x, -z, y)
    std::vector<float> textures;       // 2 per texture coordinate
    int32_t normalCount = 0;           // counted, not used
    std::vector<std::vector<ObjCorner>> meshCorners{1};  // 3 per triangle, per mesh
    std::vector<std::string> materials;  // the name of each "usemtl" line, in order
    std::string library;               // the last "mtllib" line's name
    bool faceBeforeMaterial = false;
    int32_t leftOut = 0;               // faces that could not be read
};

// Open addressing with linear probing for the vertex search; keys compare with float ==, so the
// hash folds -0 into +0.
// Spreads every input bit over the low bits a table index takes (float bit patterns of round
// numbers end in many zero bits).
static inline uint64_t mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

struct CornerKey {
    int32_t position;
    float u, v;
};

struct VertexTable {
    struct Slot {
        int32_t position = -1;  // -1: empty
        float u = 0, v = 0;
        int32_t vertex = 0;
    };
    std::vector<Slot> slots;
    size_t used = 0;

    static uint32_t bits(float f)
    {
        if (f == 0) return 0;
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    }
    static size_t hash(const CornerKey& k)
    {
        return size_t(mix(uint64_t(uint32_t(k.position)) * 0x9E3779B97F4A7C15ull ^ (uint64_t(bits(k.u)) << 32 | bits(k.v))));
    }
    void reset(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        slots.assign(capacity, Slot());
        used = 0;
    }
    // The vertex stored under the key, or -1 after storing `vertex` under it.
    int32_t findOrAdd(const CornerKey& k, int32_t vertex)
    {
        if ((used + 1) * 2 > slots.size()) grow();
        const size_t mask = slots.size() - 1;
        for (size_t i = hash(k) & mask;; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (s.position < 0) {
                s = {k.position, k.u, k.v, vertex};
                used++;
                return -1;
            }
            if (s.position == k.position && s.u == k.u && s.v == k.v) return s.vertex;
        }
    }
    void grow()
    {
        std::vector<Slot> old;
        old.swap(slots);
        slots.assign(old.size() * 2, Slot());
        const size_t mask = slots.size() - 1;
        for (const Slot& s : old) {
            if (s.position < 0) continue;
            size_t i = hash({s.position, s.u, s.v}) & mask;
            while (slots[i].position >= 0) i = (i + 1) & mask;
            slots[i] = s;
        }
    }
};

}  // namespace

// [SECTION] line reading

// The first word of the line (after leading blanks) when a blank or tab follows it.
static bool firstWord(const char* line, const char*& word, size_t& length)
{
    const char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') p++;
    if (*p != ' ' && *p != '\t') return false;
    word = start;
    length = size_t(p - start);
    return length > 0;
}

static bool is(const char* word, size_t length, const char* keyword)
{
    return std::strlen(keyword) == length && std::memcmp(word, keyword, length) == 0;
}

// A 1-based reference (negative: counted back from the last one read) as a 0-based index; -1 when
// it lies outside the `count` read so far.
static int32_t resolveIndex(int32_t reference, size_t count)
{
    int64_t index = reference > 0 ? int64_t(reference) - 1 : int64_t(count) + reference;
    return reference != 0 && index >= 0 && index < int64_t(count) ? int32_t(index) : -1;
}

// "f" line: every reference p, p/t, p/t/n or p//n; a face of k references is the fan (a, b, c),
// (a, c, d), ... of k - 2 triangles. False when it has fewer than three references or one whose
// position cannot be resolved: the face is left out whole.
static bool readFace(const char* p, ObjData& data, std::vector<ObjCorner>& out)
{
    const size_t positionCount = data.positions.size() / 3, textureCount = data.textures.size() / 2;
    const size_t start = out.size();
    ObjCorner first{}, previous{};
    int count = 0;
    for (;;) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p || *p == '\n' || *p == '\r') break;
        int32_t position = 0, texture = 0;
        ObjCorner c{-1, -1};
        if (scanInt(p, position, &p)) c.position = resolveIndex(position, positionCount);
        if (c.position < 0) {
            out.resize(start);
            return false;
        }
        // A texture index directly after the first slash, within the same reference.
        if (*p == '/' && p[1] != '/' && !isBlank(p[1]) && p[1] && scanInt(p + 1, texture, &p))
            c.texture = resolveIndex(texture, textureCount);
        while (*p && !isBlank(*p)) p++;  // the rest of the reference (a normal index) is not used
        if (count == 0) first = c;
        if (count >= 2) out.insert(out.end(), {first, previous, c});
        previous = c;
        count++;
    }
    return count >= 3;
}

static void readObjLine(const char* line, ObjData& data)
{
    const char* word;
    size_t length;
    if (!firstWord(line, word, length)) return;
    const char* rest = word + length;
    if (is(word, length, "v")) {
        float xyz[3] = {0, 0, 0};
        for (float& c : xyz)
            if (!scanFloat(rest, c, &rest)) break;
        data.positions.insert(data.positions.end(), {xyz[0], -xyz[2], xyz[1]});
    } else if (is(word, length, "vt")) {
        float uv[2] = {0, 0};
        for (float& c : uv)
            if (!scanFloat(rest, c, &rest)) break;
        data.textures.insert(data.textures.end(), {uv[0], uv[1]});
    } else if (is(word, length, "vn")) {
        data.normalCount++;
    } else if (is(word, length, "f")) {
        if (data.materials.empty()) data.faceBeforeMaterial = true;
        // The first "usemtl" line continues mesh 0; each later one starts the next mesh.
        const size_t mesh = data.materials.empty() ? 0 : data.materials.size() - 1;
        if (!readFace(rest, data, data.meshCorners[mesh])) data.leftOut++;
    } else if (is(word, length, "usemtl")) {
        data.materials.push_back(secondToken(line, nameSeparators));
        if (data.materials.size() > data.meshCorners.size()) data.meshCorners.emplace_back();
    } else if (is(word, length, "mtllib")) {
        data.library = secondToken(line, nameSeparators);
    }
}

// [SECTION] vertex building

static uint32_t floatKey(float f)
{
    if (f == 0) return 0;  // -0 equals +0
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Positions that have an equal twin elsewhere in the file: for them the first vertex with equal
// values may come from the twin, so the corner search must look by value, not by index.
static void findTwins(const std::vector<float>& positions, std::vector<int32_t>& first, std::vector<uint8_t>& twinned)
{
    const size_t count = positions.size() / 3;
    first.resize(count);
    twinned.assign(count, 0);
    size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    std::vector<int32_t> slots(capacity, -1);  // the first index of each distinct position
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < count; i++) {
        const float* p = &positions[i * 3];
        first[i] = int32_t(i);
        if (p[0] != p[0] || p[1] != p[1] || p[2] != p[2]) continue;  // NaN equals nothing
        const uint64_t h = mix((uint64_t(floatKey(p[0])) << 32 | floatKey(p[1])) ^ mix(floatKey(p[2])));
        for (size_t s = size_t(h) & mask;; s = (s + 1) & mask) {
            if (slots[s] < 0) {
                slots[s] = int32_t(i);
                break;
            }
            const float* q = &positions[size_t(slots[s]) * 3];
            if (q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) {
                first[i] = slots[s];
                twinned[i] = twinned[size_t(slots[s])] = 1;
                break;
            }
        }
    }
}

namespace {

// The vertices started with each position index, searched by u and v: a short chain per position
// walked in place (neighbouring corners use neighbouring positions, so the walk stays in cache);
// a position used with more coordinates than a chain holds keeps the rest in a hash table, so no
// search grows with the mesh.
struct VertexChains {
    static constexpr uint8_t chainLimit = 8;
    std::vector<int32_t> head;      // per position: the chain's first vertex, -1 for none
    std::vector<uint8_t> length;    // per position: vertices in its chain
    std::vector<int32_t> next;      // per vertex: the next vertex of its position's chain
    std::vector<int32_t> touched;   // positions with a chain in this mesh, cleared at the next
    VertexTable overflow;

    void reset(size_t positionCount)
    {
        if (head.size() != positionCount) {
            head.assign(positionCount, -1);
            length.assign(positionCount, 0);
        }
        for (int32_t p : touched) head[size_t(p)] = -1, length[size_t(p)] = 0;
        touched.clear();
        next.clear();
        overflow.reset(16);
    }
    // The vertex started with (position, u, v), or -1 after recording `vertex` for it.
    int32_t findOrAdd(int32_t position, float u, float v, int32_t vertex, const std::vector<Vertex>& vertices)
    {
        const size_t p = size_t(position);
        for (int32_t w = head[p]; w >= 0; w = next[size_t(w)])
            if (vertices[size_t(w)].u == u && vertices[size_t(w)].v == v) return w;
        if (next.size() <= size_t(vertex)) next.resize(size_t(vertex) + 1, -1);
        if (length[p] < chainLimit) {
            if (length[p] == 0) touched.push_back(position);
            next[size_t(vertex)] = head[p];
            head[p] = vertex;
            length[p]++;
            return -1;
        }
        return overflow.findOrAdd({position, u, v}, vertex);
    }
};

}  // namespace

// The mesh's triangles, static corners and vertices from its corners, with the results of the
// plain rule: a corner starts a vertex unless an earlier vertex-starting corner has its position
// index and exactly its u and v; each corner then refers to the first vertex whose u, v and
// position equal its own.
static void buildStaticMesh(Model& model, int m, const std::vector<ObjCorner>& corners, const ObjData& data,
                            const std::vector<int32_t>& firstTwin, const std::vector<uint8_t>& twinned,
                            VertexChains& byIndex, VertexTable& byValue)
{
    const int32_t triangleCount = int32_t(corners.size() / 3);
    model.meshes[m].triangleCount = triangleCount;
    // Both arrays are filled in one pass as they are built, not cleared first and written again.
    std::vector<Triangle>& triangles = model.meshes[m].triangles;
    std::vector<Corner>& staticCorners = model.meshes[m].staticCorners;
    triangles.clear();
    triangles.reserve(size_t(triangleCount));
    staticCorners.clear();
    staticCorners.reserve(corners.size());
    std::vector<Vertex>& vertices = model.meshes[m].vertices;
    std::vector<float>& positions = model.meshes[m].positions;
    vertices.clear();
    positions.clear();
    // Room for every vertex the corners can start, so that the vertex array (and its small lists)
    // is never moved while it grows; pages past the vertices actually started stay untouched.
    const size_t vertexBound = std::min(corners.size(), (data.positions.size() / 3) * (data.textures.size() / 2 + 1));
    vertices.reserve(vertexBound);
    positions.reserve(3 * vertexBound);
    byIndex.reset(data.positions.size() / 3);
    byIndex.next.reserve(vertexBound);
    byValue.reset(16);

    for (size_t i = 0; i < corners.size(); i++) {
        const ObjCorner& c = corners[i];
        const float* p = &data.positions[size_t(c.position) * 3];
        Corner& sc = staticCorners.emplace_back();
        sc.position[0] = p[0], sc.position[1] = p[1], sc.position[2] = p[2];
        if (c.texture >= 0) sc.u = data.textures[size_t(c.texture) * 2], sc.v = data.textures[size_t(c.texture) * 2 + 1];
        if (i % 3 == 0) triangles.emplace_back();

        const int32_t added = int32_t(vertices.size());
        int32_t vertex = byIndex.findOrAdd(c.position, sc.u, sc.v, added, vertices);
        if (vertex < 0) {
            vertex = added;
            Vertex& v = vertices.emplace_back();
            v.u = sc.u, v.v = sc.v;
            positions.insert(positions.end(), p, p + 3);
        }
        if (twinned[size_t(c.position)] && sc.u == sc.u && sc.v == sc.v) {
            const int32_t earlier = byValue.findOrAdd({firstTwin[size_t(c.position)], sc.u, sc.v}, vertex);
            if (earlier >= 0) vertex = earlier;
        }
        triangles.back().corners[i % 3] = vertex;
    }
    model.meshes[m].vertexCount = int32_t(vertices.size());
    resizeVertices(model.meshes[m], vertices.size());  // the frame's sums, zero until the first frame
}

// [SECTION] material library

namespace {

// The "newmtl" and "map_Kd" lines of a library, so that each material is looked up once.
struct MaterialLibrary {
    std::unordered_map<std::string, std::string> diffuseMap;  // first "newmtl" of a name -> map
};

}  // namespace

// For each "newmtl" name: the second token of the first "map_Kd" line at or after its first
// "newmtl" line, which may lie in a later material's block.
static bool readLibrary(const std::string& path, MaterialLibrary& library)
{
    FILE* f = openFile(path.c_str(), "rt");
    if (!f) return false;
    std::vector<std::string> waiting;  // materials whose map has not been met yet
    char line[4096];
    LineTally tally;
    while (readTextLine(f, line, sizeof line, tally)) {
        const char* word;
        size_t length;
        if (!firstWord(line, word, length)) continue;
        if (is(word, length, "newmtl")) {
            std::string name = secondToken(line, tokenSeparators);
            if (!library.diffuseMap.count(name)) {
                library.diffuseMap[name];
                waiting.push_back(std::move(name));
            }
        } else if (is(word, length, "map_Kd")) {
            const std::string map = secondToken(line, tokenSeparators);
            for (const std::string& name : waiting) library.diffuseMap[name] = map;
            waiting.clear();
        }
    }
    std::fclose(f);
    logCutLines(path.c_str(), tally);
    for (const std::string& name : waiting) library.diffuseMap.erase(name);  // no map follows: none
    for (auto it = library.diffuseMap.begin(); it != library.diffuseMap.end();)
        it = it->second.empty() ? library.diffuseMap.erase(it) : std::next(it);
    return true;
}

// [SECTION] readObj

void Model::readObj(const char* path)
{
    FILE* f = openModelText(path);
    if (!f) return;
    ObjData data;
    char line[4096];
    LineTally tally;
    while (readTextLine(f, line, sizeof line, tally)) readObjLine(line, data);
    std::fclose(f);
    logCutLines(path, tally);

    if (data.leftOut > 0)
        logLeftOut("faces left out (fewer than three references, or a position not read before the face)",
                   data.leftOut, path);

    const int count = int(data.materials.size()) + (data.faceBeforeMaterial ? 1 : 0);
    allocateMeshArrays(*this, count);
    data.meshCorners.resize(size_t(count));
    std::vector<int32_t> firstTwin;
    std::vector<uint8_t> twinned;
    findTwins(data.positions, firstTwin, twinned);
    VertexChains byIndex;
    VertexTable byValue;
    for (int m = 0; m < count; m++) {
        meshes[m].meshPresent = 1;
        buildStaticMesh(*this, m, data.meshCorners[size_t(m)], data, firstTwin, twinned, byIndex, byValue);
        std::vector<ObjCorner>().swap(data.meshCorners[size_t(m)]);
    }

    // Material names: the library lies in the OBJ file's directory.
    if (data.materials.empty()) return;
    const std::string p = path;
    const size_t cut = p.find_last_of("\\/:");
    const std::string directory = cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
    const std::string libraryPath = directory + data.library;
    MaterialLibrary library;
    const bool libraryOpened = readLibrary(libraryPath, library);
    for (int m = 0; m < int(data.materials.size()); m++) {
        meshes[m].name = meshes[m].shader = data.materials[size_t(m)];
        if (!libraryOpened) {
            logText("couldn\xC2\xB4t open material library for this obj-file: ");
            logText(libraryPath.c_str());
            logText("\n");
            continue;
        }
        auto found = library.diffuseMap.find(data.materials[size_t(m)]);
        if (found == library.diffuseMap.end()) continue;
        loadMaterialTextures(*this, directory + found->second, m);
    }
}
