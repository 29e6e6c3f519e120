// Small lit scenes for the light-pass and shadow tests: a headless context with the capabilities
// the driver reports (then capped per case), the normalisation cube map, meshes filled directly
// into a Model (positions, frames, triangles and textures made here, edges by the analyzer), and
// the steps of a frame around the passes under test: ambient pass, shadow volumes, light driver.
#pragma once

#include "../fresh_state.h"
#include "../own_folder.h"
#include "base/invsqrt.h"
#include "base/state.h"
#include "model/analyze.h"
#include "model/model.h"
#include "app/shell.h"
#include "platform/headless.h"
#include "render/glcaps.h"
#include "render/normcube.h"
#include "render/lightpass.h"
#include "render/passes.h"
#include "scene/scene.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

inline const bool freshStateInstalled = resetBeforeEveryTest(resetGfxState);

namespace lightscene {

using Vec3 = std::array<float, 3>;

inline Vec3 normalized(Vec3 v)
{
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

// The hardware classes of the passes, reached by capping what the driver offers.
enum class Hardware { FourUnits, ThreeUnits, TwoUnits, OneUnit, NoDot3, NoCubeMap };

inline const char* hardwareName(Hardware h)
{
    switch (h) {
    case Hardware::FourUnits: return "four units";
    case Hardware::ThreeUnits: return "three units";
    case Hardware::TwoUnits: return "two units";
    case Hardware::OneUnit: return "one unit";
    case Hardware::NoDot3: return "no dot3";
    case Hardware::NoCubeMap: return "no cube maps";
    }
    return "";
}

inline void capTo(Hardware h)
{
    switch (h) {
    case Hardware::FourUnits: glCaps.maxTextureUnits = 4; break;
    case Hardware::ThreeUnits: glCaps.maxTextureUnits = 3; break;
    case Hardware::TwoUnits: glCaps.maxTextureUnits = 2; break;
    case Hardware::OneUnit: glCaps.maxTextureUnits = 1; break;
    case Hardware::NoDot3: glCaps.textureEnvDot3 = false; break;
    case Hardware::NoCubeMap: glCaps.cubeMap = false; break;
    }
}

inline GLuint makeTexture(int width, int height, const std::vector<uint8_t>& rgba)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return name;
}

inline GLuint solidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    return makeTexture(1, 1, {r, g, b, a});
}

inline uint8_t encodeUnit(float x)
{
    return uint8_t(127.0f * x + 128.0f);
}

// A normal map whose texels hold the given tangent-space normals, one texel per column.
inline GLuint normalMapTexture(const std::vector<Vec3>& normals)
{
    std::vector<uint8_t> texels;
    for (const Vec3& n : normals) {
        Vec3 u = normalized(n);
        texels.insert(texels.end(), {encodeUnit(u[0]), encodeUnit(u[1]), encodeUnit(u[2]), 255});
    }
    return makeTexture(int(normals.size()), 1, texels);
}

inline GLuint makeNormalizationCube()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    makeNormalizationCubeMap(128);
    return name;
}

// A cube map with one solid colour per face (+x, -x, +y, -y, +z, -z).
inline GLuint faceColourCube(const std::array<std::array<uint8_t, 3>, 6>& colours)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows of two RGB texels are not 4-byte aligned
    for (int face = 0; face < 6; face++) {
        std::vector<uint8_t> texels;
        for (int i = 0; i < 4; i++) texels.insert(texels.end(), colours[face].begin(), colours[face].end());
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGB8, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     texels.data());
    }
    return name;
}

// One mesh as the readers and skinning would leave it.
struct MeshData {
    std::vector<Vec3> positions;
    std::vector<std::array<float, 2>> uvs;
    std::vector<Vec3> normals, tangents, bitangents;  // per vertex
    std::vector<std::array<int, 3>> triangles;
    GLuint diffuse = 0;       // 0: none
    int diffuseBits = 24;
    GLuint normalMap = 0;     // 0: not bumped
    GLuint specular = 0;      // 0: none
};

inline void addMesh(Model& model, const MeshData& mesh)
{
    const int n = int(mesh.positions.size());
    std::vector<Vertex> vertices(n);
    for (int i = 0; i < n; i++) {
        Vertex& v = vertices[i];
        v.u = mesh.uvs[i][0];
        v.v = mesh.uvs[i][1];
    }
    std::vector<Triangle> triangles(mesh.triangles.size());
    std::vector<int32_t> corners;
    std::vector<Corner> staticCorners;
    for (size_t k = 0; k < mesh.triangles.size(); k++) {
        Triangle& t = triangles[k];
        for (int c = 0; c < 3; c++) {
            int index = mesh.triangles[k][c];
            t.corners[c] = index;
            corners.push_back(index);
            Corner corner;
            std::memcpy(corner.position, mesh.positions[index].data(), 12);
            corner.u = mesh.uvs[index][0];
            corner.v = mesh.uvs[index][1];
            staticCorners.push_back(corner);
        }
        const Vec3& p0 = mesh.positions[t.corners[0]];
        const Vec3& p1 = mesh.positions[t.corners[1]];
        const Vec3& p2 = mesh.positions[t.corners[2]];
        Vec3 e1 = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        Vec3 e2 = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        Vec3 fn = normalized({e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                              e1[0] * e2[1] - e1[1] * e2[0]});
        std::memcpy(t.normal, fn.data(), 12);
    }
    model.meshes.emplace_back();
    model.meshCount = int32_t(model.meshes.size());
    Mesh& added = model.meshes.back();
    added.meshPresent = 1;
    added.totalVertexCount = n;
    added.vertexCount = n;
    added.triangleCount = int32_t(triangles.size());
    added.textureCorners = corners;
    added.staticCorners = staticCorners;
    added.normalsDone = 1;
    added.hasDiffuse = mesh.diffuse != 0;
    added.diffuseTexture = mesh.diffuse;
    if (mesh.diffuse) added.diffuseImage.bitsPerPixel = uint8_t(mesh.diffuseBits);
    added.hasLocalMap = mesh.normalMap != 0;
    added.normalMapTexture = mesh.normalMap;
    added.hasSpecular = mesh.specular != 0;
    added.specularTexture = mesh.specular;
    added.vertices = std::move(vertices);
    for (int i = 0; i < n; i++) {
        added.positions.insert(added.positions.end(), mesh.positions[i].begin(), mesh.positions[i].end());
        added.normals.insert(added.normals.end(), mesh.normals[i].begin(), mesh.normals[i].end());
        added.tangents.insert(added.tangents.end(), mesh.tangents[i].begin(), mesh.tangents[i].end());
        added.bitangents.insert(added.bitangents.end(), mesh.bitangents[i].begin(), mesh.bitangents[i].end());
    }
    added.triangles = std::move(triangles);
    buildEdgeLists(model);
}

// An axis-aligned rectangle in a plane of constant z, facing +z (or -z), in counter-clockwise
// order seen from the side it faces; cells x cells quads.
inline MeshData rectangle(float x0, float y0, float x1, float y1, float z, bool facingUp = true, int cells = 1)
{
    MeshData mesh;
    for (int j = 0; j <= cells; j++)
        for (int i = 0; i <= cells; i++) {
            float fu = float(i) / cells, fv = float(j) / cells;
            mesh.positions.push_back({x0 + (x1 - x0) * fu, y0 + (y1 - y0) * fv, z});
            mesh.uvs.push_back({fu, fv});
            mesh.normals.push_back({0, 0, facingUp ? 1.0f : -1.0f});
            mesh.tangents.push_back({1, 0, 0});
            mesh.bitangents.push_back({0, facingUp ? 1.0f : -1.0f, 0});
        }
    for (int j = 0; j < cells; j++)
        for (int i = 0; i < cells; i++) {
            int a = j * (cells + 1) + i, b = a + 1, c = a + cells + 1, d = c + 1;
            if (facingUp) {
                mesh.triangles.push_back({a, b, d});
                mesh.triangles.push_back({a, d, c});
            } else {
                mesh.triangles.push_back({a, d, b});
                mesh.triangles.push_back({a, c, d});
            }
        }
    return mesh;
}

// A closed box, eight shared corners, outward counter-clockwise faces; the vertex frame points
// its normal out along the corner's diagonal.
inline MeshData box(Vec3 centre, float half)
{
    MeshData mesh;
    for (int i = 0; i < 8; i++) {
        Vec3 s = {(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f};
        mesh.positions.push_back({centre[0] + s[0] * half, centre[1] + s[1] * half, centre[2] + s[2] * half});
        mesh.uvs.push_back({(i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f});
        mesh.normals.push_back(normalized(s));
        mesh.tangents.push_back({1, 0, 0});
        mesh.bitangents.push_back({0, 1, 0});
    }
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (auto& f : faces) {
        mesh.triangles.push_back({f[0], f[1], f[2]});
        mesh.triangles.push_back({f[0], f[2], f[3]});
    }
    return mesh;
}

inline Light pointLight(Vec3 position)
{
    Light light;
    light.position[0] = position[0];
    light.position[1] = position[1];
    light.position[2] = position[2];
    light.position[3] = 1;
    return light;
}

// The fixed part of a test frame: a square target, perspective (or orthographic) view down -z
// from the origin, the model at the origin (model space = eye space).
struct Frame {
    int size = 32;
    void begin(bool perspective = true)
    {
        ASSERT_TRUE(createHeadlessContext(size, size));
        buildInvSqrtTable();
        glCapsLimits = GlCapsLimits{};
        checkGlExtensions(headlessGetProcAddress);
        normalizationCubeMap = makeNormalizationCube();
        glViewport(0, 0, size, size);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (perspective)
            glFrustum(-1, 1, -1, 1, 1, 100);
        else
            glOrtho(-1, 1, -1, 1, -1, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
};

// The steps of a frame around the passes under test, with the model at the origin of the view: a
// light's eye-space position is its position.
inline void depthAndAmbient(Model& model, float ambient)
{
    const float colour[3] = {ambient, ambient, ambient};
    drawAmbient(model, colour);
}

inline void lightPass(Model& model, const Light& light, bool shadowed)
{
    const float eye[3] = {0, 0, 0};
    drawLights(model, shadowed, &light, light.position, 1, eye);
}

inline void shadowVolumes(Model& model, const Light& light, bool debug)
{
    setLightPos(light.position);
    findSilhouettes(model);
    drawShadowVolumes(model, debug);
}

struct Pixel {
    int r, g, b, a;
};

// The pixel whose centre lies at normalised device coordinates (x, y).
inline Pixel pixelAt(float x, float y)
{
    std::vector<uint8_t> rgba;
    readHeadlessPixels(rgba);
    int w = headlessWidth(), h = headlessHeight();
    int px = std::min(w - 1, std::max(0, int((x + 1) * 0.5f * w)));
    int py = std::min(h - 1, std::max(0, int((y + 1) * 0.5f * h)));
    const uint8_t* p = &rgba[(size_t(py) * w + px) * 4];
    return {p[0], p[1], p[2], p[3]};
}

inline std::vector<uint8_t> readStencil()
{
    std::vector<uint8_t> values(size_t(headlessWidth()) * headlessHeight());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, headlessWidth(), headlessHeight(), GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, values.data());
    return values;
}

inline int stencilAt(float x, float y)
{
    std::vector<uint8_t> s = readStencil();
    int w = headlessWidth(), h = headlessHeight();
    int px = std::min(w - 1, std::max(0, int((x + 1) * 0.5f * w)));
    int py = std::min(h - 1, std::max(0, int((y + 1) * 0.5f * h)));
    return s[size_t(py) * w + px];
}

inline void drainGlErrors()
{
    while (glGetError() != GL_NO_ERROR) {
    }
}

}  // namespace lightscene
