// Light-pass machinery shared by the point-light and cube-map light passes: scratch arrays,
// tangent-space vectors, facing lists, the specular sub-pass and the end states.
//
// [SECTION] scratch arrays
// [SECTION] conditions
// [SECTION] tangent-space vectors and facing lists
// [SECTION] array set-up and drawing
// [SECTION] specular programs
// [SECTION] specular sub-pass, four-unit form
// [SECTION] specular sub-pass, two-unit form
// [SECTION] two-unit steps and fixed-function triangles
// [SECTION] end states
#include "render/lightpass.h"

#include "base/log.h"
#include "base/maths.h"
#include "base/pool.h"
#include "base/state.h"
#include "model/model.h"
#include "render/buffers.h"
#include "render/glcaps.h"
#include "render/passes.h"
#include "scene/scene.h"

#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <utility>

LightPassScratch pointLightScratch;
LightPassScratch cubeLightScratch;
LightPassNotices lightPassNotices;
LightPassOptions lightPassOptions;

// =====================================================================================
// [SECTION] scratch arrays
// =====================================================================================

LightPassScratch& LightPassScratch::operator=(LightPassScratch&& other) noexcept
{
    std::swap(tslight, other.tslight);
    std::swap(halight, other.halight);
    std::swap(cubemaptexcoord, other.cubemaptexcoord);
    std::swap(capacity, other.capacity);
    std::swap(vertexcolor, other.vertexcolor);
    std::swap(vertexcolorCapacity, other.vertexcolorCapacity);
    std::swap(facingIndices, other.facingIndices);
    std::swap(facingCapacity, other.facingCapacity);
    std::swap(facingCounts, other.facingCounts);
    std::swap(chunkFacing, other.chunkFacing);
    return *this;
}

LightPassScratch::~LightPassScratch()
{
    std::free(tslight);
    std::free(halight);
    std::free(cubemaptexcoord);
    std::free(vertexcolor);
    std::free(facingIndices);
}

static float* allocateFloats(size_t count)
{
    return static_cast<float*>(std::calloc(count ? count : 1, sizeof(float)));
}

bool prepareLightVectors(LightPassScratch& scratch, size_t floats, bool withCubeCoords)
{
    if (floats > scratch.capacity || !scratch.tslight || !scratch.halight ||
        (withCubeCoords && !scratch.cubemaptexcoord)) {
        std::free(scratch.tslight);
        std::free(scratch.halight);
        std::free(scratch.cubemaptexcoord);
        scratch.tslight = allocateFloats(floats);
        scratch.halight = allocateFloats(floats);
        scratch.cubemaptexcoord = withCubeCoords ? allocateFloats(floats) : nullptr;
        scratch.capacity = floats;
        if (!scratch.tslight || !scratch.halight || (withCubeCoords && !scratch.cubemaptexcoord)) {
            std::free(scratch.tslight);
            std::free(scratch.halight);
            std::free(scratch.cubemaptexcoord);
            scratch.tslight = scratch.halight = scratch.cubemaptexcoord = nullptr;
            scratch.capacity = 0;
            return false;
        }
    }
    std::memset(scratch.tslight, 0, scratch.capacity * sizeof(float));
    std::memset(scratch.halight, 0, scratch.capacity * sizeof(float));
    lightVectorsChanged(scratch, floats);
    return true;
}

bool prepareFacingIndices(LightPassScratch& scratch, size_t indices)
{
    if (scratch.facingIndices && scratch.facingCapacity >= indices) return true;
    std::free(scratch.facingIndices);
    scratch.facingIndices = static_cast<uint32_t*>(std::calloc(indices ? indices : 1, sizeof(uint32_t)));
    scratch.facingCapacity = scratch.facingIndices ? indices : 0;
    return scratch.facingIndices != nullptr;
}

bool prepareVertexColors(LightPassScratch& scratch, size_t floats)
{
    if (scratch.vertexcolor && scratch.vertexcolorCapacity >= floats) {
        vertexColoursChanged(scratch, floats);
        return true;
    }
    std::free(scratch.vertexcolor);
    scratch.vertexcolor = allocateFloats(floats);
    scratch.vertexcolorCapacity = scratch.vertexcolor ? floats : 0;
    if (scratch.vertexcolor) vertexColoursChanged(scratch, floats);
    return scratch.vertexcolor != nullptr;
}

// =====================================================================================
// [SECTION] conditions
// =====================================================================================

bool meshLightable(const Model& model, int m)
{
    if (m < 0 || size_t(m) >= model.meshes.size() || !model.meshes[m].meshPresent) return false;
    if (model.meshes[m].totalVertexCount >= 0 && model.meshes[m].triangleCount >= 0 &&
        model.meshes[m].vertices.size() >= size_t(model.meshes[m].totalVertexCount) &&
        model.meshes[m].positions.size() >= 3 * size_t(model.meshes[m].totalVertexCount) &&
        model.meshes[m].normals.size() >= 3 * size_t(model.meshes[m].totalVertexCount) &&
        model.meshes[m].tangents.size() >= 3 * size_t(model.meshes[m].totalVertexCount) &&
        model.meshes[m].bitangents.size() >= 3 * size_t(model.meshes[m].totalVertexCount) &&
        model.meshes[m].triangles.size() >= size_t(model.meshes[m].triangleCount) &&
        model.meshes[m].textureCorners.size() >= 3 * size_t(model.meshes[m].triangleCount))
        return true;
    if (!lightPassNotices.unlightableMeshLogged) {
        lightPassNotices.unlightableMeshLogged = true;
        logText("light pass: a mesh whose arrays hold less than its counts say is not lit or shadowed\n");
    }
    return false;
}

bool meshBumped(const Model& model, int m)
{
    return model.meshes[m].hasLocalMap || model.meshes[m].hasHeightMap;
}

bool perPixelLightingAvailable()
{
    return glCaps.textureEnvDot3 && glCaps.cubeMap && glCaps.multitexture;
}

static bool combinersUsable(int minimumStages)
{
    return glCaps.registerCombiners && glCaps.maxGeneralCombiners >= minimumStages;
}

bool specularFourUnitRuns(const Model& model, int m)
{
    return lightPassOptions.specular && glCaps.maxTextureUnits > 3 && glCaps.combine4OrCrossbar &&
           model.meshes[m].hasSpecular &&
           meshBumped(model, m);
}

bool specularTwoUnitRuns(const Model& model, int m)
{
    return lightPassOptions.specular && meshBumped(model, m) && model.meshes[m].hasSpecular &&
           (combinersUsable(2) || glCaps.combine4OrCrossbar);
}

// =====================================================================================
// [SECTION] tangent-space vectors and facing lists
// =====================================================================================

// Vertices or triangles per chunk of the pool's ranges.
constexpr int lightChunk = 4096;

void computeTangentSpaceVectors(const Model& model, int m, LightPassScratch& scratch,
                                const float* const* lightPositions, int count, const float viewerPos[3])
{
    if (!perPixelLightingAvailable() || !meshBumped(model, m)) return;
    const Mesh& mesh = model.meshes[m];
    const size_t n = size_t(mesh.totalVertexCount);
    const float* const positions = mesh.positions.data();
    const float* const tangents = mesh.tangents.data();
    const float* const bitangents = mesh.bitangents.data();
    const float* const normals = mesh.normals.data();
    float* const tslight = scratch.tslight;
    float* const halight = scratch.halight;
    // Every vertex writes only its own elements, so the ranges can run on any thread.
    parallelFor(int(n), lightChunk, [&](int begin, int end) {
        for (size_t i = size_t(begin); i < size_t(end); i++) {
            // Local copies: the stores below may not alias the frame as far as the compiler knows.
            const float p[3] = {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
            const float t[3] = {tangents[3 * i], tangents[3 * i + 1], tangents[3 * i + 2]};
            const float b[3] = {bitangents[3 * i], bitangents[3 * i + 1], bitangents[3 * i + 2]};
            const float nv[3] = {normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]};
            const float e[3] = {viewerPos[0] - p[0], viewerPos[1] - p[1], viewerPos[2] - p[2]};
            const float tsE[3] = {dot(e, t), dot(e, b), dot(e, nv)};
            const float eScale = fastInvSqrt(dot(tsE, tsE));
            for (int j = 0; j < count; j++) {
                const float* lp = lightPositions[j];
                const float l[3] = {lp[0] - p[0], lp[1] - p[1], lp[2] - p[2]};
                const float tsL[3] = {dot(l, t), dot(l, b), dot(l, nv)};
                const float lScale = fastInvSqrt(dot(tsL, tsL));
                float* ts = tslight + (size_t(j) * n + i) * 3;
                float* ha = halight + (size_t(j) * n + i) * 3;
                for (int c = 0; c < 3; c++) {
                    ts[c] += tsL[c];
                    ha[c] += 3.0f * (tsL[c] * lScale + tsE[c] * eScale);
                }
            }
        }
    });
}

// A light in the triangle's plane still lights it: the highlight test is "not behind".
static inline bool facesForHighlights(const float* lp, const float* v, const float* n)
{
    return (lp[0] - v[0]) * n[0] + (lp[1] - v[1]) * n[1] + (lp[2] - v[2]) * n[2] >= 0;
}

bool computeFacingLists(const Model& model, int m, LightPassScratch& scratch,
                        const float* const* lightPositions, int count)
{
    const size_t triangleCount = size_t(model.meshes[m].triangleCount);
    const int chunks = chunkCountOf(int(triangleCount), lightChunk);
    if (!prepareFacingIndices(scratch, 3 * triangleCount * size_t(count))) {
        logText("couldn't allocate space for vertex indices\n");
        return false;
    }
    if (scratch.chunkFacing.size() < size_t(chunks) + 1) scratch.chunkFacing.resize(size_t(chunks) + 1);
    const Triangle* triangles = model.meshes[m].triangles.data();
    const float* positions = model.meshes[m].positions.data();
    const int32_t* corners = model.meshes[m].textureCorners.data();
    int32_t* const chunkFacing = scratch.chunkFacing.data();
    // Each light's list in two walks over the triangles: every chunk counts its facing triangles,
    // then writes them where the counts of the chunks before it end, so the list has the
    // triangles in their order however the chunks are shared out.
    for (int j = 0; j < count; j++) {
        const float* lp = lightPositions[j];
        uint32_t* block = scratch.facingIndices + size_t(j) * 3 * triangleCount;
        parallelFor(int(triangleCount), lightChunk, [&](int begin, int end) {
            int32_t facing = 0;
            for (int k = begin; k < end; k++)
                facing += facesForHighlights(lp, positions + 3 * size_t(triangles[k].corners[0]), triangles[k].normal);
            chunkFacing[begin / lightChunk + 1] = 3 * facing;
        });
        chunkFacing[0] = 0;
        for (int c = 0; c < chunks; c++) chunkFacing[c + 1] += chunkFacing[c];
        parallelFor(int(triangleCount), lightChunk, [&](int begin, int end) {
            int32_t at = chunkFacing[begin / lightChunk];
            for (int k = begin; k < end; k++) {
                if (!facesForHighlights(lp, positions + 3 * size_t(triangles[k].corners[0]), triangles[k].normal)) continue;
                block[at] = uint32_t(corners[3 * size_t(k)]);
                block[at + 1] = uint32_t(corners[3 * size_t(k) + 1]);
                block[at + 2] = uint32_t(corners[3 * size_t(k) + 2]);
                at += 3;
            }
        });
        scratch.facingCounts[j] = chunkFacing[chunks];
    }
    facingListsChanged(scratch, 3 * triangleCount * size_t(count));
    return true;
}

int lightCountForCall(int count)
{
    if (count <= maxLightsPerCall) return count;
    logText("light pass: more lights in one call than it can list; the first 1024 are drawn\n");
    return maxLightsPerCall;
}

// =====================================================================================
// [SECTION] array set-up and drawing
// =====================================================================================

void activeUnit(int unit)
{
    glCaps.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

void clientUnit(int unit)
{
    glCaps.glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

void setPositionArray(Model& model, int m)
{
    setMeshPositions(model, m);
}

void setUvArray(Model& model, int m, int unit)
{
    clientUnit(unit);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    setMeshUvs(model, m);
}

void setVectorArray(const float* block, int unit)
{
    clientUnit(unit);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, 0, lightVectorSource(block));
}

void drawLitTriangles(Model& model, int m, bool allTriangles, int j, const LightPassScratch& scratch)
{
    if (allTriangles) {
        drawMeshTriangles(model, m);
        return;
    }
    const uint32_t* block = scratch.facingIndices + size_t(j) * 3 * size_t(model.meshes[m].triangleCount);
    drawFacingList(scratch, block, scratch.facingCounts[j]);
}

const float* lightBlock(const float* array, const Model& model, int m, int j)
{
    return array + size_t(j) * size_t(model.meshes[m].totalVertexCount) * 3;
}

void bindUnit(int unit, GLenum target, GLuint texture)
{
    activeUnit(unit);
    glEnable(target);
    glBindTexture(target, texture);
}

// =====================================================================================
// [SECTION] specular programs
// =====================================================================================

// S from h = N . H: stage 0 forms h, stage 1 sharpens 2 * (max(0, h)^2 + 0.04 - 0.5), stage 2
// doubles the sharpening once more. The output clamps to -1..1; the final combiner's unsigned
// mapping takes S to 0..1.
void loadSpecularCombiners(int stages)
{
    static const float constant0[4] = {0.04f, 0.04f, 0.04f, 1.0f};
    glCaps.glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, stages);
    glCaps.glCombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, constant0);

    glCaps.glCombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, GL_EXPAND_NORMAL_NV, GL_RGB);
    glCaps.glCombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, GL_EXPAND_NORMAL_NV, GL_RGB);
    glCaps.glCombinerOutputNV(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE,
                              GL_TRUE, GL_FALSE, GL_FALSE);

    glCaps.glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glCaps.glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_B_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glCaps.glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_C_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV,
                             GL_RGB);
    glCaps.glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    glCaps.glCombinerOutputNV(GL_COMBINER1_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_SCALE_BY_TWO_NV,
                              GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, GL_FALSE, GL_FALSE, GL_FALSE);

    if (stages >= 3) {
        glCaps.glCombinerInputNV(GL_COMBINER2_NV, GL_RGB, GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV,
                                 GL_RGB);
        glCaps.glCombinerInputNV(GL_COMBINER2_NV, GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
        glCaps.glCombinerInputNV(GL_COMBINER2_NV, GL_RGB, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        glCaps.glCombinerInputNV(GL_COMBINER2_NV, GL_RGB, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        glCaps.glCombinerOutputNV(GL_COMBINER2_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV,
                                  GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, GL_FALSE, GL_FALSE, GL_FALSE);
    }
    glEnable(GL_REGISTER_COMBINERS_NV);
}

void loadFinalCombinerFourUnit()
{
    glCaps.glFinalCombinerInputNV(GL_VARIABLE_A_NV, GL_TEXTURE3_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glCaps.glFinalCombinerInputNV(GL_VARIABLE_B_NV, GL_E_TIMES_F_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glCaps.glFinalCombinerInputNV(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glCaps.glFinalCombinerInputNV(GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glCaps.glFinalCombinerInputNV(GL_VARIABLE_E_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glCaps.glFinalCombinerInputNV(GL_VARIABLE_F_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glCaps.glFinalCombinerInputNV(GL_VARIABLE_G_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA);
}

void loadFinalCombinerTwoUnit()
{
    const GLenum colourVariables[] = {GL_VARIABLE_A_NV, GL_VARIABLE_B_NV, GL_VARIABLE_C_NV,
                                      GL_VARIABLE_D_NV, GL_VARIABLE_E_NV, GL_VARIABLE_F_NV};
    for (GLenum variable : colourVariables)
        glCaps.glFinalCombinerInputNV(variable, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glCaps.glFinalCombinerInputNV(GL_VARIABLE_G_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_BLUE);
}

void setCombine(GLenum pname, GLint value)
{
    glTexEnvi(GL_TEXTURE_ENV, pname, value);
}

// The current unit's alpha becomes 4 x (previous alpha - primary alpha), its colour passes through.
static void loadAlphaSharpenStep()
{
    setCombine(GL_TEXTURE_ENV_MODE, GL_COMBINE);
    setCombine(GL_COMBINE_RGB, GL_REPLACE);
    setCombine(GL_SOURCE0_RGB, GL_PREVIOUS);
    setCombine(GL_OPERAND0_RGB, GL_SRC_COLOR);
    setCombine(GL_RGB_SCALE, 1);
    setCombine(GL_COMBINE_ALPHA, GL_SUBTRACT);
    setCombine(GL_SOURCE0_ALPHA, GL_PREVIOUS);
    setCombine(GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    setCombine(GL_SOURCE1_ALPHA, GL_PRIMARY_COLOR);
    setCombine(GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    setCombine(GL_ALPHA_SCALE, 4);
}

// The current unit's colour and alpha become the dot product of its texture (or `source0`) and
// unit 1's texel, both expanded from 0..1 to -1..1.
void loadDot3Step(GLenum source0)
{
    setCombine(GL_TEXTURE_ENV_MODE, GL_COMBINE);
    setCombine(GL_COMBINE_RGB, GL_DOT3_RGBA);
    setCombine(GL_SOURCE0_RGB, source0);
    setCombine(GL_OPERAND0_RGB, GL_SRC_COLOR);
    setCombine(GL_SOURCE1_RGB, GL_TEXTURE1_ARB);
    setCombine(GL_OPERAND1_RGB, GL_SRC_COLOR);
    setCombine(GL_RGB_SCALE, 1);
}

void loadModulateStep(GLenum source0, GLenum source1)
{
    setCombine(GL_TEXTURE_ENV_MODE, GL_COMBINE);
    setCombine(GL_COMBINE_RGB, GL_MODULATE);
    setCombine(GL_SOURCE0_RGB, source0);
    setCombine(GL_OPERAND0_RGB, GL_SRC_COLOR);
    setCombine(GL_SOURCE1_RGB, source1);
    setCombine(GL_OPERAND1_RGB, GL_SRC_COLOR);
    setCombine(GL_RGB_SCALE, 1);
}

void loadAlphaReplaceStep(GLenum source)
{
    setCombine(GL_COMBINE_ALPHA, GL_REPLACE);
    setCombine(GL_SOURCE0_ALPHA, source);
    setCombine(GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    setCombine(GL_ALPHA_SCALE, 1);
}

// =====================================================================================
// [SECTION] specular sub-pass, four-unit form
// =====================================================================================

bool drawSpecularFourUnit(Model& model, int m, bool shadowed, const Light* lights, int count,
                          const LightPassScratch& scratch)
{
    glAlphaFunc(GL_GREATER, 0);
    glDisable(GL_ALPHA_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);

    bool stencilSaved = false;
    if (model.meshes[m].hasDiffuse) {
        glDepthFunc(GL_EQUAL);
    } else {
        // Without a diffuse texture the mesh is not in the depth buffer: its highlights go over
        // whatever lies behind it, and it is never shadowed.
        glDepthFunc(GL_LEQUAL);
        glPushAttrib(GL_STENCIL_BUFFER_BIT);
        glDisable(GL_STENCIL_TEST);
        stencilSaved = true;
    }

    if (combinersUsable(3)) {
        bindUnit(0, GL_TEXTURE_2D, model.meshes[m].normalMapTexture);
        bindUnit(1, GL_TEXTURE_CUBE_MAP, normalizationCubeMap);
        bindUnit(3, GL_TEXTURE_2D, model.meshes[m].specularTexture);
        loadSpecularCombiners(3);
        loadFinalCombinerFourUnit();
    } else {
        bindUnit(0, GL_TEXTURE_2D, model.meshes[m].normalMapTexture);
        loadDot3Step(GL_TEXTURE0_ARB);
        loadAlphaReplaceStep(GL_TEXTURE0_ARB);

        bindUnit(1, GL_TEXTURE_CUBE_MAP, normalizationCubeMap);
        loadAlphaSharpenStep();

        // Unit 2 samples nothing, but only an enabled unit applies its environment: any
        // complete 2D texture will do, and the specular texture is one.
        activeUnit(2);
        glDisable(GL_TEXTURE_CUBE_MAP);
        bindUnit(2, GL_TEXTURE_2D, model.meshes[m].specularTexture);
        loadAlphaSharpenStep();

        activeUnit(3);
        glDisable(GL_TEXTURE_CUBE_MAP);
        bindUnit(3, GL_TEXTURE_2D, model.meshes[m].specularTexture);
        loadModulateStep(GL_TEXTURE, GL_PRIMARY_COLOR);
        loadAlphaReplaceStep(GL_PREVIOUS);
    }

    activeUnit(0);
    for (int j = 0; j < count; j++) {
        // Alpha 0.72 is the subtrahend of the texture-combine sharpening steps.
        glColor4f(lights[j].specular[0], lights[j].specular[1], lights[j].specular[2], 0.72f);
        glEnableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_LIGHTING);
        setPositionArray(model, m);
        setUvArray(model, m, 0);
        if (glCaps.maxTextureUnits > 2) setUvArray(model, m, 3);
        setVectorArray(lightBlock(scratch.halight, model, m, j), 1);
        clientUnit(2);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        drawLitTriangles(model, m, shadowed, j, scratch);
    }
    return stencilSaved;
}

// =====================================================================================
// [SECTION] specular sub-pass, two-unit form
// =====================================================================================

void drawSpecularTwoUnit(Model& model, int m, bool shadowed, const Light& light, int j,
                         const LightPassScratch& scratch)
{
    const bool combiners = combinersUsable(2);
    const bool overlay = !model.meshes[m].hasDiffuse;

    // Step A: S into the destination alpha.
    glDisable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    bindUnit(0, GL_TEXTURE_2D, model.meshes[m].normalMapTexture);
    bindUnit(1, GL_TEXTURE_CUBE_MAP, normalizationCubeMap);
    if (combiners) {
        loadSpecularCombiners(glCaps.maxGeneralCombiners == 2 ? 2 : 3);
        loadFinalCombinerTwoUnit();
    } else {
        activeUnit(0);
        loadDot3Step(GL_TEXTURE);
        glColor4f(0.72f, 0.72f, 0.72f, 0.72f);
        activeUnit(1);
        loadAlphaSharpenStep();
    }
    // An overlay is never shadowed: S must reach every pixel it covers, or step B would weight
    // its highlights in shadowed pixels by whatever alpha an earlier pass left there.
    if (overlay) {
        glDepthFunc(GL_LEQUAL);
        glPushAttrib(GL_STENCIL_BUFFER_BIT);
        glDisable(GL_STENCIL_TEST);
    } else {
        glDepthFunc(GL_EQUAL);
    }
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    setPositionArray(model, m);
    setUvArray(model, m, 0);
    setVectorArray(lightBlock(scratch.halight, model, m, j), 1);
    drawLitTriangles(model, m, shadowed, j, scratch);
    if (overlay) glPopAttrib();
    clientUnit(1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (combiners) {
        glDisable(GL_REGISTER_COMBINERS_NV);
    } else {
        activeUnit(1);
        setCombine(GL_ALPHA_SCALE, 1);
        activeUnit(0);
    }

    // Step B: the specular colour weighted by the destination alpha.
    if (overlay) {
        glDepthFunc(GL_LEQUAL);
        glPushAttrib(GL_STENCIL_BUFFER_BIT);
        glDisable(GL_STENCIL_TEST);
    } else {
        glDepthFunc(GL_EQUAL);
    }
    drawWeightedByDestinationAlpha(model, m, model.meshes[m].specularTexture, light.specular, shadowed, j, scratch);
    if (overlay) glPopAttrib();
}

// =====================================================================================
// [SECTION] two-unit steps and fixed-function triangles
// =====================================================================================

void drawNormalDotLightIntoAlpha(Model& model, int m, int j, const LightPassScratch& scratch)
{
    glDisable(GL_BLEND);
    bindUnit(0, GL_TEXTURE_2D, model.meshes[m].normalMapTexture);
    loadDot3Step(GL_TEXTURE);
    bindUnit(1, GL_TEXTURE_CUBE_MAP, normalizationCubeMap);
    setCombine(GL_TEXTURE_ENV_MODE, GL_COMBINE);
    setCombine(GL_COMBINE_RGB, GL_REPLACE);
    setCombine(GL_SOURCE0_RGB, GL_PREVIOUS);
    setCombine(GL_OPERAND0_RGB, GL_SRC_COLOR);
    loadAlphaReplaceStep(GL_PREVIOUS);
    glDisable(GL_ALPHA_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_EQUAL);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glDisable(GL_LIGHTING);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    setPositionArray(model, m);
    setUvArray(model, m, 0);
    setVectorArray(lightBlock(scratch.tslight, model, m, j), 1);
    drawLitTriangles(model, m, true, j, scratch);
}

void loadDiffuseLightUnits(const Model& model, int m)
{
    bindUnit(0, GL_TEXTURE_2D, model.meshes[m].normalMapTexture);
    loadDot3Step(GL_TEXTURE);
    bindUnit(1, GL_TEXTURE_CUBE_MAP, normalizationCubeMap);
    loadModulateStep(GL_PRIMARY_COLOR, GL_PREVIOUS);
}

void drawWeightedByDestinationAlpha(Model& model, int m, GLuint texture, const float colour[4],
                                    bool allTriangles, int j, const LightPassScratch& scratch)
{
    glEnable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glBlendFunc(GL_DST_ALPHA, GL_ONE);
    bindUnit(0, GL_TEXTURE_2D, texture);
    glColor4fv(colour);
    setCombine(GL_TEXTURE_ENV_MODE, GL_MODULATE);
    activeUnit(1);
    glDisable(GL_TEXTURE_CUBE_MAP);
    activeUnit(0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    setUvArray(model, m, 0);
    setPositionArray(model, m);
    setMeshNormals(model, m);
    drawLitTriangles(model, m, allTriangles, j, scratch);
}

void drawMeshImmediate(Model& model, int m)
{
    if (buffersInUse() && drawMeshCornerTriangles(model, m)) return;
    const std::vector<Vertex>& vertices = model.meshes[m].vertices;
    const std::vector<int32_t>& corners = model.meshes[m].textureCorners;
    const std::vector<Corner>* fileCorners = model.boneCount == 0 ? &model.meshes[m].staticCorners : nullptr;
    const size_t cornerCount = 3 * size_t(model.meshes[m].triangleCount);
    glBegin(GL_TRIANGLES);
    for (size_t c = 0; c < cornerCount; c++) {
        const Vertex& vertex = vertices[corners[c]];
        glNormal3fv(&model.meshes[m].normals[3 * size_t(corners[c])]);
        if (fileCorners && c < fileCorners->size())
            glTexCoord2f((*fileCorners)[c].u, (*fileCorners)[c].v);
        else
            glTexCoord2f(vertex.u, vertex.v);
        glVertex3fv(&model.meshes[m].positions[3 * size_t(corners[c])]);
    }
    glEnd();
}

// =====================================================================================
// [SECTION] end states
// =====================================================================================

void endStateMultiUnit(bool stencilSaved)
{
    const int units = glCaps.maxTextureUnits;
    if (combinersUsable(2)) {
        glDisable(GL_REGISTER_COMBINERS_NV);
    } else {
        activeUnit(1);
        glDisable(GL_TEXTURE_CUBE_MAP);
        setCombine(GL_TEXTURE_ENV_MODE, GL_MODULATE);
        setCombine(GL_SOURCE0_RGB, GL_TEXTURE);
        setCombine(GL_COMBINE_RGB, GL_REPLACE);
        setCombine(GL_RGB_SCALE, 1);
    }
    // The texture-combine sharpening steps leave a scale of 4 on unit 1 (also when four units run
    // them beside two-stage register combiners); later combine set-ups expect 1.
    activeUnit(1);
    setCombine(GL_ALPHA_SCALE, 1);
    if (stencilSaved) glPopAttrib();

    if (units > 2) {
        activeUnit(2);
        setCombine(GL_RGB_SCALE, 1);
        setCombine(GL_ALPHA_SCALE, 1);
    }
    glBlendFunc(GL_ONE, GL_ZERO);
    glDepthFunc(GL_LESS);
    glAlphaFunc(GL_GREATER, 0.5f);
    glEnable(GL_ALPHA_TEST);
    glDepthMask(GL_TRUE);

    // Units that the GL lacks are not touched: naming them is an error on such hardware.
    if (units > 2) {
        activeUnit(2);
        glDisable(GL_TEXTURE_1D);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_CUBE_MAP);
    }
    if (units > 3) {
        activeUnit(3);
        glDisable(GL_TEXTURE_CUBE_MAP);
        glDisable(GL_TEXTURE_2D);
    }
    activeUnit(1);
    glDisable(GL_TEXTURE_CUBE_MAP);
    activeUnit(0);
    clientUnit(1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    clientUnit(0);
    setCombine(GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);

    activeUnit(1);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_2D);
    activeUnit(0);
    glDisable(GL_TEXTURE_2D);
    releaseBufferBindings();
}

void endStateTwoUnit()
{
    activeUnit(0);
    glEnable(GL_ALPHA_TEST);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    activeUnit(1);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_2D);
    activeUnit(0);
    glDisable(GL_TEXTURE_2D);
    releaseBufferBindings();
}
