// The load of a model from its files: the dispatch over the table of formats, the completion every
// format goes through, and the animation's lookup and binding.
//
// [SECTION] Completion
// [SECTION] Model
// [SECTION] Animation
#include "load/load.h"

#include "base/files.h"
#include "base/log.h"
#include "base/state.h"
#include "model/analyze.h"
#include "model/formats.h"
#include "model/model.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

// [SECTION] Completion

namespace {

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
    if (skinned) model.skinVertices(m);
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
    for (int m = 0; m < model.meshCount; m++) buildTriangleRefs(model, m);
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
        analyzeMeshGeometry(model, m);
        char line[96];
        std::snprintf(line, sizeof line, "mesh %i: verts: %i clones: %i\n", m, model.meshes[m].vertexCount,
                      model.meshes[m].cloneCount);
        logText(line);
    }
    buildEdgeLists(model);
}

}  // namespace

// [SECTION] Model

bool loadModel(Model& model, const LoadContext& context, const std::string& path, const std::string& animPath)
{
    // Callers empty a model before loading into it; one that still holds data is emptied here
    // rather than mixed with the new file.
    if (model.meshCount > 0 || !model.bones.empty() || model.animation) model.destroy();

    logText("readmeshfromfile starting, opening file: ");
    logText(path.c_str());
    logText("\n");

    const ModelFormat* format = formatOf(path);
    if (!format || !format->readMesh) {
        logText((path + ": not loaded: the name ends in none of the model formats' extensions (" +
                 formatExtensions(true) + ")\n").c_str());
        return false;
    }
    std::string opened = path;
    loadProgress.percent = 0;
    if (!format->readMesh(model, opened)) return false;

    loadProgress.percent = 50;
    completeModel(model, opened);
    // The reasons were logged where they arose; this line says the load gave nothing to draw.
    const bool drawable =
        std::any_of(model.meshes.begin(), model.meshes.end(), [](const Mesh& mesh) { return mesh.meshPresent; });
    if (!drawable) logText((opened + ": no mesh loaded\n").c_str());
    loadProgress.percent = 95;
    model.fileName = opened;
    bindAnimation(model, context, animPath);
    loadProgress.percent = 100;
    return drawable;
}

// [SECTION] Animation

Animation* loadAnimation(const LoadContext& context, const std::string& path)
{
    const ModelFormat* format = formatOf(path);
    if (!format || !format->readAnim) {
        logText((path + ": not loaded: the name ends in none of the animation formats' extensions (" +
                 formatExtensions(false) + ")\n").c_str());
        return nullptr;
    }
    std::string file, selector;
    splitAnimSelector(path, file, selector);
    Animation* a = readAnimation(path.c_str());
    // A file that is there but was not read (a version this build does not read) is not looked
    // for under the base path.
    std::error_code error;
    const bool there = std::filesystem::is_regular_file(resolvePath(file.c_str()), error);
    if (!a && !there) a = readAnimation((withBasePath(file.c_str()) + (selector.empty() ? "" : ":" + selector)).c_str());
    if (!a && !there) {
        logText("couldn\u00b4t find animation file ");
        logText(path.c_str());
        logText("\n");
    }
    return a;
}

bool bindAnimation(Model& model, const LoadContext& context, const std::string& path)
{
    model.unbindAnimation();  // nothing to release when the caller did so already
    if (path.empty()) return false;
    model.animation = loadAnimation(context, path);
    if (model.animation) model.bindChannels();
    // A frame-based animation for another skeleton would pose the wrong bones: it is not kept (the
    // binding logged the first difference).
    if (model.animation && model.animation->frames.frameCount > 0 && !model.animation->frames.bound)
        model.unbindAnimation();
    return model.animation != nullptr;
}

bool loadCameraAnimation(Model& model, const LoadContext& context, const std::string& path)
{
    model.unbindAnimation();
    model.bindCameraAnimation(path.empty() ? nullptr : loadAnimation(context, path));
    return model.animation != nullptr;
}
