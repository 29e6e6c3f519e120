// Cube-map light pass: a light that projects a sharp and a blurred cube-map picture, mixed by
// distance (only sharp within the near radius, only blurred from the far radius on), with
// per-pixel bump-mapped diffuse light and the highlights of render/lightpass. On four or more
// texture units, on two (destination alpha as scratch), or the diffuse texture added unlit.
#include "render/passes.h"

#include "base/invsqrt.h"
#include "base/log.h"
#include "base/messagebox.h"
#include "base/state.h"
#include "model/model.h"
#include "base/pool.h"
#include "render/buffers.h"
#include "render/glcaps.h"
#include "render/lightpass.h"
#include "scene/scene.h"

#include <GL/glext.h>

// Light j's projection direction and sharpness for every vertex.
static void computeProjection(const Model& model, int m, LightPassScratch& scratch, const Light* lights,
                              const float* const* lightPositions, int count)
{
    const float* positions = model.meshes[m].positions.data();
    const size_t n = size_t(model.meshes[m].totalVertexCount);
    // Every vertex writes only its own elements, so the ranges can run on any thread.
    parallelFor(int(n), 4096, [&](int begin, int end) {
        for (size_t i = size_t(begin); i < size_t(end); i++) {
            const float* p = positions + 3 * i;
            for (int j = 0; j < count; j++) {
                const Light& light = lights[j];
                const float* lp = lightPositions[j];
                const float d[3] = {p[0] - lp[0], p[1] - lp[1], p[2] - lp[2]};
                const float* r = light.orientation;
                float* coord = scratch.cubemaptexcoord + (size_t(j) * n + i) * 3;
                coord[0] = r[0] * d[0] + r[1] * d[1] + r[2] * d[2];
                coord[1] = r[3] * d[0] + r[4] * d[1] + r[5] * d[2];
                coord[2] = r[6] * d[0] + r[7] * d[1] + r[8] * d[2];
                const float dist = 1.0f / fastInvSqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                float s;
                if (dist >= light.farRadius)
                    s = 0;
                else if (dist < light.nearRadius)
                    s = 1;
                else
                    s = 1 - (dist - light.nearRadius) / (light.farRadius - light.nearRadius);
                float* colour = scratch.vertexcolor + (size_t(j) * n + i) * 4;
                colour[0] = light.diffuse[0];
                colour[1] = light.diffuse[1];
                colour[2] = light.diffuse[2];
                colour[3] = s;
            }
        }
    });
}

static void setColourArray(const LightPassScratch& scratch, const Model& model, int m, int j)
{
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, lightVectorSource(scratch.vertexcolor + size_t(j) * size_t(model.meshes[m].totalVertexCount) * 4));
}

static void drawFourUnit(Model& model, int m, bool shadowed, const Light* lights, int count,
                         const LightPassScratch& scratch)
{
    glDisable(GL_NORMALIZE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);

    if (model.meshes[m].hasDiffuse) {
        loadDiffuseLightUnits(model, m);
        // The sharpness s rides in the primary alpha; unit 3 makes it the fragment's alpha, which
        // the blend uses as the weight of the sharp picture (s) and then of the blurred (1 - s).
        activeUnit(3);
        glDisable(GL_TEXTURE_CUBE_MAP);
        bindUnit(3, GL_TEXTURE_2D, model.meshes[m].diffuseTexture);
        loadModulateStep(GL_TEXTURE, GL_PREVIOUS);
        loadAlphaReplaceStep(GL_PRIMARY_COLOR);
        activeUnit(2);
        glDisable(GL_TEXTURE_2D);
        bindUnit(2, GL_TEXTURE_CUBE_MAP, lights[0].cubeMapTexture);
        loadModulateStep(GL_TEXTURE, GL_PREVIOUS);
        loadAlphaReplaceStep(GL_TEXTURE);
        activeUnit(0);

        for (int draw = 0; draw < 2; draw++) {
            if (draw == 1) {
                bindUnit(2, GL_TEXTURE_CUBE_MAP, lights[0].blurredCubeMapTexture);
                activeUnit(3);
                setCombine(GL_OPERAND0_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                activeUnit(0);
            }
            for (int j = 0; j < count; j++) {
                glColor4fv(lights[j].diffuse);
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE);
                glDepthFunc(GL_EQUAL);
                glEnableClientState(GL_VERTEX_ARRAY);
                glDisableClientState(GL_NORMAL_ARRAY);
                glDisable(GL_LIGHTING);
                setPositionArray(model, m);
                setUvArray(model, m, 0);
                setColourArray(scratch, model, m, j);
                setUvArray(model, m, 3);
                setVectorArray(lightBlock(scratch.cubemaptexcoord, model, m, j), 2);
                setVectorArray(lightBlock(scratch.tslight, model, m, j), 1);
                drawLitTriangles(model, m, true, j, scratch);
            }
        }
    }

    activeUnit(3);
    setCombine(GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_2D);
    clientUnit(3);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    activeUnit(2);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_CUBE_MAP);
    clientUnit(2);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);

    bool stencilSaved = false;
    if (specularFourUnitRuns(model, m)) stencilSaved = drawSpecularFourUnit(model, m, shadowed, lights, count, scratch);
    endStateMultiUnit(stencilSaved);
}

static void drawTwoUnit(Model& model, int m, bool shadowed, const Light* lights, int count,
                        const LightPassScratch& scratch)
{
    glDisable(GL_NORMALIZE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_LIGHTING);
    glDepthFunc(GL_EQUAL);
    glColor4f(1, 1, 1, 1);

    for (int j = 0; j < count; j++) {
        if (model.meshes[m].hasDiffuse) {
            drawNormalDotLightIntoAlpha(model, m, j, scratch);

            // Sharp picture, weighted by s through the primary alpha.
            glEnable(GL_BLEND);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
            glBlendFunc(GL_DST_ALPHA, GL_ONE);
            bindUnit(0, GL_TEXTURE_2D, model.meshes[m].diffuseTexture);
            loadModulateStep(GL_TEXTURE, GL_PRIMARY_COLOR);
            setCombine(GL_OPERAND1_RGB, GL_SRC_ALPHA);
            loadAlphaReplaceStep(GL_PRIMARY_COLOR);
            bindUnit(1, GL_TEXTURE_CUBE_MAP, lights[0].cubeMapTexture);
            loadModulateStep(GL_TEXTURE, GL_PREVIOUS);
            loadAlphaReplaceStep(GL_PRIMARY_COLOR);
            activeUnit(0);
            glEnableClientState(GL_VERTEX_ARRAY);
            glDisableClientState(GL_NORMAL_ARRAY);
            setUvArray(model, m, 0);
            setPositionArray(model, m);
            setMeshNormals(model, m);
            setColourArray(scratch, model, m, j);
            setVectorArray(lightBlock(scratch.cubemaptexcoord, model, m, j), 1);
            drawLitTriangles(model, m, true, j, scratch);

            // Blurred picture, weighted by 1 - s.
            activeUnit(0);
            setCombine(GL_OPERAND1_RGB, GL_ONE_MINUS_SRC_ALPHA);
            bindUnit(1, GL_TEXTURE_CUBE_MAP, lights[0].blurredCubeMapTexture);
            activeUnit(0);
            drawLitTriangles(model, m, true, j, scratch);
        }
        glDisableClientState(GL_COLOR_ARRAY);
        activeUnit(1);
        setCombine(GL_OPERAND1_RGB, GL_SRC_COLOR);
        activeUnit(0);
        setCombine(GL_OPERAND1_RGB, GL_SRC_COLOR);
        if (specularTwoUnitRuns(model, m)) drawSpecularTwoUnit(model, m, shadowed, lights[j], j, scratch);
    }
    endStateTwoUnit();
}

static void drawUnlit(Model& model, int m)
{
    glColor4f(1, 1, 1, 1);
    if (model.meshes[m].hasDiffuse) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, model.meshes[m].diffuseTexture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    setCombine(GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_LIGHTING);
    glDepthFunc(GL_EQUAL);
    glDisable(GL_NORMALIZE);
    // Unshadowed, but only this mesh: the meshes after it in the same call keep the driver's mask.
    glPushAttrib(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glDisable(GL_LIGHT0);
    drawMeshImmediate(model, m);
    glPopAttrib();
    glDisable(GL_NORMALIZE);
}

void drawCubeLightMesh(Model& model, int m, bool shadowed, const Light* lights, const float* const* lightPositions,
                       int count, const float viewerPos[3])
{
    if (!meshLightable(model, m) || count < 1) return;
    const bool capable = perPixelLightingAvailable();
    if (!capable && !lightPassNotices.capabilityMessageShown) {
        lightPassNotices.capabilityMessageShown = true;
        showMessageBox("You need a graphics card with at least 4 texture units for this to properly display the "
                       "cubemap lighting effects.",
                       "VGA capabilities");
    }
    count = lightCountForCall(count);
    LightPassScratch& scratch = cubeLightScratch;
    const size_t vertexCount = size_t(model.meshes[m].totalVertexCount);
    if (!prepareVertexColors(scratch, 4 * vertexCount * size_t(count))) {
        logText("couldn´t allocate mem for dynamic vertexcolor array\n");
        return;
    }
    if (!prepareLightVectors(scratch, 3 * vertexCount * size_t(count), true)) {
        logText("couldn´t allocate mem for dynamic tslight, halight, cubemaptexcoord arrays\n");
        return;
    }
    if (capable) computeProjection(model, m, scratch, lights, lightPositions, count);
    computeTangentSpaceVectors(model, m, scratch, lightPositions, count, viewerPos);

    const bool perPixel = capable && meshBumped(model, m);
    const bool fourUnit = perPixel && glCaps.maxTextureUnits > 3;
    const bool twoUnit = perPixel && glCaps.maxTextureUnits == 2;
    const bool highlights = fourUnit ? specularFourUnitRuns(model, m) : twoUnit && specularTwoUnitRuns(model, m);
    if (!shadowed && highlights && !computeFacingLists(model, m, scratch, lightPositions, count)) return;

    if (fourUnit)
        drawFourUnit(model, m, shadowed, lights, count, scratch);
    else if (twoUnit)
        drawTwoUnit(model, m, shadowed, lights, count, scratch);
    else
        drawUnlit(model, m);
}
