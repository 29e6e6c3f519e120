// Buffer objects of the passes: the mesh buffers (frame, texture coordinates, indices), the
// per-call streams of the light passes and the shadow-volume stream, each with its client-array
// twin for a GL without buffer objects.
//
//   [SECTION] names and uploads    making, filling and forgetting buffer objects
//   [SECTION] vertex data          the one reader of the mesh's arrays for each kind of buffer
//   [SECTION] mesh sources         positions, normals, texture coordinates, index draws
//   [SECTION] view index lists     the inspection views over the frame positions
//   [SECTION] light-pass streams   light vectors, vertex colours, facing lists
//   [SECTION] shadow volumes       caps and sides as homogeneous vertices
#include "render/buffers.h"

#include "base/log.h"
#include "base/pool.h"
#include "base/state.h"
#include "model/model.h"
#include "render/glcaps.h"
#include "render/lightpass.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// =====================================================================================
// [SECTION] names and uploads
// =====================================================================================

bool buffersInUse()
{
    return glCaps.vertexBufferObject;
}

// Counts the contexts the passes have drawn in: mesh buffers made in an earlier one are forgotten.
static uint32_t currentContext = 1;

void deleteBufferSet(Model& model, int m)
{
    if (m < 0 || size_t(m) >= model.meshes.size()) return;
    MeshBuffers& b = model.meshes[m].buffers;
    if (b.context == currentContext && glCaps.glDeleteBuffersARB)
        for (GLuint* name : {&b.frame, &b.uvs, &b.indices, &b.cornerIndices, &b.wireframe.name, &b.seams.name,
                             &b.repeats.name})
            if (*name) glCaps.glDeleteBuffersARB(1, name);
    b = MeshBuffers();
}

static GLuint newBuffer()
{
    GLuint name = 0;
    glCaps.glGenBuffersARB(1, &name);
    // A model can hold buffers only once one was made, so destroy's hook goes in with the first.
    deleteMeshBuffers = deleteBufferSet;
    return name;
}

// The whole store replaced: a new one of `bytes`, filled from `data` (null leaves it undefined, so
// the GL can let the draws still reading the old store finish with it).
static void uploadWhole(GLenum target, GLuint& name, size_t bytes, const void* data, GLenum usage)
{
    if (!name) name = newBuffer();
    glCaps.glBindBufferARB(target, name);
    glCaps.glBufferDataARB(target, GLsizeiptrARB(bytes), data, usage);
}

// A new store of `count` elements written in place by fill(Element* store): the old store is
// orphaned and the new one mapped, so nothing is laid out twice. When mapping fails the data is
// laid out in scratch memory and sent from there. False (logged) when that memory cannot be had.
static std::vector<uint8_t> uploadScratch;

template <typename Element, typename Fill>
static bool fillStore(GLenum target, GLuint& name, size_t count, GLenum usage, Fill fill)
{
    const size_t bytes = count * sizeof(Element);
    uploadWhole(target, name, bytes, nullptr, usage);
    if (bytes == 0) return true;
    if (void* store = glCaps.glMapBufferARB(target, GL_WRITE_ONLY_ARB)) {
        fill(static_cast<Element*>(store));
        // The GL may lose a mapped store's contents (a display mode switch, say): then it is
        // written again the other way.
        if (glCaps.glUnmapBufferARB(target)) return true;
    }
    try {
        if (uploadScratch.size() < bytes) uploadScratch.resize(bytes);
    } catch (const std::bad_alloc&) {
        logText("buffer objects: no memory to lay out a buffer; its mesh is drawn from client arrays\n");
        return false;
    }
    fill(reinterpret_cast<Element*>(uploadScratch.data()));
    glCaps.glBufferSubDataARB(target, 0, GLsizeiptrARB(bytes), uploadScratch.data());
    return true;
}

// A stream refilled by the pass, per call: orphaned and written piece by piece.
struct Stream {
    GLuint name = 0;
    const void* source = nullptr;  // the client array it mirrors
    size_t bytes = 0;              // of the source that belongs to the current call
    bool current = false;          // the store holds the source's present contents
};

static void refill(GLenum target, Stream& stream)
{
    uploadWhole(target, stream.name, stream.bytes, stream.source, GL_STREAM_DRAW_ARB);
    stream.current = true;
}

// The light-pass streams are mirrors of the scratch arrays, one per array kind.
struct LightStreams {
    Stream tslight, halight, cubemaptexcoord, vertexcolor;
    Stream facing;
    std::vector<size_t> facingUp;  // byte offsets of the lists already in the facing store
    GLuint volume = 0;  // the shadow volumes: vertices, then indices
    GLuint viewIndices = 0;  // the views' lists that change per call
    GLuint corners = 0;      // the analyzer's triangles, corner by corner
};
static LightStreams streams;

void forgetBufferNames()
{
    streams = LightStreams();
    currentContext++;
}

void releaseBufferBindings()
{
    if (!buffersInUse()) return;
    glCaps.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glCaps.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

static const void* offsetPointer(size_t bytes)
{
    return reinterpret_cast<const void*>(bytes);
}

// =====================================================================================
// [SECTION] vertex data
// =====================================================================================

// Vertices or triangles per chunk of the fills that run on the worker pool.
constexpr int fillChunk = 16384;

// Vertices the buffers hold per mesh before the extra corner vertices: every record, so that any
// index the client path could follow is there too.
static size_t baseVertices(const Mesh& mesh)
{
    return mesh.vertices.size();
}

// The frame arrays hold every vertex record: a mesh whose arrays fall short is left to the client
// path, whose passes check it themselves.
static bool frameArraysWhole(const Mesh& mesh)
{
    const size_t floats = 3 * mesh.vertices.size();
    return mesh.positions.size() >= floats && mesh.normals.size() >= floats;
}

// Corners the draws use: three per triangle, as far as textureCorners reaches.
static size_t drawnCorners(const Mesh& mesh)
{
    const size_t triangles = mesh.triangleCount > 0 ? size_t(mesh.triangleCount) : 0;
    return 3 * std::min(triangles, mesh.textureCorners.size() / 3);
}

// Static meshes draw their fixed-function fallback with the file's corner texture coordinates.
// A corner whose coordinates are its vertex's own keeps the vertex; each other corner gets a
// vertex of its own after the base ones, in corner order.
template <typename Visit>
static void forEachCorner(const Model& model, const Mesh& mesh, Visit visit)
{
    const bool fileCorners = model.boneCount == 0;
    const size_t cornerCount = drawnCorners(mesh);
    for (size_t c = 0; c < cornerCount; c++) {
        const int32_t vertex = mesh.textureCorners[c];
        const bool own = fileCorners && c < mesh.staticCorners.size() && size_t(vertex) < mesh.vertices.size() &&
                         (mesh.staticCorners[c].u != mesh.vertices[vertex].u ||
                          mesh.staticCorners[c].v != mesh.vertices[vertex].v);
        visit(c, vertex, own);
    }
}

// positions (3 floats a vertex), then normals, for the base vertices and the extra corner ones.
static void fillFrame(const Model& model, const Mesh& mesh, float* out, size_t vertexTotal)
{
    const size_t base = baseVertices(mesh);
    float* positions = out;
    float* normals = out + 3 * vertexTotal;
    parallelFor(int(base), fillChunk, [&](int begin, int end) {
        const size_t first = 3 * size_t(begin), floats = 3 * size_t(end - begin);
        std::memcpy(positions + first, mesh.positions.data() + first, floats * sizeof(float));
        std::memcpy(normals + first, mesh.normals.data() + first, floats * sizeof(float));
    });
    size_t extra = base;
    forEachCorner(model, mesh, [&](size_t, int32_t vertex, bool own) {
        if (!own) return;
        std::memcpy(positions + 3 * extra, mesh.positions.data() + 3 * size_t(vertex), 3 * sizeof(float));
        std::memcpy(normals + 3 * extra, mesh.normals.data() + 3 * size_t(vertex), 3 * sizeof(float));
        extra++;
    });
}

static void fillUvs(const Model& model, const Mesh& mesh, float* out)
{
    const size_t base = baseVertices(mesh);
    for (size_t i = 0; i < base; i++) {
        out[2 * i] = mesh.vertices[i].u;
        out[2 * i + 1] = mesh.vertices[i].v;
    }
    size_t extra = base;
    forEachCorner(model, mesh, [&](size_t c, int32_t, bool own) {
        if (!own) return;
        out[2 * extra] = mesh.staticCorners[c].u;
        out[2 * extra + 1] = mesh.staticCorners[c].v;
        extra++;
    });
}

// The shadow-volume vertices of a mesh: each position as (P, 1), then each at infinity away from
// the light as (P - L, 0).
static void fillVolumeVertices(const Mesh& mesh, const float l[4], float* out)
{
    const size_t n = baseVertices(mesh);
    float* nearPoints = out;
    float* farPoints = out + 4 * n;
    parallelFor(int(n), fillChunk, [&](int begin, int end) {
        for (int i = begin; i < end; i++) {
            const float* p = mesh.positions.data() + 3 * size_t(i);
            nearPoints[4 * i] = p[0];
            nearPoints[4 * i + 1] = p[1];
            nearPoints[4 * i + 2] = p[2];
            nearPoints[4 * i + 3] = 1;
            farPoints[4 * i] = p[0] - l[0];
            farPoints[4 * i + 1] = p[1] - l[1];
            farPoints[4 * i + 2] = p[2] - l[2];
            farPoints[4 * i + 3] = 0;
        }
    });
}

// =====================================================================================
// [SECTION] mesh sources
// =====================================================================================

// The static buffers of a mesh, made at its first draw: texture coordinates and indices. A mesh
// whose memory for them cannot be had keeps none and is drawn from its client arrays.
static bool meshBuffersReady(Model& model, int m)
{
    const Mesh& mesh = model.meshes[m];
    MeshBuffers& b = model.meshes[m].buffers;
    if (b.context != currentContext) b = MeshBuffers();
    if (b.uvs) return true;
    if (b.clientArraysOnly || !frameArraysWhole(mesh)) return false;
    b.context = currentContext;
    int32_t extras = 0;
    forEachCorner(model, mesh, [&](size_t, int32_t, bool own) { extras += own; });
    const size_t vertexTotal = baseVertices(mesh) + size_t(extras);
    b.extraVertices = extras;
    bool made = fillStore<float>(GL_ARRAY_BUFFER_ARB, b.uvs, 2 * vertexTotal, GL_STATIC_DRAW_ARB,
                                 [&](float* out) { fillUvs(model, mesh, out); });
    uploadWhole(GL_ELEMENT_ARRAY_BUFFER_ARB, b.indices, drawnCorners(mesh) * sizeof(int32_t),
                mesh.textureCorners.data(), GL_STATIC_DRAW_ARB);
    if (extras && made) {
        made = fillStore<int32_t>(GL_ELEMENT_ARRAY_BUFFER_ARB, b.cornerIndices, drawnCorners(mesh), GL_STATIC_DRAW_ARB,
                                  [&](int32_t* out) {
                                      int32_t next = int32_t(baseVertices(mesh));
                                      forEachCorner(model, mesh, [&](size_t c, int32_t vertex, bool own) {
                                          out[c] = own ? next++ : vertex;
                                      });
                                  });
    }
    b.frameVersion = mesh.geometryVersion - 1;  // the frame goes up at its first use
    if (!made) {
        deleteBufferSet(model, m);
        b.context = currentContext;
        b.clientArraysOnly = true;
    }
    return made;
}

// The frame buffer holding the mesh's present positions and normals: refilled when skinning has
// moved them since, so all passes of a frame share one upload.
static bool frameReady(Model& model, int m)
{
    if (!meshBuffersReady(model, m)) return false;
    const Mesh& mesh = model.meshes[m];
    MeshBuffers& b = model.meshes[m].buffers;
    if (b.frame && b.frameVersion == mesh.geometryVersion) {
        glCaps.glBindBufferARB(GL_ARRAY_BUFFER_ARB, b.frame);
        return true;
    }
    const size_t vertexTotal = baseVertices(mesh) + size_t(b.extraVertices);
    if (!fillStore<float>(GL_ARRAY_BUFFER_ARB, b.frame, 6 * vertexTotal,
                          model.boneCount > 0 ? GL_STREAM_DRAW_ARB : GL_STATIC_DRAW_ARB,
                          [&](float* out) { fillFrame(model, mesh, out, vertexTotal); }))
        return false;
    b.frameVersion = mesh.geometryVersion;
    return true;
}

static size_t frameVertices(const Mesh& mesh)
{
    return baseVertices(mesh) + size_t(mesh.buffers.extraVertices);
}

void setMeshPositions(Model& model, int m)
{
    if (buffersInUse() && frameReady(model, m)) {
        glVertexPointer(3, GL_FLOAT, 0, offsetPointer(0));
        return;
    }
    if (buffersInUse()) glCaps.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glVertexPointer(3, GL_FLOAT, 0, model.meshes[m].positions.data());
}

void setMeshNormals(Model& model, int m)
{
    if (buffersInUse() && frameReady(model, m)) {
        glNormalPointer(GL_FLOAT, 0, offsetPointer(3 * frameVertices(model.meshes[m]) * sizeof(float)));
        return;
    }
    if (buffersInUse()) glCaps.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glNormalPointer(GL_FLOAT, 0, model.meshes[m].normals.data());
}

void setMeshUvs(Model& model, int m)
{
    if (buffersInUse() && meshBuffersReady(model, m)) {
        glCaps.glBindBufferARB(GL_ARRAY_BUFFER_ARB, model.meshes[m].buffers.uvs);
        glTexCoordPointer(2, GL_FLOAT, 0, offsetPointer(0));
        return;
    }
    if (buffersInUse()) glCaps.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &model.meshes[m].vertices[0].u);
}

void drawMeshTriangles(Model& model, int m)
{
    const GLsizei count = GLsizei(drawnCorners(model.meshes[m]));
    if (buffersInUse() && meshBuffersReady(model, m)) {
        glCaps.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, model.meshes[m].buffers.indices);
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, offsetPointer(0));
        return;
    }
    if (buffersInUse()) glCaps.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, model.meshes[m].textureCorners.data());
}

bool drawMeshCornerTriangles(Model& model, int m)
{
    if (!buffersInUse()) return false;
    // Client-array state goes back as it was, buffer bindings with it: the immediate triangles
    // this replaces left it alone.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    if (!frameReady(model, m)) {
        glPopClientAttrib();
        return false;
    }
    const Mesh& mesh = model.meshes[m];
    onlyVertexArray();
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, offsetPointer(0));
    glNormalPointer(GL_FLOAT, 0, offsetPointer(3 * frameVertices(mesh) * sizeof(float)));
    setMeshUvs(model, m);
    glCaps.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB,
                           mesh.buffers.cornerIndices ? mesh.buffers.cornerIndices : mesh.buffers.indices);
    glDrawElements(GL_TRIANGLES, GLsizei(drawnCorners(mesh)), GL_UNSIGNED_INT, offsetPointer(0));
    glPopClientAttrib();
    return true;
}

// =====================================================================================
// [SECTION] view index lists
// =====================================================================================

bool beginFrameIndexed(Model& model, int m)
{
    if (!buffersInUse()) return false;
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    if (!frameReady(model, m)) {
        glPopClientAttrib();
        return false;
    }
    onlyVertexArray();
    glVertexPointer(3, GL_FLOAT, 0, offsetPointer(0));
    return true;
}

std::vector<uint32_t>& indexScratch()
{
    static std::vector<uint32_t> indices;  // grow-only
    return indices;
}

void drawIndexList(GLenum mode, ViewIndices& list, const std::vector<uint32_t>& indices)
{
    if (!list.name) {
        uploadWhole(GL_ELEMENT_ARRAY_BUFFER_ARB, list.name, indices.size() * sizeof(uint32_t), indices.data(),
                    GL_STATIC_DRAW_ARB);
        list.count = uint32_t(indices.size());
    } else {
        glCaps.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, list.name);
    }
    glDrawElements(mode, GLsizei(list.count), GL_UNSIGNED_INT, offsetPointer(0));
}

void drawStreamedIndices(GLenum mode, const std::vector<uint32_t>& indices)
{
    uploadWhole(GL_ELEMENT_ARRAY_BUFFER_ARB, streams.viewIndices, indices.size() * sizeof(uint32_t), indices.data(),
                GL_STREAM_DRAW_ARB);
    glDrawElements(mode, GLsizei(indices.size()), GL_UNSIGNED_INT, offsetPointer(0));
}

bool drawCornerStream(size_t corners, bool withUvs, CornerFill fill, void* context)
{
    if (!buffersInUse()) return false;
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    if (!fillStore<float>(GL_ARRAY_BUFFER_ARB, streams.corners, cornerFloats * corners, GL_STREAM_DRAW_ARB,
                          [&](float* out) { fill(context, out); })) {
        glPopClientAttrib();
        return false;
    }
    onlyVertexArray();
    const GLsizei stride = cornerFloats * sizeof(float);
    glVertexPointer(3, GL_FLOAT, stride, offsetPointer(0));
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, stride, offsetPointer(3 * sizeof(float)));
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, stride, offsetPointer(6 * sizeof(float)));
    if (withUvs) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, offsetPointer(9 * sizeof(float)));
    }
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(corners));
    glPopClientAttrib();  // buffer bindings included: the caller's come back
    return true;
}

void endFrameIndexed()
{
    glPopClientAttrib();  // buffer bindings included: the caller's come back
}

// =====================================================================================
// [SECTION] light-pass streams
// =====================================================================================

static void mirror(Stream& stream, const void* source, size_t bytes)
{
    stream.source = source;
    stream.bytes = bytes;
    stream.current = false;
}

void lightVectorsChanged(const LightPassScratch& scratch, size_t floats)
{
    mirror(streams.tslight, scratch.tslight, floats * sizeof(float));
    mirror(streams.halight, scratch.halight, floats * sizeof(float));
    mirror(streams.cubemaptexcoord, scratch.cubemaptexcoord, scratch.cubemaptexcoord ? floats * sizeof(float) : 0);
}

void vertexColoursChanged(const LightPassScratch& scratch, size_t colourFloats)
{
    mirror(streams.vertexcolor, scratch.vertexcolor, colourFloats * sizeof(float));
}

void facingListsChanged(const LightPassScratch& scratch, size_t indices)
{
    mirror(streams.facing, scratch.facingIndices, indices * sizeof(uint32_t));
    streams.facingUp.clear();
}

const void* lightVectorSource(const float* block)
{
    if (!buffersInUse()) return block;
    for (Stream* stream : {&streams.tslight, &streams.halight, &streams.cubemaptexcoord, &streams.vertexcolor}) {
        const uint8_t* base = static_cast<const uint8_t*>(stream->source);
        const uint8_t* at = reinterpret_cast<const uint8_t*>(block);
        if (!base || at < base || at >= base + stream->bytes) continue;
        if (stream->current)
            glCaps.glBindBufferARB(GL_ARRAY_BUFFER_ARB, stream->name);
        else
            refill(GL_ARRAY_BUFFER_ARB, *stream);
        return offsetPointer(size_t(at - base));
    }
    glCaps.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    return block;
}

void drawFacingList(const LightPassScratch& scratch, const uint32_t* block, int count)
{
    Stream& stream = streams.facing;
    const uintptr_t base = reinterpret_cast<uintptr_t>(stream.source);
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    const size_t bytes = size_t(count > 0 ? count : 0) * sizeof(uint32_t);
    const bool mirrored = buffersInUse() && stream.source && stream.source == scratch.facingIndices && at >= base &&
                          at - base + bytes <= stream.bytes;
    if (!mirrored) {
        if (buffersInUse()) glCaps.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, block);
        return;
    }
    // A fresh store at the first draw of the call; each light's list goes up at its own first
    // draw, only as long as it is.
    const size_t offset = size_t(at - base);
    if (!stream.current) {
        uploadWhole(GL_ELEMENT_ARRAY_BUFFER_ARB, stream.name, stream.bytes, nullptr, GL_STREAM_DRAW_ARB);
        stream.current = true;
    } else {
        glCaps.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, stream.name);
    }
    bool up = false;
    for (size_t o : streams.facingUp) up |= o == offset;
    if (!up) {
        glCaps.glBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLintptrARB(offset), GLsizeiptrARB(bytes), block);
        streams.facingUp.push_back(offset);
    }
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, offsetPointer(offset));
}

// =====================================================================================
// [SECTION] shadow volumes
// =====================================================================================

// Per mesh, chunk by chunk: how many facing triangles and how many sides come before the chunk,
// so that every chunk writes its own part of the indices whichever thread runs it. Grow-only.
static std::vector<uint32_t> volumeChunkStarts;
static size_t volumeVertexCount = 0, volumeIndexCount = 0, volumeChunkCount = 0;

void beginShadowVolumes()
{
    volumeVertexCount = 0;
    volumeIndexCount = 0;
    volumeChunkCount = 0;
}

static size_t edgesOf(const Mesh& mesh)
{
    return std::min(mesh.edges.size(), size_t(std::max(mesh.edgeCount, 0)));
}

// The current light's flags of one mesh (the shadow scratch): facing per triangle, silhouette per edge.
struct VolumeFlags {
    const uint8_t* facesLight = nullptr;
    const uint8_t* silhouette = nullptr;
};

// A silhouette edge's side runs B, A or A, B seen from the triangle that faces the light; 0 for
// an edge that adds no side.
static int sideOf(const VolumeFlags& flags, int e, const Edge& edge)
{
    if (!flags.silhouette[e]) return 0;
    if ((edge.v1 < edge.v2 && flags.facesLight[edge.tri1]) || (edge.v1 > edge.v2 && edge.tri2 == -1)) return 1;
    if (edge.v1 < edge.v2 && edge.tri2 != -1 && flags.facesLight[edge.tri2]) return -1;
    return 0;
}

// Counts per chunk of `total` items into starts[0..chunks), turned into what comes before each
// chunk; returns the sum.
template <typename Counts>
static size_t countChunks(int total, uint32_t* starts, Counts counts)
{
    const int chunks = chunkCountOf(total, fillChunk);
    parallelFor(total, fillChunk, [&](int begin, int end) { starts[begin / fillChunk] = counts(begin, end); });
    size_t sum = 0;
    for (int c = 0; c < chunks; c++) {
        const uint32_t n = starts[c];
        starts[c] = uint32_t(sum);
        sum += n;
    }
    return sum;
}

ShadowVolumeRanges planShadowVolume(const Model& model, int m)
{
    ShadowVolumeRanges ranges;
    const Mesh& mesh = model.meshes[m];
    const VolumeFlags flags = {facingFlagsOf(model, m), silhouetteFlagsOf(model, m)};
    if (!flags.facesLight || !flags.silhouette) return ranges;  // not tested against this light
    const size_t n = baseVertices(mesh);
    const int triangles = int(mesh.triangles.size());
    const int edges = int(edgesOf(mesh));
    const size_t chunks = size_t(chunkCountOf(triangles, fillChunk) + chunkCountOf(edges, fillChunk));
    if (volumeVertexCount + 2 * n + 4 * size_t(edges) > UINT32_MAX) return ranges;
    try {
        if (volumeChunkStarts.size() < volumeChunkCount + chunks) volumeChunkStarts.resize(volumeChunkCount + chunks);
    } catch (const std::bad_alloc&) {
        logText("shadow volumes: no memory to plan a mesh's volume; it casts no shadow\n");
        return ranges;
    }
    uint32_t* triangleStarts = volumeChunkStarts.data() + volumeChunkCount;
    uint32_t* edgeStarts = triangleStarts + chunkCountOf(triangles, fillChunk);
    const size_t facing = countChunks(triangles, triangleStarts, [&](int begin, int end) {
        uint32_t count = 0;
        for (int k = begin; k < end; k++) count += flags.facesLight[k] != 0;
        return count;
    });
    const size_t sides = countChunks(edges, edgeStarts, [&](int begin, int end) {
        uint32_t count = 0;
        for (int e = begin; e < end; e++) count += sideOf(flags, e, mesh.edges[e]) != 0;
        return count;
    });
    ranges.built = true;
    ranges.vertexBase = volumeVertexCount;
    ranges.vertices = n;
    ranges.chunkBase = volumeChunkCount;
    ranges.firstFarCap = facing ? 3 : 0;
    ranges.nearCaps = 3 * facing;
    ranges.laterFarCaps = facing ? 3 * (facing - 1) : 0;
    ranges.sides = 4 * sides;
    ranges.byteOffset = volumeIndexCount * sizeof(uint32_t);
    volumeVertexCount += 2 * n + ranges.sides;
    volumeChunkCount += chunks;
    volumeIndexCount += ranges.firstFarCap + ranges.nearCaps + ranges.laterFarCaps;
    return ranges;
}

// One mesh's caps into its part of the index store: the first facing triangle's far cap, the near
// caps of all facing triangles, the far caps of the others.
static void fillVolumeIndices(const Mesh& mesh, const VolumeFlags& flags, const ShadowVolumeRanges& ranges,
                              uint32_t* out)
{
    const uint32_t vertexBase = uint32_t(ranges.vertexBase);
    const uint32_t n = uint32_t(baseVertices(mesh));
    const int triangles = int(mesh.triangles.size());
    const uint32_t* triangleStarts = volumeChunkStarts.data() + ranges.chunkBase;
    uint32_t* nearCaps = out + ranges.firstFarCap;
    uint32_t* laterFarCaps = nearCaps + ranges.nearCaps;
    parallelFor(triangles, fillChunk, [&](int begin, int end) {
        size_t facing = triangleStarts[begin / fillChunk];
        for (int k = begin; k < end; k++) {
            const Triangle& t = mesh.triangles[k];
            if (!flags.facesLight[k]) continue;
            const uint32_t a = vertexBase + uint32_t(t.corners[0]), b = vertexBase + uint32_t(t.corners[1]),
                           c = vertexBase + uint32_t(t.corners[2]);
            uint32_t* nearCap = nearCaps + 3 * facing;
            nearCap[0] = a, nearCap[1] = b, nearCap[2] = c;
            // Reversed winding at infinity.
            uint32_t* farCap = facing == 0 ? out : laterFarCaps + 3 * (facing - 1);
            farCap[0] = a + n, farCap[1] = c + n, farCap[2] = b + n;
            facing++;
        }
    });
}

// One mesh's sides as vertices of their own after its (P, 1) and (P - L, 0) vertices, four a side
// (A, B, B at infinity, A at infinity), drawn as quads without indices like the immediate quads
// they replace: the GL splits indexed quads along the other diagonal, and fragments near it would
// take other depths, so the count could change there.
static void fillVolumeSides(const Mesh& mesh, const VolumeFlags& flags, const ShadowVolumeRanges& ranges,
                            const float l[4], float* out)
{
    const int triangles = int(mesh.triangles.size());
    const uint32_t* edgeStarts = volumeChunkStarts.data() + ranges.chunkBase + chunkCountOf(triangles, fillChunk);
    parallelFor(int(edgesOf(mesh)), fillChunk, [&](int begin, int end) {
        float* side = out + 16 * size_t(edgeStarts[begin / fillChunk]);
        auto put = [&](const float* p, bool atInfinity) {
            side[0] = atInfinity ? p[0] - l[0] : p[0];
            side[1] = atInfinity ? p[1] - l[1] : p[1];
            side[2] = atInfinity ? p[2] - l[2] : p[2];
            side[3] = atInfinity ? 0 : 1;
            side += 4;
        };
        for (int e = begin; e < end; e++) {
            const Edge& edge = mesh.edges[e];
            const int direction = sideOf(flags, e, edge);
            if (!direction) continue;
            const float* a = mesh.positions.data() + 3 * size_t(direction > 0 ? edge.v2 : edge.v1);
            const float* b = mesh.positions.data() + 3 * size_t(direction > 0 ? edge.v1 : edge.v2);
            put(a, false);
            put(b, false);
            put(b, true);
            put(a, true);
        }
    });
}

// Vertices and indices share one store, the indices after the vertices.
static size_t volumeIndexBytes = 0;

bool sendShadowVolumes(const Model& model, const ShadowVolumeRanges* volumes, int count, const float l[4])
{
    const size_t vertexFloats = 4 * volumeVertexCount;
    static_assert(sizeof(float) == sizeof(uint32_t));
    const bool sent = fillStore<float>(GL_ARRAY_BUFFER_ARB, streams.volume, vertexFloats + volumeIndexCount,
                                       GL_STREAM_DRAW_ARB, [&](float* out) {
        uint32_t* indices = reinterpret_cast<uint32_t*>(out + vertexFloats);
        for (int m = 0; m < count; m++) {
            if (!volumes[m].built) continue;
            const VolumeFlags flags = {facingFlagsOf(model, m), silhouetteFlagsOf(model, m)};
            fillVolumeVertices(model.meshes[m], l, out + 4 * volumes[m].vertexBase);
            fillVolumeSides(model.meshes[m], flags, volumes[m], l,
                            out + 4 * (volumes[m].vertexBase + 2 * baseVertices(model.meshes[m])));
            fillVolumeIndices(model.meshes[m], flags, volumes[m], indices + volumes[m].byteOffset / sizeof(uint32_t));
        }
    });
    volumeIndexBytes = vertexFloats * sizeof(float);
    glVertexPointer(4, GL_FLOAT, 0, offsetPointer(0));
    glCaps.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, streams.volume);
    return sent;
}

void drawShadowVolume(const ShadowVolumeRanges& ranges)
{
    if (!ranges.built) return;
    size_t at = volumeIndexBytes + ranges.byteOffset;
    auto draw = [&](GLenum mode, size_t count) {
        glDrawElements(mode, GLsizei(count), GL_UNSIGNED_INT, offsetPointer(at));
        at += count * sizeof(uint32_t);
    };
    if (ranges.nearCaps) {
        draw(GL_TRIANGLES, ranges.firstFarCap);
        glDepthFunc(GL_LESS);
        draw(GL_TRIANGLES, ranges.nearCaps);
        glDepthFunc(GL_LEQUAL);
        if (ranges.laterFarCaps) draw(GL_TRIANGLES, ranges.laterFarCaps);
    }
    if (ranges.sides) glDrawArrays(GL_QUADS, GLint(ranges.vertexBase + 2 * ranges.vertices), GLsizei(ranges.sides));
}

// Only the array of the caller's own pointers may feed its draws: the passes before leave colour,
// normal and texture-coordinate arrays on, which immediate drawing never read.
void onlyVertexArray()
{
    // The cube-map pass's colours; normal arrays and the others are never left on.
    glDisableClientState(GL_COLOR_ARRAY);
    const int units = glCaps.glClientActiveTextureARB ? std::max(1, std::min(glCaps.maxTextureUnits, 4)) : 1;
    for (int unit = units - 1; unit >= 0; unit--) {
        if (glCaps.glClientActiveTextureARB) clientUnit(unit);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
}
