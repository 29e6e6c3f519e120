// Point-light pass: per-pixel bump-mapped diffuse light and highlights of ordinary lights on one
// mesh, on three or more texture units, on two (destination alpha as scratch), or by the GL's own
// per-vertex lighting. Point lights have no attenuation. Uses render/lightpass.
#include "render/passes.h"

#include "base/log.h"
#include "base/state.h"
#include "model/model.h"
#include "render/glcaps.h"
#include "render/lightpass.h"
#include "scene/scene.h"

#include <GL/glext.h>

static void drawMultiUnit(Model& model, int m, bool shadowed, const Light* lights, int count,
                          const LightPassScratch& scratch)
{
    const int units = glCaps.maxTextureUnits;
    glDisable(GL_NORMALIZE);
    glDisable(GL_TEXTURE_2D);

    if (model.meshes[m].hasDiffuse) {
        loadDiffuseLightUnits(model, m);
        activeUnit(2);
        glDisable(GL_TEXTURE_CUBE_MAP);
        bindUnit(2, GL_TEXTURE_2D, model.meshes[m].diffuseTexture);
        loadModulateStep(GL_TEXTURE, GL_PREVIOUS);
        loadAlphaReplaceStep(GL_TEXTURE);

        if (units > 3) {
            activeUnit(3);
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_TEXTURE_CUBE_MAP);
            clientUnit(3);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        activeUnit(0);

        for (int j = 0; j < count; j++) {
            glColor4fv(lights[j].diffuse);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            glDepthFunc(GL_EQUAL);
            glEnableClientState(GL_VERTEX_ARRAY);
            glDisableClientState(GL_NORMAL_ARRAY);
            glDisable(GL_LIGHTING);
            setPositionArray(model, m);
            setUvArray(model, m, 0);
            setVectorArray(lightBlock(scratch.tslight, model, m, j), 1);
            if (units > 2) setUvArray(model, m, 2);
            drawLitTriangles(model, m, true, j, scratch);
        }
    }

    // With exactly three units there is no room for the highlights.
    bool stencilSaved = false;
    if (specularFourUnitRuns(model, m)) stencilSaved = drawSpecularFourUnit(model, m, shadowed, lights, count, scratch);
    endStateMultiUnit(stencilSaved);
}

static void drawTwoUnit(Model& model, int m, bool shadowed, const Light* lights, int count,
                        const LightPassScratch& scratch)
{
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_NORMALIZE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_EQUAL);
    activeUnit(1);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_2D);
    activeUnit(0);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_2D);
    setCombine(GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);

    for (int j = 0; j < count; j++) {
        if (model.meshes[m].hasDiffuse) {
            drawNormalDotLightIntoAlpha(model, m, j, scratch);

            drawWeightedByDestinationAlpha(model, m, model.meshes[m].diffuseTexture, lights[j].diffuse, true, j, scratch);
        }
        if (specularTwoUnitRuns(model, m)) drawSpecularTwoUnit(model, m, shadowed, lights[j], j, scratch);
    }
    endStateTwoUnit();
}

// The GL's own lighting, from the light's place in model space (the modelview of the draw takes it
// to the eye).
static void drawFixedFunction(Model& model, int m, const Light& light, const float lightPosition[3])
{
    glColor3f(1, 1, 1);
    if (model.meshes[m].hasDiffuse) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, model.meshes[m].diffuseTexture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    setCombine(GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_LIGHTING);
    glDepthFunc(GL_EQUAL);
    glEnable(GL_NORMALIZE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    const float position[4] = {lightPosition[0], lightPosition[1], lightPosition[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light.diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, light.specular);
    glLightfv(GL_LIGHT0, GL_AMBIENT, light.ambient);
    glEnable(GL_LIGHT0);
    drawMeshImmediate(model, m);
    glDisable(GL_NORMALIZE);
}

void drawPointLightMesh(Model& model, int m, bool shadowed, const Light* lights, const float* const* lightPositions,
                        int count, const float viewerPos[3])
{
    if (!meshLightable(model, m) || count < 1) return;
    count = lightCountForCall(count);
    LightPassScratch& scratch = pointLightScratch;
    const size_t vertexCount = size_t(model.meshes[m].totalVertexCount);
    if (!prepareLightVectors(scratch, 3 * vertexCount * size_t(count), false)) {
        logText("couldn´t allocate mem for dynamic tslight, halight arrays\n");
        return;
    }
    computeTangentSpaceVectors(model, m, scratch, lightPositions, count, viewerPos);

    const bool perPixel = perPixelLightingAvailable() && meshBumped(model, m);
    const bool multiUnit = perPixel && glCaps.maxTextureUnits > 2;
    const bool twoUnit = perPixel && glCaps.maxTextureUnits == 2;
    const bool highlights = multiUnit ? specularFourUnitRuns(model, m) : twoUnit && specularTwoUnitRuns(model, m);
    if (!shadowed && highlights && !computeFacingLists(model, m, scratch, lightPositions, count)) return;

    if (multiUnit)
        drawMultiUnit(model, m, shadowed, lights, count, scratch);
    else if (twoUnit)
        drawTwoUnit(model, m, shadowed, lights, count, scratch);
    else
        drawFixedFunction(model, m, lights[0], lightPositions[0]);
}
