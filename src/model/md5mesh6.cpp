// The MD5 mesh reader, version 6: a header with the skeleton, then one block per mesh, read from
// the file's bytes into the bones and meshes of a model. The table of formats (formats.cpp) hands
// version 10 files to md5mesh10.cpp instead; the load completes the model.
//
// [SECTION] File text
// [SECTION] Header
// [SECTION] Mesh blocks
// [SECTION] Mesh checks
#include "model/model.h"

#include "base/files.h"
#include "base/log.h"
#include "base/state.h"
#include "base/text.h"
#include "model/readers.h"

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

bool has(const char* line, const char* keyword) { return std::strstr(line, keyword) != nullptr; }

std::string_view secondTokenView(const char* line, const char* separators = tokenSeparators)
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
            tokenInt(secondTokenView(line), current);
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
            tokenInt(secondTokenView(line), n);
            if (!countFits(n, file.bytes, bytesPerMesh)) {
                logCountRefused(path, "nummeshes", n, "the model has no meshes");
                n = 0;
            }
            allocateMeshArrays(model, heldToRecords(madeUp, path, "nummeshes", n, numbers.meshLines, "mesh lines"));
        }
        if (has(line, "numbones ")) {
            header = true;
            int32_t n = model.boneCount;
            tokenInt(secondTokenView(line), n);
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
            tokenInt(secondTokenView(line), b);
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
        tokenInt(secondTokenView(line), n);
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
            std::string_view shader = secondTokenView(line, nameSeparators);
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

}  // namespace

// The version 6 file: the header, then one pass per mesh, each on the lines that pass would handle.
bool readMd5Mesh6(Model& model, const ReaderInput& input)
{
    const std::string& path = input.path;
    MeshFileText file;
    meshFileTextOf(path.c_str(), *input.bytes, file);
    input.bytes->clear();  // the lines hold the text now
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
    return true;
}
