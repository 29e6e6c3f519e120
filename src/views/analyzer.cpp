// The wireframe overlay (mesh mode 1) and the mesh analyzer (mesh mode 2): triangles coloured by the
// handedness of their tangent frame over the diffuse texture, with point markers for texture seams
// and for repeated vertices. The frame calls them with the model's placement on the model-view matrix.
//
// [SECTION] per-mesh drawing
// [SECTION] operations
#include "views/views.h"

#include "base/log.h"
#include "base/state.h"
#include "model/model.h"
#include "render/buffers.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

bool damagedMeshReported = false;

namespace {

constexpr float offsetFactor = 0;     // the overlays are pulled towards the eye by units only,
constexpr float offsetUnits = -40;    // so they win the depth test against the surface they mark
constexpr float markerSize = 3;
constexpr float wireframePointSize = 3.5f;

// Skinned models are wound the other way round from the static formats.
void setFrontFace(const Model& model)
{
    glFrontFace(model.boneCount > 0 ? GL_CW : GL_CCW);
}

void reportDamagedMesh(const Model& model, int m, int drawable, int skipped)
{
    if (damagedMeshReported || (drawable == model.meshes[m].triangleCount && skipped == 0))
        return;
    damagedMeshReported = true;
    logText("inspection views: a mesh names more triangles or vertices than it holds; those triangles are not drawn\n");
}

// [SECTION] per-mesh drawing

bool cornersAreVertices(const Model& model, int m, const int32_t* corners)
{
    return isVertex(model, m, corners[0]) && isVertex(model, m, corners[1]) && isVertex(model, m, corners[2]);
}

void drawMeshMarkers(Model& model, int m)
{
    const std::vector<Vertex>& vertices = model.meshes[m].vertices;
    const float* positions = model.meshes[m].positions.data();
    const std::vector<Triangle>& triangles = model.meshes[m].triangles;
    const std::vector<int32_t>& textureCorners = model.meshes[m].textureCorners;
    int triangleCount = drawableTriangleCount(model, m);

    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glPolygonOffset(offsetFactor, offsetUnits);
    glEnable(GL_POLYGON_OFFSET_POINT);
    glPolygonMode(GL_FRONT, GL_POINT);
    glPointSize(markerSize);

    // A seam: the corner takes its texture coordinates from another vertex than its position.
    auto forEachSeam = [&](auto mark) {
        for (int t = 0; t < triangleCount; ++t) {
            for (int c = 0; c < 3; ++c) {
                int32_t positionVertex = triangles[t].corners[c];
                int32_t textureVertex = textureCorners[3 * t + c];
                if (!isVertex(model, m, positionVertex) || !isVertex(model, m, textureVertex))
                    continue;
                const Vertex& a = vertices[positionVertex];
                const Vertex& b = vertices[textureVertex];
                if (a.u != b.u || a.v != b.v)
                    mark(textureVertex);
            }
        }
    };
    // A repeated vertex: a base vertex that copies itself onto another base vertex with the very
    // same texture coordinates, so the file held the same vertex twice.
    int baseCount = std::min(std::max(model.meshes[m].vertexCount, 0),
                             int(vertices.size()));
    auto forEachRepeat = [&](auto mark) {
        for (int k = 0; k < baseCount; ++k) {
            const Vertex& vertex = vertices[k];
            for (int32_t a : listOf(model.meshes[m].copyOffsets, model.meshes[m].copyList, size_t(k))) {
                if (a < 0 || a >= baseCount)
                    continue;
                if (vertices[a].u == vertex.u && vertices[a].v == vertex.v) {
                    mark(k);
                    break;
                }
            }
        }
    };

    if (beginFrameIndexed(model, m)) {
        std::vector<uint32_t>& indices = indexScratch();
        ViewIndices& seams = model.meshes[m].buffers.seams;
        ViewIndices& repeats = model.meshes[m].buffers.repeats;
        indices.clear();
        if (!seams.name) forEachSeam([&](int32_t v) { indices.push_back(uint32_t(v)); });
        glColor4f(1, 1, 1, 1);
        drawIndexList(GL_POINTS, seams, indices);
        indices.clear();
        if (!repeats.name) forEachRepeat([&](int32_t v) { indices.push_back(uint32_t(v)); });
        glColor4f(1, 0.6f, 0.3f, 1);
        drawIndexList(GL_POINTS, repeats, indices);
        endFrameIndexed();
    } else {
        glColor4f(1, 1, 1, 1);
        glBegin(GL_POINTS);
        forEachSeam([&](int32_t v) { glVertex3fv(positions + 3 * size_t(v)); });
        glEnd();
        glColor4f(1, 0.6f, 0.3f, 1);
        glBegin(GL_POINTS);
        forEachRepeat([&](int32_t v) { glVertex3fv(positions + 3 * size_t(v)); });
        glEnd();
    }

    glPointSize(1);
    glDisable(GL_POLYGON_OFFSET_POINT);
    glPolygonMode(GL_FRONT, GL_LINE);
    glPolygonMode(GL_FRONT, GL_FILL);
}

void drawMeshAnalyzerTriangles(Model& model, int m)
{
    const std::vector<Vertex>& vertices = model.meshes[m].vertices;
    const float* positions = model.meshes[m].positions.data();
    const std::vector<Triangle>& triangles = model.meshes[m].triangles;
    const std::vector<int32_t>& textureCorners = model.meshes[m].textureCorners;
    int triangleCount = drawableTriangleCount(model, m);
    int skipped = 0;
    // Static models keep their texture coordinates on the corners the file gave.
    const Corner* staticCorners = nullptr;
    if (model.boneCount == 0 && model.meshes[m].staticCorners.size() >= size_t(3 * triangleCount))
        staticCorners = model.meshes[m].staticCorners.data();

    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, model.meshes[m].diffuseTexture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_LIGHTING);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_NORMALIZE);
    glDisable(GL_BLEND);

    // Per corner: the triangle's colour, the vertex's normal and position, and texture
    // coordinates from the vertex (skinned) or the file's corner (static), when there are any.
    const bool withUvs = model.boneCount > 0 || staticCorners;
    auto forEachCorner = [&](auto corner) {
        for (int t = 0; t < triangleCount; ++t) {
            const int32_t* corners = &textureCorners[3 * t];
            if (!cornersAreVertices(model, m, corners)) {
                ++skipped;
                continue;
            }
            static const float rightHanded[3] = {1, 0, 0}, mirrored[3] = {0, 1, 1};
            const float* colour = triangles[t].handedness == 1 ? rightHanded : mirrored;
            for (int c = 0; c < 3; ++c) {
                const Vertex& vertex = vertices[corners[c]];
                float uv[2] = {vertex.u, vertex.v};
                if (model.boneCount == 0 && staticCorners)
                    uv[0] = staticCorners[3 * t + c].u, uv[1] = staticCorners[3 * t + c].v;
                corner(colour, &model.meshes[m].normals[3 * size_t(corners[c])], uv,
                       positions + 3 * size_t(corners[c]));
            }
        }
    };
    size_t drawnCorners = 0;
    forEachCorner([&](const float*, const float*, const float*, const float*) { drawnCorners++; });
    const int skippedTriangles = skipped;
    auto fill = [&](float* out) {
        forEachCorner([&](const float* colour, const float* normal, const float* uv, const float* position) {
            std::memcpy(out, position, 3 * sizeof(float));
            std::memcpy(out + 3, normal, 3 * sizeof(float));
            std::memcpy(out + 6, colour, 3 * sizeof(float));
            std::memcpy(out + 9, uv, 2 * sizeof(float));
            out += cornerFloats;
        });
    };
    using Fill = decltype(fill);
    if (!drawCornerStream(drawnCorners, withUvs, [](void* f, float* out) { (*static_cast<Fill*>(f))(out); }, &fill)) {
        glBegin(GL_TRIANGLES);
        forEachCorner([&](const float* colour, const float* normal, const float* uv, const float* position) {
            glColor3f(colour[0], colour[1], colour[2]);
            glNormal3fv(normal);
            if (withUvs) glTexCoord2f(uv[0], uv[1]);
            glVertex3fv(position);
        });
        glEnd();
    }

    skipped = skippedTriangles;
    reportDamagedMesh(model, m, triangleCount, skipped);

    glDisable(GL_NORMALIZE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor3f(1, 1, 1);
    drawMeshMarkers(model, m);
}

void drawMeshWireframe(Model& model, int m)
{
    const float* positions = model.meshes[m].positions.data();
    const std::vector<Triangle>& triangles = model.meshes[m].triangles;
    int triangleCount = drawableTriangleCount(model, m);
    int skipped = 0;

    glDepthFunc(GL_LEQUAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    disableSecondTextureUnit();
    glPointSize(wireframePointSize);
    glPolygonMode(GL_FRONT, GL_LINE);
    glPolygonOffset(offsetFactor, offsetUnits);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_LINE);

    // Every triangle is a polygon of its own, so one batch outlines exactly the edges that one
    // polygon per triangle would.
    glColor3f(1, 1, 1);
    auto forEachTriangle = [&](auto outline) {
        for (int t = 0; t < triangleCount; ++t) {
            const int32_t* corners = triangles[t].corners;
            if (!cornersAreVertices(model, m, corners)) {
                ++skipped;
                continue;
            }
            outline(corners);
        }
        reportDamagedMesh(model, m, triangleCount, skipped);
    };
    if (beginFrameIndexed(model, m)) {
        std::vector<uint32_t>& indices = indexScratch();
        ViewIndices& wireframe = model.meshes[m].buffers.wireframe;
        indices.clear();
        if (!wireframe.name)
            forEachTriangle([&](const int32_t* corners) { indices.insert(indices.end(), corners, corners + 3); });
        drawIndexList(GL_TRIANGLES, wireframe, indices);
        endFrameIndexed();
    } else {
        glBegin(GL_TRIANGLES);
        forEachTriangle([&](const int32_t* corners) {
            glVertex3fv(positions + 3 * size_t(corners[0]));
            glVertex3fv(positions + 3 * size_t(corners[1]));
            glVertex3fv(positions + 3 * size_t(corners[2]));
        });
        glEnd();
    }

    glEnable(GL_TEXTURE_2D);
    glDepthFunc(GL_LESS);
    glPolygonMode(GL_FRONT, GL_FILL);
    glColor3f(1, 1, 1);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
}

} // namespace

// [SECTION] operations

void drawAnalyzerMarkers(Model& model)
{
    if (model.meshes.empty())
        return;
    setFrontFace(model);
    for (int m = 0; m < model.meshCount; ++m)
        if (meshDrawable(model, m))
            drawMeshMarkers(model, m);
}

void drawAnalyzerTriangles(Model& model)
{
    if (model.meshes.empty())
        return;
    setFrontFace(model);
    for (int m = 0; m < model.meshCount; ++m)
        if (meshDrawable(model, m))
            drawMeshAnalyzerTriangles(model, m);
}

void drawWireframe(Model& model)
{
    if (model.meshes.empty())
        return;
    setFrontFace(model);
    for (int m = 0; m < model.meshCount; ++m)
        if (meshDrawable(model, m))
            drawMeshWireframe(model, m);
}
