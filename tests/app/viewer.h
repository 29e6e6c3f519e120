// Small viewer states for the shell's GL tests: a headless context with the real start-up run on
// a scene file written for the case, models filled directly (one static quad mesh per model), and
// pixel look-ups in the read-back frame.
#pragma once

#include "../fresh_state.h"
#include "app/shell.h"
#include "base/state.h"
#include "model/model.h"
#include "platform/headless.h"
#include "render/glcaps.h"
#include "scene/scene.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace viewer {

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline const bool freshStateInstalled = resetBeforeEveryTest(resetGfxState);

// CTest runs every test as a process of its own, side by side: each works in a folder of its own
// so that their scene files and logs never meet.
inline void enterTestFolder()
{
    static std::string home = std::filesystem::current_path().string();
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = home + "/" + info->test_suite_name() + "." + info->name();
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
}

// The real start-up on "scene.txt" with the given text, in the test's own folder.
inline bool startWithScene(int width, int height, const std::string& sceneText)
{
    resetGfxState();
    enterTestFolder();
    writeFile("scene.txt", sceneText);
    holdAnimationClock(0);
    return startHeadless(width, height);
}

// A static model of one untextured quad, wound counter-clockwise as seen from -y: x from x0 to x1,
// z from z0 to z1 in the plane y, facing the default orbit camera.
inline Model* quadModel(float x0, float x1, float z0, float z1, float y = 0)
{
    Model* model = new Model();
    allocateMeshArrays(*model, 1);
    model->meshes[0].meshPresent = 1;
    model->meshes[0].normalsDone = 1;
    model->meshes[0].hasDiffuse = 0;
    model->meshes[0].hasSpecular = 0;
    model->meshes[0].hasLocalMap = 0;
    model->meshes[0].hasHeightMap = 0;
    model->meshes[0].diffuseTexture = 0;
    model->meshes[0].specularTexture = 0;
    model->meshes[0].normalMapTexture = 0;
    model->meshes[0].vertexCount = 4;
    model->meshes[0].totalVertexCount = 4;
    model->meshes[0].triangleCount = 2;
    model->meshes[0].weightCount = 0;
    model->meshes[0].cloneCount = 0;
    model->meshes[0].vertices.clear();
    resizeVertices(model->meshes[0], 4);
    const float corners[4][5] = {{x0, y, z0, 0, 0}, {x1, y, z0, 1, 0}, {x1, y, z1, 1, 1}, {x0, y, z1, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        Vertex& v = model->meshes[0].vertices[i];
        Mesh& mesh = model->meshes[0];
        mesh.positions[3 * i + 0] = corners[i][0];
        mesh.positions[3 * i + 1] = corners[i][1];
        mesh.positions[3 * i + 2] = corners[i][2];
        v.u = corners[i][3];
        v.v = corners[i][4];
        mesh.normals[3 * i + 1] = -1;
        mesh.tangents[3 * i + 0] = 1;
        mesh.bitangents[3 * i + 2] = 1;
    }
    model->meshes[0].textureCorners = {0, 1, 2, 0, 2, 3};
    model->meshes[0].triangles.assign(2, Triangle());
    model->meshes[0].triangles[0].corners[0] = 0, model->meshes[0].triangles[0].corners[1] = 1, model->meshes[0].triangles[0].corners[2] = 2;
    model->meshes[0].triangles[1].corners[0] = 0, model->meshes[0].triangles[1].corners[1] = 2, model->meshes[0].triangles[1].corners[2] = 3;
    for (Triangle& t : model->meshes[0].triangles) t.handedness = 1, t.normal[1] = -1, t.tangent[0] = 1, t.bitangent[2] = 1;
    model->meshes[0].edgeCount = 0;
    return model;
}

inline void addModel(Model* model, float x = 0, float y = 0, float z = 0)
{
    scene.models.push_back(model);
    scene.modelCount = int(scene.models.size());
    scene.modelFileNames.resize(scene.modelCount);
    scene.modelAnimNames.resize(scene.modelCount);
    scene.modelPositions.insert(scene.modelPositions.end(), {x, y, z});
    scene.modelAngles.push_back(0);
    placeModel(scene.modelCount - 1);
}

inline Light& addLight(float x, float y, float z, float r, float g, float b)
{
    Light light;
    initLight(light);
    light.position[0] = x, light.position[1] = y, light.position[2] = z, light.position[3] = 1;
    light.diffuse[0] = r, light.diffuse[1] = g, light.diffuse[2] = b;
    scene.lights.push_back(light);
    scene.lightCount = int(scene.lights.size());
    return scene.lights.back();
}

struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::array<int, 3> at(int x, int y) const
    {
        const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

inline Frame readFrame()
{
    Frame f;
    f.width = headlessWidth();
    f.height = headlessHeight();
    readHeadlessPixels(f.rgba);
    return f;
}

// The columns [first, last] holding a pixel that matches, or {-1, -1}.
template <class Match>
std::array<int, 2> columnsWhere(const Frame& f, int x0, int x1, Match match)
{
    std::array<int, 2> found = {-1, -1};
    for (int y = 0; y < f.height; ++y)
        for (int x = x0; x < x1; ++x)
            if (match(f.at(x, y))) {
                if (found[0] < 0 || x < found[0]) found[0] = x;
                if (x > found[1]) found[1] = x;
            }
    return found;
}

template <class Match>
int pixelsWhere(const Frame& f, int x0, int x1, Match match)
{
    int count = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = x0; x < x1; ++x) count += match(f.at(x, y)) ? 1 : 0;
    return count;
}

}  // namespace viewer
