// ASE reader: ASCII scene export files read into a static model, one mesh per geometry object,
// with positions, texture coordinates, triangles and the diffuse bitmap of the object's material.
// A quick pass over the file's bytes counts each object's records, then the file is read line by
// line; Model::readmeshfromfile completes the model afterwards.
//
// Indices outside their declared counts are ignored (real files declare fewer vertices than they
// list), declared counts are capped by what the file can hold and by the object's records of their
// kind, and no triangle is handed on whose corners lie outside its mesh's vertices.
//
// Index: [SECTION] keywords  [SECTION] reader state  [SECTION] line handling  [SECTION] readAse
#include "model/model.h"

#include "base/files.h"
#include "base/log.h"
#include "model/readers.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// [SECTION] keywords

const char* findKeyword(const char* line, const char* keyword)
{
    const size_t length = std::strlen(keyword);
    if (length == 0) return line;
    const bool endsInBlank = keyword[length - 1] == ' ';
    const char* tabbed = nullptr;
    for (const char* p = std::strchr(line, keyword[0]); p; p = std::strchr(p + 1, keyword[0])) {
        if (std::strncmp(p, keyword, length - 1) != 0) continue;
        if (p[length - 1] == keyword[length - 1]) return p;
        if (endsInBlank && !tabbed && p[length - 1] == '\t') tabbed = p;
    }
    return tabbed;
}

// The keywords the reader handles, in the order it handles them on a line.
enum AseKeyword {
    geomObject, material, bitmap, materialRef, numVertex, numFaces, numTVertex, numTVFaces,
    meshVertex, meshTVert, meshFace, meshTFace, mapDiffuse, keywordCount
};
static const char* const aseKeywords[keywordCount] = {
    "*GEOMOBJECT ", "*MATERIAL ", "*BITMAP ", "*MATERIAL_REF ", "*MESH_NUMVERTEX ", "*MESH_NUMFACES ",
    "*MESH_NUMTVERTEX ", "*MESH_NUMTVFACES ", "*MESH_VERTEX ", "*MESH_TVERT ", "*MESH_FACE ", "*MESH_TFACE ",
    "*MAP_DIFFUSE "};

// Which of the keywords findKeyword would find in the line, in one pass: every keyword starts with
// "*" and holds no blank, so it is found exactly where the text from a "*" up to the next blank or
// tab equals it and a blank or tab follows.
uint32_t findKeywords(const char* line)
{
    static size_t lengths[keywordCount];
    if (!lengths[0])
        for (int k = 0; k < keywordCount; k++) lengths[k] = std::strlen(aseKeywords[k]) - 1;
    uint32_t found = 0;
    for (const char* star = std::strchr(line, '*'); star; star = std::strchr(star + 1, '*')) {
        const char* end = star;
        while (*end && *end != ' ' && *end != '\t') end++;
        if (!*end) break;
        const size_t length = size_t(end - star);
        for (int k = 0; k < keywordCount; k++)
            if (lengths[k] == length && std::memcmp(star, aseKeywords[k], length) == 0) found |= 1u << k;
    }
    return found;
}

// [SECTION] reader state

namespace {

struct AseMesh {
    int32_t declaredVertices = 0;   // "*MESH_NUMVERTEX": the base vertices
    std::vector<Vertex> vertices;   // the base vertices, then the ones appended at texture seams
    std::vector<float> positions;   // 3 per vertex
    std::vector<uint8_t> used;      // per vertex: its u, v have been set by a texture face
    std::vector<Triangle> triangles;
    std::vector<Corner> staticCorners;  // 3 per triangle
};

struct MaterialRef {
    int mesh;
    int32_t material;
    std::string bitmap;  // the material's bitmap when the reference was read
};

// The records of one object, counted before it is read: its declared counts are held to them, so
// that memory follows what the file holds rather than what it claims.
struct AseRecords {
    int32_t vertices = 0, faces = 0, textureVertices = 0, textureFaces = 0;
};

struct AseReader {
    std::vector<AseMesh> meshes;
    std::vector<AseRecords> records;  // per object, in file order
    int32_t materialLines = 0;        // "*MATERIAL " lines: the size of the material table
    bool hasMaterial = false;
    int32_t currentMaterial = 0;
    std::unordered_map<int32_t, std::string> bitmaps;  // material number -> its last bitmap name
    std::unordered_map<int32_t, std::string> diffuseBitmaps;  // material number -> last bitmap of a *MAP_DIFFUSE block
    int32_t diffuseDepth = 0;         // brace depth inside the *MAP_DIFFUSE block being read
    bool inDiffuse = false, diffuseOpened = false;
    std::vector<MaterialRef> refs;    // resolved once the material table's size is known
    std::vector<float> textureVertices;  // 2 per texture vertex (u, v)
    int32_t textureFaces = 0;         // "*MESH_NUMTVFACES"
    int64_t budget = 0;               // records the rest of the file can still hold
    int32_t capped = 0;               // declared counts cut to the budget
    MadeUpRecords madeUp;             // records declared but not given, held to those given
    int32_t cutToRecords = 0;         // declared counts cut to the object's records
};

// A record takes at least this many bytes of the file ("*MESH_TVERT 0 0 0 0" and the like).
constexpr int64_t minimumRecordBytes = 12;

}  // namespace

// [SECTION] line handling

// The second token of the line and where the rest of the line after it starts.
static const char* secondTokenEnd(const char* line, const char*& start)
{
    const char* p = line;
    for (int token = 0; token < 2; token++) {
        while (*p && isBlank(*p)) p++;
        start = p;
        while (*p && !isBlank(*p)) p++;
    }
    return p;
}

static bool secondInt(const char* line, int32_t& value, const char*& rest)
{
    const char* start;
    rest = secondTokenEnd(line, start);
    const char* q = start;
    return scanInt(q, value, &q) && q <= rest;
}

// A declared count as the file can hold it: not negative, within what is left of the budget, and
// cut to the object's records of its kind when it would make up more records than the file may
// (MadeUpRecords).
static int32_t declaredCount(AseReader& r, const char* line, int32_t records)
{
    int32_t n = 0;
    const char* rest;
    if (!secondInt(line, n, rest) || n < 0) return 0;
    if (n > r.budget) {
        n = int32_t(r.budget);
        r.capped++;
    }
    if (r.madeUp.countFor(n, records) != n) {
        n = records;
        r.cutToRecords++;
    }
    r.budget -= n;
    return n;
}

// The records of every object, counted over the file's bytes before the reading pass: each record
// keyword followed by a blank or a tab, from one "*GEOMOBJECT " to the next. Occurrences, not lines,
// are counted, so the count is never below the records the reading pass takes (which is all the
// caps need), and the pass costs little beside the reading one.
static std::vector<AseRecords> countRecords(FILE* f)
{
    constexpr size_t longest = 12;  // "*GEOMOBJECT" and "*MESH_VERTEX"; the separator follows
    constexpr size_t blockSize = 1 << 16;
    std::vector<AseRecords> records;
    std::vector<char> text(longest + blockSize);  // the bytes not yet scanned, then the next block
    size_t kept = 0;
    for (bool end = false; !end;) {
        const size_t n = std::fread(text.data() + kept, 1, blockSize, f);
        end = n == 0;
        const size_t size = kept + n;
        // A keyword that may go on into the next block waits for it.
        const size_t limit = end ? size : size > longest ? size - longest : 0;
        const char* p = text.data();
        size_t i = 0;
        while (i < limit) {
            const char* star = static_cast<const char*>(std::memchr(p + i, '*', limit - i));
            if (!star) {
                i = limit;
                break;
            }
            i = size_t(star - p);
            const size_t left = size - i;
            auto is = [&](std::string_view keyword) {
                return left > keyword.size() && std::string_view(star, keyword.size()) == keyword &&
                       (star[keyword.size()] == ' ' || star[keyword.size()] == '\t');
            };
            if (left < 2) break;
            if (star[1] == 'G' && is("*GEOMOBJECT")) {
                records.emplace_back();
            } else if (star[1] == 'M' && !records.empty()) {
                AseRecords& object = records.back();
                if (is("*MESH_VERTEX")) object.vertices++;
                else if (is("*MESH_FACE")) object.faces++;
                else if (is("*MESH_TVERT")) object.textureVertices++;
                else if (is("*MESH_TFACE")) object.textureFaces++;
            }
            i++;
        }
        kept = size - i;
        std::memmove(text.data(), text.data() + i, kept);
    }
    std::rewind(f);
    return records;
}

// Braces of a line outside double quotes ("{" counts 1, "}" counts -1); a map block's end is where
// its braces balance.
static int32_t braceBalance(const char* line)
{
    int32_t balance = 0;
    bool quoted = false;
    for (const char* p = line; *p; p++) {
        if (*p == '"') quoted = !quoted;
        else if (!quoted && *p == '{') balance++;
        else if (!quoted && *p == '}') balance--;
    }
    return balance;
}

// Literal text of a scanf pattern: blanks in the pattern skip any white space, other characters
// must match.
static bool matchLiteral(const char*& p, const char* literal)
{
    for (; *literal; literal++) {
        if (*literal == ' ') {
            while (isBlank(*p)) p++;
        } else if (*p == *literal) {
            p++;
        } else {
            return false;
        }
    }
    return true;
}

// A texture face: each corner keeps the first coordinates it gets; a use with other coordinates
// appends a vertex, compared with the corner vertex's own coordinates only.
static void resolveTextureFace(AseMesh& mesh, int32_t face, const int32_t tv[3], const std::vector<float>& uv)
{
    Triangle& t = mesh.triangles[size_t(face)];
    for (int c = 0; c < 3; c++) {
        const int32_t p = t.corners[c];
        if (p < 0 || p >= int32_t(mesh.vertices.size())) continue;
        const float u = uv[size_t(tv[c]) * 2], v = uv[size_t(tv[c]) * 2 + 1];
        Vertex& vertex = mesh.vertices[size_t(p)];
        if (!mesh.used[size_t(p)]) {
            vertex.u = u, vertex.v = v;
            mesh.used[size_t(p)] = 1;
        } else if (!(vertex.u == u && vertex.v == v)) {
            Vertex added;
            added.u = u, added.v = v;
            mesh.vertices.push_back(std::move(added));
            for (int k = 0; k < 3; k++) mesh.positions.push_back(mesh.positions[size_t(p) * 3 + size_t(k)]);
            mesh.used.push_back(1);
            t.corners[c] = int32_t(mesh.vertices.size() - 1);
        }
    }
    for (int c = 0; c < 3; c++) {
        mesh.staticCorners[size_t(face) * 3 + c].u = uv[size_t(tv[c]) * 2];
        mesh.staticCorners[size_t(face) * 3 + c].v = uv[size_t(tv[c]) * 2 + 1];
    }
}

static void readAseLine(const char* line, AseReader& r)
{
    const uint32_t found = findKeywords(line);
    if (!found && !r.inDiffuse) return;  // inside a diffuse map every line's braces count
    auto has = [found](AseKeyword k) { return (found >> k) & 1; };
    AseMesh* mesh = r.meshes.empty() ? nullptr : &r.meshes.back();
    const char* rest;
    int32_t n = 0;

    if (has(geomObject)) {
        r.meshes.emplace_back();
        mesh = &r.meshes.back();
    }
    if (has(material)) {
        r.materialLines++;
        r.inDiffuse = false;
        if (secondInt(line, n, rest)) {
            r.currentMaterial = n;
            r.hasMaterial = true;
            r.bitmaps.try_emplace(n);
        }
    }
    // A material's picture is the bitmap of its diffuse map; the bitmaps of its other maps (glow,
    // opacity, bump) are only used when it has no diffuse one.
    if (has(mapDiffuse)) {
        r.inDiffuse = true;
        r.diffuseOpened = false;
        r.diffuseDepth = 0;
    }
    if (has(bitmap) && r.hasMaterial) {
        std::string name = secondToken(line, nameSeparators);
        if (r.inDiffuse) r.diffuseBitmaps[r.currentMaterial] = name;
        r.bitmaps[r.currentMaterial] = std::move(name);
    }
    if (r.inDiffuse) {
        const int32_t balance = braceBalance(line);
        r.diffuseOpened = r.diffuseOpened || balance > 0;
        r.diffuseDepth += balance;
        if (r.diffuseOpened && r.diffuseDepth <= 0) r.inDiffuse = false;
    }
    if (has(materialRef) && mesh && secondInt(line, n, rest)) {
        auto diffuse = r.diffuseBitmaps.find(n);
        auto found = r.bitmaps.find(n);
        const std::string picture = diffuse != r.diffuseBitmaps.end() ? diffuse->second
                                    : found != r.bitmaps.end()       ? found->second
                                                                     : std::string();
        r.refs.push_back({int(r.meshes.size() - 1), n, picture});
    }
    if (!mesh) return;  // the rest belongs to a mesh
    static const AseRecords noRecords;  // the file grew objects between the passes
    const AseRecords& records = r.meshes.size() <= r.records.size() ? r.records[r.meshes.size() - 1] : noRecords;
    if (has(numVertex)) {
        mesh->declaredVertices = declaredCount(r, line, records.vertices);
        mesh->vertices.assign(size_t(mesh->declaredVertices), Vertex());
        mesh->positions.assign(size_t(mesh->declaredVertices) * 3, 0.0f);
        mesh->used.assign(size_t(mesh->declaredVertices), 0);
    }
    if (has(numFaces)) {
        const int32_t count = declaredCount(r, line, records.faces);
        mesh->triangles.assign(size_t(count), Triangle());
        mesh->staticCorners.assign(size_t(count) * 3, Corner());
    }
    if (has(numTVertex)) r.textureVertices.assign(size_t(declaredCount(r, line, records.textureVertices)) * 2, 0.0f);
    if (has(numTVFaces)) r.textureFaces = declaredCount(r, line, records.textureFaces);
    if (has(meshVertex) && secondInt(line, n, rest) && n >= 0 && n < mesh->declaredVertices) {
        float* position = &mesh->positions[size_t(n) * 3];
        for (int c = 0; c < 3; c++)
            if (!scanFloat(rest, position[c], &rest)) break;
    }
    if (has(meshTVert) && secondInt(line, n, rest) && n >= 0 &&
        n < int32_t(r.textureVertices.size() / 2)) {
        float uvw[3] = {0, 0, 0};
        for (float& c : uvw)
            if (!scanFloat(rest, c, &rest)) break;
        r.textureVertices[size_t(n) * 2] = uvw[0];
        r.textureVertices[size_t(n) * 2 + 1] = uvw[1];
    }
    if (has(meshFace) && secondInt(line, n, rest) && n >= 0 &&
        n < int32_t(mesh->triangles.size())) {
        int32_t abc[3];
        const char* p = rest;
        if (matchLiteral(p, " A:") && scanInt(p, abc[0], &p) && matchLiteral(p, " B:") && scanInt(p, abc[1], &p) &&
            matchLiteral(p, " C:") && scanInt(p, abc[2], &p)) {
            bool inside = true;
            for (int32_t corner : abc) inside = inside && corner >= 0 && corner < mesh->declaredVertices;
            if (inside) std::memcpy(mesh->triangles[size_t(n)].corners, abc, sizeof abc);
        }
    }
    if (has(meshTFace) && secondInt(line, n, rest) && n >= 0 &&
        n < int32_t(mesh->triangles.size())) {
        int32_t tv[3];
        const int32_t count = int32_t(r.textureVertices.size() / 2);
        const char* p = rest;
        if (scanInt(p, tv[0], &p) && scanInt(p, tv[1], &p) && scanInt(p, tv[2], &p)) {
            bool inside = true;
            for (int32_t index : tv) inside = inside && index >= 0 && index < count;
            if (inside) resolveTextureFace(*mesh, n, tv, r.textureVertices);
        }
    }
}

// [SECTION] readAse

void Model::readAse(const char* path)
{
    FILE* f = openModelText(path);
    if (!f) return;
    AseReader r;
    if (std::fseek(f, 0, SEEK_END) == 0) r.budget = std::ftell(f) / minimumRecordBytes + 1;
    std::rewind(f);
    r.records = countRecords(f);
    for (const AseRecords& object : r.records)
        r.madeUp.given(int64_t(object.vertices) + object.faces + object.textureVertices + object.textureFaces);

    char line[4096];
    LineTally tally;
    while (readTextLine(f, line, sizeof line, tally)) readAseLine(line, r);
    std::fclose(f);

    logCutLines(path, tally);
    if (r.capped > 0) logLeftOut("counts declared larger than the file can hold, cut", r.capped, path);
    if (r.cutToRecords > 0)
        logLeftOut("counts declared larger than the object's records, cut to them", r.cutToRecords, path);

    allocateMeshArrays(*this, int(r.meshes.size()));
    int32_t dropped = 0;
    for (int m = 0; m < meshCount; m++) {
        AseMesh& mesh = r.meshes[size_t(m)];
        meshes[m].meshPresent = 1;
        // A triangle whose corners lie outside the vertices (faces declared for a mesh without
        // vertices) has no place to be drawn: it is left out with its static corners.
        size_t kept = 0;
        const int32_t vertexTotal = int32_t(mesh.vertices.size());
        for (size_t t = 0; t < mesh.triangles.size(); t++) {
            const int32_t* c = mesh.triangles[t].corners;
            if (c[0] >= vertexTotal || c[1] >= vertexTotal || c[2] >= vertexTotal) {
                dropped++;
                continue;
            }
            if (kept != t) {
                mesh.triangles[kept] = std::move(mesh.triangles[t]);
                for (int k = 0; k < 3; k++) mesh.staticCorners[kept * 3 + k] = mesh.staticCorners[t * 3 + k];
            }
            for (int k = 0; k < 3; k++)
                std::memcpy(mesh.staticCorners[kept * 3 + k].position, &mesh.positions[size_t(c[k]) * 3],
                            sizeof(float) * 3);
            kept++;
        }
        mesh.triangles.resize(kept);
        mesh.staticCorners.resize(kept * 3);
        meshes[m].vertexCount = vertexTotal;
        meshes[m].triangleCount = int32_t(kept);
        meshes[m].vertices = std::move(mesh.vertices);
        meshes[m].positions = std::move(mesh.positions);
        resizeVertices(meshes[m], meshes[m].vertices.size());
        meshes[m].triangles = std::move(mesh.triangles);
        meshes[m].staticCorners = std::move(mesh.staticCorners);
    }
    if (dropped > 0) logLeftOut("triangles without vertices left out", dropped, path);

    for (const MaterialRef& ref : r.refs) {
        if (ref.material < 0 || ref.material >= r.materialLines || ref.bitmap.empty()) continue;
        loadMaterialTextures(*this, ref.bitmap, ref.mesh);
    }
}
