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
        uint64_t h = uint64_t(uint32_t(k.position)) * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t(bits(k.u)) << 32 | bits(k.v)) * 0xC2B2AE3D27D4EB4Full;
        return size_t(h ^ (h >> 29));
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
        const char* token = p;
        while (*p && !isBlank(*p)) p++;
        const char* q = token;
        int32_t position = 0, texture = 0;
        ObjCorner c{-1, -1};
        if (scanInt(q, position, &q) && q <= p) c.position = resolveIndex(position, positionCount);
        if (c.position < 0) {
            out.resize(start);
            return false;
        }
        if (*q == '/' && q + 1 < p && q[1] != '/') {
            q++;
            if (scanInt(q, texture, &q) && q <= p) c.texture = resolveIndex(texture, textureCount);
        }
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

// Positions that have an equal twin elsewhere in the file: for them the first vertex with equal
// values may come from the twin, so the corner search must look by value, not by index.
static void findTwins(const std::vector<float>& positions, std::vector<int32_t>& first, std::vector<uint8_t>& twinned)
{
    const size_t count = positions.size() / 3;
    first.resize(count);
    twinned.assign(count, 0);
    // The vertex table serves as a position table: key (bits of |z|, x, y), value the first index
    // with those values; the full z is compared through that index.
    VertexTable byValue;
    byValue.reset(count);
    for (size_t i = 0; i < count; i++) {
        const float* p = &positions[i * 3];
        first[i] = int32_t(i);
        if (p[0] != p[0] || p[1] != p[1] || p[2] != p[2]) continue;  // NaN equals nothing
        const float z = p[2] == 0 ? 0.0f : p[2];
        int32_t zKey;
        std::memcpy(&zKey, &z, 4);
        zKey &= 0x7FFFFFFF;  // table keys must not be negative
        if (byValue.slots.size() < (byValue.used + 1) * 2) byValue.grow();
        const size_t mask = byValue.slots.size() - 1;
        size_t s = VertexTable::hash({zKey, p[0], p[1]}) & mask;
        for (;; s = (s + 1) & mask) {
            VertexTable::Slot& slot = byValue.slots[s];
            if (slot.position < 0) {
                slot = {zKey, p[0], p[1], int32_t(i)};
                byValue.used++;
                break;
            }
            const float* q = &positions[size_t(slot.vertex) * 3];
            if (slot.position == zKey && q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) {
                first[i] = slot.vertex;
                twinned[i] = twinned[size_t(slot.vertex)] = 1;
                break;
            }
        }
    }
}

// The mesh's triangles, static corners and vertices from its corners, with the results of the
// plain rule: a corner starts a vertex unless an earlier vertex-starting corner has its position
// index and exactly its u and v; each corner then refers to the first vertex whose u, v and
// position equal its own.
static void buildStaticMesh(Model& model, int m, const std::vector<ObjCorner>& corners, const ObjData& data,
                            const std::vector<int32_t>& firstTwin, const std::vector<uint8_t>& twinned,
                            VertexTable& byIndex, VertexTable& byValue)
{
    const int32_t triangleCount = int32_t(corners.size() / 3);
    model.triangleCount[m] = triangleCount;
    model.triangles[m].assign(size_t(triangleCount), Triangle());
    model.staticCorners[m].resize(corners.size());
    std::vector<Vertex>& vertices = model.vertices[m];
    vertices.clear();
    byIndex.reset(corners.size() / 4 + 1);
    byValue.reset(16);

    for (size_t i = 0; i < corners.size(); i++) {
        const ObjCorner& c = corners[i];
        Corner& sc = model.staticCorners[m][i];
        const float* p = &data.positions[size_t(c.position) * 3];
        sc.position[0] = p[0], sc.position[1] = p[1], sc.position[2] = p[2];
        if (c.texture >= 0) sc.u = data.textures[size_t(c.texture) * 2], sc.v = data.textures[size_t(c.texture) * 2 + 1];

        const int32_t next = int32_t(vertices.size());
        int32_t vertex = byIndex.findOrAdd({c.position, sc.u, sc.v}, next);
        if (vertex < 0) {
            vertex = next;
            Vertex& v = vertices.emplace_back();
            v.u = sc.u, v.v = sc.v;
            v.position[0] = p[0], v.position[1] = p[1], v.position[2] = p[2];
        }
        if (twinned[size_t(c.position)] && sc.u == sc.u && sc.v == sc.v) {
            const int32_t earlier = byValue.findOrAdd({firstTwin[size_t(c.position)], sc.u, sc.v}, vertex);
            if (earlier >= 0) vertex = earlier;
        }
        model.triangles[m][i / 3].corners[i % 3] = vertex;
    }
    model.vertexCount[m] = int32_t(vertices.size());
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
    while (readTextLine(f, line, sizeof line)) {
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
    for (const std::string& name : waiting) library.diffuseMap.erase(name);  // no map follows: none
    for (auto it = library.diffuseMap.begin(); it != library.diffuseMap.end();)
        it = it->second.empty() ? library.diffuseMap.erase(it) : std::next(it);
    return true;
}

// [SECTION] readObj

void Model::readObj(const char* path)
{
    FILE* f = openFile(path, "rt");
    if (!f) {
        logText("cannot open file: ");
        logText(path);
        logText("\n");
        return;
    }
    static char streamBuffer[1 << 16];
    std::setvbuf(f, streamBuffer, _IOFBF, sizeof streamBuffer);

    ObjData data;
    char line[4096];
    while (readTextLine(f, line, sizeof line)) readObjLine(line, data);
    std::fclose(f);

    if (data.leftOut > 0) {
        logText("faces left out (fewer than three references, or a position not read before the face): ");
        logInt(data.leftOut);
        logText("in ");
        logText(path);
        logText("\n");
    }

    const int count = int(data.materials.size()) + (data.faceBeforeMaterial ? 1 : 0);
    allocateMeshArrays(*this, count);
    data.meshCorners.resize(size_t(count));
    std::vector<int32_t> firstTwin;
    std::vector<uint8_t> twinned;
    findTwins(data.positions, firstTwin, twinned);
    VertexTable byIndex, byValue;
    for (int m = 0; m < count; m++) {
        meshPresent[m] = 1;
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
        if (!libraryOpened) {
            logText("couldn\xC2\xB4t open material library for this obj-file: ");
            logText(libraryPath.c_str());
            logText("\n");
            continue;
        }
        auto found = library.diffuseMap.find(data.materials[size_t(m)]);
        if (found == library.diffuseMap.end()) continue;
        const std::string texture = directory + found->second;
        loadTextures(texture.c_str(), m);
        if (!hasDiffuse[m] && !hasSpecular[m] && !hasHeightMap[m] && !hasLocalMap[m])
            loadTextures(withBasePath(texture.c_str()).c_str(), m);
    }
}
