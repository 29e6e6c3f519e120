// The passes that frame the lighting: the depth and ambient pass, the light's position in model
// space, and the per-light driver that masks shadowed pixels and hands each mesh to its light pass.
// Every call runs with the model's placement already multiplied onto the modelview matrix.
//
//   [SECTION] helpers      rigid inverse of the modelview, front-face winding, unit reset
//   [SECTION] operations   applyPlacement, drawAmbient, drawAmbientMesh, setLightPos, drawLights
#include "render/passes.h"

#include "base/state.h"
#include "model/model.h"
#include "render/buffers.h"
#include "render/glcaps.h"
#include "scene/scene.h"

#include <GL/glext.h>

#include <new>
#include <vector>

// [SECTION] helpers

// R transposed times (p - t): the modelview is taken as rigid, so a scaled placement is not undone.
static void eyeToModel(const float m[16], const float p[3], float out[3])
{
    for (int axis = 0; axis < 3; ++axis) {
        const float* c = m + 4 * axis;
        out[axis] = (c[0] * p[0] + c[1] * p[1] + c[2] * p[2]) - (c[0] * m[12] + c[1] * m[13] + c[2] * m[14]);
    }
}

// Skinned models are wound the other way round from the static formats.
static void setModelFrontFace(const Model& model)
{
    glFrontFace(model.boneCount > 0 ? GL_CW : GL_CCW);
}

static void resetUpperTextureUnits()
{
    if (!glCaps.multitexture || !glCaps.glActiveTextureARB || !glCaps.glClientActiveTextureARB) return;
    for (int unit = 1; unit <= 3; ++unit) {
        if (unit == 2 && glCaps.maxTextureUnits <= 2) break;
        if (unit == 3 && glCaps.maxTextureUnits <= 3) break;
        glCaps.glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glCaps.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glDisable(GL_TEXTURE_CUBE_MAP);
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    glCaps.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glCaps.glActiveTextureARB(GL_TEXTURE0_ARB);
}

// [SECTION] operations

void applyPlacement(const Model& model)
{
    glMultMatrixf(model.placement);
}

void drawAmbient(Model& model, const float colour[3])
{
    if (model.meshes.empty()) return;
    setModelFrontFace(model);
    for (int m = 0; m < int(model.meshes.size()); ++m) drawAmbientMesh(model, m, colour);
}

void drawAmbientMesh(Model& model, int m, const float colour[3])
{
    if (m < 0 || size_t(m) >= model.meshes.size() || !model.meshes[m].meshPresent) return;
    bool diffuse = model.meshes[m].hasDiffuse;
    bool specularMap = model.meshes[m].hasSpecular;
    // Specular-only meshes are overlays of the specular pass: no depth, no shadows of their own.
    if (!diffuse && specularMap) return;
    const Mesh& mesh = model.meshes[m];
    if (mesh.vertices.empty() || mesh.positions.size() < 3 * mesh.vertices.size()) return;

    glDisable(GL_NORMALIZE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_LIGHTING);

    resetUpperTextureUnits();

    if (diffuse) {
        glBindTexture(GL_TEXTURE_2D, model.meshes[m].diffuseTexture);
        glEnable(GL_TEXTURE_2D);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    // An untextured material keeps its own colour (MTL Kd) under the ambient light.
    const float* own = model.meshes[m].colour;
    glColor3f(colour[0] * own[0], colour[1] * own[1], colour[2] * own[2]);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    setMeshUvs(model, m);
    setMeshPositions(model, m);
    drawMeshTriangles(model, m);
    releaseBufferBindings();

    glDisable(GL_TEXTURE_2D);
}

void setLightPos(const float lightEyePosition[3])
{
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    float p[3];
    eyeToModel(m, lightEyePosition, p);
    shadowLight.position[0] = p[0];
    shadowLight.position[1] = p[1];
    shadowLight.position[2] = p[2];
    shadowLight.position[3] = 1.0f;
}

void drawLights(Model& model, bool shadowed, const Light* lights, const float* lightEyePositions, int count,
                const float eye[3])
{
    if (model.meshes.empty()) return;
    setModelFrontFace(model);
    if (!lights || count <= 0) return;

    // Grow-only: the frame calls this for every model and light, and must not allocate each time.
    static std::vector<float> points;
    static std::vector<const float*> pointers;
    try {
        if (points.size() < size_t(count) * 3) points.resize(size_t(count) * 3);
        if (pointers.size() < size_t(count)) pointers.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        return;
    }

    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int i = 0; i < count; ++i) {
        eyeToModel(m, lightEyePositions + 3 * size_t(i), &points[size_t(i) * 3]);
        pointers[i] = &points[size_t(i) * 3];
    }
    float viewer[3];
    eyeToModel(m, eye, viewer);

    if (shadowed) {
        glStencilFunc(GL_EQUAL, 0, ~0u);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glEnable(GL_STENCIL_TEST);
        glStencilMask(~0u);
        glDepthFunc(GL_EQUAL);
    } else {
        glDisable(GL_STENCIL_TEST);
    }

    for (int mesh = 0; mesh < int(model.meshes.size()); ++mesh) {
        if (lights[0].hasCubeMap)
            drawCubeLightMesh(model, mesh, shadowed, lights, pointers.data(), count, viewer);
        else
            drawPointLightMesh(model, mesh, shadowed, lights, pointers.data(), count, viewer);
    }
    glDisable(GL_STENCIL_TEST);
}
