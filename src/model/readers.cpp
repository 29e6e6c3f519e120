// What every reader shares: the mesh checks and leaving a mesh out, the picture a mesh names, and
// the text blocks and left-out counts of the OBJ and ASE readers.
#include "model/readers.h"

#include "base/files.h"
#include "base/log.h"
#include "model/model.h"

#include <cstring>

FILE* openModelText(const char* path)
{
    FILE* f = openFile(path, "rb");
    if (f) return f;
    logText("cannot open file: ");
    logText(path);
    logText("\n");
    return nullptr;
}

bool TextBlocks::nextBlock(const char*& text, size_t& size, size_t& available)
{
    for (;;) {
        std::memmove(buffer.data(), buffer.data() + next, kept);
        size_t filled = kept;
        while (!ended && filled < buffer.size()) {
            const size_t n = std::fread(buffer.data() + filled, 1, buffer.size() - filled, file);
            if (n == 0) ended = true;
            filled += n;
        }
        if (filled == 0) return false;
        const char* start = buffer.data();
        if (skipping) {
            const char* newline = static_cast<const char*>(std::memchr(start, '\n', filled));
            if (!newline) {
                kept = next = 0;
                if (ended) return false;
                continue;
            }
            skipping = false;
            start = newline + 1;
        }
        const size_t from = size_t(start - buffer.data());
        if (from == filled) {
            kept = next = 0;
            if (ended) return false;
            continue;
        }
        size_t stop = filled;
        if (!ended) {
            const char* last = static_cast<const char*>(memrchr(start, '\n', filled - from));
            if (last) {
                stop = size_t(last - buffer.data()) + 1;
            } else if (lines) {
                skipping = true;  // one line longer than the block
            } else {
                stop = filled > from + keywordBytes ? filled - keywordBytes : filled;
            }
        }
        next = stop;
        kept = filled - stop;
        if (stop == from) continue;
        text = start;
        size = stop - from;
        available = filled - from;
        return true;
    }
}

void logLeftOut(const char* what, int count, const char* path)
{
    logText(what);
    logText(": ");
    logInt(count);
    logText("in ");
    logText(path);
    logText("\n");
}

// The search runs once the reader is done (loadModelTextures), on every mesh at once.
void findTextures(Model& model, int m, const std::string& name) { model.meshes[m].material.diffuse = name; }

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
