// Geometry analysis of a model just read (model/analyze.cpp): what the completion of every load
// derives from the reader's vertices and triangles, and what skinning, the light passes and the
// shadow volumes then read. Every operation leaves a mesh it cannot index alone.
#pragma once

class Model;

// Per base vertex of mesh m: (triangle, corner) of each use, the first 40 in triangle order.
void buildTriangleRefs(Model& model, int m);
// Coincident vertices of mesh m merged, clones for vertices whose triangles disagree about the
// tangent frame, the copy lists and tangent targets the frame walks follow.
void analyzeMeshGeometry(Model& model, int m);
// Every mesh's edges with the one or two triangles that use each.
void buildEdgeLists(Model& model);
// Vertices a and b of mesh m lie in one place: the same position (static meshes) or the same
// weights within the merge tolerance (skinned meshes).
bool verticesCoincide(const Model& model, int m, int a, int b);
