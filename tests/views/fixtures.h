// Small models for the inspection-view tests, built by filling the Model fields directly, and a
// headless canvas that maps world units onto pixels with an orthographic projection.
#pragma once

#include "../fresh_state.h"
#include "../own_folder.h"
#include "app/shell.h"
#include "base/log.h"
#include "base/state.h"
#include "model/model.h"
#include "platform/headless.h"
#include "render/glcaps.h"
#include "render/lightpass.h"
#include "views/views.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

inline const bool freshStateInstalled = resetBeforeEveryTest(resetGfxState);

struct FixtureVertex {
    float x, y, z, u, v;
};

// Appends vertex to to the copy list of vertex from, in the mesh's flat lists.
inline void addCopy(Mesh& mesh, int from, int to, int triangle)
{
    const size_t at = size_t(mesh.copyOffsets[size_t(from) + 1]);
    mesh.copyList.insert(mesh.copyList.begin() + ptrdiff_t(at), to);
    mesh.copyTriangles.insert(mesh.copyTriangles.begin() + ptrdiff_t(at), triangle);
    for (size_t i = size_t(from) + 1; i < mesh.copyOffsets.size(); ++i) ++mesh.copyOffsets[i];
}

// Appends one mesh: the given vertices (the first baseCount are base vertices, the rest clones,
// -1 meaning all are base), triangles whose texture corners start as their corners, handedness 1,
// no edges. A static model (boneCount 0) also gets its corners as the file would give them.
inline int addFixtureMesh(Model& model, const std::vector<FixtureVertex>& vertices,
                          const std::vector<std::array<int, 3>>& triangles, int baseCount = -1)
{
    int m = model.meshCount++;
    model.meshes.emplace_back();
    Mesh& mesh = model.meshes.back();
    int total = int(vertices.size());
    int base = baseCount < 0 ? total : baseCount;
    mesh.meshPresent = 1;
    mesh.vertexCount = base;
    mesh.totalVertexCount = total;
    mesh.cloneCount = total - base;
    mesh.triangleCount = int(triangles.size());
    mesh.normalsDone = 1;

    std::vector<Vertex> records(total);
    for (int i = 0; i < total; ++i) {
        records[i].u = vertices[i].u;
        records[i].v = vertices[i].v;
    }
    mesh.vertices = std::move(records);
    resizeVertices(mesh, size_t(total));
    mesh.copyOffsets.assign(size_t(total) + 1, 0);
    for (int i = 0; i < total; ++i) {
        mesh.positions[3 * i + 0] = vertices[i].x;
        mesh.positions[3 * i + 1] = vertices[i].y;
        mesh.positions[3 * i + 2] = vertices[i].z;
        mesh.normals[3 * i + 2] = 1;
    }

    std::vector<Triangle> faces(triangles.size());
    std::vector<int32_t> textureCorners;
    std::vector<Corner> corners;
    for (size_t t = 0; t < triangles.size(); ++t) {
        faces[t].handedness = 1;
        for (int c = 0; c < 3; ++c) {
            int i = triangles[t][c];
            faces[t].corners[c] = i;
            textureCorners.push_back(i);
            Corner corner;
            if (i >= 0 && i < total) {
                corner.position[0] = vertices[i].x;
                corner.position[1] = vertices[i].y;
                corner.position[2] = vertices[i].z;
                corner.u = vertices[i].u;
                corner.v = vertices[i].v;
            }
            corners.push_back(corner);
        }
    }
    mesh.triangles = std::move(faces);
    mesh.textureCorners = std::move(textureCorners);
    if (model.boneCount == 0) mesh.staticCorners = std::move(corners);
    return m;
}

inline void addFixtureEdge(Model& model, int m, int v1, int v2, int tri1, int tri2, bool silhouette = false)
{
    Edge edge;
    edge.v1 = v1;
    edge.v2 = v2;
    edge.tri1 = tri1;
    edge.tri2 = tri2;
    model.meshes[m].edges.push_back(edge);
    model.meshes[m].edgeCount = int(model.meshes[m].edges.size());
    silhouetteFlagsFor(model, m)[model.meshes[m].edges.size() - 1] = silhouette;
}

// A bone at position p whose axes X, Y, Z are the given columns.
inline Bone fixtureBone(const char* name, const char* parentName, int parent, std::array<float, 3> p,
                        std::array<float, 9> rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1})
{
    Bone bone;
    bone.name = name;
    bone.parentName = parentName ? parentName : "";
    bone.parent = parent;
    for (int i = 0; i < 3; ++i)
        bone.position[i] = p[i];
    for (int i = 0; i < 9; ++i)
        bone.rotation[i] = rotation[i];
    return bone;
}

struct Rgb {
    int r, g, b;
};

// A headless target of width x height pixels showing world x in [left, right), y in [bottom, top),
// z in [-100, 100], black, with the fixed state the frame sets before its passes and overlays.
class Canvas : public ::testing::Test {
protected:
    int width = 64, height = 64;
    float left = 0, right = 64, bottom = 0, top = 64;
    std::vector<uint8_t> pixels;

    void SetUp() override
    {
        open(64, 64, 0, 64, 0, 64);
    }
    void TearDown() override { destroyHeadlessContext(); }

    void open(int w, int h, float l, float r, float b, float t)
    {
        width = w, height = h, left = l, right = r, bottom = b, top = t;
        ASSERT_TRUE(createHeadlessContext(w, h));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(l, r, b, t, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        glDisable(GL_BLEND);
        glDepthFunc(GL_LEQUAL);
    }

    void read() { readHeadlessPixels(pixels); }

    Rgb pixel(int px, int py) const
    {
        const uint8_t* p = &pixels[(size_t(py) * width + px) * 4];
        return {p[0], p[1], p[2]};
    }

    // The pixel under world point (x, y).
    Rgb at(float x, float y) const { return pixel(toPixelX(x), toPixelY(y)); }
    int toPixelX(float x) const { return int((x - left) / (right - left) * width); }
    int toPixelY(float y) const { return int((y - bottom) / (top - bottom) * height); }

    static bool near(Rgb a, Rgb b, int tolerance = 2)
    {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
               std::abs(a.b - b.b) <= tolerance;
    }
    static bool black(Rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; }

    int litPixelCount() const
    {
        int count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                count += !black(pixel(x, y));
        return count;
    }

    // Lit pixels in an unbroken run through (px, py), along the row or the column.
    int runAcrossRow(int px, int py) const
    {
        if (black(pixel(px, py)))
            return 0;
        int a = px, b = px;
        while (a > 0 && !black(pixel(a - 1, py))) --a;
        while (b + 1 < width && !black(pixel(b + 1, py))) ++b;
        return b - a + 1;
    }
    int runAcrossColumn(int px, int py) const
    {
        if (black(pixel(px, py)))
            return 0;
        int a = py, b = py;
        while (a > 0 && !black(pixel(px, a - 1))) --a;
        while (b + 1 < height && !black(pixel(px, b + 1))) ++b;
        return b - a + 1;
    }
};

// A 1x1 or wider RGB texture made current as a mesh's diffuse texture.
inline GLuint makeTexture(const std::vector<uint8_t>& rgb, int w)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}
