// Model: the one class of the system. Everything that is shown is a Model: a skeleton of bones,
// its meshes (one Mesh record each), the bound
// animation, the placement, the texture set of each mesh, and the per-vertex and per-triangle data
// that skinning, lighting, shadows and the inspection views compute and read.
//
// Owned arrays are std::vector; an empty vector stands for "none". A model with no
// meshes holds nothing, and every drawing and geometry operation returns at once.
//
// Where each operation lives:
//   model/model.cpp      construction, destroy, placement, cameraModel, allocateMeshArrays
//   model/md5mesh.cpp    readmeshfromfile, readMeshDetails, withBasePath
//   model/md5anim.cpp    readAnimation, bindAnimation, unbindAnimation, findBone, bindChannels
//   model/formats.cpp    the table of formats by extension; md5mesh10.cpp, md5anim10.cpp, iqm.cpp
//   anim/frames.cpp      sampling of frame-based animations, their binding check
//   model/textures.cpp   loadTextures (search, decode, normal map);  render/upload.cpp  the GL upload
//   model/obj.cpp        readObj;   model/ase.cpp  readAse
//   anim/skin.cpp        skinVertices, updateGeometry, updateMeshGeometry, cross, faceFrame, updateHandedness
//   anim/analyze.cpp     buildTriangleRefs, analyzeMeshGeometry, buildEdgeLists, verticesCoincide
//   anim/animate.cpp     orderBones, animate;   anim/camera.cpp  loadCameraAnimation, animateCamera, cameraMatrix, boneWorldMatrix
//   render/ambient.cpp   applyPlacement, drawAmbient, drawAmbientMesh, setLightPos, drawLights
//   render/pointlight.cpp, render/cubelight.cpp, render/shadow.cpp   the light passes and shadow volumes
//   views/skeleton.cpp, views/analyzer.cpp   the inspection overlays
#pragma once

#include "model/animation.h"
#include "model/tga.h"

#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

struct Light;

struct Bone {
    std::string name;             // joint name
    float bindPosition[3] = {};   // model-space position in the bind pose
    float bindRotation[9] = {};   // 3x3 column by column: x = m0*px + m3*py + m6*pz + tx, ...
    std::string parentName;       // empty for a root joint
    int32_t parent = 0;           // parent index; 0 when none or the name matches no bone
    float localTranslation[3] = {};  // target of the "x", "y", "z" channels
    float position[3] = {};       // current model-space position (the pose skinning reads)
    float rotation[9] = {};       // current rotation, same layout as bindRotation
    float pitch = 0, yaw = 0, roll = 0;  // animated angles in degrees
    float matrix[16] = {};        // current world matrix, column by column
    float angleFrom[3] = {};      // pitch, yaw, roll of the earlier key
    float angleTo[3] = {};        // pitch, yaw, roll of the later key
    float angleBlend = 0;         // fraction between the two keys
};

struct Vertex {
    float u = 0, v = 0;             // texture coordinates; v holds 1 - v of the file for skinned meshes
    int32_t firstWeight = 0;        // weights[m][firstWeight ...]
    int32_t weightCount = 0;        // 0 marks a vertex merged into another
    float position[3] = {};         // skinned position
    std::vector<int32_t> triangleRefs;  // triangles using this vertex (at most 40)
    std::vector<int32_t> cornerRefs;    // for each, which corner (0, 1, 2) it is
    int32_t refCount = 0;
    float normal[3] = {}, tangent[3] = {}, bitangent[3] = {};
    int32_t copyCount = 0;
    std::vector<int32_t> copyList;      // vertices that receive this vertex's position and normal
    std::vector<int32_t> copyTriangles; // the triangle that caused each copy
};

struct Triangle {
    int32_t corners[3] = {};        // vertex indices (re-pointed by the analyzer for merged vertices)
    float normal[3] = {}, tangent[3] = {}, bitangent[3] = {};  // face frame
    int32_t handedness = 0;         // 1 right-handed, 0 mirrored texture mapping
    int32_t tangentTargetCount = 0;
    std::vector<int32_t> tangentTargets;  // vertices that receive this face's tangent and bitangent
    uint8_t facesLight = 0;         // faces the current light
};

struct Weight {
    int32_t bone = 0;
    float bias = 0;
    float offset[3] = {};           // the weighted point in the joint's space
};

struct Edge {
    int32_t v1 = 0, v2 = 0;
    int32_t tri1 = 0;               // runs from v1 to v2 in this triangle
    int32_t tri2 = -1;              // runs the other way here; -1 for none
    uint8_t silhouette = 0;
};

struct Corner {                     // static models only: a triangle corner as the file gave it
    float position[3] = {};
    float u = 0, v = 0;
};

// One mesh of a model: its vertices, triangles and weights, the data the analyzer derives from them,
// and its texture set. A mesh that is not present (meshPresent 0) holds nothing and is skipped by
// every drawing and geometry operation.
struct Mesh {
    std::string name;               // the file's own name for the mesh ("" when it has none)
    std::string shader;             // the shader or material name as the file writes it
    uint8_t meshPresent = 0;
    int32_t vertexCount = 0;        // base vertices as the file gave them
    int32_t totalVertexCount = 0;   // base vertices plus clones
    int32_t cloneCount = 0;
    int32_t triangleCount = 0;
    int32_t weightCount = 0;
    int32_t edgeCount = 0;
    uint8_t normalsDone = 0;
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    std::vector<Weight> weights;
    std::vector<Edge> edges;
    std::vector<int32_t> textureCorners;  // 3 per triangle; also the draw index array
    std::vector<Corner> staticCorners;    // static models only, 3 per triangle
    uint8_t hasDiffuse = 0;
    GLuint diffuseTexture = 0;
    TgaImage diffuseImage;
    uint8_t hasHeightMap = 0;
    GLuint normalMapTexture = 0;
    uint8_t hasLocalMap = 0;
    uint8_t hasSpecular = 0;
    GLuint specularTexture = 0;
    TgaImage specularImage;
};

class Model {
public:
    std::string fileName;           // path the mesh file was finally opened under; empty until loaded
    std::string format;             // "md5v6", "md5v10", "iqm", "obj" or "ase"; empty until loaded
    int32_t cameraKey = 0;          // current "refcam" value
    int32_t cameraBone = 0;         // bone that is the active camera
    std::vector<float> boneFov;     // current "fov" of each bone
    float localLightPos[4] = {0, 0, 0, 1};  // current light in model coordinates
    Animation* animation = nullptr; // owned
    uint8_t specular = 0;           // copy of renderOptions.specularEnabled, refreshed every frame
    float placement[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t meshCount = 0;          // meshes.size(), kept by allocateMeshArrays
    int32_t boneCount = 0;          // 0 for a static model
    std::vector<Mesh> meshes;
    std::vector<Bone> bones;
    // Posing order of the bones (anim/animate.cpp): every parent before its children, made once for
    // a skeleton and made again when its parent links change.
    std::vector<int32_t> boneOrder;    // bone indices in posing order
    std::vector<int32_t> boneParents;  // per bone: the bone it is posed from, -1 for none (cycles broken)
    std::vector<int32_t> boneLinks;    // per bone: its parent link when the order was made, -1 for a root

    Model();
    Model(const char* meshPath, const char* animPath);  // construct and load
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // model/model.cpp
    void setSpecular(bool on);
    void resetPlacement();
    void setPlacement(const float matrix[16]);
    void destroy();

    // model/md5mesh.cpp
    void readmeshfromfile(const char* path, const char* animPath);
    int readMeshDetails(const char* path, int m);

    // model/md5anim.cpp
    void bindAnimation(const char* path);
    void unbindAnimation();
    int32_t findBone(const char* name) const;
    void bindChannels();

    // model/textures.cpp
    void loadTextures(const char* name, int m);

    // model/obj.cpp, model/ase.cpp
    void readObj(const char* path);
    void readAse(const char* path);

    // anim/skin.cpp
    void skinVertices(int m);
    void updateGeometry();
    void updateMeshGeometry(int m);

    // anim/analyze.cpp
    void buildTriangleRefs(int m);  // per base vertex: (triangle, corner) of each use, first 40, triangle order
    void analyzeMeshGeometry(int m);
    void buildEdgeLists();
    bool verticesCoincide(int m, int a, int b) const;

    // anim/animate.cpp, anim/camera.cpp
    void orderBones();
    void animate(double time);
    void loadCameraAnimation(const char* path);
    void animateCamera(double time);
    void cameraMatrix(int bone, float result[17]);
    void boneWorldMatrix(int bone, float result[16]);

    // render/ambient.cpp (need a current GL context)
    void applyPlacement();
    void drawAmbient(const float colour[3]);
    void drawAmbientMesh(int m, const float colour[3]);
    void setLightPos(const Light& light);
    void drawLights(bool shadowed, const Light* lights, int count, const float eye[3]);

    // render/pointlight.cpp, render/cubelight.cpp
    void drawPointLightMesh(int m, bool shadowed, const Light* lights, const float* const* lightPositions,
                            int count, const float viewerPos[3]);
    void drawCubeLightMesh(int m, bool shadowed, const Light* lights, const float* const* lightPositions,
                           int count, const float viewerPos[3]);

    // render/shadow.cpp
    void updateFacing(int m);
    void findSilhouette(int m);
    void findSilhouettes();
    void drawShadowVolumeMesh(int m);
    void drawShadowVolumes(bool debug);

    // views/skeleton.cpp
    void drawSkeleton();
    void drawCameraFrusta();
    void drawOpenEdges();
    void drawSilhouetteEdges();

    // views/analyzer.cpp
    void drawAnalyzerMarkers();
    void drawAnalyzerTriangles();
    void drawWireframe();
};

extern Model cameraModel;  // the one model that carries the animated camera

// anim/skin.cpp: vector cross product and the frame of one triangle, shared by the per-frame update
// and by the readers, which compute the bind-pose frames and handedness at load.
void cross(const float a[3], const float b[3], float out[3]);  // out = a x b; out may alias a or b
// Face normal, tangent and bitangent from the corner positions and texture coordinates (s = u,
// t = -v); negateNormal for static meshes, whose winding is the opposite one.
void faceFrame(Triangle& triangle, const float p0[3], const float p1[3], const float p2[3],
               const float s[3], const float t[3], bool negateNormal);
void updateHandedness(Triangle& triangle);  // from the face frame; keeps its value when undecided

std::string withBasePath(const char* name);  // scene.basePath + name

// Sets meshCount and gives the model that many empty meshes (none for 0).
void allocateMeshArrays(Model& model, int count);

// The GL side of a mesh's texture set, installed by gfx (render/upload.cpp) once a context is
// current. Null in programs without GL (kestrane-inspect, core tests): images and flags are set,
// texture names stay 0.
extern void (*uploadMeshTextures)(Model& model, int m);  // after loadTextures has found images
extern void (*deleteMeshTextures)(Model& model, int m);  // from destroy
