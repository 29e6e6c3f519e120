// The MD5 mesh reader (version 6) and the completion every loaded model goes through.
// readmeshfromfile hands a file to the reader of its format's row (formats.cpp); this reader takes
// MD5 mesh files of version 6 (a header with the skeleton, then one block per mesh) and passes
// version 10 on to md5mesh10.cpp. Every model is then completed:
// bone hierarchy, triangle references, bind pose, face frames (anim/skin.cpp), texture corners,
// the geometry analyzer and edge lists (anim/analyze.cpp), and the animation (md5anim.cpp).
//
// [SECTION] File text
// [SECTION] Header
// [SECTION] Mesh blocks
// [SECTION] Mesh checks
// [SECTION] Completion
// [SECTION] Operations
#include "model/model.h"

#include "anim/animate.h"
#include "base/files.h"
#include "base/log.h"
#include "base/state.h"
#include "base/text.h"
#include "model/formats.h"
#include "scene/scene.h"

#include <algorithm>
#include <cstring>
#include <string>

// [SECTION] File text

namespace {

// The file as the text-mode line reads return it (nextTextLine): "\r\n" read as "\n", a line is
// what one read of up to 4095 characters returns, and the rest of a longer line is not read. Each
// line is kept as the C string the read gives, so the keyword search stops where it would.
struct MeshFileText {
    std::vector<char> text;
    std::vector<size_t> lineStart;
    long bytes = 0;  // size of the file, the cap of every count it declares
    LineTally tally;

    size_t lineCount() const { return lineStart.size(); }
    const char* line(size_t i) const { return text.data() + lineStart[i]; }
};

constexpr size_t maxLineLength = 4095;

void meshFileTextOf(const char* path, const FileBytes& raw, MeshFileText& out)
{
    out.bytes = long(raw.size);
    out.text.clear();
    out.lineStart.clear();
    out.tally = LineTally();
    out.text.reserve(raw.size + raw.size / 16 + 2);
    const char* at = raw.data;
    char line[maxLineLength + 1];
    while (nextTextLine(at, raw.data + raw.size, line, sizeof line, out.tally)) {
        out.lineStart.push_back(out.text.size());
        out.text.insert(out.text.end(), line, line + std::strlen(line) + 1);
    }
    logCutLines(path, out.tally);
}

// Opens the file under path, else once more under the base path (path then names that form).
bool openMeshFile(std::string& path, MeshFileText& text)
{
    FileBytes raw;
    if (!readModelFile(path, raw)) return false;
    meshFileTextOf(path.c_str(), raw, text);
    return true;
}

bool has(const char* line, const char* keyword) { return std::strstr(line, keyword) != nullptr; }

std::string_view secondToken(const char* line, const char* separators = tokenSeparators)
{
    std::string_view tokens[2];
    return splitTokens(line, tokens, 2, separators) == 2 ? tokens[1] : std::string_view();
}

// Smallest text each record needs: a mesh its "mesh 0\n" and "numweights 0\n" lines, a bone
// "bone 0 {\n}\n", and "vert 0 0 0 0 0\n", "tri 0 0 0 0\n", "weight 0 0 0 0 0 0\n". A count the file
// could not hold is refused before anything is allocated.
constexpr int bytesPerMesh = 20;
constexpr int bytesPerBone = 11;
constexpr int bytesPerVert = 15;
constexpr int bytesPerTri = 12;
constexpr int bytesPerWeight = 19;

void logCountRefused(const std::string& path, const char* keyword, int32_t n, const char* outcome)
{
    logText((path + ": " + keyword + " " + std::to_string(n) + " is negative or more than the file can hold; " +
             outcome + "\n").c_str());
}

// The mesh number each line is read under: a line holding "mesh " or "mesh\t" sets it to its second
// token; -1 before the first such line. With it, the lines that can open a mesh or a bone block.
struct MeshNumbers {
    std::vector<int32_t> meshOfLine;
    int32_t meshLines = 0;
    int32_t boneLines = 0;  // lines that start with "bone "
};

MeshNumbers numberLines(const MeshFileText& file)
{
    MeshNumbers numbers;
    numbers.meshOfLine.resize(file.lineCount());
    int32_t current = -1;
    for (size_t i = 0; i < file.lineCount(); i++) {
        const char* line = file.line(i);
        if (has(line, "mesh ") || has(line, "mesh\t")) {
            tokenInt(secondToken(line), current);
            numbers.meshLines++;
        }
        if (std::strncmp(line, "bone ", 5) == 0) numbers.boneLines++;
        numbers.meshOfLine[i] = current;
    }
    return numbers;
}

// [SECTION] Header

// The lines of one bone block, from first to the line that holds "}" (or the end of the file);
// returns the index of the last line it took. A bone number outside the bones stores nothing.
size_t readBoneBlock(Model& model, const MeshFileText& file, size_t first, int32_t b)
{
    Bone* bone = b >= 0 && b < int32_t(model.bones.size()) ? &model.bones[size_t(b)] : nullptr;
    size_t i = first;
    for (; i < file.lineCount(); i++) {
        const char* line = file.line(i);
        if (bone) {
            if (has(line, "name ")) bone->name = textUpTo(std::strstr(line, "name ") + 5, "\"", "\"\t\n");
            if (has(line, "bindpos ")) scanAfterWord(line, "bindpos", bone->bindPosition, 3);
            if (has(line, "bindmat ")) scanAfterWord(line, "bindmat", bone->bindRotation, 9);
            if (has(line, "parent ")) bone->parentName = textUpTo(std::strstr(line, "parent ") + 7, "\"", "\"\t\n");
        }
        if (std::strchr(line, '}')) break;
    }
    return i;
}

// False when the file has neither a "nummeshes" nor a "numbones" line: it holds no MD5 mesh data.
bool readHeader(Model& model, const std::string& path, const MeshFileText& file, const MeshNumbers& numbers,
                MadeUpRecords& madeUp)
{
    madeUp.given(numbers.meshLines + numbers.boneLines);
    bool header = false;
    for (size_t i = 0; i < file.lineCount(); i++) {
        const char* line = file.line(i);
        // "commandline " is ignored.
        if (has(line, "nummeshes ")) {
            header = true;
            int32_t n = model.meshCount;
            tokenInt(secondToken(line), n);
            if (!countFits(n, file.bytes, bytesPerMesh)) {
                logCountRefused(path, "nummeshes", n, "the model has no meshes");
                n = 0;
            }
            allocateMeshArrays(model, heldToRecords(madeUp, path, "nummeshes", n, numbers.meshLines, "mesh lines"));
        }
        if (has(line, "numbones ")) {
            header = true;
            int32_t n = model.boneCount;
            tokenInt(secondToken(line), n);
            if (!countFits(n, file.bytes, bytesPerBone)) {
                logCountRefused(path, "numbones", n, "the model has no bones");
                n = 0;
            }
            n = heldToRecords(madeUp, path, "numbones", n, numbers.boneLines, "bone blocks");
            model.boneCount = n;
            model.bones.assign(size_t(n), Bone());
        }
        if (std::strncmp(line, "bone ", 5) == 0) {
            int32_t b = -1;
            tokenInt(secondToken(line), b);
            i = readBoneBlock(model, file, i + 1, b);
        }
    }
    return header;
}

// [SECTION] Mesh blocks

// For every mesh the lines that its pass over the whole file would handle: those read while the
// current mesh number is that mesh. Handing each mesh its own lines gives the records of one pass
// per mesh in time linear in the file.
std::vector<std::vector<size_t>> linesPerMesh(const MeshNumbers& numbers, int meshCount)
{
    std::vector<std::vector<size_t>> lines(size_t(meshCount > 0 ? meshCount : 0));
    for (size_t i = 0; i < numbers.meshOfLine.size(); i++) {
        const int32_t current = numbers.meshOfLine[i];
        if (current >= 0 && current < meshCount) lines[size_t(current)].push_back(i);
    }
    return lines;
}

}  // namespace

// The search runs once the model is complete (loadModelTextures), on every mesh at once.
void findTextures(Model& model, int m, const std::string& shader) { model.meshes[m].material.diffuse = shader; }

namespace {

// The keywords of a mesh block line, found once per line: the pass reads them, and the record
// lines they mark are what the mesh's declared counts are held to.
enum MeshKeyword : uint8_t {
    shaderLine = 1, numVertsLine = 2, numTrisLine = 4, numWeightsLine = 8, triLine = 16, vertLine = 32,
    weightLine = 64
};

uint8_t meshKeywords(const char* line)
{
    return uint8_t((has(line, "shader ") || has(line, "shader\t") ? shaderLine : 0) |
                   (has(line, "numverts ") ? numVertsLine : 0) | (has(line, "numtris ") ? numTrisLine : 0) |
                   (has(line, "numweights ") ? numWeightsLine : 0) | (has(line, "tri ") ? triLine : 0) |
                   (has(line, "vert ") ? vertLine : 0) | (has(line, "weight ") ? weightLine : 0));
}

// The pass of mesh m over its lines. Records are filled in the order of their lines; lines beyond
// a declared count or before it are ignored. A count the file could not hold refuses the mesh
// before anything is allocated; one that would make up more records than the file may is cut to
// the mesh's record lines.
struct MeshBlockReader {
    Model& model;
    const std::string& path;
    long bytes;
    int m;
    MadeUpRecords& madeUp;
    int32_t vertLines = 0, triLines = 0, weightLines = 0;  // the mesh's record lines of each kind
    int32_t nextVert = 0, nextTri = 0, nextWeight = 0;
    std::string refusal;  // why the mesh is left out; empty while it is sound

    bool readCount(const char* line, const char* keyword, int bytesPerRecord, int32_t records, const char* what,
                   int32_t& count)
    {
        int32_t n = count;
        tokenInt(secondToken(line), n);
        if (countFits(n, bytes, bytesPerRecord)) {
            count = heldToRecords(madeUp, path + ": mesh " + std::to_string(m), keyword, n, records, what);
            return true;
        }
        refusal = std::string(keyword) + " " + std::to_string(n) + " is negative or more than the file can hold";
        return false;
    }

    void handle(const char* line, uint8_t keywords)
    {
        // "commandline " is ignored.
        if (keywords & shaderLine) {
            std::string_view shader = secondToken(line, nameSeparators);
            model.meshes[m].shader = std::string(shader);
            if (!shader.empty()) findTextures(model, m, model.meshes[m].shader);
        }
        if (keywords & numVertsLine) {
            if (!readCount(line, "numverts", bytesPerVert, vertLines, "vert lines", model.meshes[m].vertexCount)) return;
            model.meshes[m].vertices.clear();
            resizeVertices(model.meshes[m], size_t(model.meshes[m].vertexCount));
            nextVert = 0;
        }
        if (keywords & numTrisLine) {
            if (!readCount(line, "numtris", bytesPerTri, triLines, "tri lines", model.meshes[m].triangleCount)) return;
            model.meshes[m].triangles.assign(size_t(model.meshes[m].triangleCount), Triangle());
            nextTri = 0;
        }
        if (keywords & numWeightsLine) {
            if (!readCount(line, "numweights", bytesPerWeight, weightLines, "weight lines", model.meshes[m].weightCount))
                return;
            model.meshes[m].weights.assign(size_t(model.meshes[m].weightCount), Weight());
            nextWeight = 0;
            model.meshes[m].meshPresent = 1;
        }
        std::string_view tokens[7];
        if ((keywords & triLine) && nextTri < int32_t(model.meshes[m].triangles.size())) {
            int n = splitTokens(line, tokens, 5);
            Triangle& t = model.meshes[m].triangles[size_t(nextTri++)];
            for (int c = 0; c < 3 && 2 + c < n; c++) tokenInt(tokens[2 + c], t.corners[c]);
        }
        if ((keywords & vertLine) && nextVert < int32_t(model.meshes[m].vertices.size())) {
            int n = splitTokens(line, tokens, 6);
            Vertex& v = model.meshes[m].vertices[size_t(nextVert++)];
            float fileV = 0;
            if (n > 2) tokenFloat(tokens[2], v.u);
            if (n > 3) tokenFloat(tokens[3], fileV);
            v.v = 1 - fileV;
            if (n > 4) tokenInt(tokens[4], v.firstWeight);
            if (n > 5) tokenInt(tokens[5], v.weightCount);
        }
        if ((keywords & weightLine) && nextWeight < int32_t(model.meshes[m].weights.size())) {
            int n = splitTokens(line, tokens, 7);
            Weight& w = model.meshes[m].weights[size_t(nextWeight++)];
            if (n > 2) tokenInt(tokens[2], w.bone);
            if (n > 3) tokenFloat(tokens[3], w.bias);
            for (int k = 0; k < 3 && 4 + k < n; k++) tokenFloat(tokens[4 + k], w.offset[k]);
        }
    }
};

// [SECTION] Mesh checks

}  // namespace

// Indices are stored as read and later stages index with them, so a mesh whose indices leave their
// arrays is left out as a whole: the reason, or empty when every index is inside.
std::string findBadIndex(const Model& model, int m)
{
    auto text = [](auto... parts) { return (std::string() + ... + std::string(parts)); };
    auto num = [](long long n) { return std::to_string(n); };
    const std::vector<Vertex>& vertices = model.meshes[m].vertices;
    const std::vector<Triangle>& triangles = model.meshes[m].triangles;
    const std::vector<Weight>& weights = model.meshes[m].weights;
    int32_t vertexCount = model.meshes[m].vertexCount;
    if (int32_t(vertices.size()) < vertexCount || int32_t(triangles.size()) != model.meshes[m].triangleCount ||
        int32_t(weights.size()) != model.meshes[m].weightCount)
        return "its counts do not match its records";
    for (size_t t = 0; t < triangles.size(); t++)
        for (int c = 0; c < 3; c++) {
            int32_t v = triangles[t].corners[c];
            if (v < 0 || v >= vertexCount)
                return text("triangle ", num(long(t)), " uses vertex ", num(v), ", but the mesh has ", num(vertexCount),
                            " vertices");
        }
    bool skinned = model.boneCount > 0;
    if (!skinned) {
        if (model.meshes[m].staticCorners.size() != triangles.size() * 3)
            return text("it has ", num(long(triangles.size())), " triangles but ",
                        num(long(model.meshes[m].staticCorners.size())), " triangle corners");
        return {};
    }
    for (int32_t i = 0; i < vertexCount; i++) {
        const Vertex& v = vertices[size_t(i)];
        if (v.weightCount < 0)
            return text("vertex ", num(i), " has weight count ", num(v.weightCount));
        long long last = (long long)v.firstWeight + v.weightCount;
        if (v.weightCount > 0 && (v.firstWeight < 0 || last > (long long)weights.size()))
            return text("vertex ", num(i), " uses weights ", num(v.firstWeight), " to ", num(last - 1),
                        ", but the mesh has ", num(long(weights.size())), " weights");
    }
    for (size_t w = 0; w < weights.size(); w++)
        if (weights[w].bone < 0 || weights[w].bone >= model.boneCount)
            return text("weight ", num(long(w)), " uses bone ", num(weights[w].bone), ", but the model has ",
                        num(model.boneCount), " bones");
    return {};
}

void leaveOut(Model& model, const std::string& path, int m, const std::string& reason)
{
    logText((path + ": mesh " + std::to_string(m) + " left out: " + reason + "\n").c_str());
    model.meshes[m].vertexCount = model.meshes[m].triangleCount = model.meshes[m].weightCount = 0;
    resizeVertices(model.meshes[m], 0);
    model.meshes[m].triangles.clear();
    model.meshes[m].weights.clear();
    model.meshes[m].staticCorners.clear();
    model.meshes[m].meshPresent = 0;
}

namespace {

// Mesh m of an MD5 file after its pass: 1 when it is sound, 0 when it was left out.
int finishMeshBlock(Model& model, const std::string& path, int m, const std::string& refusal)
{
    std::string reason = refusal;
    if (reason.empty() && model.boneCount == 0 && model.meshes[m].triangleCount > 0)
        reason = "the file has no bones to skin it";
    if (reason.empty()) reason = findBadIndex(model, m);
    if (reason.empty()) return 1;
    leaveOut(model, path, m, reason);
    return 0;
}

int readMeshBlock(Model& model, const std::string& path, const MeshFileText& file, const std::vector<size_t>& lines,
                  int m, MadeUpRecords& madeUp)
{
    MeshBlockReader reader{model, path, file.bytes, m, madeUp, 0, 0, 0, 0, 0, 0, {}};
    std::vector<uint8_t> keywords(lines.size());
    for (size_t k = 0; k < lines.size(); k++) {
        keywords[k] = meshKeywords(file.line(lines[k]));
        reader.vertLines += (keywords[k] & vertLine) != 0;
        reader.triLines += (keywords[k] & triLine) != 0;
        reader.weightLines += (keywords[k] & weightLine) != 0;
    }
    madeUp.given(int64_t(reader.vertLines) + reader.triLines + reader.weightLines);
    for (size_t k = 0; k < lines.size(); k++) {
        reader.handle(file.line(lines[k]), keywords[k]);
        if (!reader.refusal.empty()) break;
    }
    return finishMeshBlock(model, path, m, reader.refusal);
}

// [SECTION] Completion

void resolveBoneParents(Model& model)
{
    for (Bone& bone : model.bones) {
        if (bone.parentName.empty()) continue;
        for (size_t j = 0; j < model.bones.size(); j++) {
            const std::string& name = model.bones[j].name;
            if (!name.empty() && std::strncmp(name.c_str(), bone.parentName.c_str(), 500) == 0) {
                bone.parent = int32_t(j);
                break;
            }
        }
    }
}

// The bind-pose face frame and handedness of every triangle of mesh m.
void computeFaceFrames(Model& model, int m)
{
    bool skinned = model.boneCount > 0;
    if (skinned) skinVertices(model, m);
    std::vector<Triangle>& triangles = model.meshes[m].triangles;
    for (size_t t = 0; t < triangles.size(); t++) {
        Triangle& tri = triangles[t];
        const float* p[3];
        float s[3], st[3];
        for (int c = 0; c < 3; c++) {
            if (skinned) {
                const Vertex& v = model.meshes[m].vertices[size_t(tri.corners[c])];
                p[c] = &model.meshes[m].positions[3 * size_t(tri.corners[c])];
                s[c] = v.u;
                st[c] = -v.v;
            } else {
                const Corner& corner = model.meshes[m].staticCorners[t * 3 + size_t(c)];
                p[c] = corner.position;
                s[c] = corner.u;
                st[c] = -corner.v;
            }
        }
        faceFrame(tri, p[0], p[1], p[2], s, st, !skinned);
        updateHandedness(tri);
    }
}

void copyTextureCorners(Model& model, int m)
{
    const std::vector<Triangle>& triangles = model.meshes[m].triangles;
    std::vector<int32_t>& corners = model.meshes[m].textureCorners;
    corners.resize(triangles.size() * 3);
    for (size_t t = 0; t < triangles.size(); t++)
        for (int c = 0; c < 3; c++) corners[t * 3 + size_t(c)] = triangles[t].corners[c];
}

void completeModel(Model& model, const std::string& path)
{
    // The static readers build their meshes themselves; they pass the same index checks here.
    if (model.boneCount == 0)
        for (int m = 0; m < model.meshCount; m++) {
            std::string reason = findBadIndex(model, m);
            if (!reason.empty()) leaveOut(model, path, m, reason);
        }

    resolveBoneParents(model);
    for (int m = 0; m < model.meshCount; m++) model.buildTriangleRefs(m);
    for (Bone& bone : model.bones) {
        std::memcpy(bone.position, bone.bindPosition, sizeof bone.position);
        std::memcpy(bone.rotation, bone.bindRotation, sizeof bone.rotation);
    }
    for (int m = 0; m < model.meshCount; m++) computeFaceFrames(model, m);
    for (int m = 0; m < model.meshCount; m++) copyTextureCorners(model, m);
    for (int m = 0; m < model.meshCount; m++) {
        model.meshes[m].totalVertexCount = model.meshes[m].vertexCount;
        model.meshes[m].cloneCount = 0;
    }
    loadProgress.percent = 60;
    for (int m = 0; m < model.meshCount; m++) {
        loadProgress.percent = 60 + 35 * m / model.meshCount;
        model.analyzeMeshGeometry(m);
        char line[96];
        std::snprintf(line, sizeof line, "mesh %i: verts: %i clones: %i\n", m, model.meshes[m].vertexCount,
                      model.meshes[m].cloneCount);
        logText(line);
    }
    model.buildEdgeLists();
}

// The version 6 file: the header, then one pass of readMeshDetails per mesh, each on the lines that
// pass would handle.
bool readMd5Mesh6(Model& model, std::string& path)
{
    MeshFileText file;
    if (!openMeshFile(path, file)) return false;
    model.format = "md5v6";
    const MeshNumbers numbers = numberLines(file);
    MadeUpRecords madeUp;
    if (!readHeader(model, path, file, numbers, madeUp))
        logText((path + ": no MD5 mesh data (neither a nummeshes nor a numbones line)\n").c_str());
    std::vector<std::vector<size_t>> lines = linesPerMesh(numbers, model.meshCount);
    for (int m = 0; m < model.meshCount; m++) {
        loadProgress.percent = 10 + 40 * m / model.meshCount;
        int ok = readMeshBlock(model, path, file, lines[size_t(m)], m, madeUp);
        logText(ok ? "reading mesh details successful, meshnumber " : "reading mesh details failed, meshnumber ");
        logInt(m);
        logText("\n");
    }
    loadModelTextures(model, path);
    return true;
}

}  // namespace

bool readMd5Mesh(Model& model, std::string& path)
{
    static const char* const v10Keywords[] = {"numJoints", "numMeshes", nullptr};
    const int version = peekMd5Version(path, v10Keywords);
    if (version == 10) return readMd5Mesh10(model, path);
    if (version == 6 || version == -1) return readMd5Mesh6(model, path);
    logUnsupportedVersion(path, version);
    return false;
}

// [SECTION] Operations

std::string withBasePath(const char* name)
{
    if (!name) name = "";
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    for (const char* word : {"base", "BASE", "Base"}) {
        // Only a whole path component counts: "base_light" or "baseball" is a name of its own.
        for (const char* at = std::strstr(name, word); at; at = std::strstr(at + 1, word)) {
            if ((at != name && !separator(at[-1])) || (at[4] && !separator(at[4]))) continue;
            // The part after the word and its separator.
            return scene.basePath + (at[4] ? at + 5 : at + 4);
        }
    }
    return scene.basePath + name;
}

int Model::readMeshDetails(const char* path, int m)
{
    if (!path || m < 0 || m >= meshCount) return 0;
    std::string opened = path;
    MeshFileText file;
    if (!openMeshFile(opened, file)) return 0;
    std::vector<std::vector<size_t>> lines = linesPerMesh(numberLines(file), meshCount);
    MadeUpRecords madeUp;
    return readMeshBlock(*this, opened, file, lines[size_t(m)], m, madeUp);
}

void Model::readmeshfromfile(const char* path, const char* animPath)
{
    if (!path) return;
    // Callers empty a model before loading into it; one that still holds data is emptied here
    // rather than mixed with the new file.
    if (meshCount > 0 || !bones.empty() || animation) destroy();

    logText("readmeshfromfile starting, opening file: ");
    logText(path);
    logText("\n");

    const ModelFormat* format = formatOf(path);
    if (!format || !format->readMesh) {
        logText((std::string(path) + ": not loaded: the name ends in none of the model formats' extensions (" +
                 formatExtensions(true) + ")\n").c_str());
        return;
    }
    std::string opened = path;
    loadProgress.percent = 0;
    if (!format->readMesh(*this, opened)) return;

    loadProgress.percent = 50;
    completeModel(*this, opened);
    // The reasons were logged where they arose; this line says the load gave nothing to draw.
    if (std::none_of(meshes.begin(), meshes.end(), [](const Mesh& mesh) { return mesh.meshPresent; }))
        logText((opened + ": no mesh loaded\n").c_str());
    loadProgress.percent = 95;
    fileName = opened;
    bindAnimation(animPath);
    loadProgress.percent = 100;
}
