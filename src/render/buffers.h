// Buffer objects for the passes: what a mesh keeps on the GL side (its frame of positions and
// normals, texture coordinates, draw indices) and the streams a pass fills per call (the light
// vectors, the vertex colours, the facing lists, the shadow volumes). Without buffer objects
// (glCaps.vertexBufferObject false) every source here is the client array itself, and the passes
// draw exactly as they always have.
//
// Skinned meshes stream their frame once per skinning (orphan and refill), static meshes upload it
// once; every pass of the frame then draws from the same buffer. Buffers are made and deleted on
// the GL thread: a mesh's go with Model::destroy, all of them are forgotten with the context.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class Model;
struct LightPassScratch;

bool buffersInUse();

// Mesh sources: each sets the pointer of its array on the current client unit, from the mesh's
// buffers or from its vertex records.
void setMeshPositions(Model& model, int m);
void setMeshNormals(Model& model, int m);
void setMeshUvs(Model& model, int m);
// All of the mesh's triangles (textureCorners).
void drawMeshTriangles(Model& model, int m);
// The fixed-function fallbacks from buffers: normal, texture coordinates (the vertex's own with
// bones, the file's corner without) and position per corner of every triangle. False, having drawn
// nothing, when the mesh has no buffers.
bool drawMeshCornerTriangles(Model& model, int m);

// The scratch arrays of one light-pass call are about to be filled anew: their buffer copies are
// stale. tslight, halight and cubemaptexcoord hold `floats` each, vertexcolor `colourFloats`.
void lightVectorsChanged(const LightPassScratch& scratch, size_t floats);
void vertexColoursChanged(const LightPassScratch& scratch, size_t colourFloats);
void facingListsChanged(const LightPassScratch& scratch, size_t indices);
// The pointer to give glTexCoordPointer or glColorPointer for `block`, a light's block of one of
// the scratch arrays: with buffers, the array goes up on its first use after a change, its buffer
// is bound and the block's offset comes back.
const void* lightVectorSource(const float* block);
// Light j's facing list, `count` indices of `block` (the scratch's facingIndices at j's start).
void drawFacingList(const LightPassScratch& scratch, const uint32_t* block, int count);

// Shadow volumes of a model for the light at `l`, built once for both stencil passes into one
// store: beginShadowVolumes, planShadowVolume for each mesh that casts (the counts of its caps and
// sides), sendShadowVolumes (fills the store, the work spread over the worker pool, and points the
// vertex array at it), then drawShadowVolume per mesh and pass, with the depth-function rule of
// the caps: the first far cap with the function in force, the near caps with GL_LESS, the rest
// and the sides with GL_LEQUAL. Vertices are (P, 1), then (P - L, 0) at infinity; caps are drawn
// by index, sides as quads of their own vertices.
struct ShadowVolumeRanges {
    bool built = false;
    size_t vertexBase = 0;  // of the mesh's vertices in the store: near, far, then the sides'
    size_t vertices = 0;    // near ones (as many far ones follow)
    size_t chunkBase = 0;   // of its per-chunk counts
    size_t firstFarCap = 0, nearCaps = 0, laterFarCaps = 0;  // index counts
    size_t sides = 0;       // side vertices, four a side
    size_t byteOffset = 0;  // of the mesh's indices in the index store
};
void beginShadowVolumes();
ShadowVolumeRanges planShadowVolume(const Model& model, int m);
// False (logged) when a store could not be filled; nothing should be drawn then.
bool sendShadowVolumes(const Model& model, const ShadowVolumeRanges* volumes, int count, const float l[4]);
void drawShadowVolume(const ShadowVolumeRanges& ranges);

// Disables every client array but the vertex array (texture coordinates on every unit the passes
// use, colours), for draws that replace immediate drawing, which read no arrays. The callers push
// the client state first and pop it after, buffer bindings with it.
void onlyVertexArray();

// The inspection views over a mesh's frame positions. beginFrameIndexed saves the client state,
// leaves only the vertex array on and points it at the frame; false (nothing changed) without
// buffers. drawIndexList draws a list made once: from `indices` (indexScratch filled by the
// caller) when it has no buffer yet, from its buffer after. drawStreamedIndices sends `indices`
// for this draw only. endFrameIndexed gives the client state back.
struct ViewIndices;
bool beginFrameIndexed(Model& model, int m);
std::vector<uint32_t>& indexScratch();
void drawIndexList(GLenum mode, ViewIndices& list, const std::vector<uint32_t>& indices);
void drawStreamedIndices(GLenum mode, const std::vector<uint32_t>& indices);
void endFrameIndexed();
// The analyzer's triangles, one vertex per corner without indices, as the immediate triangles
// they replace: fill(context, out) writes `corners` corners of cornerFloats floats each, position,
// normal, colour (r, g, b) and texture coordinates (left out of the draw without withUvs, so the
// current ones apply). False, having drawn nothing, without buffers.
constexpr int cornerFloats = 11;
using CornerFill = void (*)(void* context, float* out);
bool drawCornerStream(size_t corners, bool withUvs, CornerFill fill, void* context);

// Back to client arrays: no array or element buffer bound. Every pass that drew from buffers ends
// with it, so that later client-array and immediate drawing sees plain pointers.
void releaseBufferBindings();

// Model::destroy's hook: the mesh's buffers go.
void deleteBufferSet(Model& model, int m);
// The context is gone: every name is forgotten (not deleted), the streams start empty.
void forgetBufferNames();
