// ASE reader: ASCII scene export files read into a static model, one mesh per geometry object,
// with positions, texture coordinates, triangles and the diffuse bitmap of the object's material.
// The file is read whole; a quick pass over its bytes counts each object's records, then its lines
// are read in runs on the worker pool and handled in file order, so the model is the one a single
// pass gives, however the file is cut. The load completes the model afterwards.
//
// Indices outside their declared counts are ignored (real files declare fewer vertices than they
// list), declared counts are capped by what the file can hold and by the object's records of their
// kind, and no triangle is handed on whose corners lie outside its mesh's vertices.
//
// Index: [SECTION] keywords  [SECTION] reader state  [SECTION] line handling  [SECTION] readAse
#include "model/model.h"

#include "base/files.h"
#include "base/log.h"
#include "base/pool.h"
#include "model/readers.h"

#include <algorithm>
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
    const char* otherBlank = nullptr;
    for (const char* p = std::strchr(line, keyword[0]); p; p = std::strchr(p + 1, keyword[0])) {
        if (std::strncmp(p, keyword, length - 1) != 0) continue;
        const char end = p[length - 1];
        if (end == keyword[length - 1]) return p;
        if (endsInBlank && !otherBlank && isBlank(end) && end != '\n') otherBlank = p;
    }
    return otherBlank;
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
// "*" and holds no blank, so it is found exactly where the text from a "*" up to the next blank
// equals it and that blank is not the line feed (which ends the line, not a keyword).
uint32_t findKeywords(const char* line)
{
    static size_t lengths[keywordCount];
    if (!lengths[0])
        for (int k = 0; k < keywordCount; k++) lengths[k] = std::strlen(aseKeywords[k]) - 1;
    uint32_t found = 0;
    for (const char* star = std::strchr(line, '*'); star; star = std::strchr(star + 1, '*')) {
        const char* end = star;
        while (*end && !isBlank(*end)) end++;
        if (!*end) break;
        if (*end == '\n') continue;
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

// What one line holds for the reader (readAseLine), and the lines of one run.
struct AseLine {
    uint32_t keywords = 0;         // findKeywords
    int32_t braces = 0;            // braceBalance
    bool hasSecond = false;        // the second token reads as a number ("%i")
    int32_t second = 0;
    int32_t floatCount = 0;        // "%f %f %f" after the second token: how many read
    float floats[3] = {};
    bool hasCorners = false;       // " A: %i B: %i C: %i" after the second token
    int32_t corners[3] = {};
    bool hasTextureCorners = false;  // " %i %i %i" after the second token
    int32_t textureCorners[3] = {};
    int32_t bitmap = -1;           // the second token as a name, in AseRun::names
};

struct AseRun {
    std::vector<AseLine> lines;    // the lines with keywords or braces
    std::vector<std::string> names;
    LineTally tally;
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
static int32_t declaredCount(AseReader& r, const AseLine& line, int32_t records)
{
    int32_t n = line.second;
    if (!line.hasSecond || n < 0) return 0;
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
// keyword followed by a blank other than the line feed, from one "*GEOMOBJECT " to the next.
// Occurrences, not lines, are counted, so the count is never below the records the reading pass
// takes (which is all the caps need), and the pass costs little beside the reading one. No
// occurrence holds a line feed, so the runs of lines are counted apart: what a run holds before its
// first object belongs to the last object of the runs before it.
struct RunRecords {
    AseRecords beforeFirstObject;
    std::vector<AseRecords> objects;
};

// Occurrences that start in text[0, size), with `available` bytes readable from text (a keyword at
// the end of a block may go on into the bytes kept for the next one).
static void countRecords(const char* text, size_t size, size_t available, RunRecords& out)
{
    AseRecords* object = &out.beforeFirstObject;
    for (const char* star = text; (star = static_cast<const char*>(std::memchr(star, '*', size_t(text + size - star))));
         star++) {
        const size_t left = size_t(text + available - star);
        auto is = [&](std::string_view keyword) {
            return left > keyword.size() && std::string_view(star, keyword.size()) == keyword &&
                   isBlank(star[keyword.size()]) && star[keyword.size()] != '\n';
        };
        if (left < 2) break;
        if (star[1] == 'G' && is("*GEOMOBJECT")) {
            object = &out.objects.emplace_back();
        } else if (star[1] == 'M') {
            if (is("*MESH_VERTEX")) object->vertices++;
            else if (is("*MESH_FACE")) object->faces++;
            else if (is("*MESH_TVERT")) object->textureVertices++;
            else if (is("*MESH_TFACE")) object->textureFaces++;
        }
    }
}

// Adds the records of one block's runs to those of the blocks before it.
static void addRecords(std::vector<AseRecords>& records, const std::vector<RunRecords>& runs)
{
    for (const RunRecords& run : runs) {
        if (!records.empty()) {
            AseRecords& last = records.back();
            last.vertices += run.beforeFirstObject.vertices;
            last.faces += run.beforeFirstObject.faces;
            last.textureVertices += run.beforeFirstObject.textureVertices;
            last.textureFaces += run.beforeFirstObject.textureFaces;
        }
        records.insert(records.end(), run.objects.begin(), run.objects.end());
    }
}

// The records of every object, counted over the whole file before it is read, a block at a time
// in runs on the pool.
static std::vector<AseRecords> countRecords(FILE* f, const ReaderOptions& options)
{
    std::vector<AseRecords> records;
    TextBlocks blocks(f, false, blockBytes(options, 8, fileSize(f)));
    const char* text;
    size_t size, available;
    while (blocks.nextBlock(text, size, available)) {
        const std::vector<size_t> starts = lineRuns(text, size, options.runBytes);
        std::vector<RunRecords> runs(starts.size() - 1);
        auto count = [&](int begin, int end) {
            for (int r = begin; r < end; r++)
                countRecords(text + starts[size_t(r)], starts[size_t(r) + 1] - starts[size_t(r)],
                             available - starts[size_t(r)], runs[size_t(r)]);
        };
        if (runs.size() == 1) count(0, 1);
        else parallelFor(int(runs.size()), 1, count);
        addRecords(records, runs);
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

// The line's keywords and everything the reader may take from it, read from its text alone: the
// runs of lines are read apart on the worker pool, and what of each line counts (which depends on
// the lines before it) is decided afterwards in file order.
static void readAseLine(const char* line, AseRun& run)
{
    AseLine l;
    l.keywords = findKeywords(line);
    if (std::strchr(line, '{') || std::strchr(line, '}')) l.braces = braceBalance(line);
    if (!l.keywords && !l.braces) return;  // only braces count in a line without keywords
    auto has = [&l](AseKeyword k) { return (l.keywords >> k) & 1; };
    const char* rest;
    l.hasSecond = secondInt(line, l.second, rest);
    if (has(meshVertex) || has(meshTVert)) {
        const char* p = rest;
        while (l.floatCount < 3 && scanFloat(p, l.floats[l.floatCount], &p)) l.floatCount++;
    }
    if (has(meshFace)) {
        int32_t* abc = l.corners;
        const char* p = rest;
        l.hasCorners = matchLiteral(p, " A:") && scanInt(p, abc[0], &p) && matchLiteral(p, " B:") &&
                       scanInt(p, abc[1], &p) && matchLiteral(p, " C:") && scanInt(p, abc[2], &p);
    }
    if (has(meshTFace)) {
        int32_t* tv = l.textureCorners;
        const char* p = rest;
        l.hasTextureCorners = scanInt(p, tv[0], &p) && scanInt(p, tv[1], &p) && scanInt(p, tv[2], &p);
    }
    if (has(bitmap)) {
        l.bitmap = int32_t(run.names.size());
        run.names.push_back(secondToken(line, blankNameSeparators));
    }
    run.lines.push_back(l);
}

static void readAseRun(const char* at, const char* end, AseRun& run)
{
    run.lines.clear();
    run.names.clear();
    run.tally = LineTally();
    char line[4096];
    while (nextTextLine(at, end, line, sizeof line, run.tally)) readAseLine(line, run);
}

// One line in file order, on the reader's state.
static void handleAseLine(const AseLine& l, const std::vector<std::string>& names, AseReader& r)
{
    const uint32_t found = l.keywords;
    if (!found && !r.inDiffuse) return;  // inside a diffuse map every line's braces count
    auto has = [found](AseKeyword k) { return (found >> k) & 1; };
    AseMesh* mesh = r.meshes.empty() ? nullptr : &r.meshes.back();
    const int32_t n = l.second;

    if (has(geomObject)) {
        r.meshes.emplace_back();
        mesh = &r.meshes.back();
    }
    if (has(material)) {
        r.materialLines++;
        r.inDiffuse = false;
        if (l.hasSecond) {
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
        std::string name = names[size_t(l.bitmap)];
        if (r.inDiffuse) r.diffuseBitmaps[r.currentMaterial] = name;
        r.bitmaps[r.currentMaterial] = std::move(name);
    }
    if (r.inDiffuse) {
        r.diffuseOpened = r.diffuseOpened || l.braces > 0;
        r.diffuseDepth += l.braces;
        if (r.diffuseOpened && r.diffuseDepth <= 0) r.inDiffuse = false;
    }
    if (has(materialRef) && mesh && l.hasSecond) {
        auto diffuse = r.diffuseBitmaps.find(n);
        auto found = r.bitmaps.find(n);
        const std::string picture = diffuse != r.diffuseBitmaps.end() ? diffuse->second
                                    : found != r.bitmaps.end()       ? found->second
                                                                     : std::string();
        r.refs.push_back({int(r.meshes.size() - 1), n, picture});
    }
    if (!mesh) return;  // the rest belongs to a mesh
    static const AseRecords noRecords;  // not met: the count sees every object the reading does
    const AseRecords& records = r.meshes.size() <= r.records.size() ? r.records[r.meshes.size() - 1] : noRecords;
    if (has(numVertex)) {
        mesh->declaredVertices = declaredCount(r, l, records.vertices);
        mesh->vertices.assign(size_t(mesh->declaredVertices), Vertex());
        mesh->positions.assign(size_t(mesh->declaredVertices) * 3, 0.0f);
        mesh->used.assign(size_t(mesh->declaredVertices), 0);
    }
    if (has(numFaces)) {
        const int32_t count = declaredCount(r, l, records.faces);
        mesh->triangles.assign(size_t(count), Triangle());
        mesh->staticCorners.assign(size_t(count) * 3, Corner());
    }
    if (has(numTVertex)) r.textureVertices.assign(size_t(declaredCount(r, l, records.textureVertices)) * 2, 0.0f);
    if (has(numTVFaces)) r.textureFaces = declaredCount(r, l, records.textureFaces);
    if (has(meshVertex) && l.hasSecond && n >= 0 && n < mesh->declaredVertices) {
        float* position = &mesh->positions[size_t(n) * 3];
        for (int c = 0; c < l.floatCount; c++) position[c] = l.floats[c];
    }
    if (has(meshTVert) && l.hasSecond && n >= 0 && n < int32_t(r.textureVertices.size() / 2)) {
        float uvw[3] = {0, 0, 0};
        for (int c = 0; c < l.floatCount; c++) uvw[c] = l.floats[c];
        r.textureVertices[size_t(n) * 2] = uvw[0];
        r.textureVertices[size_t(n) * 2 + 1] = uvw[1];
    }
    if (has(meshFace) && l.hasSecond && n >= 0 && n < int32_t(mesh->triangles.size()) && l.hasCorners) {
        bool inside = true;
        for (int32_t corner : l.corners) inside = inside && corner >= 0 && corner < mesh->declaredVertices;
        if (inside) std::memcpy(mesh->triangles[size_t(n)].corners, l.corners, sizeof l.corners);
    }
    if (has(meshTFace) && l.hasSecond && n >= 0 && n < int32_t(mesh->triangles.size()) && l.hasTextureCorners) {
        const int32_t count = int32_t(r.textureVertices.size() / 2);
        bool inside = true;
        for (int32_t index : l.textureCorners) inside = inside && index >= 0 && index < count;
        if (inside) resolveTextureFace(*mesh, n, l.textureCorners, r.textureVertices);
    }
}

// [SECTION] readAse

bool readAse(Model& model, const ReaderInput& input)
{
    const char* path = input.path.c_str();
    FILE* f = openModelText(path);
    if (!f) return false;
    model.format = "ase";
    AseReader r;
    const long bytes = fileSize(f);
    r.budget = bytes / minimumRecordBytes + 1;
    r.records = countRecords(f, input.options);
    for (const AseRecords& object : r.records)
        r.madeUp.given(int64_t(object.vertices) + object.faces + object.textureVertices + object.textureFaces);

    // A block of eight runs at a time: its lines are read on the pool, then handled in order, so
    // that neither the lines read nor the text held grow with the file.
    TextBlocks blocks(f, true, blockBytes(input.options, 8, bytes));
    std::vector<AseRun> runs;
    LineTally tally;
    const char* text;
    size_t size, available;
    while (blocks.nextBlock(text, size, available)) {
        const std::vector<size_t> starts = lineRuns(text, size, input.options.runBytes);
        const int count = int(starts.size()) - 1;
        if (runs.size() < size_t(count)) runs.resize(size_t(count));
        auto read = [&](int begin, int end) {
            for (int k = begin; k < end; k++) readAseRun(text + starts[size_t(k)], text + starts[size_t(k) + 1], runs[size_t(k)]);
        };
        if (count == 1) read(0, 1);
        else parallelFor(count, 1, read);
        for (int k = 0; k < count; k++) {
            for (const AseLine& line : runs[size_t(k)].lines) handleAseLine(line, runs[size_t(k)].names, r);
            addTally(tally, runs[size_t(k)].tally);
        }
    }
    std::fclose(f);
    std::vector<AseRun>().swap(runs);

    logCutLines(path, tally);
    if (r.capped > 0) logLeftOut("counts declared larger than the file can hold, cut", r.capped, path);
    if (r.cutToRecords > 0)
        logLeftOut("counts declared larger than the object's records, cut to them", r.cutToRecords, path);

    allocateMeshArrays(model, int(r.meshes.size()));
    int32_t dropped = 0;
    for (int m = 0; m < model.meshCount; m++) {
        AseMesh& mesh = r.meshes[size_t(m)];
        model.meshes[m].meshPresent = 1;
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
        model.meshes[m].vertexCount = vertexTotal;
        model.meshes[m].triangleCount = int32_t(kept);
        model.meshes[m].vertices = std::move(mesh.vertices);
        model.meshes[m].positions = std::move(mesh.positions);
        resizeVertices(model.meshes[m], model.meshes[m].vertices.size());
        model.meshes[m].triangles = std::move(mesh.triangles);
        model.meshes[m].staticCorners = std::move(mesh.staticCorners);
    }
    if (dropped > 0) logLeftOut("triangles without vertices left out", dropped, path);

    for (const MaterialRef& ref : r.refs) {
        if (ref.material < 0 || ref.material >= r.materialLines || ref.bitmap.empty()) continue;
        findTextures(model, ref.mesh, ref.bitmap);
    }
    return true;
}
