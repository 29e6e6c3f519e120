// The machinery both bump-mapped light passes stand on (render/pointlight.cpp, render/cubelight.cpp):
// the grow-only scratch arrays, the tangent-space light and half-angle vectors, the per-light
// facing lists, the specular sub-pass in its four-unit and two-unit forms with their register-
// combiner and texture-combine programs, and the GL state every pass leaves behind.
//
// Layouts: tslight, halight (and the cube-map pass's cubemaptexcoord) hold three floats per
// element, light j and vertex i at element j * totalVertexCount + i. vertexcolor holds four
// floats per element in the same order. Light j's facing list starts at facingIndices[j * 3 *
// triangleCount] and holds facingCounts[j] vertex indices.
#pragma once

#include "render/normcube.h"

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class Model;
struct Light;

constexpr int maxLightsPerCall = 1024;  // the size of facingCounts

struct LightPassScratch {
    float* tslight = nullptr;           // unnormalised tangent-space direction to the light
    float* halight = nullptr;           // 3 * (unit direction to light + unit direction to viewer)
    float* cubemaptexcoord = nullptr;   // cube-map pass only: light-space direction light -> vertex
    size_t capacity = 0;                // floats, shared by the three arrays above
    float* vertexcolor = nullptr;       // cube-map pass only: diffuse r, g, b and sharpness s
    size_t vertexcolorCapacity = 0;     // floats
    uint32_t* facingIndices = nullptr;
    size_t facingCapacity = 0;          // indices
    int32_t facingCounts[maxLightsPerCall] = {};
    std::vector<int32_t> chunkFacing;   // facing-list building: indices per chunk of triangles, then where each starts

    // The record owns its arrays and frees them when it goes. Assigning a fresh record returns it to
    // its start state: the old arrays go with the temporary.
    LightPassScratch() = default;
    LightPassScratch(const LightPassScratch&) = delete;
    LightPassScratch& operator=(const LightPassScratch&) = delete;
    LightPassScratch& operator=(LightPassScratch&& other) noexcept;
    ~LightPassScratch();
};

extern LightPassScratch pointLightScratch;  // owned by the point-light pass
extern LightPassScratch cubeLightScratch;   // owned by the cube-map light pass

// The shadow volumes' flags for the current light, of the model whose facing was tested last
// (updateFacing, findSilhouette, findSilhouettes): per mesh, a facing flag per triangle and
// a silhouette flag per edge. The volumes and the silhouette-edge view of that model read them.
// The arrays only grow; their contents are those of the last model and light tested.
struct ShadowScratch {
    const Model* model = nullptr;                  // whose flags these are
    std::vector<std::vector<uint8_t>> facesLight;  // per mesh, per triangle: faces the light
    std::vector<std::vector<uint8_t>> silhouette;  // per mesh, per edge: lies on the silhouette
};
extern ShadowScratch shadowScratch;

// Mesh m's flags for writing, sized to its triangles and edges (what they held is kept): from here
// on the scratch holds the model's flags, and another model's are dropped.
uint8_t* facingFlagsFor(const Model& model, int m);
uint8_t* silhouetteFlagsFor(const Model& model, int m);
// Mesh m's flags for reading: null unless the scratch holds the model's flags for all of the mesh.
const uint8_t* facingFlagsOf(const Model& model, int m);
const uint8_t* silhouetteFlagsOf(const Model& model, int m);

// What the light passes say once per run rather than once per frame.
struct LightPassNotices {
    bool capabilityMessageShown = false;   // the cube-map pass's "VGA capabilities" box
    bool unlightableMeshLogged = false;    // a mesh whose arrays fall short of its counts
};
extern LightPassNotices lightPassNotices;

// Grows tslight and halight (and cubemaptexcoord when withCubeCoords) to at least `floats`
// and clears tslight and halight. False when the memory cannot be had; the arrays are then empty.
bool prepareLightVectors(LightPassScratch& scratch, size_t floats, bool withCubeCoords);
// Grows facingIndices to at least `indices`. False when the memory cannot be had.
bool prepareFacingIndices(LightPassScratch& scratch, size_t indices);
// Grows vertexcolor to at least `floats`. False when the memory cannot be had.
bool prepareVertexColors(LightPassScratch& scratch, size_t floats);

// The mesh is present and its arrays hold what its counts say (vertices and triangles their
// counts, three draw indices per triangle). A mesh that fails is skipped, with one log line per run.
bool meshLightable(const Model& model, int m);
bool meshBumped(const Model& model, int m);
// The GL offers what the per-pixel paths need: dot3, cube maps and multitexturing.
bool perPixelLightingAvailable();
bool specularFourUnitRuns(const Model& model, int m);
bool specularTwoUnitRuns(const Model& model, int m);

void computeTangentSpaceVectors(const Model& model, int m, LightPassScratch& scratch,
                                const float* const* lightPositions, int count, const float viewerPos[3]);
// Grows facingIndices and fills every light's list; false (logged) when the indices cannot be had.
bool computeFacingLists(const Model& model, int m, LightPassScratch& scratch,
                        const float* const* lightPositions, int count);
// A call handles at most maxLightsPerCall lights; more are logged and dropped.
int lightCountForCall(int count);

// Loads the specular programs through glCaps's combiner entry points.
void loadSpecularCombiners(int stages);       // 3 or 2 general stages
void loadFinalCombinerFourUnit();             // specular texture x S x primary colour, alpha 1
void loadFinalCombinerTwoUnit();              // alpha = S

// The specular sub-passes. The four-unit form returns true when it saved the stencil state,
// which the multi-unit end state then restores.
bool drawSpecularFourUnit(Model& model, int m, bool shadowed, const Light* lights, int count,
                          const LightPassScratch& scratch);
void drawSpecularTwoUnit(Model& model, int m, bool shadowed, const Light& light, int j,
                         const LightPassScratch& scratch);

void endStateMultiUnit(bool stencilSaved);
void endStateTwoUnit();

// Draws the mesh's triangles: all of them, or light j's facing list.
void drawLitTriangles(Model& model, int m, bool allTriangles, int j, const LightPassScratch& scratch);
// Vertex positions from the mesh's vertices into the vertex array; u, v into the texture-coordinate
// array of client unit `unit`.
void setPositionArray(Model& model, int m);
void setUvArray(Model& model, int m, int unit);
void setVectorArray(const float* block, int unit);
const float* lightBlock(const float* array, const Model& model, int m, int j);
void bindUnit(int unit, GLenum target, GLuint texture);
void activeUnit(int unit);
void setCombine(GLenum pname, GLint value);  // glTexEnvi on the active unit's environment
// Combine set-ups of the active unit: colour and alpha = expanded dot product of source0 and unit 1;
// colour = source0 x source1; alpha = source's alpha.
void loadDot3Step(GLenum source0);
void loadModulateStep(GLenum source0, GLenum source1);
void loadAlphaReplaceStep(GLenum source);
void clientUnit(int unit);

// Multi-unit paths, units 0 and 1: N . L (normal map against the normalised tslight on unit 1's
// texture coordinates) times the primary colour.
void loadDiffuseLightUnits(const Model& model, int m);
// Two-unit paths: N . L (normal map against the normalised tslight of light j) into the
// destination alpha of the mesh's pixels, colour untouched.
void drawNormalDotLightIntoAlpha(Model& model, int m, int j, const LightPassScratch& scratch);
// Two-unit paths: texture x colour added to the mesh's pixels weighted by the destination alpha an
// earlier step wrote there; the alpha itself is left alone. Depth and stencil as the caller set them.
void drawWeightedByDestinationAlpha(Model& model, int m, GLuint texture, const float colour[4],
                                    bool allTriangles, int j, const LightPassScratch& scratch);
// The fixed-function fallbacks: every triangle in immediate mode, normal, texture coordinates
// (the vertex's own with bones, the file's corner without) and position per corner.
void drawMeshImmediate(Model& model, int m);
